// The names section behind a valid catalogue's records, on arbitrary
// bytes whose checksum the harness computes, so that what the reader does
// behind the checksum is reached.  A section that loads must give a host
// path of the start path's form (absolute, normalised, as many components),
// names a host can have, distinct in each directory, host paths that all
// lie below the start directory's and are spelled as it is (its separator
// between every name, whichever host reads it), and a save that gives the
// same bytes back; Test mode must print it by host names without fault.
// Anything else is refused with the table left empty.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "fuzz_inputs.h"
#include "fuzz_support.h"
#include "paths/paths.h"

using namespace talven;

namespace {

// How the start directory's host path is spelled: by POSIX ("/" first,
// "/" between names, names of up to 255 bytes) or by Windows (a drive, a
// colon and a backslash first, "\\" between names, names of up to 255
// UTF-16 units: 765 bytes), whichever host reads it.
struct Spelling {
  size_t root;
  char sep;
  size_t name_max;
};

bool spelling_of(const std::string& host, Spelling* s) {
  if (!host.empty() && host[0] == '/') {
    *s = {1, '/', 255};
  } else if (host.size() >= 3 && host[1] == ':' && host[2] == '\\') {
    *s = {3, '\\', 765};
  } else {
    return false;
  }
  return true;
}

// A host name as this harness sees one: 1 to the spelling's longest, no
// "/" nor the spelling's separator, not "." or "..".
bool host_name_ok(const std::string& n, const Spelling& s) {
  return !n.empty() && n.size() <= s.name_max && n != "." && n != ".." &&
         n.find('/') == std::string::npos && n.find(s.sep) == std::string::npos;
}

// The components of a host path after the spelling's root, split at its
// separator alone: a path of mixed spelling gives components that hold
// the other separator.
std::vector<std::string> components(const std::string& host, const Spelling& s) {
  std::vector<std::string> out;
  if (host.size() == s.root) return out;
  for (size_t at = s.root;;) {
    size_t end = host.find(s.sep, at);
    out.push_back(host.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return out;
    at = end + 1;
  }
}

// The number of records from record idx up to the start directory, idx
// included.
size_t record_depth(const RecordTable& t, uint32_t idx) {
  size_t n = 0;
  for (Rec* r; n <= t.reccount() && t.readrec(&r, idx) == 0; idx = r->updir - 1) {
    n++;
    if (r->updir == 0) break;
  }
  return n;
}

size_t start_depth(const char* start) {
  size_t n = 0;
  for (const char* p = start + 3; *p; p++) n += *p == '\\';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  absolute_arguments(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch();
  fuzz_reset_process_state();
  const std::string bytes = fuzz_inputs::names_catalogue(data, size);
  write_file("IN.CRC", bytes);
  DiskSnapshot disk;
  char fn_data[NAME_CHARS + 1] = "IN.CRC";
  char path_target[START_PATH_BUF] = "";
  std::string start_host;
  RecordTable table;
  int st = readtab(table, fn_data, path_target, &start_host);
  FUZZ_CHECK(st == TAB_LOADED || st == TAB_REFUSED);
  if (st != TAB_LOADED) {
    FUZZ_CHECK(table.reccount() == 0);
    FUZZ_CHECK(path_target[0] == '\0');
    return 0;
  }
  FUZZ_CHECK(table.reccount() == fuzz_inputs::kNamesRecords);
  FUZZ_CHECK(table_is_sound(table));

  // The start directory: none without a section, else in one spelling.
  const bool has_section = size > 0;
  FUZZ_CHECK(start_host.empty() == !has_section);
  Spelling sp{};
  std::vector<std::string> comps;
  if (has_section) {
    FUZZ_CHECK(spelling_of(start_host, &sp));
    comps = components(start_host, sp);
    FUZZ_CHECK(comps.size() == start_depth(path_target));
    for (const std::string& c : comps) FUZZ_CHECK(host_name_ok(c, sp));
  }

  // The names, and the host paths made of them: the start directory, then
  // one name for each record on the way down, all in the start
  // directory's spelling.
  std::set<std::pair<uint32_t, std::string>> seen;
  for (uint32_t i = 0; i < table.reccount(); i++) {
    Rec* r;
    FUZZ_CHECK(table.readrec(&r, i) == 0);
    std::string name;
    const bool known = table.rec_host(i, &name);
    if (known) {
      FUZZ_CHECK(has_section && host_name_ok(name, sp));
      FUZZ_CHECK(seen.insert({r->updir, name}).second);
    }
    if (!has_section) continue;
    const std::string path = host_path_of(table, start_host, i);
    FUZZ_CHECK(path.compare(0, start_host.size(), start_host) == 0);
    const std::vector<std::string> below = components(path, sp);
    FUZZ_CHECK(below.size() == comps.size() + record_depth(table, i));
    for (size_t k = 0; k < comps.size(); k++) FUZZ_CHECK(below[k] == comps[k]);
    for (const std::string& c : below) FUZZ_CHECK(host_name_ok(c, sp));
    if (known) FUZZ_CHECK(below.back() == name);
  }

  // Saved with its host path, it is the same file: the writer writes the
  // reader's format.  A section of names that are all the DOS names is
  // not written at all.
  std::snprintf(fn_data, sizeof fn_data, "OUT.CRC");
  FUZZ_CHECK(savetab(table, fn_data, path_target, false, start_host.c_str()) == 0);
  const std::string out = read_file("OUT.CRC");
  const bool names = needs_section(table);
  const std::string prefix = fuzz_inputs::names_prefix(size ? data[0] : 0);
  FUZZ_CHECK(out == (names ? fuzz_inputs::names_saved(bytes, prefix.size()) : prefix));
  dos_forget_all();
  RecordTable again;
  char again_target[START_PATH_BUF] = "";
  std::string again_host;
  FUZZ_CHECK(readtab(again, fn_data, again_target, &again_host) == TAB_LOADED);
  FUZZ_CHECK(std::string(again_target) == path_target);
  FUZZ_CHECK(again_host == (names ? start_host : std::string()));
  for (uint32_t i = 0; i < table.reccount(); i++) {
    std::string a, b;
    const bool known = table.rec_host(i, &a), again_known = again.rec_host(i, &b);
    if (names) FUZZ_CHECK(known == again_known && a == b);
    else FUZZ_CHECK(!again_known);
    const HostFacts h = table.rec_facts(i), h2 = again.rec_facts(i);
    FUZZ_CHECK(table.rec_size(i) == again.rec_size(i) && h.owner_known == h2.owner_known);
    if (h.owner_known) FUZZ_CHECK(h.mode == h2.mode && h.uid == h2.uid && h.gid == h2.gid);
  }

  // Test mode by host names, as text and as JSON Lines.
  Options o;
  std::snprintf(o.fn_data, sizeof o.fn_data, "IN.CRC");
  o.hostnames = true;
  for (ReportChoice choice : {ReportChoice::kLong, ReportChoice::kJson, ReportChoice::kSfv}) {
    o.report = choice;
    RunContext run(o);
    test_std(o, run);
  }
  return 0;
}
