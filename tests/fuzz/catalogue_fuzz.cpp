// The catalogue loader on arbitrary file contents.  A catalogue that
// loads must be sound (every parent a directory record, no loop), every
// record's path must compose as Test mode composes it, a save and reload
// must give the same records back, and Test mode must print it without
// fault; anything else must be refused with the table left empty.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "fuzz_support.h"

using namespace talven;

namespace {

// Relative to the scratch directory: a lookup reads that directory only.
void use_file(char (&fn_data)[NAME_CHARS + 1], const char* name) {
  std::snprintf(fn_data, sizeof fn_data, "%s", name);
}

std::vector<Rec> snapshot(const RecordTable& t) {
  std::vector<Rec> v;
  for (uint32_t i = 0; i < t.reccount(); i++) {
    Rec* r;
    FUZZ_CHECK(t.readrec(&r, i) == 0);
    v.push_back(*r);
  }
  return v;
}

// Follows the parents of every record as Test mode does and checks that
// buildpath gives the path so found, or fails only when it is too long.
void check_paths(const RecordTable& t) {
  const uint32_t n = t.reccount();
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    FUZZ_CHECK(t.readrec(&r, i) == 0);
    char name[13];
    strname(name, r);
    std::string expect = name;
    uint32_t steps = 0;
    for (const Rec* p = r; p->updir != 0;) {
      FUZZ_CHECK(p->updir <= n);
      FUZZ_CHECK(++steps < n);  // a chain of n steps must have looped
      Rec* parent;
      FUZZ_CHECK(t.readrec(&parent, p->updir - 1) == 0);
      FUZZ_CHECK(parent->attr & FA_DIREC);
      strname(name, parent);
      expect = std::string(name) + "\\" + expect;
      p = parent;
    }
    char rel[PATH_BUF];
    int rc = t.buildpath(rel, i, sizeof rel);
    if (expect.size() < sizeof rel) {
      FUZZ_CHECK(rc == 0);
      FUZZ_CHECK(expect == rel);
    } else {
      FUZZ_CHECK(rc == 1);
    }
    FUZZ_CHECK(terminated(rel, sizeof rel));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  absolute_arguments(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch();
  fuzz_reset_process_state();
  char fn_data[NAME_CHARS + 1];
  char path_target[START_PATH_BUF] = "";
  RecordTable table;
  write_file("IN.CRC", std::string(reinterpret_cast<const char*>(data), size));
  DiskSnapshot disk;
  use_file(fn_data, "IN.CRC");
  std::string start_host;
  int st = readtab(table, fn_data, path_target, &start_host);
  FUZZ_CHECK(st == TAB_LOADED || st == TAB_CANNOT_OPEN || st == TAB_REFUSED ||
             st == TAB_NOMEMORY);
  FUZZ_CHECK(st != TAB_CANNOT_OPEN);
  if (st != TAB_LOADED) {
    FUZZ_CHECK(table.reccount() == 0);
    FUZZ_CHECK(path_target[0] == '\0');
    return 0;
  }
  FUZZ_CHECK(terminated(path_target, sizeof path_target));
  FUZZ_CHECK(table_is_sound(table));
  check_paths(table);

  // Round trip through a second file, into a table of its own.
  const std::vector<Rec> before = snapshot(table);
  const std::string start = path_target;
  use_file(fn_data, "OUT.CRC");
  FUZZ_CHECK(savetab(table, fn_data, path_target, false, start_host.c_str()) == 0);
  RecordTable again;
  path_target[0] = '\0';
  dos_forget_all();
  FUZZ_CHECK(readtab(again, fn_data, path_target) == TAB_LOADED);
  FUZZ_CHECK(start == path_target);
  const std::vector<Rec> after = snapshot(again);
  FUZZ_CHECK(before.size() == after.size());
  for (size_t i = 0; i < before.size(); i++)
    FUZZ_CHECK(std::memcmp(&before[i], &after[i], sizeof(Rec)) == 0);
  // A narrow catalogue with a plain line 1 is saved as the very bytes it
  // was read from.  (A wide one of few records is saved narrow, and text
  // after the header on line 1 is read past and dropped.)
  static const char kNarrowLine1[] = "VOK CRC Ver. 1.05a \n";
  if (size >= sizeof kNarrowLine1 - 1 && std::memcmp(data, kNarrowLine1, sizeof kNarrowLine1 - 1) == 0)
    FUZZ_CHECK(read_file("OUT.CRC") == std::string(reinterpret_cast<const char*>(data), size));

  // Test mode, both lists, on the input itself, each a run of its own.
  Options o;
  use_file(o.fn_data, "IN.CRC");
  {
    RunContext run(o);
    test_std(o, run);
  }
  o.report = ReportChoice::kTable;
  {
    RunContext run(o);
    test_table(o, run);
  }
  return 0;
}
