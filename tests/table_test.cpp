// The record table, record names and paths, and compaction.
#include <gtest/gtest.h>

#include <cstring>

#include "paths/paths.h"
#include "platform/platform.h"
#include "support.h"
#include "table/table.h"

using namespace talven;

namespace {

// Builds small record tables by hand and checks storage, lookup, path building and compaction
// against exact results. Records go in through saverec and come back by index through readrec, as
// pointers into the table's own blocks. A record's index is its place in the order of saving, and
// its updir is the parent's index plus one, or 0 at the top level, so the order of the saverec
// calls decides what a link means.
Rec make(const char* name, const char* ext, uint8_t attr, uint32_t updir = 0,
         uint32_t size = 0) {
  Rec r;
  std::memset(&r, 0, sizeof r);
  std::memset(r.name, ' ', 8);
  std::memset(r.ext, ' ', 3);
  // The terminators are not copied, so the blanks set above remain as padding; more than 8
  // characters of name or 3 of ext would run past the field.
  std::memcpy(r.name, name, std::strlen(name));
  std::memcpy(r.ext, ext, std::strlen(ext));
  r.attr = attr;
  r.updir = updir;
  r.size = size;
  return r;
}

Rec numbered(uint32_t i) {
  Rec r = make("F", "", FA_ARCH);
  r.size = i;
  return r;
}

class Table : public ::testing::Test {
 protected:
  RecordTable t;
  void fill(uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
      Rec r = numbered(i);
      // A failed ASSERT leaves only fill, not the test that called it.
      ASSERT_EQ(t.saverec(&r), 0);
    }
  }
  // Angle brackets mark a failed buildpath; the buffer starts empty, so a failure that writes
  // nothing gives "<>".
  std::string path(uint32_t idx) {
    char buf[PATH_BUF];
    buf[0] = '\0';
    int r = t.buildpath(buf, idx, sizeof buf);
    return r ? "<" + std::string(buf) + ">" : buf;
  }
};

TEST_F(Table, EmptyTable) {
  EXPECT_EQ(t.reccount(), 0u);
  Rec* p = nullptr;
  for (uint32_t i : {0u, 1u, 2520u, 65535u, 70000u}) {
    EXPECT_EQ(t.readrec(&p, i), 1);
  }
  EXPECT_EQ(p, nullptr);
}

TEST_F(Table, BlockBoundaries) {
  fill(2520);
  ASSERT_EQ(t.blocks(), 1u);
  EXPECT_EQ(t.block(0).count, 2520);
  Rec* first;
  ASSERT_EQ(t.readrec(&first, 0), 0);
  Rec* last;
  ASSERT_EQ(t.readrec(&last, 2519), 0);
  EXPECT_EQ(last, &t.block(0).records[2519]);
  fill(1);
  EXPECT_EQ(t.reccount(), 2521u);
  ASSERT_EQ(t.blocks(), 2u);
  // 2519 is the last slot of block 0 and 2520 the first of block 1; 2521 equals the count and is
  // refused.
  struct Case {
    uint32_t idx;
    int result;
  } cases[] = {{0, 0}, {2519, 0}, {2520, 0}, {2521, 1}};
  for (const Case& c : cases) {
    Rec* p;
    EXPECT_EQ(t.readrec(&p, c.idx), c.result) << c.idx;
  }
  Rec* p;
  ASSERT_EQ(t.readrec(&p, 2520), 0);
  EXPECT_EQ(p, &t.block(1).records[0]);
  EXPECT_EQ(first, &t.block(0).records[0]);  // pointers survive a new block
  EXPECT_EQ(uint32_t{last->size}, 2519u);
  EXPECT_EQ(t.reccount(), 2521u);
}

TEST_F(Table, DelTableThenSaverecStartsAgain) {
  fill(10);
  Rec* p;
  EXPECT_EQ(t.readrec(&p, 10), 1);
  t.del_table();
  EXPECT_EQ(t.blocks(), 0u);
  EXPECT_EQ(t.reccount(), 0u);
  fill(1);
  EXPECT_EQ(t.reccount(), 1u);
  ASSERT_EQ(t.readrec(&p, 0), 0);
  EXPECT_EQ(uint32_t{p->size}, 0u);
}

TEST_F(Table, AllocationFailureLeavesTheTableAsItWas) {
  testing::internal::CaptureStdout();
  // Makes the next allocation fail, and just that one: the fill further down succeeds without a
  // reset.
  g_fail_alloc_after = 1;
  Rec r = numbered(0);
  EXPECT_EQ(t.saverec(&r), 1);
  dos_flush(dos_stdout());
  const std::string both = "*** Error: add_table() - insufficient memory.\n"
                           "*** Error: saverec() - insufficient memory.\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), both);
  EXPECT_EQ(t.reccount(), 0u);
  // A failure at a later block keeps every record stored before it.
  fill(2520);
  // Block 0 is exactly full here, so the next saverec has to allocate another.
  g_fail_alloc_after = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(t.saverec(&r), 1);
  dos_flush(dos_stdout());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), both);
  EXPECT_EQ(t.reccount(), 2520u);
  EXPECT_EQ(t.saverec(&r), 0);
  EXPECT_EQ(t.reccount(), 2521u);
}

TEST_F(Table, NoCeilingAt65535) {
  fill(70000);
  EXPECT_EQ(t.reccount(), 70000u);
  for (uint32_t i : {0u, 65534u, 65535u, 65536u, 69999u}) {
    Rec* p;
    ASSERT_EQ(t.readrec(&p, i), 0) << i;
    EXPECT_EQ(uint32_t{p->size}, i);
  }
  Rec* p;
  EXPECT_EQ(t.readrec(&p, 70000), 1);
  // Parent links past 65,535 name their directory.
  Rec d = make("DEEP", "", FA_DIREC, 0), f = make("LEAF", "TXT", FA_ARCH, 70001);
  // DEEP lands at index 70000, so LEAF's updir of 70001 names it; cut to 16 bits the link would
  // read 4465.
  t.saverec(&d);
  t.saverec(&f);
  EXPECT_EQ(path(70001), "DEEP\\LEAF.TXT");
}

TEST_F(Table, SideFlagsTravelWithTheirRecords) {
  Rec a = make("A", "", FA_ARCH), b = make("B", "", FA_ARCH);
  a.attr |= REC_DELETED;
  t.saverec(&a, RF_NOCRC);
  t.saverec(&b, RF_UNIQUE);
  EXPECT_EQ(t.recflags(1), RF_UNIQUE);
  t.set_recflags(1, RF_PENDING);
  EXPECT_EQ(t.recflags(1), RF_PENDING);
  EXPECT_EQ(t.recflags(2), 0);
  testing::internal::CaptureStderr();
  t.compacttab();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(t.reccount(), 1u);
  // B has moved from index 1 to 0 and brought its changed flag along.
  EXPECT_EQ(t.recflags(0), RF_PENDING);
}

TEST_F(Table, GenerationMarksEveryChangeOfPlace) {
  uint64_t g = t.generation();
  fill(3);
  EXPECT_EQ(t.generation(), g);  // appends keep indices valid
  Rec* r;
  ASSERT_EQ(t.readrec(&r, 0), 0);
  r->attr |= REC_DELETED;
  testing::internal::CaptureStderr();
  t.compacttab();  // the last record moves into the hole
  testing::internal::GetCapturedStderr();
  EXPECT_NE(t.generation(), g);
  g = t.generation();
  t.del_table();
  EXPECT_NE(t.generation(), g);
}

TEST_F(Table, NamesAndPaths) {
  struct NameCase {
    Rec rec;
    const char* text;
  } names[] = {
      {make("README", "", 0), "README"},
      {make("FILE", "TXT", 0), "FILE.TXT"},
      {make("AUTOEXEC", "BAT", 0), "AUTOEXEC.BAT"},
      {make("X", "H", 0), "X.H"},
      {make("A B", "C D", 0), "A B.C D"},
  };
  for (const NameCase& c : names) {
    // Room for 8 + 1 + 3 characters and the terminator; the dot is written only when there is an
    // extension, and blanks inside a part stay.
    char buf[13];
    strname(buf, &c.rec);
    EXPECT_STREQ(buf, c.text);
  }
  char untouched[13] = "keep";
  EXPECT_EQ(t.buildname(untouched, 0), 1);
  EXPECT_STREQ(untouched, "keep");
  EXPECT_EQ(t.buildpath(untouched, 0, sizeof untouched), 1);
  EXPECT_STREQ(untouched, "keep");

  Rec recs[] = {make("TOP", "", FA_DIREC, 0), make("SUB", "", FA_DIREC, 1),
                make("FILE", "TXT", FA_ARCH, 2), make("ROOT", "TXT", FA_ARCH, 0)};
  // TOP gets index 0, SUB 1 and FILE.TXT 2, so updir 1 means TOP and updir 2 means SUB.
  for (const Rec& r : recs) t.saverec(&r);
  EXPECT_EQ(path(2), "TOP\\SUB\\FILE.TXT");
  EXPECT_EQ(path(1), "TOP\\SUB");
  EXPECT_EQ(path(3), "ROOT.TXT");
  EXPECT_EQ(path(4), "<>");
  char tiny[16];
  // TOP\SUB\FILE.TXT has 16 characters and needs a 17th byte for the terminator.
  EXPECT_EQ(t.buildpath(tiny, 2, sizeof tiny), 1);  // does not fit
}

TEST_F(Table, BrokenParentLinks) {
  Rec recs[] = {make("F", "TXT", FA_ARCH, 0), make("CHILD", "", FA_ARCH, 1),
                make("A", "", FA_DIREC, 4), make("B", "", FA_DIREC, 3),
                make("ORPHAN", "", FA_ARCH, 99)};
  for (const Rec& r : recs) t.saverec(&r);
  testing::internal::CaptureStdout();
  EXPECT_EQ(path(1), "F.TXT\\CHILD");
  dos_flush(dos_stdout());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n*** Error: table destroed. id:1, char *p:CHILD\n");
  // Where standard output carries data (/oj, /ov), standard error has it.
  dos_set_stdout_data(true);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(path(1), "F.TXT\\CHILD");
  dos_flush(dos_stdout());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n*** Error: table destroed. id:1, char *p:CHILD\n");
  dos_set_stdout_data(false);
  EXPECT_EQ(path(2).substr(0, 1), "<");  // a cycle ends
  EXPECT_EQ(path(4), "<ORPHAN>");
}

// A record's path below a start path, and what falls short of it: the
// start path too long for the record's path, a relative path past the
// bound (cut to the part that fits, deepest first), no such record.
TEST_F(Table, RecordPathsAndTheirFaults) {
  // Eight-character directories, 120 deep: 1,080 characters before the
  // file's name, past the bound.
  const uint32_t kDeep = 120;
  for (uint32_t i = 0; i < kDeep; i++) {
    Rec d = make("DIRECTRY", "", FA_DIREC, i);
    ASSERT_EQ(t.saverec(&d), 0);
  }
  Rec f = make("F", "TXT", FA_ARCH, kDeep);
  ASSERT_EQ(t.saverec(&f), 0);
  const uint32_t file = kDeep;
  auto dirs = [](uint32_t n) {
    std::string s;
    for (uint32_t k = 0; k < n; k++) s += "DIRECTRY\\";
    return s;
  };
  const std::string start = "C:\\T\\";
  const std::string long_start = "C:\\" + std::string(70, 'S') + "\\";
  struct Case {
    const char* what;
    std::string start;
    uint32_t idx;
    bool dir;
    std::string text;
    bool whole, fits;
  } cases[] = {
      {"a directory", start, 0, true, start + "DIRECTRY\\", true, true},
      {"a directory as a path", start, 1, false, start + dirs(1) + "DIRECTRY", true, true},
      // 112 levels: 1,008 characters with the start path's 5.
      {"just fits", start, 111, true, start + dirs(112), true, true},
      {"the start path makes it too long", long_start, 111, true, long_start + dirs(112), true, false},
      {"past the bound by itself", start, file, false, start + dirs(113) + "F.TXT", false, false},
      {"no such record", start, file + 1, false, start, false, true},
  };
  for (const Case& c : cases) {
    const RecordPath p = record_path(t, c.start.c_str(), c.idx, c.dir);
    EXPECT_EQ(p.text, c.text) << c.what;
    EXPECT_EQ(p.whole, c.whole) << c.what;
    EXPECT_EQ(p.fits, c.fits) << c.what;
    EXPECT_EQ(p.ok(), c.whole && c.fits) << c.what;
  }
}

// The name a record is shown by: its host name, else its DOS name in UTF-8.
TEST_F(Table, ShownNames) {
  Rec a = make("\x80", "TXT", FA_ARCH), b = make("B", "", FA_ARCH), c = make("C", "", FA_ARCH);
  ASSERT_EQ(t.saverec(&a), 0);
  ASSERT_EQ(t.saverec(&b, 0, "long name.text"), 0);
  ASSERT_EQ(t.saverec(&c, 0, "C"), 0);
  EXPECT_EQ(t.shown_name(0), "\xD0\x90.TXT");
  EXPECT_EQ(t.shown_name(1), "long name.text");
  EXPECT_EQ(t.shown_name(2), "C");
  EXPECT_EQ(t.shown_name(3), "");
  EXPECT_EQ(shown_name(&a), "\xD0\x90.TXT");
  EXPECT_EQ(shown_name(&a, "host"), "host");
}

// Holes are filled from the end, so order is not kept. In the first case X goes from index 3 to 0
// and D from 2 to 1, and X's updir turns from 3 into 2 to follow D.
TEST_F(Table, Compaction) {
  struct Case {
    std::vector<std::pair<Rec, bool>> in;  // record, deleted
    std::vector<std::string> out;          // "name/updir"
  } cases[] = {
      {{{make("F1", "", FA_ARCH), true},
        {make("F2", "", FA_ARCH), true},
        {make("D", "", FA_DIREC), false},
        {make("X", "", FA_ARCH, 3), false}},
       {"X/2", "D/0"}},
      {{{make("A", "", FA_ARCH), false}, {make("B", "", FA_ARCH), false}}, {"A/0", "B/0"}},
      {{{make("A", "", FA_ARCH), true}, {make("B", "", FA_ARCH), true}}, {}},
      {{{make("A", "", FA_ARCH), false},
        {make("B", "", FA_ARCH), true},
        {make("C", "", FA_ARCH), true}},
       {"A/0"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    t.del_table();
    for (auto& p : c.in) {
      Rec r = p.first;
      if (p.second) r.attr |= REC_DELETED;
      t.saverec(&r);
    }
    testing::internal::CaptureStderr();
    t.compacttab();
    dos_flush(dos_stderr());
    // The progress line is expected even for an empty table or one with nothing deleted.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\xFE Compacting table...\n");
    std::vector<std::string> got;
    for (uint32_t i = 0; i < t.reccount(); i++) {
      Rec* r;
      ASSERT_EQ(t.readrec(&r, i), 0);
      char n[13];
      strname(n, r);
      got.push_back(std::string(n) + "/" + std::to_string(r->updir));
    }
    EXPECT_EQ(got, c.out);
  }
}

TEST_F(Table, CompactionOverSeveralBlocks) {
  // Directory D last, its files spread over three blocks; every third
  // record deleted.
  const uint32_t n = 6000;
  for (uint32_t i = 0; i < n; i++) {
    Rec r = i == n - 1 ? make("D", "", FA_DIREC) : numbered(i);
    // D is saved last, at index 5999, so its files can carry the link 6000 before it exists.
    if (i != n - 1) r.updir = n;
    if (i % 3 == 0 && i != n - 1) r.attr |= REC_DELETED;
    t.saverec(&r);
  }
  testing::internal::CaptureStderr();
  t.compacttab();
  testing::internal::GetCapturedStderr();
  uint32_t live = t.reccount();
  // Indices 0, 3 and so on to 5997 are deleted, 2000 in all; the 4000 left fill block 0 with 2520
  // and put 1480 after it.
  EXPECT_EQ(live, n - 2000);
  EXPECT_EQ(t.block(0).count, RECS_PER_BLOCK);
  uint32_t dir_index = 0, files = 0;
  for (uint32_t i = 0; i < live; i++) {
    Rec* r;
    ASSERT_EQ(t.readrec(&r, i), 0);
    EXPECT_FALSE(r->attr & REC_DELETED);
    if (r->attr & FA_DIREC) dir_index = i;
    else files++;
  }
  EXPECT_EQ(files, live - 1u);
  for (uint32_t i = 0; i < live; i++) {
    Rec* r;
    t.readrec(&r, i);
    if (!(r->attr & FA_DIREC)) {
      EXPECT_EQ(uint32_t{r->updir}, dir_index + 1);
    }
  }
}

// In CP866 the small Cyrillic letters lie in two ranges: 0xA0 to 0xAF drop by 0x20 and 0xE0 to
// 0xEF by 0x50. 0xF1 is outside both and stays, as does 0x80, already a capital.
TEST(Upcase, AsciiAndCyrillic) {
  char s[] = "\x61\xA0\xAF\xE0\xEF\xF1\x80z";
  upcase(s);
  EXPECT_STREQ(s, "\x41\x80\x8F\x90\x9F\xF1\x80Z");
}

}  // namespace
