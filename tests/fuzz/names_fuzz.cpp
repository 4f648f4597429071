// The names section behind a valid catalogue's records, on arbitrary
// bytes whose checksum the harness computes, so that what the reader does
// behind the checksum is reached.  A section that loads must give a host
// path of the start path's form (absolute, normalised, as many components),
// names a host can have, distinct in each directory, host paths that all
// lie below the start directory's, and a save that gives the same bytes
// back; Test mode must print it by host names without fault.  Anything
// else is refused with the table left empty.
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

// A host name as this harness sees one: 1 to `max` bytes, no "/", not
// "." or "..".
bool host_name_ok(const std::string& n, size_t max) {
  return !n.empty() && n.size() <= max && n != "." && n != ".." && n.find('/') == std::string::npos;
}

// The longest host name of a catalogue whose start directory is `start`:
// this host's 255 bytes, or 255 UTF-16 units (up to 765 bytes) where it
// is in the Windows form.
size_t name_max_of(const std::string& start) {
  return !start.empty() && start[0] != '/' ? 765 : 255;
}

// The components of a start directory's host path, in this host's form
// ("/usr/lib") or the other host's ("C:\\USR\\LIB"), which the reader
// also takes.
bool components(const std::string& host, std::vector<std::string>* out) {
  out->clear();
  size_t root = 0;
  char sep = '/';
  if (!host.empty() && host[0] == '/') {
    root = 1;
  } else if (host.size() >= 3 && host[1] == ':' && host[2] == '\\') {
    root = 3;
    sep = '\\';
  } else {
    return false;
  }
  if (host.size() == root) return true;
  for (size_t at = root;;) {
    size_t end = host.find(sep, at);
    out->push_back(host.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return true;
    at = end + 1;
  }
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

  // The start directory: none without a section, else its form.
  const bool has_section = size > 0;
  const size_t name_max = name_max_of(start_host);
  FUZZ_CHECK(start_host.empty() == !has_section);
  std::vector<std::string> comps;
  if (has_section) {
    FUZZ_CHECK(components(start_host, &comps));
    FUZZ_CHECK(comps.size() == start_depth(path_target));
    for (const std::string& c : comps) FUZZ_CHECK(host_name_ok(c, name_max));
  }

  // The names, and the host paths made of them.
  std::set<std::pair<uint32_t, std::string>> seen;
  for (uint32_t i = 0; i < table.reccount(); i++) {
    Rec* r;
    FUZZ_CHECK(table.readrec(&r, i) == 0);
    std::string name;
    if (table.rec_host(i, &name)) {
      FUZZ_CHECK(host_name_ok(name, name_max));
      FUZZ_CHECK(seen.insert({r->updir, name}).second);
    }
    if (!has_section) continue;
    const std::string path = host_path_of(table, start_host, i);
    std::vector<std::string> below;
    if (start_host[0] == '/') {
      FUZZ_CHECK(components(path, &below));
      FUZZ_CHECK(below.size() > comps.size());
      for (size_t k = 0; k < comps.size(); k++) FUZZ_CHECK(below[k] == comps[k]);
    } else {
      // A start directory in the Windows form, then the record's names
      // joined by this host's separator.
      FUZZ_CHECK(path.compare(0, start_host.size(), start_host) == 0);
      size_t name_at = start_host.size();
      if (name_at < path.size() && path[name_at] == '/') name_at++;
      FUZZ_CHECK(name_at < path.size());
      FUZZ_CHECK(components("/" + path.substr(name_at), &below));
    }
    for (const std::string& c : below) FUZZ_CHECK(host_name_ok(c, name_max));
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
