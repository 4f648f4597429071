#include "check/check.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "crc/checked_crc.h"
#include "crc/crc32shr.h"
#include "platform/platform.h"
#include "report/json.h"
#include "sfv/sfv.h"
#include "walkdir/walk_service.h"

namespace talven {

namespace {

// One file the SFV file lists.
struct Listed {
  std::string name;  // as written
  std::vector<std::string> names;  // its components
  uint32_t crc = 0;  // as listed
  int kind = DOS_ENTRY_NONE;
  std::string dos;   // its DOS path, when it is there
  uint64_t size = 0;
  size_t ticket = 0;  // its checksum's, when it is a file
};

// The directory part of a DOS path: up to its last separator, or its
// drive, or nothing.
std::string dir_of(const std::string& path) {
  size_t p = path.find_last_of("\\/");
  size_t drive = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  return path.substr(0, p == std::string::npos || p < drive ? drive : p + 1);
}

// The files listed, each found below `base` where it is there; the lines
// that list none are reported, naming the list as `sfv`.
std::vector<Listed> read_list(Stream* in, const std::string& base, const char* sfv) {
  std::vector<Listed> list;
  SfvReader reader(in);
  std::string line;
  for (unsigned long number = 1;; number++) {
    const SfvReader::Result got = reader.next(&line);
    if (got == SfvReader::kEnd) break;
    if (got == SfvReader::kTooLong) {
      dos_error(dos_stderr(), "** Error: SFV line too long: %s, line %lu\n", sfv, number);
      continue;
    }
    SfvLine l = parse_sfv_line(line);
    if (l.kind == SfvLine::kBad) {
      dos_error(dos_stderr(), "** Error: Not an SFV line: %s, line %lu\n", sfv, number);
      continue;
    }
    if (l.kind != SfvLine::kEntry) continue;
    std::vector<std::string> names;
    if (!sfv_components(l.name, &names)) {
      // What is read is what checking the list needs, nothing beyond it.
      dos_error(dos_stderr(), "** Error: Name outside the SFV file's directory: %s, line %lu\n",
                sfv, number);
      continue;
    }
    Listed f;
    f.name = l.name;
    f.crc = l.crc;
    f.kind = dos_entry_by_host_names(base, names, &f.dos, &f.size);
    f.names = std::move(names);
    list.push_back(std::move(f));
  }
  return list;
}

// The verdict on one listed file.
struct Verdict {
  const char* word = "OK";  // "OK", "FAILED" or "MISSING"
  bool computed = false;    // its checksum was computed: crc (and sha, under /c)
  uint32_t crc = 0;
  Sha256Digest sha;
  std::string why;          // for FAILED, what was found
  std::string detail;       // the same for programs, where no checksum says it
};

Verdict verdict(const Listed& f, ListSums& sums) {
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
  const int st = sums.take(f.ticket, &v.crc, sums.sha256() ? &v.sha : nullptr);
  if (st == 0) {
    v.computed = true;
    if (v.crc == f.crc) v.word = "OK";
    else v.why = "crc " + CRCHex(v.crc) + ", expected " + CRCHex(f.crc);
  } else if (st == ENOENT) {
    v.word = "MISSING";
  } else if (st == CRC_CHANGED) {
    v.why = v.detail = "changed while reading";
  } else {
    v.why = "cannot be read";
    v.detail = crc_failure(st);
  }
  return v;
}

// The host path of a listed file, by the list's directory (`host_base`).
std::string host_path(const std::string& host_base, const Listed& f) {
  std::string p = host_base;
  for (const std::string& n : f.names) p = dos_host_join(p, n);
  return p;
}

}  // namespace

int check_mode(const Options& o, RunContext& run) {
  Stream* in = dos_fopen(o.sfv.c_str(), "rb");
  if (!in) {
    dos_error(dos_stderr(), "** Error: Cannot read file %s\n", dos_path_text(o.sfv.c_str()).c_str());
    return 0;
  }
  const std::string base = dir_of(o.sfv);
  const std::string base_dir = base.empty() || base.back() == ':' ? base + "." : base;
  // The disk the files are on decides how many threads read them.
  run.walk.name_start(base_dir.c_str());
  std::vector<Listed> list = read_list(in, base, dos_path_text(o.sfv.c_str()).c_str());
  const bool read = dos_ok(in);
  dos_fclose(in);
  if (!read) {
    dos_error(dos_stderr(), "** Error: Cannot read file %s\n", dos_path_text(o.sfv.c_str()).c_str());
    return 0;
  }
  const bool json = run.report.json();
  std::string host_base;
  const bool has_host = json && dos_host_dir(base_dir.c_str(), &host_base);
  ListSums sums(run.walk);
  for (Listed& f : list)
    if (f.kind == DOS_ENTRY_FILE) f.ticket = sums.add(f.dos, f.size);
  sums.start();
  unsigned long ok = 0, failed = 0, missing = 0;
  for (const Listed& f : list) {
    const Verdict v = verdict(f, sums);
    std::string word = v.word;
    if (word == "OK") ok++;
    else if (word == "FAILED") failed++;
    else missing++;
    if (json) {
      JsonCheck c;
      c.type = word == "OK" ? "ok" : word == "FAILED" ? "failed" : "missing";
      c.name = f.name;
      c.has_host = has_host;
      if (has_host) c.host = host_path(host_base, f);
      c.computed = v.computed;
      c.crc = v.crc;
      c.has_sha256 = v.computed && sums.sha256();
      c.sha256 = v.sha;
      c.expected = f.crc;
      c.why = v.detail;
      json_check(c);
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
