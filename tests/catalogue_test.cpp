// The catalogue file: exact bytes, round trip, refusals and safe saving.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "paths/paths.h"
#include "platform/hooks.h"
#include "platform/platform.h"
#include "run/run.h"
#include "support.h"
#include "table/table.h"

using namespace talven;

namespace {

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    std::snprintf(fn_data, sizeof fn_data, "%sTALVEN.CRC", t.dos.c_str());
  }
  void TearDown() override {
    g_fail_write_after = 0;
    reset_process_state();
  }
  void two_records() {
    Rec d, f;
    std::memcpy(&d, "SUB        ", 11);
    d.attr = FA_DIREC;
    d.time = 0x4824;
    d.date = 0x2A29;
    d.size = 0;
    d.crc32 = 0;
    d.updir = 0;
    std::memcpy(&f, "A       TXT", 11);
    f.attr = FA_ARCH;
    f.time = 0x1234;
    f.date = 0x2A29;
    f.size = 9;
    f.crc32 = 0xCBF43926u;
    f.updir = 1;
    table.saverec(&d);
    table.saverec(&f);
  }
  std::string expected_two() {
    return std::string("VOK CRC Ver. 1.05a \n") + "C:\\DATA\\\n" + le16(2) +
           std::string("SUB        ") + '\x10' + le16(0x4824) + le16(0x2A29) + le32(0) +
           le32(0) + le16(0) + std::string("A       TXT") + '\x20' + le16(0x1234) +
           le16(0x2A29) + le32(9) + le32(0xCBF43926u) + le16(1);
  }
  // Loads the bytes as TALVEN.CRC; returns readtab's result and the
  // messages on both streams.
  int load(const std::string& bytes, std::string* err, std::string* out = nullptr) {
    return load_into(table, bytes, err, out);
  }
  int load_into(RecordTable& into, const std::string& bytes, std::string* err,
                std::string* out = nullptr) {
    t.file("TALVEN.CRC", bytes);
    DiskSnapshot disk;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int r = ::readtab(into, fn_data, path_target);
    dos_flush(dos_stderr());
    dos_flush(dos_stdout());
    std::string o = testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    if (out) *out = o;
    return r;
  }
  // The bytes are refused with `message`: nothing loaded, the start path
  // as it was.
  void expect_refused(const std::string& bytes, const std::string& message, const char* what) {
    reset_process_state();
    std::snprintf(fn_data, sizeof fn_data, "%sTALVEN.CRC", t.dos.c_str());
    std::strcpy(path_target, "C:\\KEEP\\");
    std::string err;
    RecordTable fresh;
    EXPECT_EQ(load_into(fresh, bytes, &err), TAB_REFUSED) << what;
    EXPECT_EQ(err, "\xFE Read CRC table\n" + message) << what;
    EXPECT_EQ(fresh.reccount(), 0u) << what;
    EXPECT_STREQ(path_target, "C:\\KEEP\\") << what;
  }
  // The values readtab and savetab are given; each call reads the disk
  // afresh, as a run of its own does.
  char fn_data[NAME_CHARS + 1] = "";
  char path_target[NAME_CHARS + 1] = "";
  uint16_t cmd = 0;
  int readtab() {
    DiskSnapshot disk;
    return ::readtab(table, fn_data, path_target);
  }
  int savetab() {
    DiskSnapshot disk;
    return ::savetab(table, fn_data, path_target, cmd & CMD_READONLY);
  }
  RecordTable table;
  TempTree t;
};

TEST_F(Catalogue, SavesTheExactBytesAndLoadsThemBack) {
  std::strcpy(path_target, "C:\\DATA\\");
  two_records();
  testing::internal::CaptureStderr();
  EXPECT_EQ(savetab(), 0);
  dos_flush(dos_stderr());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\xFE Saved " + std::string(fn_data) + " with 2 element(s)\n");
  EXPECT_EQ(t.read("TALVEN.CRC"), expected_two());

  // The table is emptied and the path changed, so that what is found after loading can only have
  // come from the file.
  table.del_table();
  std::strcpy(path_target, "C:\\OTHER\\");
  std::string err;
  EXPECT_EQ(load(expected_two(), &err), TAB_LOADED);
  EXPECT_EQ(err, "\xFE Read CRC table\n");
  EXPECT_STREQ(path_target, "C:\\DATA\\");
  // An assertion rather than an expectation, because the next step reads record index 1 and needs
  // it to exist.
  ASSERT_EQ(table.reccount(), 2);
  Rec* r;
  table.readrec(&r, 1);
  // Offset 23 + 8 + 26 = 57 is where the second record starts in the file. The first 26 bytes of
  // the Rec in memory match its narrow image, the last two being the low half of updir.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r), 26), expected_two().substr(23 + 8 + 26));
}

TEST_F(Catalogue, EmptyTable) {
  std::strcpy(path_target, "C:\\");
  testing::internal::CaptureStderr();
  savetab();
  testing::internal::GetCapturedStderr();
  // With no records the file ends right after the zero count: 20 + 4 + 2 = 26 bytes.
  EXPECT_EQ(t.read("TALVEN.CRC"), std::string("VOK CRC Ver. 1.05a \nC:\\\n") + le16(0));
  std::string err;
  std::strcpy(path_target, "X");
  EXPECT_EQ(load(t.read("TALVEN.CRC"), &err), TAB_LOADED);
  EXPECT_EQ(table.reccount(), 0);
  EXPECT_STREQ(path_target, "C:\\");
}

TEST_F(Catalogue, RefusedFiles) {
  const std::string good = expected_two();
  const std::string version = "\n** Error: Different version of data file.\n"
                              "          Requires ver. 1.05a \n";
  const std::string notdata = "\n** Error: This is not data file.\n\n";
  const std::string damaged = "\n** Error: Damaged data file " + t.dos + "TALVEN.CRC\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"other version", "VOK CRC Ver. 1.06  \nC:\\\n" + le16(0), version},
      {"no final blank", "VOK CRC Ver. 1.05a\nC:\\\n" + le16(0), version},
      {"not a catalogue", "hello world, this is text\n", notdata},
      {"empty file", "", notdata},
      {"no count", good.substr(0, 29), damaged},
      {"half a count", good.substr(0, 30), damaged},
      {"short records", good.substr(0, good.size() - 1), damaged},
      {"no line 2", good.substr(0, 20), damaged},
      {"long line 2", "VOK CRC Ver. 1.05a \nC:\\" + std::string(90, 'A') + "\n" + le16(0),
       damaged},
  };
  for (const Case& c : cases) expect_refused(c.bytes, c.message, c.what);
}

// Catalogues that are whole but cannot be trusted: refused as damaged,
// never half loaded.
TEST_F(Catalogue, DamagedContentsAreRefused) {
  const std::string good = expected_two();
  const size_t rec0 = 31, rec1 = 31 + 26;  // after "C:\DATA\" and the count
  // Overwrites bytes in place, so the length stays the same and each case differs from a good file
  // only in the field named.
  auto with = [&](size_t at, const std::string& bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  const std::string damaged = "\n** Error: Damaged data file " + t.dos + "TALVEN.CRC\n";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"count one lower", with(29, le16(1))},
      {"count one higher", with(29, le16(3))},
      {"a byte after the last record", good + "x"},
      {"parent link beyond the records", with(rec1 + 24, le16(3))},
      {"parent link to a file", with(rec0 + 24, le16(2)) /* SUB -> A.TXT, a file */},
      {"a directory its own parent", with(rec0 + 24, le16(1))},
      {"two directories in a loop",
       with(rec0 + 24, le16(2)) .replace(rec1 + 11, 1, "\x10")},
      {"a record named ..", with(rec0, "..      ")},
      {"a record named .", with(rec0, ".       ")},
      {"a path separator in a name", with(rec0, "A\\B     ")},
      {"a blank inside a name", with(rec0, "S B     ")},
      {"an empty name", with(rec0, "        ")},
      {"lower case", with(rec0, "sub     ")},
      {"a blank inside an extension", with(rec1 + 8, "T T")},
      {"the deleted mark", with(rec1 + 11, "\xA0")},
      {"the new mark", with(rec1 + 11, "\x60")},
      {"wide header on a narrow body", with(13, "1.05W ")},
      {"text after the version on line 1",
       std::string("VOK CRC Ver. 1.05a XYZ\n") + good.substr(20)},
  };
  for (const Case& c : cases) expect_refused(c.bytes, damaged, c.what);
}

// The format follows the number of records at every save, both ways: the
// largest 1.05a file, the smallest wide one, a wide one with a parent link
// past 65,535, and a wide catalogue loaded, one record removed and saved
// again.  Each table is SUB, files in it, the directory DEEP in SUB and
// LEAF in DEEP, last, so that its link is the highest.  (Removing a record
// moves the last one into its place.)
TEST_F(Catalogue, FormatFollowsTheRecordCount) {
  auto rec = [](const char* key11, uint8_t attr, uint32_t size, uint32_t updir) {
    Rec r;
    std::memcpy(&r, key11, 11);
    r.attr = attr;
    r.time = r.date = 0;
    r.size = size;
    // Derived from the size so that numbered files get differing checksums, and the expected image
    // of LEAF can be written as 7 followed by ~7.
    r.crc32 = ~size;
    r.updir = updir;
    return r;
  };
  // Builds exactly n records, for n of at least 3: SUB at index 0, n - 3 files, DEEP at index n -
  // 2 and LEAF at n - 1. For 65,536 that puts DEEP at index 65,534.
  auto fill = [&](uint32_t n) {
    table.del_table();
    Rec sub = rec("SUB        ", FA_DIREC, 0, 0);
    table.saverec(&sub);
    for (uint32_t i = 1; i < n - 2; i++) {
      char key[24];  // 11 bytes used: i stays below 10,000,000
      std::snprintf(key, sizeof key, "F%07uTXT", i);
      Rec f = rec(key, FA_ARCH, i, 1);
      table.saverec(&f);
    }
    // LEAF's link is n - 1 because links count from one: DEEP at index n - 2 is record number n -
    // 1.
    Rec deep = rec("DEEP       ", FA_DIREC, 0, 1), leaf = rec("LEAF       ", FA_ARCH, 7, n - 1);
    table.saverec(&deep);
    table.saverec(&leaf);
  };
  auto save = [&](const std::string& saved) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(savetab(), 0);
    dos_flush(dos_stderr());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\xFE Saved " + std::string(fn_data) + " with " + saved + " element(s)\n");
    return t.read("TALVEN.CRC");
  };
  const std::string narrow = "VOK CRC Ver. 1.05a \nC:\\DATA\\\n";
  const std::string wide = "VOK CRC Ver. 1.05W \nC:\\DATA\\\n";
  // A narrow image is 26 bytes and a wide one 28, since the parent link grows from 2 to 4 bytes;
  // the count grows likewise. In the last case LEAF moves from index 65,535 to index 1 but keeps
  // its link of 65,535, because DEEP itself does not move.
  struct Case {
    const char* what;
    uint32_t made;  // records put in the table
    bool drop_one;  // saved, loaded back and one file removed before the save checked
    std::string head;  // lines 1 and 2 and the count
    uint32_t records;
    uint32_t leaf_at;
    std::string leaf;  // LEAF's image
  } cases[] = {
      {"65,535 records: 1.05a", 65535, false, narrow + le16(65535), 65535, 65534,
       "LEAF       \x20" + le16(0) + le16(0) + le32(7) + le32(~7u) + le16(65534)},
      {"65,536 records: wide", 65536, false, wide + le32(65536), 65536, 65535,
       "LEAF       \x20" + le16(0) + le16(0) + le32(7) + le32(~7u) + le32(65535)},
      {"a parent link past 65,535: wide", 70002, false, wide + le32(70002), 70002, 70001,
       "LEAF       \x20" + le16(0) + le16(0) + le32(7) + le32(~7u) + le32(70001)},
      {"a wide catalogue one record fewer: 1.05a again", 65536, true, narrow + le16(65535),
       65535, 1, "LEAF       \x20" + le16(0) + le16(0) + le32(7) + le32(~7u) + le16(65535)},
  };
  std::strcpy(path_target, "C:\\DATA\\");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill(c.made);
    if (c.drop_one) {
      // Makes sure the larger table really was saved wide; otherwise the return to the narrow
      // format would prove nothing.
      ASSERT_EQ(save(std::to_string(c.made)).substr(0, 20), "VOK CRC Ver. 1.05W \n");
      table.del_table();
      std::string err;
      ASSERT_EQ(load(t.read("TALVEN.CRC"), &err), TAB_LOADED) << err;
      Rec* r;
      table.readrec(&r, 1);  // a file: LEAF takes its place
      // readrec hands out a pointer to the stored record, so setting the bit marks it in the table
      // itself, and compacttab then drops it.
      r->attr |= REC_DELETED;
      testing::internal::CaptureStderr();
      table.compacttab();
      testing::internal::GetCapturedStderr();
    }
    ASSERT_EQ(table.reccount(), c.records);
    std::vector<Rec> before;
    Rec* r;
    for (uint32_t i = 0; i < table.reccount(); i++) {
      table.readrec(&r, i);
      // Copies are kept because the table is emptied before the comparison, and the pointers would
      // no longer lead to these records.
      before.push_back(*r);
    }
    const std::string bytes = save(std::to_string(c.records));
    EXPECT_EQ(bytes.substr(0, c.head.size()), c.head);
    // The exact size shows that nothing follows the last record. It also stops the test before the
    // substr below could be given an offset past the end.
    ASSERT_EQ(bytes.size(), c.head.size() + c.leaf.size() * c.records);
    EXPECT_EQ(bytes.substr(c.head.size() + c.leaf.size() * c.leaf_at, c.leaf.size()), c.leaf);
    table.del_table();
    std::string err;
    ASSERT_EQ(load(bytes, &err), TAB_LOADED) << err;
    ASSERT_EQ(table.reccount(), c.records);
    for (uint32_t i = 0; i < table.reccount(); i++) {
      table.readrec(&r, i);
      ASSERT_EQ(std::memcmp(r, &before[i], sizeof(Rec)), 0) << i;
    }
    char path[PATH_BUF];
    // Walks the parent links of the reloaded table up from LEAF, which shows that a link of 65,535
    // or above still leads to DEEP.
    ASSERT_EQ(table.buildpath(path, c.leaf_at, sizeof path), 0);
    EXPECT_STREQ(path, "SUB\\DEEP\\LEAF");
  }
}

// A catalogue of one file, A.TXT, at `start`, and a names section of the
// host path `host` and the file's host name `name`.
std::string with_names(const std::string& start, const std::string& host, const std::string& name) {
  std::string section = "TALVEN NAMES 1\n" + host + '\0' + le32(1) + name + '\0';
  section += le32(crc32_of(section));
  return "VOK CRC Ver. 1.05a \n" + start + "\n" + le16(1) +
         catalogue_record("A       TXT", FA_ARCH, 1, 0, 0) + section;
}

// The names section's host path is the start path's, on this host: its
// root, as many components, each a host name within the host's limit,
// each clean one the DOS name there (case aside) or one of its aliases;
// long names are not compared (their DOS names are aliases).  The names
// of records are within the limit too.
TEST_F(Catalogue, NamesSectionMustFitTheStartPath) {
  const std::string docs = "DO" + hash4("docs");
  const std::string l255(255, 'x'), l256(256, 'x');
  struct Case {
    const char* what;
    std::string start, host, name;
    bool loads;
  } cases[] = {
      {"the start path's own", "C:\\HOME\\ME\\DOCS\\", "/home/me/docs", "a.txt", true},
      {"case differs", "C:\\HOME\\ME\\DOCS\\", "/HOME/Me/docs", "a.txt", true},
      {"the root", "C:\\", "/", "a.txt", true},
      {"a long name", "C:\\HOME\\MY0795~1\\", "/home/My Photos", "a.txt", true},
      {"a long name, any alias", "C:\\HOME\\OTHER\\", "/home/My Photos", "a.txt", true},
      {"an alias of a clean name", "C:\\HOME\\" + docs + "~1\\", "/home/docs", "a.txt", true},
      {"its second alias", "C:\\HOME\\" + docs + "~2\\", "/home/docs", "a.txt", true},
      {"another name's alias", "C:\\HOME\\XY" + hash4("docs") + "~1\\", "/home/docs", "a.txt",
       false},
      {"a host name of the longest", "C:\\A\\", "/" + l255, l255, true},
      {"a backslash in a host name", "C:\\A\\", "/a", "x\\y", true},
      {"another directory", "C:\\HOME\\ME\\DOCS\\", "/etc", "passwd", false},
      {"another directory of as many", "C:\\HOME\\ME\\DOCS\\", "/etc/ssl/certs", "a.txt", false},
      {"an 8.3 component that differs", "C:\\HOME\\ME\\DOCS\\", "/home/you/docs", "a.txt", false},
      {"relative", "C:\\HOME\\ME\\DOCS\\", "home/me/docs", "a.txt", false},
      {"empty", "C:\\HOME\\ME\\DOCS\\", "", "a.txt", false},
      {"empty at the root", "C:\\", "", "a.txt", false},
      {"a .. component", "C:\\HOME\\ME\\DOCS\\", "/home/../docs", "a.txt", false},
      {"a . component", "C:\\HOME\\ME\\DOCS\\", "/home/./docs", "a.txt", false},
      {"a doubled separator", "C:\\HOME\\ME\\DOCS\\", "/home//me/docs", "a.txt", false},
      {"a closing separator", "C:\\HOME\\ME\\DOCS\\", "/home/me/docs/", "a.txt", false},
      {"a doubled root", "C:\\HOME\\", "//home", "a.txt", false},
      {"too few components", "C:\\HOME\\ME\\DOCS\\", "/home/me", "a.txt", false},
      {"too many components", "C:\\HOME\\ME\\DOCS\\", "/home/me/docs/x", "a.txt", false},
      {"components below the root", "C:\\", "/home", "a.txt", false},
      {"a component past the limit", "C:\\A\\", "/" + l256, "a.txt", false},
      {"a record's name past the limit", "C:\\A\\", "/a", l256, false},
      {"a record's name of 1 MB", "C:\\A\\", "/a", std::string(1 << 20, 'x'), false},
  };
  const std::string damaged = "\n** Error: Damaged data file " + t.dos + "TALVEN.CRC\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = with_names(c.start, c.host, c.name);
    if (!c.loads) {
      expect_refused(bytes, damaged, c.what);
      continue;
    }
    reset_process_state();
    RecordTable loaded;
    std::string err, host;
    t.file("TALVEN.CRC", bytes);
    DiskSnapshot disk;
    testing::internal::CaptureStderr();
    EXPECT_EQ(::readtab(loaded, fn_data, path_target, &host), TAB_LOADED);
    dos_flush(dos_stderr());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path_target, c.start);
    std::string name;
    EXPECT_TRUE(loaded.rec_host(0, &name));
    EXPECT_EQ(name, c.name);
  }
}

// A catalogue keeps its start directory as the host that wrote it spells
// it, and either host reads it: the paths of its records are shown in that
// spelling, the start directory's separator between every name, whichever
// host reads it.
TEST_F(Catalogue, RecordHostPathsTakeTheStartDirectorysSpelling) {
  struct Case {
    const char* what;
    std::string start, host, dir, file;  // the host paths of SUB and SUB\A.TXT
  } cases[] = {
      {"POSIX", "C:\\HOME\\ME\\DOCS\\", "/home/me/docs", "/home/me/docs/Sub Dir",
       "/home/me/docs/Sub Dir/a b.txt"},
      {"Windows", "C:\\HOME\\ME\\DOCS\\", "C:\\home\\me\\docs", "C:\\home\\me\\docs\\Sub Dir",
       "C:\\home\\me\\docs\\Sub Dir\\a b.txt"},
      {"POSIX root", "C:\\", "/", "/Sub Dir", "/Sub Dir/a b.txt"},
      {"Windows root", "C:\\", "C:\\", "C:\\Sub Dir", "C:\\Sub Dir\\a b.txt"},
      {"Windows, drive D", "D:\\DATA\\", "D:\\Data", "D:\\Data\\Sub Dir", "D:\\Data\\Sub Dir\\a b.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string section =
        "TALVEN NAMES 1\n" + c.host + '\0' + le32(2) + "Sub Dir" + '\0' + "a b.txt" + '\0';
    section += le32(crc32_of(section));
    const std::string bytes = "VOK CRC Ver. 1.05a \n" + c.start + "\n" + le16(2) +
                              catalogue_record("SUB        ", FA_DIREC, 0, 0, 0) +
                              catalogue_record("AB1234~1TXT", FA_ARCH, 1, 0, 1) + section;
    reset_process_state();
    RecordTable loaded;
    std::string host;
    t.file("TALVEN.CRC", bytes);
    ASSERT_EQ(::readtab(loaded, fn_data, path_target, &host), TAB_LOADED);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(host_path_of(loaded, host, 0), c.dir);
    EXPECT_EQ(host_path_of(loaded, host, 1), c.file);
  }
}

// What follows the records is one names section or nothing: a tail longer
// than the largest section n records can have is refused from the file's
// size, before it is read; one of that largest size loads.
TEST_F(Catalogue, TailLongerThanAnyNamesSectionIsRefused) {
  const std::string l255(255, 'x');
  const std::string biggest =
      with_names("C:\\A\\B\\", "/" + l255 + "/" + std::string(255, 'y'), l255);
  std::string err;
  EXPECT_EQ(load(biggest, &err), TAB_LOADED) << err;
  const std::string damaged = "\n** Error: Damaged data file " + t.dos + "TALVEN.CRC\n";
  for (off_t tail : {off_t(1) << 20, off_t(1) << 32}) {
    SCOPED_TRACE(tail);
    reset_process_state();
    t.file("TALVEN.CRC", biggest);
    ASSERT_EQ(truncate(t.path("TALVEN.CRC").c_str(), tail), 0);  // sparse: nothing to write
    DiskSnapshot disk;
    RecordTable fresh;
    testing::internal::CaptureStderr();
    EXPECT_EQ(::readtab(fresh, fn_data, path_target), TAB_REFUSED);
    dos_flush(dos_stderr());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\xFE Read CRC table\n" + damaged);
    EXPECT_EQ(fresh.reccount(), 0u);
  }
}

// The writer never writes a section the reader refuses: a start directory
// whose host path is not known, or is not that of the start path, gets
// none, and its records are matched by their DOS names until a Scan that
// knows the path saves them again.
TEST_F(Catalogue, NoSectionTheReaderWouldRefuse) {
  std::strcpy(path_target, "C:\\DATA\\");
  two_records();
  table.set_rec_host(1, "a.txt");
  struct Case {
    const char* host;
    bool section;
  } cases[] = {{"/data", true}, {"/etc", false}, {"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host ? c.host : "none");
    testing::internal::CaptureStderr();
    {
      DiskSnapshot disk;
      EXPECT_EQ(::savetab(table, fn_data, path_target, false, c.host), 0);
    }
    dos_flush(dos_stderr());
    testing::internal::GetCapturedStderr();
    const std::string bytes = t.read("TALVEN.CRC");
    EXPECT_EQ(bytes.size() > expected_two().size(), c.section);
    EXPECT_EQ(bytes.substr(0, expected_two().size()), expected_two());
    RecordTable again;
    std::string err;
    ASSERT_EQ(load_into(again, bytes, &err), TAB_LOADED) << err;
    std::string name;
    EXPECT_EQ(again.rec_host(1, &name), c.section);
  }
}

TEST_F(Catalogue, MissingFile) {
  std::snprintf(fn_data, sizeof fn_data, "%sNONE.CRC", t.dos.c_str());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Unlike the refusals, a file that cannot be opened is reported on stdout, while the progress
  // line still goes to stderr; hence two captures.
  EXPECT_EQ(readtab(), TAB_CANNOT_OPEN);
  dos_flush(dos_stdout());
  dos_flush(dos_stderr());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\xFE Read CRC table\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n** Error: Cannot open file " + std::string(fn_data) + "\n");
}

// Loading a catalogue changes the run, never its options: the start path
// in use is the catalogue's, and the command line's again where Scan goes
// on with that; a catalogue refused leaves the run as it was made.
TEST_F(Catalogue, LoadingChangesTheRunNotTheOptions) {
  two_records();
  std::strcpy(path_target, "C:\\DATA\\");
  ASSERT_EQ(savetab(), 0);
  Options o;
  std::snprintf(o.fn_data, sizeof o.fn_data, "%s", fn_data);
  std::strcpy(o.path_target, "C:\\OTHER\\");
  auto load = [&](RunContext& run) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int st = load_catalogue(o, run);
    dos_flush(dos_stdout());
    dos_flush(dos_stderr());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return st;
  };

  {
    RunContext run(o);
    EXPECT_STREQ(run.start_path, "C:\\OTHER\\");
    ASSERT_EQ(load(run), TAB_LOADED);
    EXPECT_STREQ(run.start_path, "C:\\DATA\\");
    EXPECT_EQ(run.table.reccount(), 2u);
    EXPECT_STREQ(o.path_target, "C:\\OTHER\\");
    use_command_line_path(o, run);
    EXPECT_STREQ(run.start_path, "C:\\OTHER\\");
    EXPECT_EQ(run.table.reccount(), 2u);  // the records stay
  }

  t.file("TALVEN.CRC", "not a catalogue");
  RunContext refused(o);
  EXPECT_EQ(load(refused), TAB_REFUSED);
  EXPECT_STREQ(refused.start_path, "C:\\OTHER\\");
  EXPECT_EQ(refused.table.reccount(), 0u);
}

TEST_F(Catalogue, ReadOnlyWritesNothing) {
  cmd = CMD_READONLY;
  std::strcpy(path_target, "C:\\DATA\\");
  two_records();
  testing::internal::CaptureStderr();
  EXPECT_EQ(savetab(), 0);
  EXPECT_FALSE(t.exists("TALVEN.CRC"));
  t.file("TALVEN.CRC", "old bytes");
  EXPECT_EQ(savetab(), 0);
  dos_flush(dos_stderr());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(t.read("TALVEN.CRC"), "old bytes");
}

// A table that the reader would refuse is never put in place of the old
// file: the save reads its file back first, and says what would not load.
TEST_F(Catalogue, UnsoundTableIsNotSaved) {
  struct Case {
    const char* what;
    std::function<void(RecordTable&)> spoil;
    std::string why;
  } cases[] = {
      {"two records of one name in one directory",
       [](RecordTable& t) {
         Rec* r;
         t.readrec(&r, 1);
         Rec twin = *r;
         twin.crc32 = 1;
         t.saverec(&twin);
       },
       "two records of one name in one directory (record 2, A.TXT)"},
      {"a parent link to a file",
       [](RecordTable& t) {
         Rec* r;
         t.readrec(&r, 1);
         Rec child = *r;
         std::memcpy(child.name, "B       ", 8);
         child.updir = 2;
         t.saverec(&child);
       },
       "a parent link to no directory (record 2, B.TXT)"},
      {"a mark left on a record",
       [](RecordTable& t) {
         Rec* r;
         t.readrec(&r, 0);
         r->attr |= REC_DELETED;
       },
       "a record still marked (record 0, SUB)"},
      {"a start path that is no DOS path", [this](RecordTable&) { std::strcpy(path_target, "DATA"); },
       "its start path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_process_state();
    table.del_table();
    t.file("TALVEN.CRC", "the old catalogue");
    std::strcpy(path_target, "C:\\DATA\\");
    two_records();
    c.spoil(table);
    testing::internal::CaptureStderr();
    EXPECT_EQ(savetab(), SAVE_UNSOUND);
    dos_flush(dos_stderr());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n** Error: The data file to be saved would not load: " + c.why + "\n");
    EXPECT_TRUE(dos_error_seen());
    EXPECT_EQ(t.read("TALVEN.CRC"), "the old catalogue");
    EXPECT_EQ(std::system(("test -z \"$(ls -A " + t.host + " | grep -v TALVEN.CRC)\"").c_str()), 0);
  }
}

TEST_F(Catalogue, FailedSaveKeepsTheOldFile) {
  t.file("TALVEN.CRC", "the old catalogue");
  std::strcpy(path_target, "C:\\DATA\\");
  two_records();
  for (int fail_at : {1, 2, 3, 4}) {
    g_fail_write_after = fail_at;
    testing::internal::CaptureStderr();
    EXPECT_EQ(savetab(), 1) << fail_at;
    dos_flush(dos_stderr());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n** Error: Cannot write output file: " + std::string(fn_data) +
                  ": No space left on device\n");
    EXPECT_EQ(t.read("TALVEN.CRC"), "the old catalogue");
  }
  g_fail_write_after = 0;
  std::snprintf(fn_data, sizeof fn_data, "%sNODIR\\TALVEN.CRC", t.dos.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(savetab(), 1);
  dos_flush(dos_stderr());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n** Error: Cannot open output file: " + std::string(fn_data) +
                ": No such file or directory\n");
  // No temporary file is left behind.
  EXPECT_EQ(std::system(("test -z \"$(ls -A " + t.host + " | grep -v TALVEN.CRC)\"").c_str()), 0);
}

// A hash of 32 bytes that tells records apart.
FileHash hash_of(uint8_t seed) {
  FileHash h;
  for (size_t k = 0; k < sizeof h.bytes; k++) h.bytes[k] = static_cast<uint8_t>(seed * 31 + k);
  return h;
}

// A catalogue that keeps hashes has them in its section, version 3: the
// file's hash after its facts, none for the directory nor for a file
// without one; the records before the section are the design's bytes.  A
// catalogue with no hash at all still keeps them.
TEST_F(Catalogue, HashesKeptInTheSection) {
  std::strcpy(path_target, "C:\\DATA\\");
  two_records();
  Rec f = {};
  std::memcpy(&f, "B       TXT", 11);
  f.attr = FA_ARCH;
  f.updir = 1;
  table.saverec(&f);
  ASSERT_TRUE(table.set_keeps_hashes(true));
  const FileHash a = hash_of(7);
  table.set_rec_hash(1, &a);
  testing::internal::CaptureStderr();
  EXPECT_EQ(::savetab(table, fn_data, path_target, false, "/data"), 0);
  dos_flush(dos_stderr());
  testing::internal::GetCapturedStderr();
  const std::string bytes = t.read("TALVEN.CRC");
  const std::string records = expected_two();
  const std::string b_rec =
      std::string("B       TXT\x20") + le16(0) + le16(0) + le32(0) + le32(0) + le16(1);
  std::string section = "TALVEN NAMES 3\n/data" + std::string(1, '\0') + le32(3) +
                        std::string(3, '\0') + '\0' + '\x04' +
                        std::string(reinterpret_cast<const char*>(a.bytes), 32) + '\0';
  section += le32(crc32_of(section));
  std::string want = records + b_rec + section;
  want.replace(20 + 9, 2, le16(3));
  EXPECT_EQ(bytes, want);

  RecordTable loaded;
  std::string err;
  ASSERT_EQ(load_into(loaded, bytes, &err), TAB_LOADED) << err;
  EXPECT_TRUE(loaded.keeps_hashes());
  FileHash got;
  EXPECT_FALSE(loaded.rec_hash(0, &got));
  ASSERT_TRUE(loaded.rec_hash(1, &got));
  EXPECT_EQ(got, a);
  EXPECT_FALSE(loaded.rec_hash(2, &got));

  // No hash in the table: still version 3, and kept so.
  table.set_rec_hash(1, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(::savetab(table, fn_data, path_target, false, "/data"), 0);
  dos_flush(dos_stderr());
  testing::internal::GetCapturedStderr();
  RecordTable none;
  ASSERT_EQ(load_into(none, t.read("TALVEN.CRC"), &err), TAB_LOADED) << err;
  EXPECT_TRUE(none.keeps_hashes());
  EXPECT_FALSE(none.rec_hash(1, &got));
}

// What a section with hashes must hold: the bit only in version 3, only
// on a file, with all of its 32 bytes.
TEST_F(Catalogue, DamagedHashesAreRefused) {
  const FileHash h = hash_of(3);
  auto cat = [&](const char* magic, uint8_t attr, size_t hash_bytes) {
    std::string section = std::string(magic) + "/a" + '\0' + le32(1) + "a.txt" + '\0' + '\x04' +
                          std::string(reinterpret_cast<const char*>(h.bytes), hash_bytes);
    section += le32(crc32_of(section));
    return "VOK CRC Ver. 1.05a \nC:\\A\\\n" + le16(1) +
           catalogue_record("A       TXT", attr, 1, 0, 0) + section;
  };
  std::string err;
  ASSERT_EQ(load(cat("TALVEN NAMES 3\n", FA_ARCH, 32), &err), TAB_LOADED) << err;
  const std::string damaged = "\n** Error: Damaged data file " + t.dos + "TALVEN.CRC\n";
  expect_refused(cat("TALVEN NAMES 2\n", FA_ARCH, 32), damaged, "a hash in version 2");
  expect_refused(cat("TALVEN NAMES 3\n", FA_DIREC, 32), damaged, "a hash of a directory");
  expect_refused(cat("TALVEN NAMES 3\n", FA_ARCH, 31), damaged, "a hash cut short");
}

// A save that cannot write the section would drop the hashes: it fails
// instead, and the old catalogue, with its hashes, stays.
TEST_F(Catalogue, HashesAreNeverDroppedBySaving) {
  t.file("TALVEN.CRC", "the old catalogue");
  dos_forget_all();
  std::strcpy(path_target, "C:\\DATA\\");
  two_records();
  ASSERT_TRUE(table.set_keeps_hashes(true));
  for (const char* host : {static_cast<const char*>(nullptr), "/etc"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(::savetab(table, fn_data, path_target, false, host), 1);
    dos_flush(dos_stderr());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n** Error: Cannot write output file: " + std::string(fn_data) +
                  ": The start directory, whose section keeps the hashes, was not found\n");
    EXPECT_EQ(t.read("TALVEN.CRC"), "the old catalogue");
  }
}

// The hashes follow their records through compaction, across the move
// from the wide format to 1.05a and back.
TEST_F(Catalogue, HashesFollowRecordsAcrossFormats) {
  std::strcpy(path_target, "C:\\DATA\\");
  const uint32_t n = NARROW_MAX + 2;
  ASSERT_TRUE(table.set_keeps_hashes(true));
  for (uint32_t i = 0; i < n; i++) {
    char key[24];
    std::snprintf(key, sizeof key, "F%07uTXT", i);
    Rec f = {};
    std::memcpy(&f, key, 11);
    f.attr = FA_ARCH;
    f.size = i;
    ASSERT_EQ(table.saverec(&f), 0);
    const FileHash h = hash_of(static_cast<uint8_t>(i));
    if (i % 3) table.set_rec_hash(i, &h);
  }
  auto save_and_load = [&](const char* version) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(::savetab(table, fn_data, path_target, false, "/data"), 0);
    dos_flush(dos_stderr());
    testing::internal::GetCapturedStderr();
    const std::string bytes = t.read("TALVEN.CRC");
    EXPECT_EQ(bytes.substr(0, 20), std::string("VOK CRC Ver. ") + version + "\n");
    table.del_table();
    std::string err;
    ASSERT_EQ(load(bytes, &err), TAB_LOADED) << err;
  };
  // Each record's hash is known by its size (its number at the start).
  auto check = [&] {
    ASSERT_TRUE(table.keeps_hashes());
    for (uint32_t i = 0; i < table.reccount(); i++) {
      Rec* r;
      table.readrec(&r, i);
      FileHash got;
      ASSERT_EQ(table.rec_hash(i, &got), r->size % 3 != 0) << i;
      if (r->size % 3) {
        ASSERT_EQ(got, hash_of(static_cast<uint8_t>(r->size))) << i;
      }
    }
  };
  save_and_load("1.05W ");
  check();
  for (uint32_t i : {1u, 5u}) {
    Rec* r;
    table.readrec(&r, i);
    r->attr |= REC_DELETED;
  }
  testing::internal::CaptureStderr();
  table.compacttab();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(table.reccount(), NARROW_MAX);
  check();
  save_and_load("1.05a ");
  check();
  Rec f = {};
  std::memcpy(&f, "NEW     TXT", 11);
  f.size = 2;
  ASSERT_EQ(table.saverec(&f), 0);
  const FileHash h = hash_of(2);
  table.set_rec_hash(NARROW_MAX, &h);
  save_and_load("1.05W ");
  check();
}

}  // namespace
