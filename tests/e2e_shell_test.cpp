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

TEST(Shell, UsageForHelpFaultsAndConflicts) {
  TempTree t;
  // Status 0 for the usage text asked for, 2 when it answers a fault; a
  // fault outweighs a path that names nothing and the /o letters.
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"/?"}, 0},          {{"/h"}, 0},          {{"/H"}, 0},
      {{"/x"}, 2},          {{"/-"}, 2},          {{"/mz"}, 2},
      {{"/ms", "/md"}, 2},  {{"/mi", "/mt"}, 2},  {{"a", "b"}, 2},
      {{"/ot"}, 2},         {{"/s", "/q"}, 2},    {{"/ahz"}, 2},
      {{"/ms", "/oq"}, 2},  {{"/nq"}, 2},         {{"/fz"}, 2},
      {{"x", "/?"}, 0},     {{"/?", "/s", "x"}, 0}, {{"/fc" + std::string(90, 'N'), "/?"}, 0},
      {{"/x", "NOSUCH"}, 2}, {{"/x", "/ms"}, 2},  {{"/ms", "/x"}, 2},
      {{"/h", "/x", "NOSUCH"}, 2}, {{"/x", "/h"}, 0}, {{"/x", "/oj"}, 2},
      {{"/mc", "/x", "a.sfv"}, 2},
  };
  for (const Case& c : cases) {
    RunResult r = run_talven(c.args, t.host);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(r.out, kUsage) << line;
    EXPECT_EQ(mask(r.err), std::string(kBanner) + kTimeLine) << line;
    EXPECT_EQ(r.status, c.status) << line;
  }
  // A name too long to hold is said whole before the usage text.
  const std::string name = std::string(90, 'N');
  for (const char* sw : {"/fc", "/fl"}) {
    RunResult r = run_talven({sw + name}, t.host);
    EXPECT_EQ(r.out, kUsage) << sw;
    EXPECT_EQ(mask(r.err), kBanner + "** Error: Path too long: " + name + "\n" + kTimeLine) << sw;
    EXPECT_EQ(r.status, 2) << sw;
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
