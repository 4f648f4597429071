// Reads on several threads at once (CRCFileShared): files whose data must
// come from a rotational disk are read whole, as many at a time per
// device as its rule allows (here one: the rule's clock stands still, so
// it never measures a window and never climbs); files in the page cache,
// and on other disks, in parallel.  Where the host tells the cache only by
// reading, that first read is one of its device's too.  The host layer's
// seams say which file is cached and which device it lies on.  Meant for
// the ThreadSanitizer build as much as for the others.
#include <gtest/gtest.h>
#include <climits>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "crc/crc32shr.h"
#include "platform/hooks.h"
#include "platform/platform.h"
#include "support.h"
#include "walkdir/read_pool.h"

using namespace talven;

namespace {

// The file names tell the seams what to report: the first letter the
// probe's answer (C cached, W would wait, U the host cannot tell), the
// second the device (1 and 2 rotational, 3 not).
thread_local std::string t_file;  // the file this thread opened last

void note_open(const std::string& host) { t_file = host.substr(host.rfind('/') + 1); }

void note_probe();

int probe(int) {
  note_probe();
  return t_file[0] == 'C' ? 1 : t_file[0] == 'W' ? 0 : -1;
}

bool device(int, uint64_t* dev, bool* rotational) {
  *dev = static_cast<uint64_t>(t_file[1] - '0');
  *rotational = *dev != 3;
  return true;
}

const size_t kFileSize = 6 * 4096, kRead = 4096;

// What the reads show: per group (a device's files from the disk, or the
// cached files), how many files are part read at once, at most.
struct Watch {
  std::mutex m;
  std::condition_variable cv;
  std::map<std::string, size_t> done;  // bytes read per file
  std::map<std::string, int> active, peak;
  // The parallel groups wait at their first read until a second file of
  // theirs is being read: only parallel reads get past that (a bounded
  // wait, so that a fault fails instead of hanging).
  bool gate = true;
  // Probes that read (no cachestat) made while another file of their
  // rotational device was being read from it.
  int probes_beside = 0;
  // The files in the order their reads began, and the thread of each.
  std::vector<std::pair<std::string, std::thread::id>> began;
};
Watch* g_watch = nullptr;

std::string group_of(const std::string& f) {
  if (f[0] == 'C') return "cached";
  return std::string("disk ") + f[1];
}

void note_probe() {
  if (!g_no_cache_stat || !g_watch || t_file[1] == '3') return;
  std::lock_guard<std::mutex> l(g_watch->m);
  if (g_watch->active[std::string("disk ") + t_file[1]] > 0) g_watch->probes_beside++;
}

// The clock of a rule that never measures: one reader per rotational
// device.
int64_t still_clock() { return 0; }

// The name of the file open as h: a pool may open other files (to ask
// for them) between a file's open and its reads.
std::string name_of(int h) {
  char link[PATH_MAX];
  const std::string fd = "/proc/self/fd/" + std::to_string(h);
  const ssize_t n = readlink(fd.c_str(), link, sizeof link - 1);
  if (n <= 0) return t_file;
  const std::string path(link, static_cast<size_t>(n));
  return path.substr(path.rfind('/') + 1);
}

void watch_read(int h, const void*, long got) {
  Watch& w = *g_watch;
  const std::string f = name_of(h);
  std::string g = group_of(f);
  std::unique_lock<std::mutex> l(w.m);
  size_t& d = w.done[f];
  if (d == 0) {
    w.began.push_back({f, std::this_thread::get_id()});
    int n = ++w.active[g];
    if (n > w.peak[g]) w.peak[g] = n;
    w.cv.notify_all();
    if (w.gate && (g == "cached" || g == "disk 3"))
      w.cv.wait_for(l, std::chrono::seconds(20), [&] { return w.peak[g] >= 2; });
  }
  // The read that brings the file to its size ends its part; a file the
  // size of whole buffers is read once more, to its end, which brings nothing.
  if (got <= 0) return;
  d += static_cast<size_t>(got);
  if (d >= kFileSize && d - static_cast<size_t>(got) < kFileSize) w.active[g]--;
  l.unlock();
  // Long enough for a second reader of the device to come in, were it let.
  std::this_thread::sleep_for(std::chrono::microseconds(300));
}

class ThreadsDiskTurns : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    g_watch = &watch_;
    g_before_open = note_open;
    g_cache_probe = probe;
    g_file_device = device;
    g_on_read = watch_read;
  }
  void TearDown() override {
    g_before_open = nullptr;
    g_cache_probe = nullptr;
    g_file_device = nullptr;
    g_on_read = nullptr;
    g_watch = nullptr;
    g_no_cache_stat = false;
  }
  Watch watch_;
};

// Each as cachestat tells (the probe reads nothing), and as a kernel
// without it tells (the probe is a read).
TEST_F(ThreadsDiskTurns, ADiskOneFileAtATimeCachedFilesInParallel) {
  for (bool no_stat : {false, true}) {
    SCOPED_TRACE(no_stat ? "probe by reading" : "cachestat");
    reset_process_state();
    watch_.active.clear();
    watch_.peak.clear();
    watch_.done.clear();
    watch_.probes_beside = 0;
    g_no_cache_stat = no_stat;
    TempTree t;
    DiskSnapshot disk;
    // Interleaved, so that every group is asked for from the start.
    const char* const kinds[] = {"C1", "W1", "W2", "W3", "C2", "U1", "W3", "W1", "W2", "C1", "U2"};
    std::vector<std::string> paths;
    std::vector<uint32_t> want;
    for (int round = 0; round < 4; round++) {
      for (size_t k = 0; k < sizeof kinds / sizeof kinds[0]; k++) {
        std::string name = std::string(kinds[k]) + "F" + std::to_string(round * 20 + k) + ".BIN";
        std::string content(kFileSize, static_cast<char>('a' + (round * 7 + k) % 26));
        content[k] = '!';
        t.file(name, content);
        paths.push_back(t.dos + name);
        want.push_back(crc32_of(content));
      }
    }
    ReadRule rule(6, still_clock);
    std::atomic<size_t> next{0};
    std::vector<uint32_t> got(paths.size());
    std::vector<int> status(paths.size(), 99);
    std::vector<std::thread> pool;
    for (int k = 0; k < 6; k++) {
      pool.emplace_back([&] {
        DosBuffer buf = dos_alloc_buffer(kRead);
        for (size_t i; (i = next++) < paths.size();)
          status[i] = CRCFileShared(paths[i].c_str(), buf.get(), kRead, &got[i], &rule);
      });
    }
    for (std::thread& th : pool) th.join();
    EXPECT_EQ(got, want);
    EXPECT_EQ(status, std::vector<int>(paths.size(), 0));
    // A file the probe could not tell about is taken as one from the disk.
    EXPECT_EQ(watch_.peak["disk 1"], 1);
    EXPECT_EQ(watch_.peak["disk 2"], 1);
    EXPECT_GE(watch_.peak["disk 3"], 2);
    EXPECT_GE(watch_.peak["cached"], 2);
    EXPECT_EQ(watch_.probes_beside, 0);
    for (auto& a : watch_.active) EXPECT_EQ(a.second, 0) << a.first;
  }
}

// On one thread: the same checksum whatever the probe says, and a place
// taken is given back (the next file of its device is read at all).
TEST_F(ThreadsDiskTurns, OneReaderGetsEveryChecksumAndGivesThePlaceBack) {
  watch_.gate = false;
  for (bool no_stat : {false, true}) {
    SCOPED_TRACE(no_stat ? "probe by reading" : "cachestat");
    g_no_cache_stat = no_stat;
    TempTree t;
    std::string content(kFileSize, 'q');
    content[5000] = 'Z';
    ReadRule rule(4, still_clock);
    DosBuffer buf = dos_alloc_buffer(kRead);
    int n = 0;
    for (const char* kind : {"C1", "W1", "U1", "W3", "W1", "C1"}) {
      std::string name = std::string(kind) + "F" + std::to_string(n++) + ".BIN";
      t.file(name, content);
      DiskSnapshot disk;
      uint32_t crc = 0;
      ASSERT_EQ(CRCFileShared((t.dos + name).c_str(), buf.get(), kRead, &crc, &rule), 0) << kind;
      EXPECT_EQ(crc, crc32_of(content)) << kind;
    }
    // Every place was given back.
    rule.take(1);
    rule.give(1);
  }
}

// Data from the disk is asked for in small steps, cached data a buffer at
// a time; either way every size around a step's and the buffer's bounds
// gets its checksum, and the pass ends where the file does.
long g_largest_read = 0;
void note_largest(int, const void*, long got) {
  if (got > g_largest_read) g_largest_read = got;
}

TEST_F(ThreadsDiskTurns, DataFromTheDiskComesInStepsWithEveryChecksumRight) {
  g_on_read = note_largest;
  const size_t kBuffer = 256 * 1024, kStep = 16 * 1024;
  DosBuffer buf = dos_alloc_buffer(kBuffer);
  TempTree t;
  int n = 0;
  for (size_t size : {size_t{1}, kStep - 1, kStep, kStep + 1, kBuffer, kBuffer + 1, 3 * kBuffer + 5}) {
    std::string content(size, 'k');
    for (size_t i = 0; i < size; i += 997) content[i] = static_cast<char>('A' + i % 23);
    for (bool no_stat : {false, true}) {
      g_no_cache_stat = no_stat;
      for (const char* kind : {"C1", "W1"}) {
        SCOPED_TRACE(std::string(kind) + " size " + std::to_string(size) +
                     (no_stat ? " probe by reading" : " cachestat"));
        std::string name = std::string(kind) + "S" + std::to_string(n++) + ".BIN";
        t.file(name, content);
        DiskSnapshot disk;
        ReadRule rule(4, still_clock);
        g_largest_read = 0;
        uint32_t crc = 0;
        ASSERT_EQ(CRCFileShared((t.dos + name).c_str(), buf.get(), kBuffer, &crc, &rule), 0);
        EXPECT_EQ(crc, crc32_of(content));
        const size_t whole = size < kBuffer ? size : kBuffer;
        // The probe by reading asks for the whole buffer before it knows.
        if (kind[0] == 'W' && !no_stat) {
          EXPECT_LE(g_largest_read, static_cast<long>(kStep));
        }
        if (kind[0] == 'C') {
          EXPECT_EQ(g_largest_read, static_cast<long>(whole));
        }
      }
    }
  }
}

// The reader pool asks for a run of small files from a rotational disk at
// once, and reads it in one place under the disk's rule: no file of
// another run of that disk begins between two of its files.
TEST_F(ThreadsDiskTurns, ThePoolReadsARunOfSmallFilesFromADiskInOnePlace) {
  watch_.gate = false;
  TempTree t;
  std::vector<std::string> paths;
  std::vector<uint32_t> want;
  for (int i = 0; i < 40; i++) {
    std::string name = "W1F" + std::to_string(100 + i) + ".BIN";
    std::string content(kFileSize, static_cast<char>('a' + i % 26));
    t.file(name, content);
    paths.push_back(t.dos + name);
    want.push_back(crc32_of(content));
  }
  DiskSnapshot disk;
  ReadSheet sheet;
  for (const std::string& p : paths) sheet.add(p.c_str(), kFileSize);
  ASSERT_GT(sheet.jobs(), 2u);
  const size_t per_job = (paths.size() + sheet.jobs() - 1) / sheet.jobs();
  {
    ReadPool pool(4);
    pool.queue(&sheet);
    for (size_t i = 0; i < paths.size(); i++) {
      FileSum sum = pool.collect(&sheet, i);
      EXPECT_EQ(sum.status, 0) << i;
      EXPECT_EQ(sum.crc, want[i]) << i;
    }
    pool.retire(&sheet);
  }
  EXPECT_EQ(watch_.peak["disk 1"], 1);
  // The jobs are runs of consecutive files: a file's run by its number.
  ASSERT_EQ(watch_.began.size(), paths.size());
  std::map<size_t, std::thread::id> reader;
  size_t run = SIZE_MAX;
  std::set<size_t> over;
  for (const auto& b : watch_.began) {
    const size_t r = static_cast<size_t>(std::stoi(b.first.substr(3))) - 100;
    const size_t job = r / per_job;
    if (job != run) {
      EXPECT_EQ(over.count(job), 0u) << "run " << job << " was left and taken up again";
      if (run != SIZE_MAX) over.insert(run);
      run = job;
      reader[job] = b.second;
    }
    EXPECT_EQ(b.second, reader[job]) << b.first;
  }
}

}  // namespace

namespace {

std::mutex g_opens_lock;
std::map<std::string, int> g_opens;  // opens by file name
void count_open(const std::string& host) {
  note_open(host);
  std::lock_guard<std::mutex> g(g_opens_lock);
  g_opens[t_file]++;
}

// The pool tells whether a run of small files must come from a disk
// through the handle that reads its first file: from the page cache every
// file of a run is opened once; from a rotational disk the first once,
// the others once more to be asked for.
TEST_F(ThreadsDiskTurns, ARunsFirstFileIsOpenedOnce) {
  watch_.gate = false;
  g_before_open = count_open;
  for (const char* kind : {"C1", "W1"}) {
    SCOPED_TRACE(kind);
    g_opens.clear();
    TempTree t;
    std::vector<std::string> paths;
    for (int i = 0; i < 40; i++) {
      std::string name = kind + std::string("F") + std::to_string(100 + i) + ".BIN";
      t.file(name, std::string(kFileSize, 'x'));
      paths.push_back(t.dos + name);
    }
    ReadSheet sheet;
    for (const std::string& p : paths) sheet.add(p.c_str(), kFileSize);
    ASSERT_GT(sheet.jobs(), 2u);
    const size_t per_job = (paths.size() + sheet.jobs() - 1) / sheet.jobs();
    {
      ReadPool pool(4);
      pool.queue(&sheet);
      for (size_t i = 0; i < paths.size(); i++) EXPECT_EQ(pool.collect(&sheet, i).status, 0) << i;
      pool.retire(&sheet);
    }
    const bool disk = kind[0] == 'W';
    for (int i = 0; i < 40; i++) {
      const std::string name = kind + std::string("F") + std::to_string(100 + i) + ".BIN";
      const bool first = static_cast<size_t>(i) % per_job == 0;
      EXPECT_EQ(g_opens[name], disk && !first ? 2 : 1) << name;
    }
    dos_forget_all();
  }
}

}  // namespace
