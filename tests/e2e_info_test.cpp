// End to end: Info mode's short and long lists over small fixture trees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support.h"

namespace {

// Builds a small directory tree per test, runs the program on it and compares what it prints with
// text written out by hand. The table-driven cases pass through one test body: make_tree() sets up
// the files, run_talven() captures both streams, mask() is applied to the output and expand()
// fills the placeholders of the expected text before an exact comparison. The expected reports are
// glued from shared blocks, so one changed column alters many cases. The tests at the end build
// trees of their own for attributes, unreadable files and very long paths.
const std::string kHeader = "File                    Size         Date      Time   Attr     CRC32\n";

// A.TXT, B.DAT, EMPTY\, SUB\C.TXT, SUB\DEEP\D.TXT
void make_tree(TempTree& t) {
  t.file("A.TXT", "123456789");
  t.file("B.DAT", "");
  t.dir("EMPTY");
  t.dir("SUB");
  t.file("SUB/C.TXT", "abc");
  t.dir("SUB/DEEP");
  t.file("SUB/DEEP/D.TXT", "hello");
  // Stamping comes last because creating an entry updates the modification time of its directory,
  // and the rows for EMPTY and SUB expect the fixed date too.
  t.stamp();
}

struct InfoCase {
  const char* what;
  std::vector<std::string> args;
  std::string out;  // {T}: the tree's DOS path; {Sn}: n separator bytes
  std::string err;  // between the banner and the time line
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InfoCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.what; }

class Info : public ::testing::TestWithParam<InfoCase> {};

// Each case gets a fresh tree. Both streams are compared whole, so a stray line fails the case
// just as a missing one does.
TEST_P(Info, Output) {
  TempTree t;
  make_tree(t);
  const InfoCase& c = GetParam();
  RunResult r = run_talven(c.args, t.host);
  EXPECT_EQ(mask(r.out), expand(c.out, t)) << c.what;
  EXPECT_EQ(mask(r.err), kBanner + expand(c.err, t) + kTimeLine) << c.what;
}

// Standard error is a file: the tree builder shows no progress lines.
const std::string kTreeProgress = "\xFE Building directory tree ...\n\n\n";

// The blocks copy kHeader while they are being initialised, which works because strings in one
// source file are initialised in order of definition; keep kHeader above them. A row is 68
// characters wide like the separator: 28 up to the end of the size, 13 for the date, 10 for the
// time, 7 for the attributes and 10 for the checksum. The total counts files only, so four rows
// give 2 file(s).
const std::string kStartBlock =
    "\n{T}\n\n" + kHeader + "{S68}\n"
    "A.TXT                      9   9-Jan-2001   9:05:08  A----  CBF43926\n"
    "B.DAT                      0   9-Jan-2001   9:05:08  A----  00000000\n"
    "EMPTY             -Directory   9-Jan-2001   9:05:08  -----          \n"
    "SUB               -Directory   9-Jan-2001   9:05:08  -----          \n"
    "{S68}\n"
    "Total:                     9  bytes in 2 file(s).\n";

// Kept apart from kStartBlock so that the /e case can put the block of EMPTY between the two.
const std::string kSubBlocks =
    "\n{T}SUB\\\n\n" + kHeader + "{S68}\n"
    "C.TXT                      3   9-Jan-2001   9:05:08  A----  352441C2\n"
    "DEEP              -Directory   9-Jan-2001   9:05:08  -----          \n"
    "{S68}\n"
    "Total:                     3  bytes in 1 file(s).\n"
    "\n{T}SUB\\DEEP\\\n\n" + kHeader + "{S68}\n"
    "D.TXT                      5   9-Jan-2001   9:05:08  A----  3610A686\n"
    "{S68}\n"
    "Total:                     5  bytes in 1 file(s).\n";

// The mask line reads *.* when no mask is given, and also when the argument names a directory, as
// with SUB. Cases with a mask of their own spell this head out.
const std::string kHead = "File mask:      *.*\nSystem clock:   <clock>\n\n";

// The sizes add up to 9 + 0 + 3 + 5 = 17 bytes. With /s the directory count is 3, the start
// directory, SUB and SUB\DEEP; EMPTY has a row but counts only once /e gives it a block, making 4.
// Under *.TXT the row for SUB disappears, yet its files are still listed: the mask picks rows, not
// the directories to descend into. A directory without a matching entry prints no block, but the
// start directory still counts as 1.
INSTANTIATE_TEST_SUITE_P(
    ShortList, Info,
    ::testing::Values(
        InfoCase{"one directory", {}, kHead + kStartBlock +
                 "\nReport total:              9  bytes in 2 file(s) in 1 directory.\n", ""},
        InfoCase{"breadth first over three levels", {"/s"}, kHead + kStartBlock + kSubBlocks +
                 "\nReport total:             17  bytes in 4 file(s) in 3 directory.\n",
                 kTreeProgress},
        InfoCase{"/e shows the empty directory", {"/s", "/e"}, kHead + kStartBlock +
                 "\n{T}EMPTY\\\n\n" + kHeader + "{S68}\n{S68}\n"
                 "Total:                     0  bytes in 0 file(s).\n" + kSubBlocks +
                 "\nReport total:             17  bytes in 4 file(s) in 4 directory.\n",
                 kTreeProgress},
        InfoCase{"/e is off for other masks", {"/s", "/e", "*.TXT"},
                 "File mask:      *.TXT\nSystem clock:   <clock>\n\n"
                 "\n{T}\n\n" + kHeader + "{S68}\n"
                 "A.TXT                      9   9-Jan-2001   9:05:08  A----  CBF43926\n"
                 "{S68}\n"
                 "Total:                     9  bytes in 1 file(s).\n"
                 "\n{T}SUB\\\n\n" + kHeader + "{S68}\n"
                 "C.TXT                      3   9-Jan-2001   9:05:08  A----  352441C2\n"
                 "{S68}\n"
                 "Total:                     3  bytes in 1 file(s).\n"
                 "\n{T}SUB\\DEEP\\\n\n" + kHeader + "{S68}\n"
                 "D.TXT                      5   9-Jan-2001   9:05:08  A----  3610A686\n"
                 "{S68}\n"
                 "Total:                     5  bytes in 1 file(s).\n"
                 "\nReport total:             17  bytes in 3 file(s) in 3 directory.\n",
                 kTreeProgress},
        InfoCase{"directories only", {"/ad"}, kHead +
                 "\n{T}\n\n" + kHeader + "{S68}\n"
                 "EMPTY             -Directory   9-Jan-2001   9:05:08  -----          \n"
                 "SUB               -Directory   9-Jan-2001   9:05:08  -----          \n"
                 "{S68}\n"
                 "Total:                     0  bytes in 0 file(s).\n"
                 "\nReport total:              0  bytes in 0 file(s) in 1 directory.\n", ""},
        InfoCase{"nothing listed", {"*.XYZ"},
                 "File mask:      *.XYZ\nSystem clock:   <clock>\n\n"
                 "\nReport total:              0  bytes in 0 file(s) in 1 directory.\n", ""},
        InfoCase{"a subdirectory as the path argument", {"SUB"}, kHead +
                 "\n{T}SUB\\\n\n" + kHeader + "{S68}\n"
                 "C.TXT                      3   9-Jan-2001   9:05:08  A----  352441C2\n"
                 "DEEP              -Directory   9-Jan-2001   9:05:08  -----          \n"
                 "{S68}\n"
                 "Total:                     3  bytes in 1 file(s).\n"
                 "\nReport total:              3  bytes in 1 file(s) in 1 directory.\n", "" }),
    case_name<::testing::TestParamInfo<InfoCase>>);

// The gap sits at column 56, just before the paths: checksum, attributes, size, date and time with
// their spacing fill the columns to its left.
const std::string kLongSep = "{S55} {S8}\n";

// Here one table covers the whole tree, with full paths in place of a block per directory. With
// nothing listed both separator lines still appear, one right after the other, where the short
// list drops the block.
INSTANTIATE_TEST_SUITE_P(
    LongList, Info,
    ::testing::Values(
        InfoCase{"long list", {"/s", "/ol"}, kHead +
                 "CRC32      Attr            Size         Date      Time  File\n" + kLongSep +
                 "CBF43926  A----               9   9-Jan-2001   9:05:08  {T}A.TXT\n"
                 "00000000  A----               0   9-Jan-2001   9:05:08  {T}B.DAT\n"
                 "          -----      -Directory   9-Jan-2001   9:05:08  {T}EMPTY\n"
                 "          -----      -Directory   9-Jan-2001   9:05:08  {T}SUB\n"
                 "352441C2  A----               3   9-Jan-2001   9:05:08  {T}SUB\\C.TXT\n"
                 "          -----      -Directory   9-Jan-2001   9:05:08  {T}SUB\\DEEP\n"
                 "3610A686  A----               5   9-Jan-2001   9:05:08  {T}SUB\\DEEP\\D.TXT\n" +
                 kLongSep +
                 "Total:                       17  bytes in 4 file(s) in 3 directory.\n",
                 kTreeProgress},
        InfoCase{"long list, nothing listed", {"/ol", "/e", "*.XYZ"},
                 "File mask:      *.XYZ\nSystem clock:   <clock>\n\n"
                 "CRC32      Attr            Size         Date      Time  File\n" + kLongSep +
                 kLongSep +
                 "Total:                        0  bytes in 0 file(s) in 1 directory.\n", ""}),
    case_name<::testing::TestParamInfo<InfoCase>>);

TEST(InfoMode, MaskSelectsASubdirectoryAndHiddenFilter) {
  SKIP_ON_WINDOWS("the DOS name of .hidden is the short name Wine makes");
  TempTree t;
  t.file("NOTES.TXT", "hello world");
  t.dir("OLD.TXT");
  t.file("X.DAT", "x");
  t.file(".hid", "abc");
  // Without write permission the file gets the R attribute, which the /ar run below looks for.
  chmod(t.path("X.DAT").c_str(), 0444);
  t.stamp();
  RunResult r = run_talven({"*.txt"}, t.host);
  // The lower-case mask is echoed in upper case, and it matches the directory OLD.TXT as well,
  // which gets a row but adds nothing to the file count.
  EXPECT_EQ(mask(r.out), expand("File mask:      *.TXT\nSystem clock:   <clock>\n\n"
                                "\n{T}\n\n" + kHeader + "{S68}\n"
                                "NOTES.TXT                 11   9-Jan-2001   9:05:08  A----  0D4A1185\n"
                                "OLD.TXT           -Directory   9-Jan-2001   9:05:08  -----          \n"
                                "{S68}\n"
                                "Total:                    11  bytes in 1 file(s).\n"
                                "\nReport total:             11  bytes in 1 file(s) in 1 directory.\n",
                                t));
  std::string hid = "HI" + hash4(".hid") + "~1";
  // Pads the name to the 12 characters of a full 8.3 name, 8 + 1 + 3. The 15 spaces and one digit
  // that follow end the size at column 28, as in the other rows.
  hid.resize(12, ' ');
  r = run_talven({"/ah"}, t.host);
  EXPECT_EQ(mask(r.out), expand(kHead + "\n{T}\n\n" + kHeader + "{S68}\n" + hid +
                                "               3   9-Jan-2001   9:05:08  A--H-  352441C2\n"
                                "{S68}\n"
                                "Total:                     3  bytes in 1 file(s).\n"
                                "\nReport total:              3  bytes in 1 file(s) in 1 directory.\n",
                                t));
  r = run_talven({"/ar", "x.dat"}, t.host);
  EXPECT_NE(r.out.find("X.DAT                      1   9-Jan-2001   9:05:08  A---R  8CDC1683\n"),
            std::string::npos)
      << r.out;
}

TEST(InfoMode, UnreadableFileIsListedWithZeroAndReported) {
  // A superuser can read a file whatever its mode, so the test would have nothing to provoke
  // there.
  if (!can_make_unreadable()) GTEST_SKIP() << "every file is readable here";
  TempTree t;
  t.file("SECRET.TXT", "hidden contents");
  chmod(t.path("SECRET.TXT").c_str(), 0);
  t.stamp();
  RunResult r = run_talven({}, t.host);
  // The size, 15 bytes, is known without opening the file. The zero checksum is the same as that
  // of an empty file, so only the message on standard error tells the two apart.
  EXPECT_NE(r.out.find("SECRET.TXT                15   9-Jan-2001   9:05:08  A---R  00000000\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(mask(r.err), kBanner + "** Error: Cannot read file " + t.dos + "SECRET.TXT\n" + kTimeLine);
}

TEST(InfoMode, DeepTreesListCompletely) {
  TempTree t;
  std::string rel;
  for (int i = 0; i < 40; i++) {
    // Names run from LEVEL000 to LEVEL039, eight upper-case characters each, so the DOS path is
    // the host path with its slashes turned. Forty of them with 39 slashes make 359 characters.
    rel += (rel.empty() ? "" : "/") + std::string("LEVEL") + (i < 10 ? "00" : "0") + std::to_string(i);
    t.dir(rel);
  }
  t.file(rel + "/LAST.TXT", "abc");
  // One level too deep for a composed path: reported, not truncated.
  std::string deep = rel;
  // Each step adds 9 characters, 720 in all, so the relative path reaches 359 + 720 = 1079 and
  // passes 1,024 however short the tree's own path is.
  for (int i = 0; i < 80; i++) {
    deep += "/TOODEEP" + std::to_string(i % 10);
    t.dir(deep);
  }
  t.stamp();
  RunResult r = run_talven({"/s"}, t.host);
  std::string dos = rel;
  for (char& c : dos) if (c == '/') c = '\\';
  EXPECT_NE(r.out.find("\n" + t.dos + dos + "\\\n\n" + kHeader + seps(68) +
                       "\nLAST.TXT                   3   9-Jan-2001   9:05:08  A----  352441C2\n"),
            std::string::npos);
  // The match stops before the directory count, which depends on how many of the deep levels still
  // fit.
  EXPECT_NE(r.out.find("\nReport total:              3  bytes in 1 file(s) in "), std::string::npos);
  EXPECT_NE(r.err.find("** Error: Path too long: " + t.dos.substr(0, 20)), std::string::npos);
  // The message names the path whole: past the 1,024 characters a path
  // may have, the deep one's directories and a name or mask in the last.
  std::string deep_dos = t.dos + deep;
  for (char& c : deep_dos) if (c == '/') c = '\\';
  const std::string said = errors_of(r.err);
  const std::string kSaid = "** Error: Path too long: ";
  // Has to be an ASSERT: if the text were shorter than the prefix, the substr() below would throw
  // instead of failing the test cleanly.
  ASSERT_EQ(said.compare(0, kSaid.size(), kSaid), 0) << said;
  // Takes the path of the first message only, up to its line feed.
  const std::string path = said.substr(kSaid.size(), said.find('\n') - kSaid.size());
  EXPECT_GT(path.size(), 1024u);
  // Cuts off the last component, which need not be a directory of the tree, and keeps the
  // backslash so that the comparison ends on a whole directory name.
  const std::string dirs = path.substr(0, path.rfind('\\') + 1);
  EXPECT_EQ(deep_dos.compare(0, dirs.size(), dirs), 0) << path;
}

}  // namespace
