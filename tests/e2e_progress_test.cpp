// End to end: the progress line (the path being read) on terminals of a
// set width, none off a terminal, and standard output and error in one
// file in the order they were written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support.h"

namespace {

std::string blanks(size_t n) { return std::string(n, ' '); }

RunResult on_terminal(int cols, const std::vector<std::string>& args, const std::string& cwd,
                      std::vector<std::string> env = {"LC_ALL=C"}) {
  RunOptions opt;
  opt.terminal = true;
  opt.cols = cols;
  opt.env = env;
  return run_talven_with(opt, args, cwd);
}

// EMPTY\, SUB\DEEP\ and a file; Info /s shows the directories as it
// reads them: {T}EMPTY (21 characters), {T}SUB (19), {T}SUB\DEEP (24).
void three_dirs(TempTree& t) {
  t.file("A.TXT", "123456789");
  t.dir("EMPTY");
  t.dir("SUB");
  t.dir("SUB/DEEP");
  t.stamp();
}

TEST(ProgressOnTerminal, ThePathsTailWithinTheWidth) {
  SKIP_ON_WINDOWS("a POSIX pseudo-terminal");
  TempTree t;
  three_dirs(t);
  const std::string T = t.dos;  // C:\TMP\TVXXXXXX\, 16 characters
  struct Case {
    const char* what;
    int cols;
    std::vector<std::string> env;
    std::string progress;
  } cases[] = {
      {"wide: whole paths, blanks where the line before was longer", 80, {},
       T + "EMPTY\r" + T + "SUB" + blanks(2) + "\r" + T + "SUB\\DEEP\r"},
      {"20 columns: 19 shown, the last one left free", 20, {},
       T.substr(2) + "EMPTY\r" + T + "SUB\r" + T.substr(5) + "SUB\\DEEP\r"},
      {"9 columns", 9, {},
       T.substr(13) + "EMPTY\r" + T.substr(11) + "SUB\r" + "SUB\\DEEP\r"},
      {"2 columns: one character", 2, {}, "Y\rB\rP\r"},
      {"1 column: no room, nothing written", 1, {}, ""},
      {"a terminal that tells no width: COLUMNS", 0, {"COLUMNS=9"},
       T.substr(13) + "EMPTY\r" + T.substr(11) + "SUB\r" + "SUB\\DEEP\r"},
      {"no width and no COLUMNS: 80", 0, {"COLUMNS"},
       T + "EMPTY\r" + T + "SUB" + blanks(2) + "\r" + T + "SUB\\DEEP\r"},
  };
  const RunResult plain = run_talven({"/s"}, t.host);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env = c.env;
    env.push_back("LC_ALL=C");
    RunResult r = on_terminal(c.cols, {"/s"}, t.host, env);
    EXPECT_EQ(mask(r.err), kBanner + "\xFE Building directory tree ...\n" + c.progress + "\n\n" +
                               kTimeLine);
    EXPECT_EQ(mask(r.out), mask(plain.out));  // the report does not change
    EXPECT_EQ(r.status, 0);
  }
}

// The same cut on a terminal that takes UTF-8: a character of code page
// 866 is one column, however many bytes it takes there.
TEST(ProgressOnTerminal, Utf8TerminalsCountCharactersNotBytes) {
  SKIP_ON_WINDOWS("a POSIX pseudo-terminal");
  TempTree t;
  t.dir("документ");  // ДОКУМЕНТ: eight letters, sixteen bytes of UTF-8
  t.dir("яд");
  t.stamp();
  const std::string T = t.dos;
  struct Case {
    int cols;
    std::string progress;
  } cases[] = {
      {80, T + "ДОКУМЕНТ\r" + T + "ЯД" + blanks(6) + "\r"},
      {6, "УМЕНТ\r" + T.substr(13) + "ЯД\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cols);
    RunResult r = on_terminal(c.cols, {"/s"}, t.host, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    EXPECT_EQ(mask(r.err), kBanner + "■ Building directory tree ...\n" + c.progress + "\n\n" +
                               kTimeLine);
  }
}

// Scan blanks the line before a change report or list line (on standard
// output), as wide as what it shows, and once for a run of list lines.
TEST(ProgressOnTerminal, ScanClearsTheLineBeforeItsReports) {
  SKIP_ON_WINDOWS("a POSIX pseudo-terminal");
  struct Case {
    int cols;
    std::function<std::string(const std::string& T)> progress;
  } cases[] = {
      {80,
       [](const std::string& T) {
         return T + "A.TXT\r" + blanks(21) + "\r" + T + "NEW.TXT\r" + T + "SUB" + blanks(4) +
                "\r" + blanks(19) + "\r";
       }},
      {20,
       [](const std::string& T) {
         return T.substr(2) + "A.TXT\r" + blanks(19) + "\r" + T.substr(4) + "NEW.TXT\r" + T +
                "SUB\r" + blanks(19) + "\r";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cols);
    TempTree t, store;
    const std::string cat = "/fc" + store.dos + "CAT.CRC";
    t.file("A.TXT", "123456789");
    t.file("B.TXT", "hello");
    t.dir("SUB");
    t.stamp();
    ASSERT_EQ(run_talven({"/ms", cat}, t.host).status, 0);
    t.file("A.TXT", "1234");
    std::remove(t.path("B.TXT").c_str());
    t.file("NEW.TXT", "new");
    t.stamp();
    RunResult r = on_terminal(c.cols, {"/ms", cat}, t.host);
    EXPECT_EQ(mask(r.out),
              expand("\n\n-----------------------------------------------  <now>\n\n\n"
                     "# {T}A.TXT\n    Size  4 (-5) byte(s)\n\n"
                     "+ File {T}NEW.TXT\n"
                     "- File {T}B.TXT\n"
                     "\n1 changed, 1 deleted, 1 new file(s)\n"
                     "0 changed, 0 deleted, 0 new dir(s)\n",
                     t));
    EXPECT_EQ(mask(r.err), kBanner + "\xFE Checking changed files ...\n"
                               "\xFE Read CRC table\n\xFE Scaning ...\n" +
                               c.progress(t.dos) + "\n\xFE Compacting table...\n\xFE Saved " +
                               store.dos + "CAT.CRC with 3 element(s)\n" + kTimeLine);
    EXPECT_EQ(r.status, 3);  // changes found
  }
}

// A message that ends its line leaves the progress line above it: the
// next one needs no blanks for what was shown before.
TEST(ProgressOnTerminal, AMessageEndsTheProgressLine) {
  SKIP_ON_WINDOWS("a POSIX pseudo-terminal");
  if (!can_make_unreadable()) GTEST_SKIP() << "every directory is readable here";
  TempTree t;
  t.dir("0LOCKED");
  t.dir("A");
  t.dir("A/I");
  t.dir("ZZZZZZZZ");
  t.stamp();
  chmod(t.path("0LOCKED").c_str(), 0);
  const std::string T = t.dos;
  RunResult r = on_terminal(80, {"/s"}, t.host);
  EXPECT_EQ(mask(r.err), kBanner + "\xFE Building directory tree ...\n" + T + "0LOCKED\r" + T +
                             "A" + blanks(6) + "\r" + T + "ZZZZZZZZ\r" +
                             "** Error: Cannot read directory " + T + "0LOCKED\\\n" + T +
                             "A\\I\r" + "\n\n" + kTimeLine);
  EXPECT_EQ(r.status, 1);
}

// Off a terminal not one byte of progress, in any mode: a log of a large
// tree holds the messages alone.
TEST(ProgressOffTerminal, NoProgressBytesWhenStandardErrorIsAFile) {
  TempTree t, store;
  t.dir("D");
  for (int i = 0; i < 50; i++) t.file("D/F" + std::to_string(i) + ".TXT", std::to_string(i % 7));
  t.stamp();
  const std::string cat = "/fc" + store.dos + "CAT.CRC";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void()> before;
  } cases[] = {
      {"Info", {"/s"}, [] {}},
      {"Info, long list", {"/s", "/ol"}, [] {}},
      {"DFF", {"/md"}, [] {}},
      {"Scan, first run", {"/ms", "/s", cat}, [] {}},
      {"Scan, changes", {"/ms", "/s", cat},
       [&] {
         t.file("D/F3.TXT", "changed");
         std::remove(t.path("D/F4.TXT").c_str());
         t.file("D/NEW.TXT", "new");
         t.stamp();
       }},
      {"Test mode", {"/mt", cat}, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    RunResult r = run_talven(c.args, t.host);
    EXPECT_EQ(r.status, std::string(c.what) == "Scan, changes" ? 3 : 0);
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("F1"), std::string::npos) << r.err;
    EXPECT_LT(r.err.size(), 400u) << r.err;
  }
}

// 2>&1 into one file: every message where it was written among the
// report's lines.
TEST(ProgressOffTerminal, BothStreamsInOneFileKeepTheirOrder) {
  TempTree t, store;
  t.file("A.TXT", "123456789");
  t.file("B.TXT", "123456789");
  t.dir("SUB");
  t.file("SUB/C.TXT", "abc");
  t.stamp();
  const std::string cat = "/fc" + store.dos + "CAT.CRC";
  RunOptions merged;
  merged.merged = true;
  // Info and DFF: the report between the messages that come before it
  // and the time line, as the same run with two files shows them apart.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string before_report;  // messages on standard error, after the banner
  } cases[] = {
      {"Info /s", {"/s"}, "\xFE Building directory tree ...\n\n\n"},
      {"Info /s /ol", {"/s", "/ol"}, "\xFE Building directory tree ...\n\n\n"},
      {"DFF", {"/md"}, "\xFE Building file tree with CRC ...\n\n\n\xFE Duplicate file finder ...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult apart = run_talven(c.args, t.host);
    ASSERT_EQ(mask(apart.err), kBanner + c.before_report + kTimeLine);
    RunResult one = run_talven_with(merged, c.args, t.host);
    EXPECT_EQ(mask(one.out), kBanner + c.before_report + mask(apart.out) + kTimeLine);
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(one.status, 0);
  }

  SCOPED_TRACE("Scan /ms /s with changes");
  ASSERT_EQ(run_talven({"/ms", "/s", cat}, t.host).status, 0);
  t.file("A.TXT", "1234");
  std::remove(t.path("SUB/C.TXT").c_str());
  t.file("NEW.TXT", "new");
  t.stamp();
  RunResult one = run_talven_with(merged, {"/ms", "/s", cat}, t.host);
  EXPECT_EQ(mask(one.out),
            expand(kBanner + "\xFE Checking changed files ...\n"
                   "\n\n-----------------------------------------------  <now>\n\n\n"
                   "\xFE Read CRC table\n\xFE Scaning ...\n"
                   "# {T}A.TXT\n    Size  4 (-5) byte(s)\n\n"
                   "+ File {T}NEW.TXT\n"
                   "- File {T}SUB\\C.TXT\n"
                   "\n\xFE Compacting table...\n\xFE Saved " + store.dos + "CAT.CRC with 4 element(s)\n"
                   "\n1 changed, 1 deleted, 1 new file(s)\n"
                   "0 changed, 0 deleted, 0 new dir(s)\n" + kTimeLine,
                   t));
  EXPECT_EQ(one.status, 3);  // changes found
}

// An error met in the middle of Scan's report comes after the report
// lines before it and before those after it.
TEST(ProgressOffTerminal, AnErrorAmongReportLinesKeepsItsPlace) {
  if (!can_make_unreadable()) GTEST_SKIP() << "every file is readable here";
  TempTree t, store;
  t.file("A.TXT", "123456789");
  t.file("B.TXT", "locked");
  t.file("C.TXT", "abc");
  t.stamp();
  const std::string cat = "/fc" + store.dos + "CAT.CRC";
  ASSERT_EQ(run_talven({"/ms", cat}, t.host).status, 0);
  t.file("A.TXT", "1234");
  t.file("C.TXT", "xyz");
  t.stamp();
  chmod(t.path("B.TXT").c_str(), 0200);  // not readable, still writable: no attribute change
  RunOptions merged;
  merged.merged = true;
  RunResult one = run_talven_with(merged, {"/ms", cat}, t.host);
  EXPECT_EQ(mask(one.out),
            expand(kBanner + "\xFE Checking changed files ...\n"
                   "\n\n-----------------------------------------------  <now>\n\n\n"
                   "\xFE Read CRC table\n\xFE Scaning ...\n"
                   "# {T}A.TXT\n    Size  4 (-5) byte(s)\n\n"
                   "** Error: Cannot read file {T}B.TXT\n"
                   "# {T}C.TXT\n    CRC   352441C2    -> EB8EBA67\n\n"
                   "\n\xFE Compacting table...\n\xFE Saved " + store.dos + "CAT.CRC with 3 element(s)\n"
                   "\n2 changed, 0 deleted, 0 new file(s)\n"
                   "0 changed, 0 deleted, 0 new dir(s)\n" + kTimeLine,
                   t));
  EXPECT_EQ(one.status, 1);
}

}  // namespace
