// End to end: banner, usage text and the elapsed-time line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "support.h"

namespace {


// Runs the built program with chosen arguments and compares its standard output, standard error
// and exit status with fixed text. Each test builds a TempTree, passes its host path as the
// working directory, and gets the outcome back as a RunResult or, for terminals, as plain text
// from a pipe. Tables of cases drive the larger tests, and the usage text here is the shared
// expectation for help and for a faulty command line. Text that can vary between runs goes through
// mask before it is compared. Tests that scan keep the catalogue in a second tree, and there later
// rows and checks rely on the file that earlier ones wrote.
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
    "    /me         - Mode: Embedded. Check the CRC-32 in file names: [1A2B3C4D].\n"
    "    /oj         - JSON Lines for programs, in every mode.\n"
    "    /ov         - SFV list of the files. Info and Test Mode.\n"
    "    /oh         - sha256sum list of the files. Info Mode.\n"
    "    /c          - SHA-256 of every file read, beside its CRC-32 (/oj).\n"
    "    /u          - Host names: reports name entries by their real names,\n"
    "                  masks match them.\n"
    "    /x<pattern> - Leave out entries of that name or relative path (repeatable).\n"
    "    /d          - Stay on the start directory's file system.\n"
    "    /j<n>       - Read with n threads, 1 to 256. Default: the CPUs at hand.\n"
    "    /q          - Quiet: no banner, no progress, no elapsed time.\n"
    "\n"
    "  Default switches: the variable TALVEN (export TALVEN=/u).\n";

// Appended to "Two paths given" messages, hence the leading space. The row with two SFV files has
// a message of its own and does not carry this hint.
const std::string kQuoteHint = " (quote a mask so that the shell leaves it whole: '*.txt')";

// Runs each row twice, once as given and once with /q in front. Standard output and status must be
// the same both times, while standard error shrinks from banner, message and time line to the
// message alone.
TEST(Shell, UsageForHelpFaultsAndConflicts) {
  // The tree stays empty and serves as the working directory, so names such as a, x and NOSUCH
  // lead to no file. The rows that pair NOSUCH with /z expect the switch to be reported, not the
  // path.
  TempTree t;
  // Status 0 for the usage text asked for, 2 when it answers a fault,
  // which one line before it names; a fault outweighs a path that names
  // nothing and the /o letters.
  struct Case {
    // Modes are counted once each, whatever their case: /MS /ms /md /mt are four arguments but
    // three modes, and the message keeps /MS, the spelling that came first.
    std::vector<std::string> args;
    int status;
    // Empty in the rows with status 0, where no message line may appear.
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
    // A fault also puts the usage text on standard output; what went wrong is told on standard
    // error and by the status.
    EXPECT_EQ(r.out, kUsage);
    const std::string said = c.error.empty() ? "" : "** Error: " + c.error + "\n";
    // The order is fixed: banner, then the message if there is one, then the time line. The
    // elapsed time differs from run to run, so the text is masked first.
    EXPECT_EQ(mask(r.err), kBanner + said + kTimeLine);
    EXPECT_EQ(r.status, c.status);
    // Quiet, the message alone.
    std::vector<std::string> quiet = c.args;
    // Placed first, /q has to outlive a later /?, which withdraws faults but not this switch: for
    // /q /? standard error must come out empty.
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
    // Selects the expected text. The first of the two words on the line decides: --help --version
    // expects the help, --version --help the version.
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
      // Compares only the start, because the kernel name that follows depends on the machine. It
      // is an ASSERT since substr below would throw if the output were shorter than head.
      ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
      const std::string kernel = r.out.substr(head.size());
      // Needed beside the next check: for an empty string both find and size() - 1 give the
      // largest size_t value, so that comparison alone would pass.
      EXPECT_GT(kernel.size(), 1u);
      // The first newline must be the last character, which rules out a second line as well as a
      // missing line end.
      EXPECT_EQ(kernel.find('\n'), kernel.size() - 1) << "one line: " << kernel;
    } else {
      // The /? text must be a prefix of the --help text, so a change to kUsage shows up in both
      // tests.
      EXPECT_EQ(r.out, std::string(kUsage) + kHostSwitches);
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // Other spellings are path arguments, as the design reads them.
  for (const char* other : {"--HELP", "--help=x", "-help", "--versio"}) {
    RunResult r = run_talven({other}, t.host);
    EXPECT_EQ(r.out, "") << other;
    // Status 1 marks a path that was not found, as against 2 for a faulty command line, so these
    // spellings were not taken for unknown switches.
    EXPECT_EQ(r.status, 1) << other;
    EXPECT_NE(r.err.find("** Error: Path not found: "), std::string::npos) << other << r.err;
  }
  // Where standard output cannot be written, the run says so.
  RunOptions full;
  // Writes to this Linux device fail with "no space left", which makes the failure repeatable
  // without filling a disk.
  full.out_path = "/dev/full";
  // Standard error goes to a file inside the tree, so the message is read back with t.read and not
  // from the RunResult.
  full.err_path = t.host + "/ERR";
  if (!on_windows()) {
    RunResult r = run_talven_with(full, {"--help"}, t.host);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(t.read("ERR").find("** Error: Cannot write standard output: "), std::string::npos);
  }
}

// The table above has /? /s x, where x names nothing, and expects the usage text. Here SUB exists,
// and its report is printed instead.
TEST(Shell, HelpWithdrawnByAPathArgument) {
  TempTree t;
  t.dir("SUB");
  t.file("SUB/A.TXT", "123456789");
  // Called after the last file is made, since the expected report line holds a fixed date and
  // time.
  t.stamp();
  RunResult r = run_talven({"/?", "SUB"}, t.host);
  // The nine digits are the customary CRC-32 test input, whose checksum is CBF43926; the size
  // column shows their 9 bytes.
  EXPECT_NE(r.out.find("A.TXT                      9   9-Jan-2001   9:05:08  A----  CBF43926\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(mask(r.err), std::string(kBanner) + kTimeLine);
}

}  // namespace

namespace {

// The program's output on a terminal, through script(1), in a locale.
std::string on_terminal(const std::string& locale, const std::string& cwd) {
  // LC_ALL overrides LANG and the other locale variables, so the caller's settings cannot change
  // the result. script runs the command on a pseudo-terminal and its log goes to /dev/null. Both
  // paths stand within single quotes, so neither may contain one.
  std::string cmd = "cd '" + cwd + "' && LANG=" + locale + " LC_ALL=" + locale +
                    " TZ=UTC script -qec '" + std::string(TALVEN_BIN) + " /ad' /dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  // An empty result makes the caller's searches for a separator line fail, so a pipe that could
  // not be opened does not pass unnoticed.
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
  // The shell's command -v returns nonzero when the tool is not installed; the test is then
  // skipped, not failed.
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  TempTree t;
  t.dir("SUB");
  std::string utf8 = on_terminal("C.UTF-8", t.host);
  std::string line;
  // Each character takes three bytes, so the line searched for is 204 bytes long.
  for (int i = 0; i < 68; i++) line += "\xE2\x94\x80";  // U+2500 in UTF-8
  EXPECT_NE(utf8.find(line), std::string::npos) << utf8;
  // C4 is the same line character in code page 866. It does not occur in E2 94 80, so finding it
  // would mean that raw bytes reached a UTF-8 terminal.
  EXPECT_EQ(utf8.find('\xC4'), std::string::npos);
  // In the C locale even a terminal gets the code page bytes, so the locale matters as well as the
  // kind of output.
  std::string raw = on_terminal("C", t.host);
  EXPECT_NE(raw.find(seps(68)), std::string::npos) << raw;
  RunResult r = run_talven({"/ad"}, t.host);  // a file gets the raw bytes
  EXPECT_NE(r.out.find(seps(68)), std::string::npos);
}

}  // namespace

namespace {

// The variable TALVEN: its switches read as if typed before the command
// line's, which has the last word.  Each run with it prints what the same
// switches typed print.
TEST(Shell, DefaultSwitchesFromTalven) {
  // The catalogue goes to store, outside the tree being read, so that it does not turn up in the
  // reports under comparison.
  TempTree t, store;
  t.dir("SUB");
  t.file("SUB/A.TXT", "123456789");
  t.file("B.DOC", "hello");
  t.file("B2.DOC", "hello");
  t.stamp();
  const std::string cat = "/fc" + store.dos + "CAT.CRC";
  struct Case {
    const char* what;
    std::string env;  // "" : unset
    // args is run together with env, typed without it. In the mode row, /ms from the variable
    // gives way to /md, yet its /fc switch stays, so typed is /md plus the catalogue name.
    std::vector<std::string> args, typed;
  } cases[] = {
      {"unset", "", {"/s"}, {"/s"}},
      {"empty", "TALVEN=", {"/s"}, {"/s"}},
      {"blanks only", "TALVEN=  \t ", {"/s"}, {"/s"}},
      {"a switch", "TALVEN=/ol", {"/s"}, {"/ol", "/s"}},
      {"the line's /o last", "TALVEN=/ol", {"/s", "/os"}, {"/s", "/os"}},
      {"two words", "TALVEN=/s /ol", {}, {"/s", "/ol"}},
      {"with a path on the line", "TALVEN=/ol", {"SUB"}, {"/ol", "SUB"}},
      {"host names", "TALVEN=/u", {"/s", "/ol"}, {"/u", "/s", "/ol"}},
      {"a quoted word", "TALVEN='/ol' \"/s\"", {}, {"/ol", "/s"}},
      {"the line's mode replaces its mode", "TALVEN=/ms " + cat, {"/md"}, {"/md", cat}},
      {"its mode", "TALVEN=/md", {}, {"/md"}},
      {"help on the line", "TALVEN=/s", {"/?"}, {"/?"}},
      {"quiet", "TALVEN=/q", {"/s"}, {"/q", "/s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions opt;
    // Keeps "unset" and "empty" apart: an empty env adds no variable at all, while "TALVEN=" sets
    // one with no value.
    if (!c.env.empty()) opt.env = {c.env};
    RunResult with = run_talven_with(opt, c.args, t.host);
    RunResult typed = run_talven(c.typed, t.host);
    EXPECT_EQ(mask(with.out), mask(typed.out));
    EXPECT_EQ(mask(with.err), mask(typed.err));
    EXPECT_EQ(with.status, typed.status);
    // Without this, a row where both runs failed in the same way would pass the comparisons above.
    EXPECT_EQ(with.status, 0) << with.err;
  }
  // A catalogue named in TALVEN is the one a Scan uses.
  RunOptions opt;
  opt.env = {"TALVEN=/q " + cat};
  RunResult r = run_talven_with(opt, {"/ms", "/s"}, t.host);
  EXPECT_EQ(r.status, 0) << r.err;
  // Banner and time line are gone because /q came from the variable; the command line has only /ms
  // and /s.
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(store.exists("CAT.CRC"));

  // What is no switch there is a faulty command line, said as such.
  struct Fault {
    std::string env;
    std::vector<std::string> args;
    // The ending "(in TALVEN)" tells the user where to look. Rows whose fault was typed expect the
    // message without it, even though the variable is set.
    std::string error;
  } faults[] = {
      {"TALVEN=SUB", {}, "Not a switch: SUB (in TALVEN, which holds switches only)"},
      {"TALVEN=/s *.txt", {"/ol"}, "Not a switch: *.txt (in TALVEN, which holds switches only)"},
      {"TALVEN=" + t.host, {}, "Not a switch: " + t.host + " (in TALVEN, which holds switches only)"},
      {"TALVEN=/z", {"/s"}, "Unknown switch: /z (in TALVEN)"},
      {"TALVEN=/j0", {}, "/j takes a number of threads from 1 to 256: /j0 (in TALVEN)"},
      {"TALVEN=/ot", {"/s"}, "/ot is not a switch of Info mode (in TALVEN)"},
      {"TALVEN='/ol", {}, "Quote not closed: '/ol (in TALVEN)"},
      // The line's faults are the line's.
      {"TALVEN=/s", {"/z"}, "Unknown switch: /z"},
      {"TALVEN=/ms", {"/md", "/mt"}, "Two modes given: /md /mt"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.env);
    if (on_windows() && f.env == "TALVEN=" + t.host) continue;  // a switch there
    RunOptions o;
    o.env = {f.env};
    RunResult fr = run_talven_with(o, f.args, t.host);
    EXPECT_EQ(fr.out, kUsage);
    // The message stands between banner and time line, just as for a fault typed on the command
    // line.
    EXPECT_EQ(mask(fr.err), kBanner + "** Error: " + f.error + "\n" + kTimeLine);
    EXPECT_EQ(fr.status, 2);
  }
  // /? on the line shows the usage text whatever TALVEN holds.
  RunOptions bad;
  // Holds two faults, an unknown switch and a word that is no switch; the status 0 below shows
  // that /? sets both aside.
  bad.env = {"TALVEN=/z SUB"};
  r = run_talven_with(bad, {"/?"}, t.host);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.status, 0);
}

// /q: the report on standard output and the errors on standard error as
// ever, and nothing else there: no banner, progress or elapsed time, also
// on a terminal.
TEST(Shell, QuietRuns) {
  TempTree t, store;
  t.dir("SUB");
  t.file("SUB/A.TXT", "123456789");
  t.file("B.DOC", "hello");
  t.file("B2.DOC", "hello");
  t.file("LOCKED.TXT", "locked");
  t.stamp();
  // Mode 0 does not stop a reader such as root. The file then stays readable, and the expected
  // error text is empty.
  const bool locked = can_make_unreadable();
  // Done last, after the files are written and stamped, because the file cannot be opened once its
  // permissions are gone.
  if (locked) chmod(t.path("LOCKED.TXT").c_str(), 0);
  const std::string unreadable = locked ? expand("** Error: Cannot read file {T}LOCKED.TXT\n", t) : "";
  const std::string cat = "/fc" + store.dos + "CAT.CRC";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string errors;  // the messages a quiet run writes
  } cases[] = {
      {"Info", {"/s"}, unreadable},
      {"Info, long list", {"/s", "/ol"}, unreadable},
      {"DFF", {"/md"}, ""},  // no file of its size to compare it with
      {"Scan, first run", {"/ms", "/s", cat}, unreadable},
      {"Scan, again", {"/ms", "/s", cat}, unreadable},
      {"Scan, JSON", {"/ms", "/s", "/oj", "/r", cat}, unreadable},
      {"Test", {"/mt", cat}, ""},
      {"a path not found", {"NOSUCH"}, expand("** Error: Path not found: {T}NOSUCH\n", t)},
  };
  // The order of the rows matters: "Scan, first run" writes the catalogue that the later Scan and
  // Test rows read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The terminal pass repeats each row, because progress lines belong to a terminal and /q has
    // to suppress them there too.
    for (bool terminal : {false, true}) {
      if (terminal && on_windows()) continue;
      RunOptions opt;
      opt.terminal = terminal;
      // Keeps the output in code page bytes on a terminal, so both passes see the same encoding.
      opt.env = {"LC_ALL=C"};
      std::vector<std::string> quiet = c.args;
      quiet.push_back("/q");
      const bool fresh = std::string(c.what) == "Scan, first run";
      // Removed before the plain run and again before the quiet one. Otherwise the quiet run would
      // find the catalogue just saved, and the two would not both be first runs.
      if (fresh) std::remove(store.path("CAT.CRC").c_str());
      RunResult plain = run_talven_with(opt, c.args, t.host);
      if (fresh) std::remove(store.path("CAT.CRC").c_str());
      RunResult q = run_talven_with(opt, quiet, t.host);
      EXPECT_EQ(mask(q.out), mask(plain.out));
      // Compared without mask: a quiet run has no elapsed time to hide, so the text must match
      // byte for byte.
      EXPECT_EQ(q.err, c.errors) << "terminal: " << terminal;
      EXPECT_EQ(q.status, plain.status);
      // Checks the table itself: the messages picked out of the plain run must be the ones the
      // quiet run is expected to keep.
      EXPECT_EQ(errors_of(plain.err), c.errors);
    }
  }
  // The start-path question is asked all the same: nobody answers it here.
  RunResult r = run_talven({"/ms", "/s", "/q", cat, "SUB"}, t.host);
  EXPECT_EQ(r.err, " Existent data file contents other start path:\n Path from data file   : " + t.dos +
                       "\n Path from command line: " + t.dos + "SUB\\\n Rewrite it? No.\n\n"
                       "** Error: Start path differs; use /y or /np\n");
  // A refused rewrite ends with 1, not with the 2 of a faulty command line.
  EXPECT_EQ(r.status, 1);
}

}  // namespace
