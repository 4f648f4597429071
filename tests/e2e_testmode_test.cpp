// End to end: Test mode's four forms over a catalogue written as bytes.
#include <gtest/gtest.h>

#include "support.h"

namespace {

// Expected on standard error between the banner and the time line, also when the file is then
// refused. The blank after the FE byte ends the hex escape.
const std::string kRead = "\xFE Read CRC table\n";
const std::string kHeader = "File                    Size         Date      Time   Attr     CRC32\n";

// SUB (index 2) stands after X.DAT (index 1), one of its entries.
std::string catalogue() {
  // A signature line, the start path and a 16-bit count, which has to match the records that
  // follow. The last argument of each record is its parent's index plus one, with 0 for the start
  // directory: X.DAT holds 3 and so belongs to record 2, SUB. Names are padded with blanks to
  // eight and three characters, without the dot.
  return "VOK CRC Ver. 1.05a \nC:\\DATA\\\n" + le16(6) +
         catalogue_record("FILE1   TXT", 0x20, 100, 0xABCD, 0) +  // 0
         catalogue_record("X       DAT", 0x20, 7, 0x11111111, 3) +  // 1: SUB\X.DAT
         catalogue_record("SUB        ", 0x10, 0, 0, 0) +  // 2
         catalogue_record("LABEL      ", 0x08, 5, 0, 0) +  // 3: a volume label
         catalogue_record("HID     TXT", 0x22, 3, 0x352441C2, 3) +  // 4: SUB\HID.TXT
         catalogue_record("EMPTYDIR   ", 0x10, 0, 0, 3);  // 5: SUB\EMPTYDIR
}

struct TestCase {
  const char* what;
  std::vector<std::string> args;
  std::string out;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TestCase; otherwise a failing parameter is printed as raw bytes.
void PrintTo(const TestCase& c, std::ostream* os) { *os << c.what; }

class TestMode : public ::testing::TestWithParam<TestCase> {};

// No case names a data file, so each run falls back on TALVEN.CRC. The rows come from its records
// alone, as the listed files are never created. mask replaces the changing clock in the real
// output, while expand fills in the marks in braces in the expected text.
TEST_P(TestMode, Output) {
  TempTree t;
  t.file("TALVEN.CRC", catalogue());
  const TestCase& c = GetParam();
  RunResult r = run_talven(c.args, t.host);
  EXPECT_EQ(mask(r.out), expand(c.out, t)) << c.what;
  EXPECT_EQ(mask(r.err), kBanner + kRead + kTimeLine) << c.what;
}

const std::string kHead = "File mask:      *.*\nSystem clock:   <clock>\n\n";

// Records without a parent. The label's 5 bytes enter the sum but it is not counted as a file,
// hence 100 + 5 = 105 in 1 file. X.DAT, second in the catalogue, is absent because its parent is
// SUB.
const std::string kStart =
    "\nC:\\DATA\\\n\n" + kHeader + "{S68}\n"
    "FILE1.TXT                100   9-Jan-2001   9:05:08  A----  0000ABCD\n"
    "SUB               -Directory   9-Jan-2001   9:05:08  -----          \n"
    "LABEL                      5   9-Jan-2001   9:05:08  -V---  00000000\n"
    "{S68}\n"
    "Total:                   105  bytes in 1 file(s).\n";
// Children of SUB in record order, 7 + 3 = 10 bytes. Attribute 0x22 is archive plus hidden and
// prints as A--H-. EMPTYDIR has a row here, but a block of its own only with /e.
const std::string kSub =
    "\nC:\\DATA\\SUB\\\n\n" + kHeader + "{S68}\n"
    "X.DAT                      7   9-Jan-2001   9:05:08  A----  11111111\n"
    "HID.TXT                    3   9-Jan-2001   9:05:08  A--H-  352441C2\n"
    "EMPTYDIR          -Directory   9-Jan-2001   9:05:08  -----          \n"
    "{S68}\n"
    "Total:                    10  bytes in 2 file(s).\n";

// UpDir in the rows under this heading is the stored link less one, so SUB's children show 2;
// records in the start directory show 0.
const std::string kTableHead =
    "TABLE :         TALVEN.CRC\n\n"
    "Path target :   C:\\DATA\\\n"
    "System clock:   <clock>\n"
    "Rec counter :   6\n\n"
    "#      File                   Size Date        Time     Attr  CRC32    UpDir  Path\n"
    "{S77} {S6}\n";

// The blocks add up to 105 + 10 = 115 bytes, and the 3 directories are the start directory, SUB
// and EMPTYDIR, counted even without /e. With /ah only HID.TXT passes, so the start directory's
// block disappears and one directory is reported. /ott lists all six records in spite of /ah,
// counts the volume label as a file (4 instead of 3) and ends each path with the record's own
// name, where /ot gives the parent directory.
INSTANTIATE_TEST_SUITE_P(
    Forms, TestMode,
    ::testing::Values(
        TestCase{"short list in tree order", {"/mt"}, kHead + kStart + kSub +
                 "\nReport total:            115  bytes in 3 file(s) in 3 directory.\n"},
        TestCase{"/e shows the empty directory", {"/mt", "/e"}, kHead + kStart + kSub +
                 "\nC:\\DATA\\SUB\\EMPTYDIR\\\n\n" + kHeader + "{S68}\n{S68}\n"
                 "Total:                     0  bytes in 0 file(s).\n"
                 "\nReport total:            115  bytes in 3 file(s) in 3 directory.\n"},
        TestCase{"/a filters records, not directories", {"/mt", "/ah"}, kHead +
                 "\nC:\\DATA\\SUB\\\n\n" + kHeader + "{S68}\n"
                 "HID.TXT                    3   9-Jan-2001   9:05:08  A--H-  352441C2\n"
                 "{S68}\n"
                 "Total:                     3  bytes in 1 file(s).\n"
                 "\nReport total:              3  bytes in 1 file(s) in 1 directory.\n"},
        TestCase{"long list in tree order", {"/mt", "/ol"}, kHead +
                 "CRC32      Attr            Size         Date      Time  File\n"
                 "{S55} {S8}\n"
                 "0000ABCD  A----             100   9-Jan-2001   9:05:08  C:\\DATA\\FILE1.TXT\n"
                 "          -----      -Directory   9-Jan-2001   9:05:08  C:\\DATA\\SUB\n"
                 "00000000  -V---               5   9-Jan-2001   9:05:08  C:\\DATA\\LABEL\n"
                 "11111111  A----               7   9-Jan-2001   9:05:08  C:\\DATA\\SUB\\X.DAT\n"
                 "352441C2  A--H-               3   9-Jan-2001   9:05:08  C:\\DATA\\SUB\\HID.TXT\n"
                 "          -----      -Directory   9-Jan-2001   9:05:08  C:\\DATA\\SUB\\EMPTYDIR\n"
                 "{S55} {S8}\n"
                 "Total:                      115  bytes in 3 file(s) in 3 directory.\n"},
        TestCase{"table list in tree order", {"/mt", "/ot"}, kTableHead +
                 // "#", name, size, date, time, attr, CRC, parent, path
                 "0      " "FILE1.TXT    " "           100 " " 9-Jan-2001 " " 9:05:08 " "A---- " "0000ABCD " "0      " "C:\\DATA\\\n"
                 "2      " "SUB          " "    -Directory " " 9-Jan-2001 " " 9:05:08 " "----- " "         " "0      " "C:\\DATA\\\n"
                 "3      " "LABEL        " "             5 " " 9-Jan-2001 " " 9:05:08 " "-V--- " "00000000 " "0      " "C:\\DATA\\\n"
                 "1      " "X.DAT        " "             7 " " 9-Jan-2001 " " 9:05:08 " "A---- " "11111111 " "2      " "C:\\DATA\\SUB\\\n"
                 "4      " "HID.TXT      " "             3 " " 9-Jan-2001 " " 9:05:08 " "A--H- " "352441C2 " "2      " "C:\\DATA\\SUB\\\n"
                 "5      " "EMPTYDIR     " "    -Directory " " 9-Jan-2001 " " 9:05:08 " "----- " "         " "2      " "C:\\DATA\\SUB\\\n"
                 "{S77} {S6}\n"
                 "Total:                         115  bytes in 3 file(s) in 3 dir(s).\n"},
        TestCase{"table list in record order", {"/MT", "/OTT", "/ah"}, kTableHead +
                 "0      " "FILE1.TXT    " "           100 " " 9-Jan-2001 " " 9:05:08 " "A---- " "0000ABCD " "0      " "C:\\DATA\\FILE1.TXT\n"
                 "1      " "X.DAT        " "             7 " " 9-Jan-2001 " " 9:05:08 " "A---- " "11111111 " "2      " "C:\\DATA\\SUB\\X.DAT\n"
                 "2      " "SUB          " "    -Directory " " 9-Jan-2001 " " 9:05:08 " "----- " "         " "0      " "C:\\DATA\\SUB\n"
                 "3      " "LABEL        " "             5 " " 9-Jan-2001 " " 9:05:08 " "-V--- " "00000000 " "0      " "C:\\DATA\\LABEL\n"
                 "4      " "HID.TXT      " "             3 " " 9-Jan-2001 " " 9:05:08 " "A--H- " "352441C2 " "2      " "C:\\DATA\\SUB\\HID.TXT\n"
                 "5      " "EMPTYDIR     " "    -Directory " " 9-Jan-2001 " " 9:05:08 " "----- " "         " "2      " "C:\\DATA\\SUB\\EMPTYDIR\n"
                 "{S77} {S6}\n"
                 "Total:                         115  bytes in 4 file(s) in 3 dir(s).\n"}),
    case_name<::testing::TestParamInfo<TestCase>>);

TEST(TestModeFiles, EmptyAndMissingCatalogues) {
  TempTree t;
  // A valid header with no records; the start directory still counts, so the total says 1
  // directory. The name is typed in lower case below, yet the file is found.
  t.file("EMPTY.CRC", "VOK CRC Ver. 1.05a \nC:\\DATA\\\n" + le16(0));
  RunResult r = run_talven({"/mt", "/ott", "/fcempty.crc"}, t.host);
  EXPECT_EQ(mask(r.out), expand("TABLE :         EMPTY.CRC\n\n"
                                "Path target :   C:\\DATA\\\n"
                                "System clock:   <clock>\n"
                                "Rec counter :   0\n\n"
                                "#      File                   Size Date        Time     Attr  CRC32    UpDir  Path\n"
                                "{S77} {S6}\n{S77} {S6}\n"
                                "Total:                           0  bytes in 0 file(s) in 1 dir(s).\n",
                                t));
  // With no TALVEN.CRC the error goes to standard output and the run carries on with an empty
  // table, starting from the tree's own path. /e makes the empty block appear.
  r = run_talven({"/mt", "/e"}, t.host);
  EXPECT_EQ(mask(r.out), expand("\n** Error: Cannot open file TALVEN.CRC\n" + kHead +
                                "\n{T}\n\n" + kHeader + "{S68}\n{S68}\n"
                                "Total:                     0  bytes in 0 file(s).\n"
                                "\nReport total:              0  bytes in 0 file(s) in 1 directory.\n",
                                t));
  // Has no signature line, so it is opened and then refused. This error goes to standard error,
  // unlike the one for a missing file, and a report of zeros still follows.
  t.file("TEXT.CRC", "just some text\n");
  r = run_talven({"/mt", "/fcTEXT.CRC"}, t.host);
  EXPECT_EQ(mask(r.out), kHead + "\nReport total:              0  bytes in 0 file(s) in 1 directory.\n");
  EXPECT_EQ(mask(r.err), kBanner + kRead + "\n** Error: This is not data file.\n\n" + kTimeLine);
}

}  // namespace
