// End to end: what /u writes is UTF-8 throughout, into a file or a pipe
// as on a terminal; a host name with control bytes stays on its line in
// every report and message; messages name places as the host has them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "support.h"

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A byte no line of text holds raw: a control byte but the line feed.
bool has_raw_control(const std::string& s) {
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\n') || u == 0x7F) return true;
  }
  return false;
}

// The CRC-32 column of the files named below, all of one content.
std::string same_crc() {
  char b[9];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(crc32_of("same")));
  return b;
}

const std::string kSquare = "\xE2\x96\xA0";  // the 0xFE of messages in UTF-8

// Names that would split a line, overwrite it or drive the terminal, each
// with the escaped form a line shows; a backslash stays as it is.
struct Named {
  std::string name, shown;
};
const Named kNames[] = {
    {"a\nb.txt", "a\\nb.txt"},
    {"cr\rFAKE.txt", "cr\\rFAKE.txt"},
    {"\x1b]0;TITLE\x07x", "\\x1b]0;TITLE\\x07x"},
    {"del\x7f", "del\\x7f"},
    {"tab\tin", "tab\\tin"},
    {"back\\slash", "back\\slash"},
};

class Utf8 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (on_windows()) GTEST_SKIP() << "Windows names hold no control bytes";
    for (const Named& n : kNames) t.file(n.name, "same");
    t.file("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt", "other");  // Привет.txt
    t.stamp();
  }
  std::string cat() const { return store.dos + "CAT.CRC"; }
  TempTree t, store;
};

// Every /u report, its log and its messages: valid UTF-8, every name on
// its one line, in its escaped form.
TEST_F(Utf8, ControlBytesInNamesAreEscapedInEveryReport) {
  ASSERT_EQ(run_talven({"/ms", "/fc" + cat()}, t.host).status, 0);
  for (const Named& n : kNames) t.file(n.name, "changed");
  t.stamp(kStamp + 60);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool log;  // the report is in the log
  } cases[] = {
      {"Info, short list", {"/u"}, false},
      {"Info, long list", {"/u", "/ol"}, false},
      {"Test mode", {"/mt", "/u", "/fc" + cat()}, false},
      {"Test mode, table list", {"/mt", "/u", "/ott", "/fc" + cat()}, false},
      {"Test mode, tree list", {"/mt", "/u", "/ot", "/fc" + cat()}, false},
      {"duplicates", {"/md", "/u"}, false},
      {"Scan, its report", {"/ms", "/u", "/r", "/fc" + cat()}, false},
      {"Scan, its log", {"/ms", "/u", "/r", "/fc" + cat(), "/fl" + store.dos + "SCAN.LOG"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(store.path("SCAN.LOG").c_str());
    RunResult r = run_talven(c.args, t.host);
    EXPECT_LE(r.status, 3) << r.err;
    const std::string report = c.log ? store.read("SCAN.LOG") : r.out;
    for (const std::string& out : {report, r.out, r.err}) {
      EXPECT_TRUE(strict_utf8(out)) << out;
      EXPECT_FALSE(has_raw_control(out)) << out;
    }
    for (const Named& n : kNames) EXPECT_TRUE(has(report, n.shown)) << n.shown << "\n" << report;
  }
}

// The lines the reports write for such names, whole.
TEST_F(Utf8, EscapedNamesInTheirLines) {
  const std::string crc = same_crc();
  RunResult r = run_talven({"/u", "/ol"}, t.host);
  EXPECT_TRUE(has(r.out, crc + "  A----               4   9-Jan-2001   9:05:08  " + t.host + "/a\\nb.txt\n"))
      << r.out;
  r = run_talven({"/u"}, t.host);
  EXPECT_TRUE(has(r.out, "\n             4   9-Jan-2001   9:05:08  A----  " + crc + "  cr\\rFAKE.txt\n"))
      << r.out;
  r = run_talven({"/md", "/u"}, t.host);
  EXPECT_TRUE(has(r.out, "\n      " + t.host + "/\\x1b]0;TITLE\\x07x \n")) << r.out;
}

// Check mode echoes the list's names, with /u or without: escaped.
TEST_F(Utf8, CheckModeLinesEscapeTheListsNames) {
  const std::string crc = same_crc();
  t.file("list.sfv",
         "cr\rFAKE.txt " + crc + "\n"
         "\x1b]0;TITLE\x07x " + crc + "\n"
         "del\x7f 00000000\n"
         "gone\x1b[2J 00000000\n");
  const std::string want =
      "OK       cr\\rFAKE.txt\n"
      "OK       \\x1b]0;TITLE\\x07x\n"
      "FAILED   del\\x7f  crc " + crc + ", expected 00000000\n"
      "MISSING  gone\\x1b[2J\n"
      "4 file(s): 2 OK, 1 FAILED, 1 MISSING\n";
  for (const char* u : {"", "/u"}) {
    SCOPED_TRACE(u);
    std::vector<std::string> args = {"/mc", "list.sfv"};
    if (*u) args.push_back(u);
    RunResult r = run_talven(args, t.host);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.status, 3) << r.err;
  }
}

// Messages name such a file escaped, with /u or without; the SFV list
// and JSON Lines keep the exact bytes.
TEST_F(Utf8, MessagesEscapeNamesDataKeepsThem) {
  RunResult r = run_talven({"/ov"}, t.host);
  EXPECT_TRUE(has(r.err, "** Error: Name cannot be written to an SFV list: a\\nb.txt\n")) << r.err;
  EXPECT_TRUE(has(r.err, "** Error: Name cannot be written to an SFV list: \\x1b]0;TITLE\\x07x\n")) << r.err;
  EXPECT_TRUE(has(r.out, "\ndel\x7f " + same_crc() + "\n")) << r.out;
  r = run_talven({"/oj", "/u"}, t.host);
  EXPECT_TRUE(has(r.out, "/a\\nb.txt\"")) << r.out;
  EXPECT_TRUE(has(r.out, "/del\x7f\"")) << r.out;
  if (!can_make_unreadable()) return;
  chmod(t.path("a\nb.txt").c_str(), 0);
  r = run_talven({"/u"}, t.host);
  EXPECT_EQ(errors_of(r.err), "** Error: Cannot read file " + t.host + "/a\\nb.txt\n");
  EXPECT_TRUE(strict_utf8(r.err)) << r.err;
}

// Code page 866 text under /u: separators, the square of messages and
// Cyrillic DOS names are their Unicode characters in a file too; without
// /u the bytes are the design's.
TEST_F(Utf8, CodePageTextIsUtf8UnderU) {
  ASSERT_EQ(run_talven({"/ms", "/fc" + cat()}, t.host).status, 0);
  RunResult r = run_talven({"/mt", "/u", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(r.out, useps(60) + "\n")) << r.out;
  EXPECT_TRUE(has(r.err, kSquare + " Read CRC table\n")) << r.err;
  EXPECT_TRUE(strict_utf8(r.out) && strict_utf8(r.err));
  r = run_talven({"/mt", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(r.out, seps(68) + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\n\x8F\x90\x88\x82\x85\x92.TXT ")) << r.out;  // ПРИВЕТ.TXT in code page 866
  EXPECT_TRUE(has(r.err, "\xFE Read CRC table\n")) << r.err;
  t.file("new.txt", "n");
  r = run_talven({"/ms", "/u", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(r.err, kSquare + " Saved ")) << r.err;
  EXPECT_TRUE(strict_utf8(r.err)) << r.err;
}

// Messages about the catalogue and the log name the file as the host has
// it: a host path or a relative one as the host spells it; under /u every
// message names host paths.  A path typed in DOS form stays as typed.
TEST_F(Utf8, MessagesNameTheCatalogueAndTheLogAsTheHostHasThem) {
  store.dir("sub");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out_has, err_has;
  } cases[] = {
      {"a relative name", {"/ms", "/fcsub/t.crc", "/flsub/scan.log", t.host}, "",
       "\xFE Creating log ... sub/scan.log\n\xFE Saved sub/t.crc with 7 element(s)\n"},
      {"Test mode's table list", {"/mt", "/ot", "/fcsub/t.crc"}, "TABLE :         sub/t.crc\n", ""},
      {"a catalogue that is not there", {"/mt", "/fcsub/none.crc"}, "** Error: Cannot open file sub/none.crc\n", ""},
      {"a host path", {"/mt", "/fc" + store.host + "/sub/none.crc"},
       "** Error: Cannot open file " + store.host + "/sub/none.crc\n", ""},
      {"a host path, its table list", {"/mt", "/ot", "/fc" + store.host + "/sub/t.crc"},
       "TABLE :         " + store.host + "/sub/t.crc\n", ""},
      {"up and down again", {"/mt", "/ot", "/fc../" + store.host.substr(store.host.rfind('/') + 1) + "/sub/t.crc"},
       "TABLE :         " + store.host + "/sub/t.crc\n", ""},
      {"a DOS path", {"/mt", "/fc" + store.dos + "SUB\\NONE.CRC"},
       "** Error: Cannot open file " + store.dos + "SUB\\NONE.CRC\n", ""},
      {"under /u", {"/mt", "/u", "/fc" + store.dos + "SUB\\NONE.CRC"},
       "** Error: Cannot open file " + store.host + "/sub/NONE.CRC\n", ""},
      {"under /u, a log", {"/ms", "/u", "/fcsub/t.crc", "/flsub/new.log", t.host}, "",
       kSquare + " Creating log ... " + store.host + "/sub/new.log\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run_talven(c.args, store.host);
    EXPECT_TRUE(has(r.out, c.out_has)) << r.out;
    EXPECT_TRUE(has(r.err, c.err_has)) << r.err;
  }
}

}  // namespace
