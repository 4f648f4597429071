// The duplicate grouping, on tables made here.
#include <gtest/gtest.h>

#include <cstring>

#include "dff/dff.h"
#include "support.h"
#include "table/table.h"

using namespace talven;

namespace {

// `key11` must supply 11 characters, the name padded to 8 and the extension to 3 with blanks,
// because the copy takes exactly that many and adds no terminator. `updir` is 0 at the top level,
// otherwise the parent's record index plus one.
Rec make(const char* key11, uint8_t attr, uint32_t updir, uint32_t size = 0, uint32_t crc = 0) {
  Rec r;
  std::memcpy(r.name, key11, 11);
  r.attr = attr;
  r.time = r.date = 0;
  r.size = size;
  r.crc32 = crc;
  r.updir = updir;
  return r;
}

class Lookup : public ::testing::Test {
 protected:
  void add(const Rec& r) { table.saverec(&r); }
  RecordTable table;
};

// The callback gives one flag for each entry of `m`, in the same order.
void always_same(uint32_t, const std::vector<uint32_t>& m, std::vector<bool>* eq) {
  eq->assign(m.size(), true);
}
// Records 3 and 6 hold other contents than the rest of their size and CRC.
void differ_36(uint32_t head, const std::vector<uint32_t>& m, std::vector<bool>* eq) {
  auto odd = [](uint32_t i) { return i == 3 || i == 6; };
  eq->clear();
  for (uint32_t i : m) eq->push_back(odd(i) == odd(head));
}

TEST_F(Lookup, DuplicateGroupsInTheOrderOfTheirHeads) {
  add(make("A          ", 0x20, 0, 10, 1));   // 0  group 10/1
  add(make("B          ", 0x20, 0, 20, 2));   // 1  group 20/2
  add(make("D          ", 0x10, 0, 10, 1));   // 2  a directory never counts
  add(make("C          ", 0x20, 0, 10, 1));   // 3
  add(make("E          ", 0x20, 0, 20, 2));   // 4
  add(make("F          ", 0x20, 0, 10, 2));   // 5  same CRC, other size
  add(make("G          ", 0x20, 0, 10, 1));   // 6
  add(make("H          ", 0x20, 0, 30, 3));   // 7  alone
  add(make("I          ", 0x20, 0, 20, 2));   // 8
  auto g = dff_groups(table, always_same);
  EXPECT_EQ(g, (std::vector<std::vector<uint32_t>>{{0, 3, 6}, {1, 4, 8}}));
  for (uint32_t i : {3u, 6u, 4u, 8u}) {
    Rec* r;
    table.readrec(&r, i);
    EXPECT_TRUE(r->attr & REC_SEEN) << i;
  }
  // The marks outlast the call, so they are cleared to start the second grouping from the same
  // table.
  for (uint32_t i = 0; i < 9; i++) {
    Rec* r;
    table.readrec(&r, i);
    r->attr &= ~REC_SEEN;
  }
  // Files whose contents differ stay out and may form a group of their own.
  g = dff_groups(table, differ_36);
  // Against head 0, records 3 and 6 both differ, leaving 0 alone and out. Head 3 then matches 6,
  // and that group follows the one headed by 1.
  EXPECT_EQ(g, (std::vector<std::vector<uint32_t>>{{1, 4, 8}, {3, 6}}));
}

}  // namespace
