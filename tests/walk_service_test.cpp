// The walk service and its reader pool in this process, with one reader
// and with several: the entries come in listing order, each ticket gives
// its own file's checksum, runs of small files are cut as they should be,
// and a file that cannot be read gives the same status and message on a
// worker as on the walk's own thread.  Named Threads* for the
// ThreadSanitizer step.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "crc/crc32shr.h"
#include "platform/hooks.h"
#include "platform/platform.h"
#include "support.h"
#include "walkdir/read_pool.h"
#include "walkdir/walk_service.h"

using namespace talven;

namespace {

TEST(ThreadsReadSheet, SmallFilesAreCutIntoBoundedRuns) {
  const uint64_t small = 1000, big = ReadSheet::kSmallFile;
  struct Case {
    const char* what;
    std::vector<uint64_t> sizes;
    size_t jobs;
  } cases[] = {
      {"nothing", {}, 0},
      {"one small file", {small}, 1},
      {"a run of small files", std::vector<uint64_t>(ReadSheet::kRunFiles, small), 1},
      {"one past a run's count", std::vector<uint64_t>(ReadSheet::kRunFiles + 1, small), 2},
      {"a large file alone", {big}, 1},
      {"a large file splits a run", {small, small, big, small}, 3},
      {"two large files", {big, big}, 2},
      // 256 KiB a run: four files of 60,000 bytes fit, a fifth does not.
      {"a run's bytes", std::vector<uint64_t>(16, 60000), 4},
      {"empty files", std::vector<uint64_t>(3, 0), 1},
  };
  for (const Case& c : cases) {
    ReadSheet s;
    for (size_t i = 0; i < c.sizes.size(); i++) EXPECT_EQ(s.add("F", c.sizes[i]), i) << c.what;
    EXPECT_EQ(s.size(), c.sizes.size()) << c.what;
    EXPECT_EQ(s.jobs(), c.jobs) << c.what;
  }
}

// The names the open seam removes just before they are opened, so that
// they fail to open on whichever thread reads them.
std::mutex g_gone_lock;
std::set<std::string> g_gone;

void remove_before_open(const std::string& host) {
  std::lock_guard<std::mutex> g(g_gone_lock);
  if (g_gone.count(host)) std::remove(host.c_str());
}

// What a visitor saw of one directory.
struct Seen {
  std::vector<std::string> names;
  std::vector<int> status;
  std::vector<uint32_t> crc;
  bool operator==(const Seen& o) const {
    return names == o.names && status == o.status && crc == o.crc;
  }
};

// Takes the checksum of every `every`-th file (the others it leaves), and
// of the directories too, which have none queued; stops after `stop`
// entries.
class Recorder : public WalkVisitor {
 public:
  explicit Recorder(int every = 1, size_t stop = SIZE_MAX) : every_(every), stop_(stop) {}
  bool visit(WalkSums& sums, const WalkEntry& e) override {
    seen.names.push_back(e.f.name);
    uint32_t crc = 0;
    int st = 0;
    if (n_++ % every_ == 0) st = sums.checked(e, &crc);
    seen.status.push_back(st);
    seen.crc.push_back(crc);
    return seen.names.size() < stop_;
  }
  Seen seen;

 private:
  int every_;
  size_t stop_;
  int n_ = 0;
};

// File i of the fixture: from empty to past the small-file bound.
std::string contents(int i) {
  return std::string(static_cast<size_t>(i) * 2200, static_cast<char>('a' + i % 7));
}

class ThreadsWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    // Sizes from empty to past the small-file bound, and runs longer than
    // one job.
    for (int i = 0; i < 70; i++) {
      std::string content = contents(i);
      char name[16];
      std::snprintf(name, sizeof name, "F%02d.BIN", i);
      t.file(name, content);
      want[name] = crc32_of(content);
    }
    t.dir("SUB");
    t.file("SUB/X.TXT", "x");
    t.dir("OTHER");
    t.file("OTHER/Y.TXT", "yy");
  }
  void TearDown() override {
    g_before_open = nullptr;
    g_threads_left = -1;
    std::lock_guard<std::mutex> g(g_gone_lock);
    g_gone.clear();
  }
  // The walk of the tree's top directory with `threads` readers, in a
  // snapshot of the disk of its own where none lives.
  Seen walk(int threads, int every = 1, WalkEnd* end = nullptr, size_t stop = SIZE_MAX) {
    DiskSnapshot disk;
    WalkService w(threads);
    WalkOptions o;
    Recorder v(every, stop);
    WalkEnd e = w.walk_dir(t.dos.c_str(), o, v);
    if (end) *end = e;
    return v.seen;
  }
  TempTree t;
  std::map<std::string, uint32_t> want;
};

TEST_F(ThreadsWalk, EntriesInListingOrderWithTheirOwnChecksums) {
  // The order of the host layer's search, without "." and "..".
  std::vector<std::string> listed;
  {
    DiskSnapshot disk;
    DosFind f;
    for (int r = dos_findfirst((t.dos + "*.*").c_str(), &f); r == 0; r = dos_findnext(&f))
      if (f.name[0] != '.') listed.push_back(f.name);
  }
  const Seen one = walk(1);
  EXPECT_EQ(one.names, listed);
  for (size_t i = 0; i < one.names.size(); i++) {
    auto it = want.find(one.names[i]);
    if (it == want.end()) {
      EXPECT_EQ(one.status[i], CRC_NOCONTENT) << one.names[i];  // a directory
      continue;
    }
    EXPECT_EQ(one.status[i], 0) << one.names[i];
    EXPECT_EQ(one.crc[i], it->second) << one.names[i];
  }
  for (int threads : {2, 8}) EXPECT_TRUE(walk(threads) == one) << threads << " threads";
}

TEST_F(ThreadsWalk, TicketsLeftUncollectedAndAWalkStoppedEarly) {
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    // Every third checksum taken: the queued ones left are dropped.
    Seen some = walk(threads, 3);
    for (size_t i = 0; i < some.names.size(); i += 3)
      if (want.count(some.names[i]) && some.status[i] == 0) {
        EXPECT_EQ(some.crc[i], want[some.names[i]]) << some.names[i];
      }
    WalkEnd end;
    Seen stopped = walk(threads, 1, &end, 5);
    EXPECT_EQ(end, WalkEnd::kStopped);
    EXPECT_EQ(stopped.names.size(), 5u);
    walk(threads, 1, &end);
    EXPECT_EQ(end, WalkEnd::kRead);
  }
}

TEST_F(ThreadsWalk, FilesThatCannotBeReadReportAsOnOneThread) {
  // One file past the small-file bound and one below it, read by a worker
  // or by the walk: the same status, and the same message in the same
  // place among the others.
  auto run = [&](int threads, std::string* err) {
    {
      std::lock_guard<std::mutex> g(g_gone_lock);
      g_gone = {t.path("F69.BIN"), t.path("F03.BIN")};
    }
    g_before_open = remove_before_open;
    testing::internal::CaptureStderr();
    Seen s = walk(threads);
    dos_flush(dos_stderr());
    *err = testing::internal::GetCapturedStderr();
    g_before_open = nullptr;
    t.file("F69.BIN", contents(69));
    t.file("F03.BIN", contents(3));
    return s;
  };
  ASSERT_GE(contents(69).size(), ReadSheet::kSmallFile);
  ASSERT_LT(contents(3).size(), ReadSheet::kSmallFile);
  std::string err1, err8;
  const Seen one = run(1, &err1);
  const Seen many = run(8, &err8);
  EXPECT_TRUE(many == one);
  EXPECT_EQ(err8, err1);
  EXPECT_EQ(err1, "** Error: Cannot read file " + t.dos + "F03.BIN\n" +
                      "** Error: Cannot read file " + t.dos + "F69.BIN\n");
  for (const char* name : {"F03.BIN", "F69.BIN"}) {
    size_t i = 0;
    while (i < one.names.size() && one.names[i] != name) i++;
    ASSERT_LT(i, one.names.size());
    EXPECT_EQ(one.status[i], ENOENT) << name;
    EXPECT_EQ(one.crc[i], 0u) << name;
  }
}

TEST_F(ThreadsWalk, TheNextDirectorySearchedAheadOrDropped) {
  DiskSnapshot disk;
  WalkService w(8);
  const std::string sub = t.dos + "SUB\\", other = t.dos + "OTHER\\";
  WalkOptions o;
  o.next = {sub, other};
  Recorder top;
  w.walk_dir(t.dos.c_str(), o, top);
  // The directory searched ahead is the one walked.
  Recorder in_sub;
  o.next = {other};
  w.walk_dir(sub.c_str(), o, in_sub);
  EXPECT_EQ(in_sub.seen.names, std::vector<std::string>{"X.TXT"});
  EXPECT_EQ(in_sub.seen.crc, std::vector<uint32_t>{crc32_of("x")});
  // Another one is walked instead of the one searched ahead.
  Recorder again;
  o.next.clear();
  w.walk_dir(sub.c_str(), o, again);
  EXPECT_TRUE(again.seen == in_sub.seen);
  // A filter other than the one searched ahead with.
  o.next = {other};
  Recorder top2;
  w.walk_dir(t.dos.c_str(), o, top2);
  WalkOptions dirs;
  dirs.filter = FA_DIREC;
  Recorder none;
  w.walk_dir(other.c_str(), dirs, none);
  EXPECT_TRUE(none.seen.names.empty());
}

TEST_F(ThreadsWalk, AKeptDirectoryHandsOverWhatAWalkWould) {
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    DiskSnapshot disk;
    WalkService w(threads);
    WalkOptions dirs;
    dirs.filter = FA_DIREC;
    Recorder tree;
    KeptListing kept;
    w.walk_dir_keeping(t.dos.c_str(), dirs, tree, 0, &kept);
    EXPECT_EQ(tree.seen.names, (std::vector<std::string>{"OTHER", "SUB"}));
    Recorder later;
    w.walk_kept(kept, WalkOptions(), later);
    EXPECT_TRUE(later.seen == walk(1));
  }
}

TEST_F(ThreadsWalk, AListOfFilesInItsOwnOrder) {
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    DiskSnapshot disk;
    WalkService w(threads);
    ListSums sums(w);
    std::vector<std::string> names = {"F69.BIN", "F01.BIN", "F69.BIN", "SUB\\X.TXT", "F40.BIN"};
    for (const std::string& n : names) sums.add(t.dos + n, 70000);
    sums.start();
    for (size_t i = 0; i < names.size(); i++) {
      uint32_t crc = 0;
      EXPECT_EQ(sums.take(i, &crc), 0) << names[i];
      EXPECT_EQ(crc, names[i] == "SUB\\X.TXT" ? crc32_of("x") : want[names[i]]) << names[i];
    }
  }
}

// Where the host starts fewer readers than asked (a limit on processes),
// the pool has those and the service counts them; where it starts none,
// the walk reads alone, as on one thread.  The checksums are the same.
TEST_F(ThreadsWalk, FewerReadersWhereTheHostStartsFewer) {
  const Seen one = walk(1);
  struct Case {
    int started;  // threads the host starts
    int threads;  // the service's count then
  } cases[] = {{0, 1}, {1, 1}, {3, 3}, {-1, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.started);
    g_threads_left = c.started;
    {
      ReadPool p(8);
      EXPECT_EQ(p.workers(), c.started < 0 ? 8 : c.started);
    }
    DiskSnapshot disk;
    g_threads_left = c.started;
    WalkService w(8);
    Recorder v;
    EXPECT_EQ(w.walk_dir(t.dos.c_str(), WalkOptions(), v), WalkEnd::kRead);
    EXPECT_TRUE(v.seen == one);
    EXPECT_EQ(w.threads(), c.threads);
    g_threads_left = -1;
  }
}

// The readers start only for a directory that has work for them: a file
// to read, or directories to search ahead.  An empty directory, or one of
// directories alone, is walked without starting any.
TEST_F(ThreadsWalk, ReadersStartOnlyForWork) {
  t.dir("EMPTY");
  t.dir("DIRS");
  t.dir("DIRS/A");
  struct Case {
    const char* dir;   // below the tree's top
    bool next;         // a directory to search ahead
    int started;
  } cases[] = {{"EMPTY\\", false, 0}, {"DIRS\\", false, 0}, {"EMPTY\\", true, 8}, {"", false, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + (c.next ? " and one ahead" : ""));
    dos_forget_all();
    g_threads_left = 100;
    {
      WalkService w(8);
      WalkOptions o;
      if (c.next) o.next.push_back(t.dos + "SUB\\");
      Recorder v;
      EXPECT_EQ(w.walk_dir((t.dos + c.dir).c_str(), o, v), WalkEnd::kRead);
    }
    EXPECT_EQ(100 - g_threads_left, c.started);
    g_threads_left = -1;
  }
}

}  // namespace
