#include "check/check.h"

#include <string>
#include <vector>

#include "check/verdicts.h"
#include "platform/platform.h"
#include "sfv/sfv.h"

namespace talven {

namespace {

// The directory part of a DOS path: up to its last separator, or its
// drive, or nothing.
std::string dir_of(const std::string& path) {
  size_t p = path.find_last_of("\\/");
  size_t drive = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  return path.substr(0, p == std::string::npos || p < drive ? drive : p + 1);
}

// The host path of a listed file's components, by the list's directory
// (`host_base`).
std::string host_path(const std::string& host_base, const std::vector<std::string>& names) {
  std::string p = host_base;
  for (const std::string& n : names) p = dos_host_join(p, n);
  return p;
}

// The files listed, each found below `base` where it is there, with its
// host path where `host_base` is given; the lines that list none are
// reported, naming the list as `sfv`.
std::vector<Listed> read_list(Stream* in, const std::string& base, const std::string* host_base,
                              const char* sfv) {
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
    f.sha = l.sha;
    f.sha256 = l.sha256;
    f.kind = dos_entry_by_host_names(base, names, &f.dos, &f.size);
    f.has_host = host_base != nullptr;
    if (host_base) f.host = host_path(*host_base, names);
    list.push_back(std::move(f));
  }
  return list;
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
  std::string host_base;
  const bool has_host = run.report.json() && dos_host_dir(base_dir.c_str(), &host_base);
  std::vector<Listed> list =
      read_list(in, base, has_host ? &host_base : nullptr, dos_path_text(o.sfv.c_str()).c_str());
  const bool read = dos_ok(in);
  dos_fclose(in);
  if (!read) {
    dos_error(dos_stderr(), "** Error: Cannot read file %s\n", dos_path_text(o.sfv.c_str()).c_str());
    return 0;
  }
  return report_verdicts(list, run);
}

}  // namespace talven
