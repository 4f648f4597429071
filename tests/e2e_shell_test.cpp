// End to end: banner, usage text and the elapsed-time line.
#include <gtest/gtest.h>

#include "support.h"

namespace {


const char kUsage[] =
    "  TALVEN [switch] [filemask] [switch]\n"
    "\n"
    "  switch:\n"
    "\n"
    "    /ms         - Mode: Scan. CRC Scaner.\n"
    "    /md         - Mode: DFF.  Duplicate File Finder.\n"
    "    /mi         - Mode: Info. Type crc-information in stdout. Default mode.\n"
    "    /mt         - Mode: Test. Type crc-information from data file.\n"
    "    /a<ADHRSV>  - Process files only with this attribute.\n"
    "    /fc<fname>  - Use data file with target name in CRC Scaner mode.\n"
    "                  If file not exist, it will be create.\n"
    "                  Default name: talven.crc\n"
    "    /r          - Open data file in read-only mode.\n"
    "    /fl<fname>  - Create log file with target name in CRC Inspector mode (/ms).\n"
    "                  Default name: talven.log\n"
    "    /s          - Process with subfolders.\n"
    "    /e          - Type empty folders.\n"
    "    /y          - Always YES for any questions.\n"
    "    /na         - In Scan mode don't check file attribute.\n"
    "    /ns         - In Scan mode don't check file size.\n"
    "    /nt         - In Scan mode don't check file date and time.\n"
    "    /np         - In Scan mode don't compare start path from data file and\n"
    "                  start path from command line.\n"
    "\n"
    "                  Output format:\n"
    "    /os         - Short lists\n"
    "    /ol         - Long  list\n"
    "    /ot         - Table contents in directory tree structure. Test Mode.\n"
    "    /ott        - Table contents in list from first to last record. Test Mode.\n"
    "\n"
    "  Note: If you have a problem with using TALVEN please send mail\n"
    "        to talven-support@example.org\n";

// The lines --help adds after the usage text.
const char kHostSwitches[] =
    "\n"
    "                  Host switches:\n"
    "    /mc<fname>  - Mode: Check. Check the files an SFV list names.\n"
    "    /oj         - JSON Lines for programs, in every mode.\n"
    "    /ov         - SFV list of the files. Info and Test Mode.\n"
    "    /u          - Host names: reports name entries by their real names,\n"
    "                  masks match them.\n"
    "    /x<pattern> - Leave out entries of that name or relative path (repeatable).\n"
    "    /d          - Stay on the start directory's file system.\n"
    "    /j<n>       - Read with n threads, 1 to 256. Default: the CPUs at hand.\n"
    "    /q          - Quiet: no banner, no progress, no elapsed time.\n"
    "\n"
    "  Default switches: the variable TALVEN (export TALVEN=/u).\n";

const std::string kQuoteHint = " (quote a mask so that the shell leaves it whole: '*.txt')";

TEST(Shell, UsageForHelpFaultsAndConflicts) {
  TempTree t;
  // Status 0 for the usage text asked for, 2 when it answers a fault,
  // which one line before it names; a fault outweighs a path that names
  // nothing and the /o letters.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;  // the message, without "** Error: "
  } cases[] = {
      {{"/?"}, 0, ""},
      {{"/h"}, 0, ""},
      {{"/H"}, 0, ""},
      {{"/z"}, 2, "Unknown switch: /z"},
      {{"/-"}, 2, "Unknown switch: /-"},
      {{"/mz"}, 2, "Unknown switch: /mz"},
      {{"/m"}, 2, "Unknown switch: /m"},
      {{"/ms", "/md"}, 2, "Two modes given: /ms /md"},
      {{"/mi", "/mt"}, 2, "Two modes given: /mi /mt"},
      {{"/MS", "/ms", "/md", "/mt"}, 2, "3 modes given: /MS /md /mt"},
      {{"/mc", "/ms", "a.sfv"}, 2, "Two modes given: /mc /ms"},
      // Help asked for alongside several modes is no fault.
      {{"/?", "/ms", "/md"}, 0, ""},
      {{"a", "b"}, 2, "Two paths given: a b" + kQuoteHint},
      {{"a", "b", "c"}, 2, "Two paths given: a b" + kQuoteHint},
      {{"/ot"}, 2, "/ot is not a switch of Info mode"},
      {{"/OTT"}, 2, "/OTT is not a switch of Info mode"},
      {{"/s", "/z"}, 2, "Unknown switch: /z"},
      {{"/ahz"}, 2, "Unknown attribute letter: z in /ahz"},
      {{"/ms", "/oq"}, 2, "Unknown switch: /oq"},
      {{"/ms", "/ov"}, 2, "/ov is not a switch of Scan mode"},
      {{"/md", "/ov"}, 2, "/ov is not a switch of DFF mode"},
      {{"/md", "/ot"}, 2, "/ot is not a switch of DFF mode"},
      {{"/mt", "/o"}, 2, "Unknown switch: /o"},
      {{"/nq"}, 2, "Unknown switch: /nq"},
      {{"/fz"}, 2, "Unknown switch: /fz"},
      {{"/mc"}, 2, "No SFV file given: /mc<file> or /mc <file>"},
      {{"/mca.sfv", "b.sfv"}, 2, "Two SFV files given: a.sfv b.sfv"},
      {{"/mc", "a.sfv", "b.sfv"}, 2, "Two paths given: a.sfv b.sfv" + kQuoteHint},
      {{"/j"}, 2, "/j takes a number of threads from 1 to 256: /j"},
      {{"/j0"}, 2, "/j takes a number of threads from 1 to 256: /j0"},
      {{"/j257"}, 2, "/j takes a number of threads from 1 to 256: /j257"},
      {{"/j99999999999999999999"}, 2, "/j takes a number of threads from 1 to 256: /j99999999999999999999"},
      {{"/j4x"}, 2, "/j takes a number of threads from 1 to 256: /j4x"},
      {{"/j-1"}, 2, "/j takes a number of threads from 1 to 256: /j-1"},
      // The first fault is said; /? withdraws those before it.
      {{"/z", "/fz"}, 2, "Unknown switch: /z"},
      {{"/z", "/?", "/fz"}, 2, "Unknown switch: /fz"},
      {{"x", "/?"}, 0, ""},
      {{"/?", "/s", "x"}, 0, ""},
      {{"/fc" + std::string(90, 'N'), "/?"}, 0, ""},
      {{"/z", "NOSUCH"}, 2, "Unknown switch: /z"},
      {{"/z", "/ms"}, 2, "Unknown switch: /z"},
      {{"/ms", "/z"}, 2, "Unknown switch: /z"},
      {{"/h", "/z", "NOSUCH"}, 2, "Unknown switch: /z"},
      {{"/z", "/h"}, 0, ""},
      {{"/z", "/oj"}, 2, "Unknown switch: /z"},
      {{"/mc", "/z", "a.sfv"}, 2, "Unknown switch: /z"},
      // A name too long to hold is said whole.
      {{"/fc" + std::string(90, 'N')}, 2, "Path too long: " + std::string(90, 'N')},
      {{"/fl" + std::string(90, 'N')}, 2, "Path too long: " + std::string(90, 'N')},
  };
  for (const Case& c : cases) {
    RunResult r = run_talven(c.args, t.host);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(r.out, kUsage);
    const std::string said = c.error.empty() ? "" : "** Error: " + c.error + "\n";
    EXPECT_EQ(mask(r.err), kBanner + said + kTimeLine);
    EXPECT_EQ(r.status, c.status);
    // Quiet, the message alone.
    std::vector<std::string> quiet = c.args;
    quiet.insert(quiet.begin(), "/q");
    r = run_talven(quiet, t.host);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, said);
    EXPECT_EQ(r.status, c.status);
  }
}

// --help and --version, written exactly so, anywhere on the line: on
// standard output alone, exit 0, whatever else the line or TALVEN holds.
TEST(Shell, HelpAndVersionWords) {
  TempTree t;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool version;
  } cases[] = {
      {{"--help"}, {}, false},
      {{"/s", "--help", "/z"}, {}, false},
      {{"--help", "--version"}, {}, false},
      {{"--help"}, {"TALVEN=/z nosuch"}, false},
      {{"--version"}, {}, true},
      {{"a", "b", "--version"}, {}, true},
      {{"--version", "--help"}, {"TALVEN=/q"}, true},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    RunOptions opt;
    opt.env = c.env;
    RunResult r = run_talven_with(opt, c.args, t.host);
    if (c.version) {
      const std::string head = "TALVEN 1.05a\nCRC-32 kernel: ";
      ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
      const std::string kernel = r.out.substr(head.size());
      EXPECT_GT(kernel.size(), 1u);
      EXPECT_EQ(kernel.find('\n'), kernel.size() - 1) << "one line: " << kernel;
    } else {
      EXPECT_EQ(r.out, std::string(kUsage) + kHostSwitches);
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // Other spellings are path arguments, as the design reads them.
  for (const char* other : {"--HELP", "--help=x", "-help", "--versio"}) {
    RunResult r = run_talven({other}, t.host);
    EXPECT_EQ(r.out, "") << other;
    EXPECT_EQ(r.status, 1) << other;
    EXPECT_NE(r.err.find("** Error: Path not found: "), std::string::npos) << other << r.err;
  }
  // Where standard output cannot be written, the run says so.
  RunOptions full;
  full.out_path = "/dev/full";
  full.err_path = t.host + "/ERR";
  if (!on_windows()) {
    RunResult r = run_talven_with(full, {"--help"}, t.host);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(t.read("ERR").find("** Error: Cannot write standard output: "), std::string::npos);
  }
}

TEST(Shell, HelpWithdrawnByAPathArgument) {
  TempTree t;
  t.dir("SUB");
  t.file("SUB/A.TXT", "123456789");
  t.stamp();
  RunResult r = run_talven({"/?", "SUB"}, t.host);
  EXPECT_NE(r.out.find("A.TXT                      9   9-Jan-2001   9:05:08  A----  CBF43926\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(mask(r.err), std::string(kBanner) + kTimeLine);
}

}  // namespace

namespace {

// The program's output on a terminal, through script(1), in a locale.
std::string on_terminal(const std::string& locale, const std::string& cwd) {
  std::string cmd = "cd '" + cwd + "' && LANG=" + locale + " LC_ALL=" + locale +
                    " TZ=UTC script -qec '" + std::string(TALVEN_BIN) + " /ad' /dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(Shell, TerminalsGetUtf8FilesGetCodePage866) {
  SKIP_ON_WINDOWS("a POSIX terminal");
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  TempTree t;
  t.dir("SUB");
  std::string utf8 = on_terminal("C.UTF-8", t.host);
  std::string line;
  for (int i = 0; i < 68; i++) line += "\xE2\x94\x80";  // U+2500 in UTF-8
  EXPECT_NE(utf8.find(line), std::string::npos) << utf8;
  EXPECT_EQ(utf8.find('\xC4'), std::string::npos);
  std::string raw = on_terminal("C", t.host);
  EXPECT_NE(raw.find(seps(68)), std::string::npos) << raw;
  RunResult r = run_talven({"/ad"}, t.host);  // a file gets the raw bytes
  EXPECT_NE(r.out.find(seps(68)), std::string::npos);
}

}  // namespace
