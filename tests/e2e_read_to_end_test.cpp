// End to end: a file is read to its end, not to the size its listing
// gives.  A procfs file lists 0 bytes and holds text; reached through a
// link inside a tree, it gets the checksum of what it holds in every mode
// (on one reading thread and on several), rhash and cksfv accept the SFV
// list, and the duplicate finder does not take it for an empty file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "support.h"

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The program as a shell command.
std::string program() { return TALVEN_BIN; }

// A procfs file whose text stays while the tests run.
const char kProcFile[] = "/proc/sys/kernel/ostype";

// What the file holds, read here; "" where it cannot be read.
std::string proc_text() {
  std::ifstream in(kProcFile, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return in ? s.str() : "";
}

class ReadToEnd : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    SKIP_ON_WINDOWS("no procfs");
    struct stat st;
    text = proc_text();
    if (stat(kProcFile, &st) != 0 || text.empty()) GTEST_SKIP() << kProcFile << " cannot be read here";
    // The premise: its listing says 0 bytes.
    ASSERT_EQ(st.st_size, 0);
    t.file("a.txt", "alpha");
    t.file("e1", "");
    t.file("e2", "");
    ASSERT_EQ(symlink(kProcFile, t.path("os").c_str()), 0);
    t.stamp();
  }
  RunResult run(const std::vector<std::string>& args) {
    RunOptions o;
    o.env = {std::string("TALVEN_THREADS=") + GetParam()};
    return run_talven_with(o, args, t.host);
  }
  TempTree t;
  std::string text;
};

// Whether a line of out matches the pattern whole.
bool has_line(const std::string& out, const std::string& pattern) {
  return std::regex_search(out, std::regex("(^|\n)" + pattern + "\n"));
}

TEST_P(ReadToEnd, EveryModeSumsWhatTheFileHolds) {
  const std::string sum = hex8(crc32_of(text));
  // The listing's date and time are the file's own, not the tree's.
  const std::string stamp = " +[0-9]+-[A-Z][a-z][a-z]-[0-9]{4} +[0-9:]+ +";
  struct Case {
    std::vector<std::string> args;
    std::string line;  // a line of its standard output, as a pattern
  };
  const Case cases[] = {
      {{}, "OS +0" + stamp + "A---R  " + sum},
      {{"/u"}, " +0" + stamp + "A---R  " + sum + "  os"},
      {{"/ov"}, "os " + sum},
      {{"/oj"}, "\\{\"type\":\"entry\",\"path\":\"" + t.host + "/os\".*\"size\":0,.*\"crc\":\"" + sum + "\"\\}"},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    const std::string what = c.args.empty() ? "Info" : c.args[0];
    EXPECT_EQ(r.status, 0) << what << r.err;
    EXPECT_TRUE(has_line(r.out, c.line)) << what << "\n" << r.out;
    EXPECT_EQ(errors_of(r.err), "") << what;
  }
  // Scan keeps that checksum, and finds nothing changed the next time: the
  // file's size and stamp stay while it is read.
  RunResult r = run({"/ms", "/y", "/fcT.CRC"});
  EXPECT_EQ(errors_of(r.err), "");
  r = run({"/ms", "/y", "/fcT.CRC"});
  EXPECT_TRUE(has(r.out, "0 changed, 0 deleted, 0 new file(s)\n")) << r.out;
  EXPECT_EQ(errors_of(r.err), "");
  r = run({"/mt", "/fcT.CRC"});
  EXPECT_TRUE(has_line(r.out, "OS +0" + stamp + "A---R  " + sum)) << r.out;
}

TEST_P(ReadToEnd, ReadersOfTheSfvListAcceptIt) {
  ASSERT_EQ(shell(t.host, program() + " /ov > list.sfv"), 0);
  if (installed("rhash")) {
    EXPECT_EQ(shell(t.host, "rhash -c list.sfv"), 0);
  }
  if (installed("cksfv")) {
    EXPECT_EQ(shell(t.host, "cksfv -f list.sfv"), 0);
  }
  if (!installed("rhash") || !installed("cksfv")) GTEST_SKIP() << "rhash or cksfv is not installed";
}

// Listed as empty, it holds bytes: no copy of the empty files, whose group
// stays as it was.
TEST_P(ReadToEnd, TheDuplicateFinderTakesItForNoEmptyFile) {
  RunResult r = run({"/md"});
  EXPECT_EQ(r.out,
            "\nFile: E1 0 byte(s) 9.1.2001 crc=0\n"
            "      " + t.dos + "E1 \n"
            "      " + t.dos + "E2 \n"
            "\nWas found 2 diplicate file(s).\n"
            "Loss 0 byte(s) in duplicate file(s).\n");
  EXPECT_EQ(errors_of(r.err), "");
}

INSTANTIATE_TEST_SUITE_P(Threads, ReadToEnd, ::testing::Values("1", "4"));

}  // namespace
