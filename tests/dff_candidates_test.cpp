// The duplicate finder's candidates, on tables made here over files of a
// temporary tree: which files are read no further, which are left for the
// side-by-side runs, and how the runs are cut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>
#include <set>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "crc/crc32shr.h"
#include "dff/dff_internal.h"
#include "info/tree.h"
#include "platform/hooks.h"
#include "platform/platform.h"
#include "support.h"
#include "table/table.h"

using namespace talven;

using dff_internal::Candidates;
using dff_internal::find_candidates;

namespace {

using Runs = std::vector<std::vector<uint32_t>>;

class DffCandidates : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    t = std::make_unique<TempTree>();
    table = std::make_unique<RecordTable>();
  }
  void TearDown() override { reset_process_state(); }
  // A record of file `name` in the start directory, its checksum pending.
  void add(const std::string& name, size_t size) {
    Rec r{};
    set_rec_name(&r, name.c_str());
    r.attr = 0x20;
    r.size = static_cast<uint32_t>(size);
    ASSERT_EQ(table->saverec(&r, RF_PENDING), 0) << name;
  }
  void file(const std::string& name, const std::string& content) {
    t->file(name, content);
    add(name, content.size());
  }
  // The candidates among the records, found in a snapshot of the disk of
  // their own, as a run finds them.
  Candidates find(int threads = 1) {
    DiskSnapshot disk;
    return find_candidates(*table, t->dos.c_str(), table->reccount(), threads);
  }
  // Each record's fate: u (no copy possible), n (unreadable), p (left for
  // the runs).
  std::string marks() const {
    std::string m;
    for (uint32_t i = 0; i < table->reccount(); i++) {
      uint8_t f = table->recflags(i);
      m += (f & RF_NOCRC) ? 'n' : (f & RF_UNIQUE) ? 'u' : (f & RF_PENDING) ? 'p' : '?';
    }
    return m;
  }
  static Runs runs_of(const Candidates& c) {
    Runs r;
    for (const dff_internal::Run& run : c.runs) r.push_back(run.idx);
    return r;
  }
  std::unique_ptr<TempTree> t;
  std::unique_ptr<RecordTable> table;  // the records of t, fresh for each case
};

struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  std::string marks;
  Runs runs;
};

TEST_F(DffCandidates, SizesAndFirstBlocksDecideWhoIsRead) {
  const std::string block(4096, 'a');
  const Case cases[] = {
      {"sizes of their own", {{"A.BIN", "aaaa"}, {"B.BIN", "aaaaa"}}, "uu", {}},
      {"one size, other first blocks",
       {{"A.BIN", std::string(5000, 'a')}, {"B.BIN", std::string(5000, 'b')}}, "uu", {}},
      {"one first block, other ends: only a read past it tells",
       {{"A.BIN", block + "x"}, {"B.BIN", block + "y"}}, "pp", {{0, 1}}},
      {"a file within its first block is still compared",
       {{"A.BIN", "same"}, {"B.BIN", "same"}}, "pp", {{0, 1}}},
      {"empty files", {{"A.BIN", ""}, {"B.BIN", ""}}, "pp", {{0, 1}}},
      {"runs by size and first block, in key order",
       {{"A.BIN", "bb"}, {"B.BIN", "ccc"}, {"C.BIN", "bb"}, {"D.BIN", "ccc"}, {"E.BIN", "c"}, {"F.BIN", "a"}},
       "ppppuu", {{0, 2}, {1, 3}}},
      {"a first block only one file has, beside a shared one",
       {{"A.BIN", "xy"}, {"B.BIN", "xy"}, {"C.BIN", "zz"}}, "ppu", {{0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_process_state();
    t = std::make_unique<TempTree>();
    table = std::make_unique<RecordTable>();
    for (const auto& f : c.files) file(f.first, f.second);
    Candidates cand = find();
    EXPECT_EQ(marks(), c.marks);
    EXPECT_EQ(runs_of(cand), c.runs);
    for (size_t k = 0; k < cand.runs.size(); k++) EXPECT_EQ(cand.runs[k].batch, k);
  }
}

TEST_F(DffCandidates, RunsHoldAtMost128Files) {
  for (int i = 0; i < 130; i++) file("F" + std::to_string(i) + ".BIN", "one content");
  Candidates cand = find();
  ASSERT_EQ(cand.runs.size(), 2u);
  EXPECT_EQ(cand.runs[0].idx.size(), 128u);
  EXPECT_EQ(cand.runs[1].idx, (std::vector<uint32_t>{128, 129}));
  EXPECT_EQ(cand.runs[0].key, cand.runs[1].key);
  EXPECT_EQ(cand.runs[1].paths[1], t->dos + "F129.BIN");
}

TEST_F(DffCandidates, OtherNamesOfOneHostFileAreNoCopies) {
  SKIP_ON_WINDOWS("hard links");
  // ORIG, its hard link and a copy share a size: the copy and ORIG are
  // compared, the link takes ORIG's sums.  LONE's size only its own link
  // shares: neither is read.
  t->file("ORIG.BIN", "contents");
  t->file("COPY.BIN", "contents");
  t->file("LONE.BIN", "other contents");
  ASSERT_EQ(link(t->path("ORIG.BIN").c_str(), t->path("HARD.BIN").c_str()), 0);
  ASSERT_EQ(link(t->path("LONE.BIN").c_str(), t->path("LINK.BIN").c_str()), 0);
  add("ORIG.BIN", 8);   // 0
  add("LONE.BIN", 14);  // 1
  add("HARD.BIN", 8);   // 2
  add("COPY.BIN", 8);   // 3
  add("LINK.BIN", 14);  // 4
  Candidates cand = find();
  EXPECT_EQ(marks(), "puppu");
  EXPECT_EQ(runs_of(cand), (Runs{{0, 3}}));
  EXPECT_EQ(cand.same_file[2], 0u);
  EXPECT_EQ(cand.same_file[3], UINT32_MAX);
  EXPECT_EQ(cand.shared_start, (std::vector<bool>{true, false, true, true, false}));
}

TEST_F(DffCandidates, TheWalkTellsWhichHostFileEachNameIs) {
  SKIP_ON_WINDOWS("hard links");
  // As above, but the records made by the walk, which tells the host
  // files (RecordFiles) in place of the names kept; a hard link and a
  // link to a file one directory down, so that a record's place in the
  // walk's order counts.
  t->file("ORIG.BIN", "contents");
  t->file("COPY.BIN", "contents");
  t->file("LONE.BIN", "other contents");
  t->dir("D");
  t->file("D/X.BIN", "x");
  ASSERT_EQ(link(t->path("ORIG.BIN").c_str(), t->path("D/HARD.BIN").c_str()), 0);
  ASSERT_EQ(symlink("../LONE.BIN", t->path("D/LINK.BIN").c_str()), 0);
  Options o;
  std::snprintf(o.path_target, sizeof o.path_target, "%s", t->dos.c_str());
  testing::internal::CaptureStderr();
  RunContext run(o);
  run.record_files.reset(new RecordFiles);
  const int st = tree(run, run.start_path, "*.*", o.fileattr, false);
  dos_flush(dos_stderr());
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(st, 0);
  RecordTable& rt = run.table;
  // COPY, D, LONE, ORIG; then D's HARD, LINK, X.
  std::vector<std::string> names;
  for (uint32_t i = 0; i < rt.reccount(); i++) {
    Rec* r;
    ASSERT_EQ(rt.readrec(&r, i), 0);
    char name[13];
    strname(name, r);
    names.push_back(name);
  }
  ASSERT_EQ(names, (std::vector<std::string>{"COPY.BIN", "D", "LONE.BIN", "ORIG.BIN", "HARD.BIN",
                                             "LINK.BIN", "X.BIN"}));
  EXPECT_EQ(run.record_files->links, (std::vector<uint32_t>{5}));
  Candidates cand = find_candidates(rt, run.start_path, rt.reccount(), 1, run.record_files.get());
  std::string m;
  for (uint32_t i = 0; i < rt.reccount(); i++) {
    uint8_t f = rt.recflags(i);
    m += (f & RF_NOCRC) ? 'n' : (f & RF_UNIQUE) ? 'u' : (f & RF_PENDING) ? 'p' : '-';
  }
  EXPECT_EQ(m, "p-uppuu");
  EXPECT_EQ(runs_of(cand), (Runs{{0, 3}}));
  EXPECT_EQ(cand.same_file[4], 3u);
  EXPECT_EQ(cand.same_file[0], UINT32_MAX);
  EXPECT_EQ(cand.link, (std::vector<bool>{false, false, false, false, false, true, false}));
}

TEST_F(DffCandidates, AFileGoneSinceItWasListedHasNoChecksum) {
  // B was listed but is gone when its first block is read: it gets no
  // checksum and its message, and A and C are compared without it.
  file("A.BIN", "twins");
  add("B.BIN", 5);
  file("C.BIN", "twins");
  testing::internal::CaptureStderr();
  Candidates cand = find();
  dos_flush(dos_stderr());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors_of(err), "** Error: Cannot read file " + t->dos + "B.BIN\n");
  EXPECT_EQ(marks(), "pnp");
  EXPECT_EQ(runs_of(cand), (Runs{{0, 2}}));
}

TEST_F(DffCandidates, AFirstBlockOnlyAGoneFileSharedIsOfItsOwn) {
  file("A.BIN", "twins");
  add("B.BIN", 5);
  testing::internal::CaptureStderr();
  Candidates cand = find();
  dos_flush(dos_stderr());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(marks(), "un");
  EXPECT_TRUE(cand.runs.empty());
}

// Enough first blocks to be read ahead on several threads: what is found
// and said is what one thread finds and says, in the same order; files
// gone since they were listed among them.
// (Named for the thread-sanitizer run.)
class ThreadsDffCandidates : public DffCandidates {};

TEST_F(ThreadsDffCandidates, FirstBlocksReadAheadAsOnOneThread) {
  std::vector<std::string> names;
  for (int i = 0; i < 600; i++) {
    std::string name = "F" + std::to_string(i) + ".BIN";
    names.push_back(name);
    if (i % 97 == 5) add(name, 5000);  // listed, gone
    else file(name, std::string(5000, static_cast<char>('a' + i % 7)));
  }
  struct Outcome {
    std::string marks, err;
    Runs runs;
  };
  auto run = [&](int threads) {
    table = std::make_unique<RecordTable>();
    for (const std::string& n : names) add(n, 5000);
    testing::internal::CaptureStderr();
    Candidates cand = find(threads);
    dos_flush(dos_stderr());
    Outcome o;
    o.err = testing::internal::GetCapturedStderr();
    o.marks = marks();
    o.runs = runs_of(cand);
    return o;
  };
  const Outcome one = run(1), eight = run(8);
  EXPECT_EQ(eight.err, one.err);
  EXPECT_EQ(eight.marks, one.marks);
  EXPECT_EQ(eight.runs, one.runs);
  // Where the host starts fewer threads, or none, the same.
  for (int left : {0, 2}) {
    g_threads_left = left;
    const Outcome fewer = run(8);
    g_threads_left = -1;
    EXPECT_EQ(fewer.err, one.err) << left;
    EXPECT_EQ(fewer.marks, one.marks) << left;
    EXPECT_EQ(fewer.runs, one.runs) << left;
  }
  EXPECT_EQ(std::count(one.marks.begin(), one.marks.end(), 'n'), 7);
  EXPECT_EQ(one.runs.size(), 7u);  // seven contents, each under 128 files
}

// First blocks that must come from a rotational disk are not read ahead:
// the walk's thread reads every one of them, and finds what it finds alone.
std::mutex g_reads_lock;
std::set<std::thread::id> g_readers;
void note_reader(int, const void*, long) {
  std::lock_guard<std::mutex> g(g_reads_lock);
  g_readers.insert(std::this_thread::get_id());
}
int on_the_disk(int) { return 0; }
bool rotational_disk(int, uint64_t* dev, bool* rotational) {
  *dev = 1;
  *rotational = true;
  return true;
}

TEST_F(ThreadsDffCandidates, FirstBlocksOnARotationalDiskAreReadByTheWalk) {
  for (int i = 0; i < 300; i++)
    file("F" + std::to_string(i) + ".BIN", std::string(5000, static_cast<char>('a' + i % 3)));
  g_cache_probe = on_the_disk;
  g_file_device = rotational_disk;
  g_on_read = note_reader;
  Candidates cand = find(8);
  g_cache_probe = nullptr;
  g_file_device = nullptr;
  g_on_read = nullptr;
  EXPECT_EQ(g_readers, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(cand.runs.size(), 3u);
  EXPECT_EQ(marks(), std::string(300, 'p'));
}

// The duplicate finder's threads: the work runs on as many as the host
// starts, the walk's own among them, and a std::bad_alloc on any of them
// reaches the walk's thread once all have ended.
TEST(ThreadsDffOnThreads, AsManyAsStartAndNoMemoryReachesTheWalk) {
  const std::thread::id walk = std::this_thread::get_id();
  struct Case {
    int left;      // threads the host still starts (-1: any number)
    int fail;      // 0: none, 1: the walk's thread, 2: another thread
    size_t ran;    // the threads that ran the work
  } cases[] = {{-1, 0, 4}, {2, 0, 3}, {0, 0, 1}, {-1, 1, 4}, {-1, 2, 4}, {1, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " " + std::to_string(c.fail));
    std::mutex m;
    std::set<std::thread::id> ran;
    g_threads_left = c.left;
    bool thrown = false;
    try {
      dff_internal::on_threads(4, [&] {
        std::lock_guard<std::mutex> g(m);
        ran.insert(std::this_thread::get_id());
        const bool here = std::this_thread::get_id() == walk;
        if ((c.fail == 1 && here) || (c.fail == 2 && !here)) throw std::bad_alloc();
      });
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    g_threads_left = -1;
    EXPECT_EQ(ran.size(), c.ran);
    EXPECT_TRUE(ran.count(walk));
    EXPECT_EQ(thrown, c.fail != 0);
  }
}

}  // namespace

namespace {

// How many threads are within a read at once, at most: each read is made
// to last a little, so that reads of several threads overlap if let.
std::atomic<int> g_inside{0}, g_most_inside{0};
int in_the_cache(int) { return 1; }
void note_inside(int, const void*, long) {
  int n = ++g_inside;
  for (int m = g_most_inside; n > m && !g_most_inside.compare_exchange_weak(m, n);) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  --g_inside;
}

TEST_F(ThreadsDffCandidates, RunsFromARotationalDiskAreReadAsItsRuleAllows) {
  // Six runs of two copies, 2.4 MB in all: enough for several threads,
  // too little for the rule to measure a window and climb past one reader.
  // The runs found and read in one snapshot of the disk, as by one run.
  DiskSnapshot run_view;
  std::vector<std::string> contents;
  for (int i = 0; i < 6; i++) {
    contents.push_back(std::string(200000 + 1000 * static_cast<size_t>(i), static_cast<char>('a' + i)));
    file("A" + std::to_string(i) + ".BIN", contents.back());
    file("B" + std::to_string(i) + ".BIN", contents.back());
  }
  Candidates cand = find();
  ASSERT_EQ(cand.runs.size(), 6u);
  for (bool disk : {false, true}) {
    SCOPED_TRACE(disk ? "a rotational disk" : "the page cache");
    g_cache_probe = disk ? on_the_disk : in_the_cache;
    g_file_device = rotational_disk;
    g_most_inside = 0;
    g_on_read = note_inside;
    dff_internal::Contents c = dff_internal::read_runs(cand.runs, table->reccount(), 6);
    g_on_read = nullptr;
    g_cache_probe = nullptr;
    g_file_device = nullptr;
    for (uint32_t i = 0; i < table->reccount(); i++) EXPECT_EQ(c.crc[i], crc32_of(contents[i / 2])) << i;
    if (disk) {
      EXPECT_EQ(g_most_inside, 1);
    } else {
      EXPECT_GE(g_most_inside, 2) << "cached runs are read in parallel";
    }
  }
}

}  // namespace

namespace {

// What was asked for ahead (dos_will_need) and read, in order, by handle:
// a read must find its bytes asked for since its file was opened.
struct Asks {
  struct Handle {
    uint64_t read = 0;                                 // bytes read so far
    std::vector<std::pair<uint64_t, uint64_t>> asked;  // from, bytes
  };
  std::mutex m;
  std::map<int, Handle> h;
  size_t asks = 0, reads = 0, unasked = 0;
  std::vector<size_t> asks_at_read;  // asks made before each read

  void ask(int fd, uint64_t from, uint64_t bytes) {
    std::lock_guard<std::mutex> g(m);
    asks++;
    if (from == 0) h[fd] = Handle{};  // a file's first ask comes before its reads
    h[fd].asked.push_back({from, bytes});
  }
  void read(int fd, long got) {
    if (got <= 0) return;
    std::lock_guard<std::mutex> g(m);
    asks_at_read.push_back(asks);
    reads++;
    Handle& x = h[fd];
    for (uint64_t at = x.read; at < x.read + static_cast<uint64_t>(got);) {
      auto in = std::find_if(x.asked.begin(), x.asked.end(), [&](const std::pair<uint64_t, uint64_t>& a) {
        return a.first <= at && at < a.first + a.second;
      });
      if (in == x.asked.end()) {
        unasked++;
        break;
      }
      at = in->first + in->second;
    }
    x.read += static_cast<uint64_t>(got);
  }
};
Asks* g_asks = nullptr;
void note_ask(int h, uint64_t from, uint64_t bytes) { g_asks->ask(h, from, bytes); }
void note_asked_read(int h, const void*, long got) { g_asks->read(h, got); }

}  // namespace

namespace {

// First blocks that must come from a disk: once the first of them was not
// cached, the files are opened ahead and each block asked for before it
// is read, a queue for the disk; what is found and said is as without it.
// From the page cache nothing is asked for.
TEST_F(ThreadsDffCandidates, FirstBlocksFromADiskAreAskedForAhead) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; i++) {
    names.push_back("F" + std::to_string(i) + ".BIN");
    if (i % 50 != 7) t->file(names.back(), std::string(5000, static_cast<char>('a' + i % 3)));
  }
  struct Outcome {
    std::string marks, err;
    Runs runs;
  };
  auto run = [&](int threads, int (*probe)(int), Asks* asks) {
    table = std::make_unique<RecordTable>();
    for (const std::string& n : names) add(n, 5000);
    g_cache_probe = probe;
    g_file_device = rotational_disk;
    g_asks = asks;
    g_will_need = note_ask;
    g_on_read = note_asked_read;
    testing::internal::CaptureStderr();
    Candidates cand = find(threads);
    dos_flush(dos_stderr());
    Outcome o{marks(), testing::internal::GetCapturedStderr(), runs_of(cand)};
    g_cache_probe = nullptr;
    g_file_device = nullptr;
    g_will_need = nullptr;
    g_on_read = nullptr;
    return o;
  };
  Asks warm;
  const Outcome cached = run(1, in_the_cache, &warm);
  EXPECT_EQ(warm.asks, 0u);
  EXPECT_EQ(warm.reads, 294u);
  EXPECT_EQ(std::count(cached.marks.begin(), cached.marks.end(), 'n'), 6);
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    Asks cold;
    g_threads_left = 100;
    const Outcome disk = run(threads, on_the_disk, &cold);
    EXPECT_EQ(g_threads_left, 100) << "no thread started to leave every block to the walk's";
    g_threads_left = -1;
    EXPECT_EQ(disk.err, cached.err);
    EXPECT_EQ(disk.marks, cached.marks);
    EXPECT_EQ(disk.runs, cached.runs);
    EXPECT_EQ(cold.asks, 293u) << "every block but the first, each once";
    EXPECT_EQ(cold.unasked, 1u);
    ASSERT_EQ(cold.asks_at_read.size(), 294u);
    for (size_t k = 0; k < cold.asks_at_read.size(); k++)
      EXPECT_GE(cold.asks_at_read[k], std::min<size_t>(k + 14, 293)) << "a queue of blocks ahead at read " << k;
  }
}

// The comparison's reads from a disk: each chunk of each file of a run is
// asked for before it is read; from the page cache, nothing.
TEST_F(ThreadsDffCandidates, RunsFromADiskAskForEachChunkBeforeItIsRead) {
  std::vector<std::string> contents;
  for (int i = 0; i < 6; i++) {
    contents.push_back(std::string(600000 + 1000 * static_cast<size_t>(i), static_cast<char>('a' + i)));
    file("A" + std::to_string(i) + ".BIN", contents.back());
    file("B" + std::to_string(i) + ".BIN", contents.back());
    file("C" + std::to_string(i) + ".BIN", contents.back());
  }
  Candidates cand = find();
  ASSERT_EQ(cand.runs.size(), 6u);
  for (int threads : {1, 6}) {
    for (bool disk : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + (disk ? " a rotational disk" : " the page cache"));
      Asks asks;
      g_asks = &asks;
      g_will_need = note_ask;
      g_on_read = note_asked_read;
      g_cache_probe = disk ? on_the_disk : in_the_cache;
      g_file_device = rotational_disk;
      dff_internal::Contents c = dff_internal::read_runs(cand.runs, table->reccount(), threads);
      g_cache_probe = nullptr;
      g_file_device = nullptr;
      g_will_need = nullptr;
      g_on_read = nullptr;
      for (uint32_t i = 0; i < table->reccount(); i++) EXPECT_EQ(c.crc[i], crc32_of(contents[i / 3])) << i;
      EXPECT_GE(asks.reads, 18u);
      EXPECT_EQ(asks.unasked, disk ? 0u : asks.reads);
      if (!disk) {
        EXPECT_EQ(asks.asks, 0u);
      }
    }
  }
}

}  // namespace
