// End to end: entries left out by name or by path (/x), and walks that
// keep to the start directory's file system (/d).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>

#include "support.h"

namespace {

const std::string kRunHeader = "\n\n-----------------------------------------------  <now>\n\n\n";
const std::string kZeros = "\n0 changed, 0 deleted, 0 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n";

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The host paths below the tree that a long list under /u shows, sorted.
std::vector<std::string> listed(const std::string& out, const std::string& root) {
  std::vector<std::string> got = after_prefix(out, root + "/");
  std::sort(got.begin(), got.end());
  return got;
}

class LeaveOut : public ::testing::Test, public ScannedTree {
 protected:
  void SetUp() override {
    t.dir(".git");
    t.file(".git/HEAD", "ref");
    t.dir("src");
    t.file("src/a.o", "object");
    t.file("src/a.c", "source");
    t.dir("cache");
    t.file("cache/c", "c");
    t.dir("sub");
    t.dir("sub/cache");
    t.file("sub/cache/e", "e");
    t.file("notes.tmp", "tmp");
    t.file("KEEP.TXT", "keep");
    t.stamp();
  }
};

TEST_F(LeaveOut, ByNameAtAnyDepthOrByPathBelowTheStart) {
  SKIP_ON_WINDOWS("the listing's paths are POSIX host paths here");
  const std::vector<std::string> all = {".git", ".git/HEAD", "KEEP.TXT", "cache", "cache/c",
                                        "notes.tmp", "src", "src/a.c", "src/a.o", "sub",
                                        "sub/cache", "sub/cache/e"};
  struct Case {
    const char* what;
    std::vector<std::string> x;
    std::vector<std::string> gone;
  } cases[] = {
      {"a name", {"/x.git"}, {".git", ".git/HEAD"}},
      {"a name at any depth", {"/xcache"}, {"cache", "cache/c", "sub/cache", "sub/cache/e"}},
      {"a wildcard", {"/x*.tmp"}, {"notes.tmp"}},
      {"a path from the start directory", {"/x/cache"}, {"cache", "cache/c"}},
      {"a relative path with a wildcard", {"/xsrc/*.o"}, {"src/a.o"}},
      {"several", {"/x.git", "/x*.o"}, {".git", ".git/HEAD", "src/a.o"}},
      {"case as the host compares names", {"/xKEEP.txt"}, {}},
      {"a name that is nowhere", {"/xnothing"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"/s", "/ol", "/u"};
    args.insert(args.end(), c.x.begin(), c.x.end());
    RunResult r = run_talven(args, t.host);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> want;
    for (const std::string& e : all)
      if (std::find(c.gone.begin(), c.gone.end(), e) == c.gone.end()) want.push_back(e);
    EXPECT_EQ(listed(r.out, t.host), want) << r.out;
  }
  // Left out of every mode: no duplicate group of a file left out.
  t.file("src/copy.o", "object");
  RunResult r = run_talven({"/md", "/s", "/x*.o"}, t.host);
  EXPECT_FALSE(has(r.out, "A.O")) << r.out;
  r = run_talven({"/md", "/s"}, t.host);
  EXPECT_TRUE(has(r.out, "A.O")) << r.out;
}

// A Scan that leaves a directory out neither reports nor drops what the
// catalogue holds there; a later Scan without /x sees its changes.
TEST_F(LeaveOut, ScanKeepsTheRecordsItLeavesOut) {
  ASSERT_EQ(scan().status, 0);
  // Test mode lists the catalogue without what /x leaves out.
  RunResult listed = run_talven({"/mt", "/ol", "/fc" + cat(), "/x.git"}, t.host);
  EXPECT_FALSE(has(listed.out, "HEAD")) << listed.out;
  EXPECT_TRUE(has(listed.out, "KEEP.TXT")) << listed.out;
  listed = run_talven({"/mt", "/ott", "/fc" + cat(), "/x.git"}, t.host);
  EXPECT_FALSE(has(listed.out, "HEAD")) << listed.out;
  listed = run_talven({"/mt", "/ol", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(listed.out, "HEAD")) << listed.out;
  t.file(".git/HEAD", "another ref");
  t.file(".git/NEW", "new");
  t.file("KEEP.TXT", "kept, and changed");
  t.stamp();
  RunResult r = scan({"/x.git"});
  EXPECT_EQ(mask(r.out), expand(kRunHeader + "# {T}KEEP.TXT\n    Size  17 (+13) byte(s)\n\n"
                                             "\n1 changed, 0 deleted, 0 new file(s)\n"
                                             "0 changed, 0 deleted, 0 new dir(s)\n",
                                t));
  EXPECT_EQ(r.status, 3);
  r = scan({"/x.git"});
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
  r = scan();
  EXPECT_TRUE(has(r.out, "new file(s)")) << r.out;
  EXPECT_TRUE(has(r.out, "\n1 changed, 0 deleted, 1 new file(s)\n")) << r.out;
  EXPECT_EQ(r.status, 3);
}

// A catalogue kept inside the directory left out: read and saved there,
// never part of the tree.
TEST_F(LeaveOut, CatalogueInsideTheDirectoryLeftOut) {
  const std::vector<std::string> args = {"/ms", "/s", "/fc" + t.dos + ".GIT\\T.CRC", "/x.git"};
  SKIP_ON_WINDOWS("a directory named by its host name here");
  RunResult r = run_talven(args, t.host);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(t.exists(".git/T.CRC"));
  t.file("KEEP.TXT", "changed");
  r = run_talven(args, t.host);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_FALSE(has(r.out, "T.CRC")) << r.out;
  r = run_talven(args, t.host);
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(LeaveOut, FaultyExcludes) {
  RunResult r = run_talven({"/s", "/x"}, t.host);
  EXPECT_EQ(r.status, 2);
  r = run_talven({"/s", "/dd"}, t.host);
  EXPECT_EQ(r.status, 2);
}

// /d: a directory on another file system (a tmpfs mounted in the tree) is
// listed as an entry and not entered; Scan keeps what it stored there.
TEST_F(LeaveOut, OneFileSystem) {
  SKIP_ON_WINDOWS("mounts are made with the POSIX host's mount(2)");
  t.dir("mnt");
  if (mount("none", t.path("mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::string at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{t.path("mnt")};
  t.file("mnt/m.txt", "on the tmpfs");
  t.stamp();
  RunResult r = run_talven({"/s", "/ol", "/u", "/d"}, t.host);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> got = listed(r.out, t.host);
  EXPECT_NE(std::find(got.begin(), got.end(), "mnt"), got.end()) << r.out;
  EXPECT_EQ(std::find(got.begin(), got.end(), "mnt/m.txt"), got.end()) << r.out;
  r = run_talven({"/s", "/ol", "/u"}, t.host);
  got = listed(r.out, t.host);
  EXPECT_NE(std::find(got.begin(), got.end(), "mnt/m.txt"), got.end()) << r.out;

  ASSERT_EQ(scan().status, 0);
  t.file("mnt/new.txt", "new");
  t.stamp(kStamp, "mnt/new.txt");
  r = scan({"/d"});
  EXPECT_FALSE(has(r.out, "M.TXT")) << r.out;
  EXPECT_FALSE(has(r.out, "NEW.TXT")) << r.out;
  r = scan();
  EXPECT_TRUE(has(r.out, "+ File " + t.dos + "MNT\\NEW.TXT\n")) << r.out;
  EXPECT_FALSE(has(r.out, "M.TXT")) << r.out;
}

}  // namespace
