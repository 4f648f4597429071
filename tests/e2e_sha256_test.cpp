// End to end: the SHA-256 of every file read (/c) in Info mode's JSON
// Lines, and the sha256sum list (/oh), which sha256sum -c and rhash -c
// read as it is.  The hashes are sha256sum's own, not the program's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "support.h"

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A relative path as the host writes it in the list.
std::string host_rel(std::string rel) {
  if (on_windows()) std::replace(rel.begin(), rel.end(), '/', '\\');
  return rel;
}

// A sha256sum line of the test's own making.
std::string line(const std::string& name, const std::string& content) {
  return sha256sum_of(content) + "  " + host_rel(name) + "\n";
}

// The program as a shell command (under Wine on the Windows build).
std::string program() {
  return on_windows() ? wine_loader() + " '" + std::getenv("TALVEN_EXE") + "'" : TALVEN_BIN;
}

// A blank, a non-ASCII letter and an apostrophe in names, an empty file,
// one of several reads, and a directory with nothing in it.
class Sha256Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    big = std::string(3 * 1048576 + 5, 'b');
    for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i >> 7);
    t.file("a.txt", "alpha");
    t.file("b c.txt", "bravo charlie");
    t.file("zbig.bin", big);
    t.file("none", "");
    t.dir("docs");
    t.file("docs/caf\xC3\xA9 menu.pdf", "menu");
    t.dir("docs/sub");
    t.file("docs/sub/it's.txt", "quoted");
    t.dir("empty");
    t.stamp();
  }
  // The lines /s /oh writes for the tree, in the program's order.
  std::string lines() const {
    return line("a.txt", "alpha") + line("b c.txt", "bravo charlie") + line("none", "") +
           line("zbig.bin", big) + line("docs/caf\xC3\xA9 menu.pdf", "menu") +
           line("docs/sub/it's.txt", "quoted");
  }
  std::string big;
  TempTree t, store;
};

TEST_F(Sha256Tree, InfoModeListsEveryFileWithItsHash) {
  RunResult r = run_talven({"/s", "/oh"}, t.host);
  EXPECT_EQ(r.out, lines());
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(has(r.err, "** Error")) << r.err;
  // /c changes nothing in it; a DOS path as the start directory neither.
  EXPECT_EQ(run_talven({"/s", "/oh", "/c", t.dos}, store.host).out, lines());
  // A mask, and without /s the start directory's files only.
  EXPECT_EQ(run_talven({"/s", "/oh", "*.PDF"}, t.host).out, line("docs/caf\xC3\xA9 menu.pdf", "menu"));
  EXPECT_EQ(run_talven({"/oh", "docs"}, t.host).out, line("caf\xC3\xA9 menu.pdf", "menu"));
}

TEST_F(Sha256Tree, PeersCheckTheListAsWritten) {
  ASSERT_EQ(shell(t.host, program() + " /s /oh > list.sha256"), 0);
  // Written into the tree, the list leaves itself out.
  EXPECT_EQ(t.read("list.sha256"), lines());
  // Windows writes "\", which the Linux peers take for part of a name.
  if (on_windows()) return;
  const bool have_sha256sum = installed("sha256sum"), have_rhash = installed("rhash");
  if (have_sha256sum) {
    EXPECT_EQ(shell(t.host, "sha256sum --strict -c list.sha256"), 0);
  }
  if (have_rhash) {
    EXPECT_EQ(shell(t.host, "rhash -c list.sha256"), 0);
  }
  // A change the peers find: same size, another byte.
  t.file("docs/sub/it's.txt", "quotes");
  if (have_sha256sum) {
    EXPECT_NE(shell(t.host, "sha256sum -c list.sha256"), 0);
  }
  if (have_rhash) {
    EXPECT_NE(shell(t.host, "rhash -c list.sha256"), 0);
  }
  if (!have_sha256sum || !have_rhash)
    GTEST_SKIP() << "sha256sum or rhash is not installed (scripts/deps --test installs them)";
}

// The JSON objects of a run's standard output, one a line.
std::vector<nlohmann::json> objects(const std::string& out) {
  std::vector<nlohmann::json> v;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) v.push_back(nlohmann::json::parse(l));
  return v;
}

TEST_F(Sha256Tree, JsonEntriesCarryTheHashUnderC) {
  const RunResult with = run_talven({"/s", "/oj", "/c"}, t.host);
  EXPECT_EQ(with.status, 0) << with.err;
  std::map<std::string, std::string> want = {
      {"a.txt", "alpha"}, {"b c.txt", "bravo charlie"}, {"zbig.bin", big}, {"none", ""},
      {"caf\xC3\xA9 menu.pdf", "menu"}, {"it's.txt", "quoted"}};
  size_t files = 0;
  for (const nlohmann::json& j : objects(with.out)) {
    if (j["type"] != "entry") continue;
    const std::string path = j["path"];
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    if (j["dir"]) {
      EXPECT_FALSE(j.contains("sha256")) << path;
      continue;
    }
    files++;
    ASSERT_TRUE(want.count(name)) << path;
    EXPECT_EQ(j["sha256"], sha256sum_of(want[name])) << path;
  }
  EXPECT_EQ(files, want.size());
  // Without /c the same lines, less the hashes.
  const RunResult without = run_talven({"/s", "/oj"}, t.host);
  std::vector<nlohmann::json> a = objects(with.out), b = objects(without.out);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) {
    a[i].erase("sha256");
    a[i].erase("mtime");
    b[i].erase("mtime");
    EXPECT_EQ(a[i], b[i]) << i;
  }
}

TEST_F(Sha256Tree, TheTextReportsStayAsTheyWere) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/s"}, {"/s", "/ol"}, {"/s", "/ov"}}) {
    std::vector<std::string> c = args;
    c.push_back("/c");
    const RunResult with = run_talven(c, t.host), without = run_talven(args, t.host);
    // The SFV list's header tells the second it was made in, which two
    // runs may not share.
    auto header = [](const std::string& out) {
      static const std::regex stamp("^(; Generated by .* at )\\d\\d:\\d\\d:\\d\\d\n");
      return std::regex_replace(mask(out), stamp, "$1<time>\n");
    };
    EXPECT_EQ(header(with.out), header(without.out)) << args.back();
    EXPECT_EQ(with.status, without.status) << args.back();
  }
}

TEST(Sha256Switches, WhereTheyAreTaken) {
  TempTree t;
  t.file("a.txt", "alpha");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;  // the message the run gives, "" for none
  } cases[] = {
      {{"/c"}, 0, ""},
      {{"/md", "/c"}, 0, ""},
      {{"/cx"}, 2, "** Error: Unknown switch: /cx\n"},
      {{"/ms", "/oh"}, 2, "** Error: /oh is not a switch of Scan mode\n"},
      {{"/md", "/oh"}, 2, "** Error: /oh is not a switch of DFF mode\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunResult r = run_talven(c.args, t.host);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(errors_of(r.err), c.error);
  }
}

// The names an SFV list cannot hold a sha256sum list refuses too, with
// the same message; one that begins with "*" follows the binary mark,
// which both peers read.
TEST(Sha256InfoMode, NamesTheListCannotHold) {
  SKIP_ON_WINDOWS("such names (a backslash, blanks at the ends, a line feed) are POSIX things");
  TempTree t;
  t.file("back\\slash", "b");
  t.file(";semi", "s");
  t.file(" lead", "l");
  t.file("line\nfeed", "n");
  t.file("*star", "st");
  t.file("tab\tinside", "i");
  t.file("locked", "x");
  chmod(t.path("locked").c_str(), 0);
  t.stamp();
  RunResult r = run_talven({"/oh"}, t.host);
  EXPECT_EQ(r.out, sha256sum_of("st") + " **star\n" + line("tab\tinside", "i"));
  for (const char* rel : {"back\\slash", ";semi", " lead", "line\\nfeed"})
    EXPECT_TRUE(has(r.err, std::string("** Error: Name cannot be written to a sha256sum list: ") + rel + "\n"))
        << rel << "\n" << r.err;
  if (can_make_unreadable()) {
    EXPECT_TRUE(has(r.err, "** Error: Cannot read file " + t.dos + "LOCKED\n")) << r.err;
  }
  EXPECT_EQ(r.status, 1);
  t.file("list.sha256", r.out);
  if (installed("sha256sum")) {
    EXPECT_EQ(shell(t.host, "sha256sum --strict -c list.sha256"), 0);
  }
  if (installed("rhash")) {
    EXPECT_EQ(shell(t.host, "rhash -c list.sha256"), 0);
  }
}

// The same hashes whoever reads them: one reader, several, or the
// directory read ahead.
TEST(ThreadsSha256List, SameListOnOneAndOnSeveralThreads) {
  TempTree t;
  std::string want;
  for (int d = 0; d < 3; d++) {
    const std::string dir = "d" + std::to_string(d);
    t.dir(dir);
    for (int i = 0; i < 30; i++) {
      const std::string content(static_cast<size_t>(i) * i * 211 + d, static_cast<char>('a' + i));
      t.file(dir + "/f" + std::to_string(100 + i), content);
    }
  }
  t.stamp();
  RunOptions one;
  one.env = {"TALVEN_THREADS=1"};
  const RunResult first = run_talven_with(one, {"/s", "/oh"}, t.host);
  ASSERT_EQ(first.status, 0) << first.err;
  std::istringstream in(first.out);
  size_t n = 0;
  for (std::string l; std::getline(in, l); n++) {
    ASSERT_GE(l.size(), 66u);
    std::string rel = l.substr(66);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    EXPECT_EQ(l.substr(0, 64), sha256sum_of(t.read(rel))) << l;
  }
  EXPECT_EQ(n, 90u);
  for (const char* threads : {"2", "8"}) {
    RunOptions many;
    many.env = {std::string("TALVEN_THREADS=") + threads};
    EXPECT_EQ(run_talven_with(many, {"/s", "/oh"}, t.host).out, first.out) << threads;
  }
}

}  // namespace

namespace {

// The duplicate finder under /c: each member of a group with its own
// file's hash, read in the runs, alone, or (a hard link) from its first
// name; the same on one thread and on several.
TEST(ThreadsSha256Dff, MembersCarryTheirHashes) {
  TempTree t;
  std::map<std::string, std::string> content;
  auto add = [&](const std::string& name, const std::string& bytes) {
    t.file(name, bytes);
    content[name] = bytes;
  };
  std::string a(600000, 'a'), b(700001, 'b');
  for (size_t i = 0; i < a.size(); i += 997) a[i] = static_cast<char>(i);
  for (size_t i = 0; i < b.size(); i += 991) b[i] = static_cast<char>(i >> 3);
  add("a1", a);
  add("a2", a);
  add("a3", a);
  add("b1", b);
  add("b2", b);
  // Same size and first block as b, another end: no member of b's group.
  add("b3", b.substr(0, b.size() - 1) + "!");
  add("e1", "");
  add("e2", "");
  add("s1", "small");
  add("s2", "small");
  t.stamp();
  RunOptions one;
  one.env = {"TALVEN_THREADS=1"};
  const RunResult first = run_talven_with(one, {"/md", "/oj", "/c"}, t.host);
  ASSERT_EQ(first.status, 0) << first.err;
  size_t members = 0;
  for (const nlohmann::json& j : objects(first.out)) {
    if (j["type"] != "group") continue;
    for (const nlohmann::json& m : j["members"]) {
      const std::string path = m["path"];
      const std::string name = path.substr(path.find_last_of("/\\") + 1);
      ASSERT_TRUE(content.count(name)) << path;
      EXPECT_EQ(m["sha256"], sha256sum_of(content[name])) << path;
      members++;
    }
  }
  EXPECT_EQ(members, 9u);
  for (const char* threads : {"2", "8"}) {
    RunOptions many;
    many.env = {std::string("TALVEN_THREADS=") + threads};
    EXPECT_EQ(run_talven_with(many, {"/md", "/oj", "/c"}, t.host).out, first.out) << threads;
  }
  // Without /c the groups are the same, without hashes; the text report
  // is the same with /c.
  std::vector<nlohmann::json> with = objects(first.out),
                              without = objects(run_talven({"/md", "/oj"}, t.host).out);
  ASSERT_EQ(with.size(), without.size());
  for (size_t i = 0; i < with.size(); i++) {
    if (with[i].contains("members"))
      for (nlohmann::json& m : with[i]["members"]) m.erase("sha256");
    EXPECT_EQ(with[i], without[i]) << i;
  }
  EXPECT_EQ(mask(run_talven({"/md", "/c"}, t.host).out), mask(run_talven({"/md"}, t.host).out));
}

TEST(Sha256Dff, AHardLinkTakesItsFilesHash) {
  SKIP_ON_WINDOWS("hard links are made with link(2)");
  TempTree t;
  t.file("x1", "twins");
  t.file("x2", "twins");
  ASSERT_EQ(link(t.path("x1").c_str(), t.path("x3").c_str()), 0);
  t.stamp();
  const RunResult r = run_talven({"/md", "/oj", "/c"}, t.host);
  const std::vector<nlohmann::json> v = objects(r.out);
  ASSERT_FALSE(v.empty()) << r.err;
  ASSERT_EQ(v[0]["members"].size(), 2u) << r.out;
  for (const nlohmann::json& m : v[0]["members"]) EXPECT_EQ(m["sha256"], sha256sum_of("twins"));
}

// Check mode under /c: each file checked gives its hash in JSON Lines.
TEST(Sha256Check, VerdictsCarryTheHashUnderC) {
  TempTree t;
  t.file("a.txt", "alpha");
  t.file("b.txt", "bravo");
  t.file("list.sfv", "a.txt " + hex8(crc32_of("alpha")) + "\nb.txt " + hex8(crc32_of("BRAVO")) +
                         "\nc.txt 00000000\n");
  const RunResult r = run_talven({"/mc", "list.sfv", "/oj", "/c"}, t.host);
  EXPECT_EQ(r.status, 3) << r.err;
  const std::vector<nlohmann::json> v = objects(r.out);
  ASSERT_EQ(v.size(), 4u) << r.out;
  EXPECT_EQ(v[0]["sha256"], sha256sum_of("alpha"));
  EXPECT_EQ(v[1]["type"], "failed");
  EXPECT_EQ(v[1]["sha256"], sha256sum_of("bravo"));
  EXPECT_EQ(v[2]["type"], "missing");
  EXPECT_FALSE(v[2].contains("sha256"));
  for (const nlohmann::json& j : objects(run_talven({"/mc", "list.sfv", "/oj"}, t.host).out))
    EXPECT_FALSE(j.contains("sha256")) << j.dump();
  // The text verdicts are the same with /c.
  EXPECT_EQ(run_talven({"/mc", "list.sfv", "/c"}, t.host).out, run_talven({"/mc", "list.sfv"}, t.host).out);
}


// A sha256sum line in the list has every file hashed, but a CRC line's
// object carries a hash only where /c asked for one.
TEST(Sha256Check, MixedListGivesCrcLinesTheirHashOnlyUnderC) {
  TempTree t;
  t.file("a.txt", "alpha");
  t.file("b.txt", "bravo");
  t.file("list", "a.txt " + hex8(crc32_of("alpha")) + "\n" + sha256sum_of("bravo") + "  b.txt\n");
  for (bool c : {false, true}) {
    std::vector<std::string> args = {"/mc", "list", "/oj"};
    if (c) args.push_back("/c");
    const RunResult r = run_talven(args, t.host);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<nlohmann::json> v = objects(r.out);
    ASSERT_EQ(v.size(), 3u) << r.out;
    EXPECT_EQ(v[0]["crc"], hex8(crc32_of("alpha")));
    EXPECT_EQ(v[0].contains("sha256"), c) << v[0].dump();
    if (c) {
      EXPECT_EQ(v[0]["sha256"], sha256sum_of("alpha"));
    }
    EXPECT_EQ(v[1]["sha256"], sha256sum_of("bravo"));
    EXPECT_FALSE(v[1].contains("crc"));
  }
}

}  // namespace
