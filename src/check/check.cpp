#include "check/check.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "sfv/sfv.h"
#include "crc/crc32shr.h"
#include "platform/platform.h"
#include "walkdir/walk_service.h"

namespace talven {

namespace {

// One file the SFV file lists.
struct Listed {
  std::string name;  // as written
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
// that list none are reported.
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
    list.push_back(std::move(f));
  }
  return list;
}

std::string hex8(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
  return b;
}

// The verdict on one listed file: "OK", "FAILED" or "MISSING", and for
// FAILED what was found.
const char* verdict(const Listed& f, ListSums& sums, std::string* why) {
  if (f.kind == DOS_ENTRY_NONE) return "MISSING";
  int st = f.kind == DOS_ENTRY_FILE ? 0 : CRC_NOCONTENT;
  uint32_t crc = 0;
  if (st == 0) st = sums.take(f.ticket, &crc);
  if (st == 0 && crc == f.crc) return "OK";
  if (st == 0) *why = "crc " + hex8(crc) + ", expected " + hex8(f.crc);
  else if (st == ENOENT) return "MISSING";
  else if (st == CRC_NOCONTENT) *why = "not a file";
  else if (st == CRC_CHANGED) *why = "changed while reading";
  else *why = "cannot be read";
  return "FAILED";
}

}  // namespace

int check_mode(const Options& o, RunContext& run) {
  Stream* in = dos_fopen(o.sfv.c_str(), "rb");
  if (!in) {
    dos_error(dos_stderr(), "** Error: Cannot read file %s\n", o.sfv.c_str());
    return 0;
  }
  const std::string base = dir_of(o.sfv);
  // The disk the files are on decides how many threads read them.
  run.walk.name_start(
      (base.empty() || base.back() == ':' ? base + "." : base).c_str());
  std::vector<Listed> list = read_list(in, base, o.sfv.c_str());
  const bool read = dos_ok(in);
  dos_fclose(in);
  if (!read) {
    dos_error(dos_stderr(), "** Error: Cannot read file %s\n", o.sfv.c_str());
    return 0;
  }
  ListSums sums(run.walk);
  for (Listed& f : list)
    if (f.kind == DOS_ENTRY_FILE) f.ticket = sums.add(f.dos, f.size);
  sums.start();
  unsigned long ok = 0, failed = 0, missing = 0;
  for (size_t k = 0; k < list.size(); k++) {
    std::string why;
    std::string word = verdict(list[k], sums, &why);
    if (word == "OK") ok++;
    else if (word == "FAILED") failed++;
    else missing++;
    word.resize(9, ' ');
    dos_write_utf8(dos_stdout(), word + list[k].name + (why.empty() ? "" : "  " + why) + "\n");
  }
  dos_printf(dos_stdout(), "%lu file(s): %lu OK, %lu FAILED, %lu MISSING\n",
             static_cast<unsigned long>(list.size()), ok, failed, missing);
  return failed || missing ? 3 : 0;
}

}  // namespace talven
