// Reads on several threads at once (CRCFileShared): files whose data must
// come from a rotational disk are read one at a time per device, whole;
// files in the page cache, and on other disks, in parallel.  The host
// layer's seams say which file is cached and which device it lies on.
// Meant for the ThreadSanitizer build as much as for the others.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crc/crc32shr.h"
#include "platform/hooks.h"
#include "platform/platform.h"
#include "support.h"

using namespace talven;

namespace {

// The file names tell the seams what to report: the first letter the
// probe's answer (C cached, W would wait, U the host cannot tell), the
// second the device (1 and 2 rotational, 3 not).
thread_local std::string t_file;  // the file this thread opened last

void note_open(const std::string& host) { t_file = host.substr(host.rfind('/') + 1); }

int probe(int) { return t_file[0] == 'C' ? 1 : t_file[0] == 'W' ? 0 : -1; }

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
};
Watch* g_watch = nullptr;

std::string group_of(const std::string& f) {
  if (f[0] == 'C') return "cached";
  return std::string("disk ") + f[1];
}

void watch_read(int, const void*, long got) {
  Watch& w = *g_watch;
  std::string g = group_of(t_file);
  std::unique_lock<std::mutex> l(w.m);
  size_t& d = w.done[t_file];
  if (d == 0) {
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
    ASSERT_EQ(InitMagic(), 0);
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
  }
  Watch watch_;
};

TEST_F(ThreadsDiskTurns, ADiskOneFileAtATimeCachedFilesInParallel) {
  TempTree t;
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
  DiskTurns turns;
  std::atomic<size_t> next{0};
  std::vector<uint32_t> got(paths.size());
  std::vector<int> status(paths.size(), 99);
  std::vector<std::thread> pool;
  for (int k = 0; k < 6; k++) {
    pool.emplace_back([&] {
      DosBuffer buf = dos_alloc_buffer(kRead);
      for (size_t i; (i = next++) < paths.size();)
        status[i] = CRCFileShared(paths[i].c_str(), buf.get(), kRead, &got[i], &turns);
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
  for (auto& a : watch_.active) EXPECT_EQ(a.second, 0) << a.first;
}

// On one thread: the same checksum whatever the probe says, and a turn
// taken is given back (the next file of its device is read at all).
TEST_F(ThreadsDiskTurns, OneReaderGetsEveryChecksumAndGivesTheTurnBack) {
  watch_.gate = false;
  TempTree t;
  std::string content(kFileSize, 'q');
  content[5000] = 'Z';
  DiskTurns turns;
  DosBuffer buf = dos_alloc_buffer(kRead);
  int n = 0;
  for (const char* kind : {"C1", "W1", "U1", "W3", "W1", "C1"}) {
    std::string name = std::string(kind) + "F" + std::to_string(n++) + ".BIN";
    t.file(name, content);
    uint32_t crc = 0;
    ASSERT_EQ(CRCFileShared((t.dos + name).c_str(), buf.get(), kRead, &crc, &turns), 0) << kind;
    EXPECT_EQ(crc, crc32_of(content)) << kind;
    dos_forget_all();
  }
  // Every turn was given back.
  turns.take(1);
  turns.give(1);
}

}  // namespace
