#include "check/verdicts.h"

#include <cerrno>

#include "crc/checked_crc.h"
#include "crc/crc32shr.h"
#include "report/json.h"
#include "walkdir/walk_service.h"

namespace talven {

namespace {

// The verdict on one listed file.
struct Verdict {
  const char* word = "OK";  // "OK", "FAILED" or "MISSING"
  bool computed = false;    // its checksum was computed: crc (and sha256)
  uint32_t crc = 0;
  Sha256Digest sha256;
  std::string why;          // for FAILED, what was found
  std::string detail;       // the same for programs, where no checksum says it
};

Verdict verdict(const Listed& f, ListSums& sums, size_t ticket) {
  Verdict v;
  if (f.kind == DOS_ENTRY_NONE) {
    v.word = "MISSING";
    return v;
  }
  v.word = "FAILED";
  if (f.kind == DOS_ENTRY_OUTSIDE) {
    // Nothing there was read: the list checks its own directory alone.
    v.why = v.detail = "link leads outside the list's directory";
    return v;
  }
  if (f.kind != DOS_ENTRY_FILE) {
    v.why = v.detail = "not a file";
    return v;
  }
  const int st = sums.take(ticket, &v.crc, sums.sha256() ? &v.sha256 : nullptr);
  if (st == 0) {
    v.computed = true;
    if (f.sha ? v.sha256 == f.sha256 : v.crc == f.crc) v.word = "OK";
    else if (f.sha) v.why = "sha256 " + Sha256Hex(v.sha256) + ", expected " + Sha256Hex(f.sha256);
    else v.why = "crc " + CRCHex(v.crc) + ", expected " + CRCHex(f.crc);
  } else if (st == ENOENT) {
    v.word = "MISSING";
  } else if (st == CRC_CHANGED) {
    v.why = v.detail = "changed while reading";
  } else if (st == CRC_NOHASH) {
    v.why = "cannot be hashed";
    v.detail = crc_failure(st);
  } else {
    v.why = "cannot be read";
    v.detail = crc_failure(st);
  }
  return v;
}

// asked: /c, each CRC line's object carries the file's SHA-256 too.
void print_json(const Listed& f, const Verdict& v, const std::string& word, bool asked) {
  JsonCheck c;
  c.type = word == "OK" ? "ok" : word == "FAILED" ? "failed" : "missing";
  c.name = f.name;
  c.has_host = f.has_host;
  c.host = f.host;
  c.computed = v.computed;
  c.crc = v.crc;
  c.expected = f.crc;
  c.has_sha256 = asked && v.computed && !f.sha;
  c.sha = f.sha;
  c.sha256 = v.sha256;
  c.expected_sha256 = f.sha256;
  c.why = v.detail;
  json_check(c);
}

}  // namespace

int report_verdicts(const std::vector<Listed>& list, RunContext& run) {
  const bool json = run.report.json();
  const bool asked = run.walk.sha256();
  // One sheet reads them all: where a file is listed by its SHA-256, every
  // file is hashed as it is read.
  for (const Listed& f : list)
    if (f.sha) run.walk.want_sha256(true);
  ListSums sums(run.walk);
  std::vector<size_t> tickets(list.size(), kNoTicket);
  for (size_t i = 0; i < list.size(); i++)
    if (list[i].kind == DOS_ENTRY_FILE) tickets[i] = sums.add(list[i].dos, list[i].size);
  sums.start();
  unsigned long ok = 0, failed = 0, missing = 0;
  for (size_t i = 0; i < list.size(); i++) {
    const Listed& f = list[i];
    const Verdict v = verdict(f, sums, tickets[i]);
    std::string word = v.word;
    if (word == "OK") ok++;
    else if (word == "FAILED") failed++;
    else missing++;
    if (json) {
      print_json(f, v, word, asked);
      continue;
    }
    word.resize(9, ' ');
    dos_write_utf8(dos_stdout(), word + f.name + (v.why.empty() ? "" : "  " + v.why));
    dos_printf(dos_stdout(), "\n");
  }
  if (json)
    json_check_summary(static_cast<unsigned long>(list.size()), ok, failed, missing);
  else
    dos_printf(dos_stdout(), "%lu file(s): %lu OK, %lu FAILED, %lu MISSING\n",
               static_cast<unsigned long>(list.size()), ok, failed, missing);
  return failed || missing ? 3 : 0;
}

}  // namespace talven
