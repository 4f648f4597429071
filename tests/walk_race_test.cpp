// The walk never leaves its tree: a directory or a file swapped for a
// symbolic link between its listing and its opening is not followed.  The
// host layer's seam g_before_open makes the swap at that very moment,
// through the host layer's calls and in whole runs of Info and Scan mode
// in this process; each case runs with openat2 and one component at a
// time, as on a kernel without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/hooks.h"
#include "platform/platform.h"
#include "shell/talven.h"
#include "support.h"

using namespace talven;

namespace {

// The swap: when the host layer is about to open `when`, `victim` is moved
// out of the tree and a link to `target` takes its place.
struct Swap {
  std::string when, victim, away, target;
  bool done = false;
};
Swap g_swap;
std::mutex g_swap_lock;

void swap_before_open(const std::string& host) {
  std::lock_guard<std::mutex> g(g_swap_lock);
  if (g_swap.done || host != g_swap.when) return;
  g_swap.done = true;
  if (rename(g_swap.victim.c_str(), g_swap.away.c_str()) != 0 ||
      symlink(g_swap.target.c_str(), g_swap.victim.c_str()) != 0)
    ADD_FAILURE() << "cannot swap " << g_swap.victim;
}

bool swapped() {
  std::lock_guard<std::mutex> g(g_swap_lock);
  return g_swap.done;
}

// The tree: A.TXT and SUB\B.TXT.  Outside it, where the links point: a
// B.TXT of other contents and SECRET.TXT.  `aside` takes what is swapped.
struct Trees {
  TempTree t, outside, aside;
  Trees() {
    t.file("A.TXT", "123456789");
    t.dir("SUB");
    t.file("SUB/B.TXT", "hello");
    t.stamp();
    outside.file("B.TXT", "outside");
    outside.file("SECRET.TXT", "outside secret");
    outside.stamp();
  }
};

class WalkRace : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    g_open_by_components = GetParam();
    fresh();
  }
  void TearDown() override {
    g_before_open = nullptr;
    g_open_by_components = false;
    reset_process_state();
  }
  // New trees, for each case of a table.
  Trees& fresh() {
    g_before_open = nullptr;
    g_swap = Swap();
    w.reset();
    w.reset(new Trees);
    reset_process_state();
    return *w;
  }
  // Arms the swap: `victim` (relative to the tree) for a link to
  // `target`, when `when` (relative to the tree) is about to be opened.
  void arm(const std::string& when, const std::string& victim, const std::string& target) {
    g_swap.when = w->t.path(when);
    g_swap.victim = w->t.path(victim);
    g_swap.away = w->aside.path("AWAY");
    g_swap.target = target;
    g_before_open = swap_before_open;
  }
  // A whole run in this process, in the tree, so that the seam is there.
  RunResult run_here(const std::vector<std::string>& args) {
    reset_process_state();
    dos_error_reset();
    char cwd[4096];
    std::string old = getcwd(cwd, sizeof cwd) ? cwd : "/";
    EXPECT_EQ(chdir(w->t.host.c_str()), 0);
    std::vector<std::string> words = {"talven"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : words) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunResult r;
    r.status = talven_main(static_cast<int>(words.size()), argv.data());
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(chdir(old.c_str()), 0);
    g_before_open = nullptr;
    return r;
  }
  // A file's contents read through the host layer, or "<none>"; the
  // test's snapshot of the disk keeps what the lookups list.
  std::string read(const std::string& dospath) {
    int h = dos_open_read(dospath.c_str());
    if (h < 0) return "<none>";
    std::string s;
    char buf[64];
    for (long n; (n = dos_read(h, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    dos_close(h);
    return s;
  }
  std::vector<std::string> list(const std::string& pattern, int* result) {
    std::vector<std::string> names;
    DosFind f;
    *result = dos_findfirst(pattern.c_str(), &f);
    for (int r = *result; r == 0; r = dos_findnext(&f)) names.push_back(f.name);
    return names;
  }
  std::unique_ptr<Trees> w;
};

TEST_P(WalkRace, DirectorySwappedBeforeItsListingIsUnreadable) {
  DiskSnapshot disk;
  arm("SUB", "SUB", w->outside.host);
  int r;
  std::vector<std::string> names = list(w->t.dos + "SUB\\*.*", &r);
  EXPECT_TRUE(swapped());
  EXPECT_EQ(r, DOS_FIND_UNREADABLE);
  EXPECT_EQ(names, std::vector<std::string>{});
  EXPECT_EQ(read(w->t.dos + "SUB\\SECRET.TXT"), "<none>");
}

TEST_P(WalkRace, NoFileIsReadThroughALinkSwappedIn) {
  struct Case {
    const char* what;
    const char* victim;  // swapped when SUB\B.TXT is about to be opened
    bool to_file;        // for a link to SECRET.TXT, else to its directory
  } cases[] = {
      {"its directory swapped for a link to a directory", "SUB", false},
      {"the file swapped for a link to a file", "SUB/B.TXT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trees& tr = fresh();
    DiskSnapshot disk;
    int r;
    EXPECT_EQ(list(tr.t.dos + "SUB\\*.*", &r), (std::vector<std::string>{".", "..", "B.TXT"}));
    arm("SUB/B.TXT", c.victim, c.to_file ? tr.outside.path("SECRET.TXT") : tr.outside.host);
    EXPECT_EQ(read(tr.t.dos + "SUB\\B.TXT"), "<none>");
    EXPECT_TRUE(swapped());
    // Looked up again by the same listing: still not through the link.
    EXPECT_EQ(read(tr.t.dos + "SUB\\B.TXT"), "<none>");
  }
}

// A link to a file listed as such is that file, as the host rules say.
TEST_P(WalkRace, LinkToAFileListedSoIsReadThroughIt) {
  DiskSnapshot disk;
  ASSERT_EQ(symlink(w->outside.path("SECRET.TXT").c_str(), w->t.path("SUB/LINK.TXT").c_str()), 0);
  EXPECT_EQ(read(w->t.dos + "SUB\\LINK.TXT"), "outside secret");
  EXPECT_EQ(read(w->t.dos + "SUB\\B.TXT"), "hello");
}

const std::string kHead = "File mask:      *.*\nSystem clock:   <clock>\n\n";
const std::string kHeader = "File                    Size         Date      Time   Attr     CRC32\n";
const std::string kStart = kHead + "\n{T}\n\n" + kHeader + "{S68}\n" +
                           "A.TXT                      9   9-Jan-2001   9:05:08  A----  CBF43926\n"
                           "SUB               -Directory   9-Jan-2001   9:05:08  -----          \n"
                           "{S68}\n"
                           "Total:                     9  bytes in 1 file(s).\n";
const std::string kSubUnread = "\n{T}SUB\\\n\n" + kHeader + "{S68}\n" +
                               "B.TXT                      5   9-Jan-2001   9:05:08  A----  00000000\n"
                               "{S68}\n"
                               "Total:                     5  bytes in 1 file(s).\n";
const std::string kNoChanges = "\n\n-----------------------------------------------  <now>\n\n\n\n"
                               "0 changed, 0 deleted, 0 new file(s)\n"
                               "0 changed, 0 deleted, 0 new dir(s)\n";
const std::string kCannotReadDir = "** Error: Cannot read directory {T}SUB\\\n";
const std::string kCannotReadFile = "** Error: Cannot read file {T}SUB\\B.TXT\n";

// Whole runs: Info lists nothing of the link's target, Scan stores nothing
// of it and keeps what its catalogue holds.
TEST_P(WalkRace, InfoAndScanNeverFollowALinkSwappedIn) {
  struct Case {
    const char* what;
    bool scan;
    std::string when, victim;  // relative to the tree
    bool to_file;              // the link points to SECRET.TXT, else to its directory
    std::string out, errors;
  } cases[] = {
      {"Info: the directory before its listing", false, "SUB", "SUB", false,
       kStart + "\nReport total:              9  bytes in 1 file(s) in 1 directory.\n",
       kCannotReadDir},
      {"Info: the directory before its file is opened", false, "SUB/B.TXT", "SUB", false,
       kStart + kSubUnread + "\nReport total:             14  bytes in 2 file(s) in 2 directory.\n",
       kCannotReadFile},
      {"Info: the file before it is opened", false, "SUB/B.TXT", "SUB/B.TXT", true,
       kStart + kSubUnread + "\nReport total:             14  bytes in 2 file(s) in 2 directory.\n",
       kCannotReadFile},
      {"Scan: the directory before its listing", true, "SUB", "SUB", false, kNoChanges,
       kCannotReadDir},
      {"Scan: the directory before its file is opened", true, "SUB/B.TXT", "SUB", false,
       kNoChanges, kCannotReadFile},
      {"Scan: the file before it is opened", true, "SUB/B.TXT", "SUB/B.TXT", true, kNoChanges,
       kCannotReadFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trees& tr = fresh();
    TempTree store;
    const std::string cat = store.dos + "CAT.CRC";
    std::string before;
    if (c.scan) {
      ASSERT_EQ(run_talven({"/ms", "/s", "/fc" + cat}, tr.t.host).status, 0);
      before = run_talven({"/mt", "/fc" + cat}, tr.t.host).out;
      ASSERT_NE(before.find("B.TXT                      5   9-Jan-2001   9:05:08  A----  3610A686\n"),
                std::string::npos)
          << before;
    }
    arm(c.when, c.victim, c.to_file ? tr.outside.path("SECRET.TXT") : tr.outside.host);
    RunResult r = c.scan ? run_here({"/ms", "/s", "/fc" + cat}) : run_here({"/s"});
    EXPECT_TRUE(swapped());
    EXPECT_EQ(mask(r.out), expand(c.out, tr.t));
    EXPECT_EQ(errors_of(r.err), expand(c.errors, tr.t));
    EXPECT_EQ(r.status, 1);
    if (c.scan) {
      RunResult after = run_talven({"/mt", "/fc" + cat}, tr.t.host);
      EXPECT_EQ(mask(after.out), mask(before));
      EXPECT_EQ(after.out.find("SECRET"), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OpenWays, WalkRace, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ByComponents" : "InOneCall");
                         });

}  // namespace
