// End to end: /me, the check of the CRC-32 that files' names hold, over a
// tree of released files named so, and rhash --check-embedded beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "support.h"

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The leading :: names the plain C function. std::tolower also has a template form taking a
// locale, and std::transform could not tell which one is meant.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ::tolower);
  return s;
}

// A relative path as the host writes it.
std::string host_rel(std::string rel) {
  if (on_windows()) std::replace(rel.begin(), rel.end(), '/', '\\');
  return rel;
}

// The names, each beginning with its own letter, so that the order of
// their DOS names (the walk's) is the order of the letters.
const std::string kAlpha = "Alpha [" + hex8(crc32_of("alpha")) + "].mkv";
const std::string kBravo = "Bravo (" + lower(hex8(crc32_of("bravo"))) + ").mkv";
// This CRC is well formed but not that of the contents "charlie", so the file is checked and
// fails.
const std::string kCharlie = "Charlie [00000000].mkv";
// Eight hex digits in a directory's name: were directories checked too, this one would add a line
// and raise the counts.
const std::string kSeason = "Season [12345678]";
const std::string kFoxtrot = "Foxtrot [" + hex8(crc32_of("foxtrot")) + "].avi";
const std::string kGolf = "Golf (DEADBEEF).mkv";

// gtest builds a new fixture for each TEST_F, so a test may add files or take rights away without
// touching the tree of another.
class Embedded : public ::testing::Test {
 protected:
  // Of the seven files five hold a CRC, three right and two wrong; three of the five lie in the
  // start directory. The counts in the summaries below rest on this, so a file added here changes
  // them.
  void SetUp() override {
    t.file(kAlpha, "alpha");      // bracketed, right
    t.file(kBravo, "bravo");      // parenthesised in lower case, right
    t.file(kCharlie, "charlie");  // wrong
    t.file("Delta.txt", "delta");  // none
    t.file("Echo [1234].txt", "echo");  // no 8 digits: none
    t.dir(kSeason);  // a directory is walked, not checked
    t.file(kSeason + "/" + kFoxtrot, "foxtrot");
    t.dir(kSeason + "/deep");
    t.file(kSeason + "/deep/" + kGolf, "golf");  // wrong
  }
  TempTree t;
};

// These lines are built from the names above before main runs. Within one source file such
// constants are set in the order they are written, so they must stay below the names.
const std::string kOkAlpha = "OK       " + kAlpha + "\n";
const std::string kOkBravo = "OK       " + kBravo + "\n";
const std::string kFailedCharlie =
    "FAILED   " + kCharlie + "  crc " + hex8(crc32_of("charlie")) + ", expected 00000000\n";
// dir is what the program prints before the name: the season directory and a slash when the walk
// starts above it, nothing when the walk starts in it.
std::string ok_foxtrot(const std::string& dir) {
  return "OK       " + host_rel(dir + kFoxtrot) + "\n";
}
std::string failed_golf(const std::string& dir) {
  return "FAILED   " + host_rel(dir + "deep/" + kGolf) + "  crc " + hex8(crc32_of("golf")) +
         ", expected DEADBEEF\n";
}

TEST_F(Embedded, ChecksTheFilesWhoseNamesHoldACrc) {
  const std::string season = kSeason + "/";
  // Status 3 goes with at least one FAILED line, 0 with none. The masks try both kinds of name:
  // *.AVI finds Foxtrot's .avi by its upper-case DOS name, while under /u *).mkv takes the two
  // parenthesised names, Bravo and Golf, and leaves the bracketed ones.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {"the start directory", {"/me"}, kOkAlpha + kOkBravo + kFailedCharlie +
       "3 file(s): 2 OK, 1 FAILED, 0 MISSING\n", 3},
      {"the tree", {"/me", "/s"}, kOkAlpha + kOkBravo + kFailedCharlie + ok_foxtrot(season) +
       failed_golf(season) + "5 file(s): 3 OK, 2 FAILED, 0 MISSING\n", 3},
      {"a mask of DOS names", {"/me", "/s", "*.AVI"}, ok_foxtrot(season) +
       "1 file(s): 1 OK, 0 FAILED, 0 MISSING\n", 0},
      {"a mask of host names under /u", {"/me", "/s", "/u", "*).mkv"},
       kOkBravo + failed_golf(season) + "2 file(s): 1 OK, 1 FAILED, 0 MISSING\n", 3},
      {"a directory left out", {"/me", "/s", "/xdeep"}, kOkAlpha + kOkBravo + kFailedCharlie +
       ok_foxtrot(season) + "4 file(s): 3 OK, 1 FAILED, 0 MISSING\n", 3},
      {"names below the start directory", {"/me", "/s", kSeason}, ok_foxtrot("") +
       failed_golf("") + "2 file(s): 1 OK, 1 FAILED, 0 MISSING\n", 3},
      {"the OK files only", {"/me", "/s", "/xCharlie*", "/xdeep"}, kOkAlpha + kOkBravo +
       ok_foxtrot(season) + "3 file(s): 3 OK, 0 FAILED, 0 MISSING\n", 0},
      {"/oj's letters but j change nothing", {"/me", "/ol"}, kOkAlpha + kOkBravo + kFailedCharlie +
       "3 file(s): 2 OK, 1 FAILED, 0 MISSING\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run_talven(c.args, t.host);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(errors_of(r.err), "");
  }
}

// The same files found right and wrong as rhash finds them.
TEST_F(Embedded, AsRhashChecksThem) {
  if (!installed("rhash")) GTEST_SKIP() << "rhash is not installed (scripts/deps --test installs it)";
  RunResult r = run_talven({"/me", "/s", "/q"}, t.host);
  EXPECT_EQ(r.status, 3);
  // rhash's own messages are dropped, as only its verdicts are compared. Its output is read to the
  // end before pclose, which gives a status other than 0 because Charlie and Golf do not match.
  FILE* p = popen(("cd '" + t.host + "' && rhash --check-embedded -r . 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string rhash;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) rhash.append(buf, n);
  EXPECT_NE(pclose(p), 0);
  for (const std::string& name : {kAlpha, kBravo, kCharlie, kFoxtrot, kGolf}) {
    SCOPED_TRACE(name);
    // Only the file's name is searched for, because the two programs need not write the
    // directories before it alike.
    const size_t mine = r.out.find(name), theirs = rhash.find(name);
    ASSERT_NE(mine, std::string::npos) << r.out;
    ASSERT_NE(theirs, std::string::npos) << rhash;
    // The verdict opens our line. For the first line rfind finds no newline and gives npos, and
    // npos + 1 wraps to 0, the start of the text.
    const bool ok_mine = r.out.compare(r.out.rfind('\n', mine) + 1, 2, "OK") == 0;
    // rhash puts its verdict last, so the three characters before the line's newline are looked
    // at.
    const bool ok_theirs = rhash.compare(rhash.find('\n', theirs) - 3, 3, "OK ") == 0;
    EXPECT_EQ(ok_mine, ok_theirs) << r.out << rhash;
  }
  EXPECT_FALSE(has(rhash, "Delta.txt  ")) << rhash;
}

TEST_F(Embedded, JsonObjectsAsCheckModeGivesThem) {
  RunResult r = run_talven({"/me", "/s", "/oj"}, t.host);
  EXPECT_EQ(r.status, 3) << r.err;
  auto host = [&](const std::string& rel) {
    std::string h = t.host + "/" + rel;
    if (!on_windows()) return h;
    std::replace(h.begin(), h.end(), '/', '\\');
    return "Z:" + h;
  };
  // An object is made because every inner list is a pair that begins with a string. The CRC of
  // Bravo is expected in upper case, although its name holds it in lower case.
  auto object = [&](const char* type, const std::string& rel, const std::string& crc,
                    const std::string& expected) {
    return nlohmann::json({{"type", type}, {"name", host_rel(rel)}, {"path", host(rel)},
                           {"crc", crc}, {"expected", expected}});
  };
  std::string want;
  for (const nlohmann::json& j :
       {object("ok", kAlpha, hex8(crc32_of("alpha")), hex8(crc32_of("alpha"))),
        object("ok", kBravo, hex8(crc32_of("bravo")), hex8(crc32_of("bravo"))),
        object("failed", kCharlie, hex8(crc32_of("charlie")), "00000000"),
        object("ok", kSeason + "/" + kFoxtrot, hex8(crc32_of("foxtrot")), hex8(crc32_of("foxtrot"))),
        object("failed", kSeason + "/deep/" + kGolf, hex8(crc32_of("golf")), "DEADBEEF"),
        nlohmann::json({{"type", "summary"}, {"files", 5}, {"ok", 3}, {"failed", 2}, {"missing", 0}})})
    want += j.dump() + "\n";
  // The objects' keys in the order the program writes them.
  std::string got;
  // A last line without a newline is taken too: end becomes the size of the text, and the next at
  // lies beyond it. An empty line would make parse throw and fail the test.
  for (size_t at = 0, end; at < r.out.size(); at = end + 1) {
    end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    // Parsing and dumping again puts both sides into one form, with the keys sorted by name and no
    // spacing, so the comparison covers the values and the order of the lines.
    got += nlohmann::json::parse(r.out.substr(at, end - at)).dump() + "\n";
  }
  EXPECT_EQ(got, want);
}

// A file that cannot be read has failed; a directory that cannot be
// listed is an error of the run (exit 1), and the rest is checked.
TEST_F(Embedded, WhatCannotBeRead) {
  if (!can_make_unreadable()) GTEST_SKIP() << "every file is readable here";
  // The CRC in the name is right, so being unreadable is the one reason for this file to fail. Its
  // L places it after Charlie and before the season directory.
  const std::string locked = "Locked [" + hex8(crc32_of("locked")) + "].bin";
  t.file(locked, "locked");
  chmod(t.path(locked).c_str(), 0);
  RunResult r = run_talven({"/me"}, t.host);
  EXPECT_EQ(r.out, kOkAlpha + kOkBravo + kFailedCharlie + "FAILED   " + locked + "  cannot be read\n" +
                       "4 file(s): 2 OK, 2 FAILED, 0 MISSING\n");
  // The locked file counts as a verdict, not as an error of the run: the status is 3 and standard
  // error holds just the banner and the time.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(mask(r.err), kBanner + kTimeLine);
  // Golf lies in this directory and drops out altogether, neither failed nor missing: Locked and
  // Foxtrot join the three at the start, which makes 5. The error of the run outranks the failed
  // files, so the status is 1 and not 3.
  chmod(t.path(kSeason + "/deep").c_str(), 0);
  r = run_talven({"/me", "/s", "/q"}, t.host);
  EXPECT_EQ(r.out, kOkAlpha + kOkBravo + kFailedCharlie + "FAILED   " + locked + "  cannot be read\n" +
                       ok_foxtrot(kSeason + "/") + "5 file(s): 3 OK, 2 FAILED, 0 MISSING\n");
  // The directory's DOS path, as every message names it.
  const std::string err = errors_of(r.err);
  EXPECT_EQ(err.rfind("** Error: Cannot read directory ", 0), 0u) << err;
  EXPECT_TRUE(has(err, "\\DEEP\\\n")) << err;
  EXPECT_EQ(r.status, 1);
  // A directory of mode 0 can be neither listed nor emptied, so its rights are given back before
  // the fixture ends.
  chmod(t.path(kSeason + "/deep").c_str(), 0755);
}

TEST_F(Embedded, FifoIsNoFile) {
  SKIP_ON_WINDOWS("FIFOs are POSIX things");
  // The name holds eight hex digits and so asks for a check. Unlike the season directory the FIFO
  // is not passed over: it gets a FAILED line and is counted.
  const std::string pipe = "Pipe [12345678]";
  mkfifo(t.path(pipe).c_str(), 0644);
  RunResult r = run_talven({"/me"}, t.host);
  EXPECT_EQ(r.out, kOkAlpha + kOkBravo + kFailedCharlie + "FAILED   " + pipe + "  not a file\n" +
                       "4 file(s): 2 OK, 2 FAILED, 0 MISSING\n");
  EXPECT_EQ(r.status, 3);
}

TEST_F(Embedded, CommandLine) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;  // a line standard error holds
  } cases[] = {
      {"a path that names nothing", {"/me", "nosuch"}, 1, "** Error: Path not found: "},
      {"two modes", {"/me", "/mi"}, 2, "** Error: Two modes given: /me /mi\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run_talven(c.args, t.host);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(has(r.err, c.err)) << r.err;
    // Status 2 is a command line that makes no sense and brings the usage text, known here by its
    // /ms. With status 1 the run was started but failed, and standard output stays empty.
    if (c.status == 2) {
      EXPECT_TRUE(has(r.out, "/ms")) << r.out;  // the usage text
    } else {
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace

// The files are read on the readers ahead of the walk's order: the same
// verdicts in the same order on one thread and on several.
TEST(ThreadsEmbeddedMode, SameVerdictsOnOneAndOnSeveralThreads) {
  TempTree t;
  for (int d = 0; d < 4; d++) {
    const std::string dir = "Disc " + std::to_string(d);
    t.dir(dir);
    for (int i = 0; i < 12; i++) {
      // The sizes grow from 50000 to 50000 + 47 * 7000 = 379000 bytes, so the files take unequal
      // time to read and several threads may well finish them out of order.
      std::string content(static_cast<size_t>(50000 + (d * 12 + i) * 7000), static_cast<char>('a' + i % 7));
      // Parts 2 and 7 of each directory get a wrong CRC of 0: 8 of the 48 fail and 40 are right.
      // The Plain files have the same contents but no CRC in the name and are not counted.
      const uint32_t crc = i % 5 == 2 ? 0 : crc32_of(content);
      t.file(dir + "/Part " + std::to_string(i) + " [" + hex8(crc) + "].bin", content);
      t.file(dir + "/Plain " + std::to_string(i) + ".bin", content);
    }
  }
  RunResult one = run_talven_threads("1", {"/me", "/s"}, t.host),
            many = run_talven_threads("8", {"/me", "/s"}, t.host);
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(many.status, 3);
  EXPECT_TRUE(has(one.out, "48 file(s): 40 OK, 8 FAILED, 0 MISSING\n")) << one.out;
}
