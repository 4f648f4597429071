// The host layer and the checksum engine called from several threads at
// once, each with its own buffer: the results are those of one thread.
// Meant for the ThreadSanitizer build as much as for the others.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crc/crc32shr.h"
#include "platform/platform.h"
#include "support.h"

using namespace talven;

namespace {

TEST(Threads, ChecksumsAndSearchesOnSeveralThreads) {
  reset_process_state();
  TempTree t;
  const int kDirs = 8, kFiles = 40;
  std::vector<std::string> paths;
  std::vector<uint32_t> want;
  for (int d = 0; d < kDirs; d++) {
    std::string dir = "D" + std::to_string(d);
    t.dir(dir);
    for (int i = 0; i < kFiles; i++) {
      std::string name = "F" + std::to_string(i) + ".TXT";
      std::string content(static_cast<size_t>(100 + 997 * i), static_cast<char>('a' + d));
      t.file(dir + "/" + name, content);
      paths.push_back(t.dos + dir + "\\" + name);
      want.push_back(crc32_of(content));
    }
  }
  DiskSnapshot disk;
  const int kThreads = 6;
  std::vector<std::vector<uint32_t>> got(kThreads, std::vector<uint32_t>(paths.size()));
  std::vector<int> listed(kThreads, 0);
  std::vector<std::thread> pool;
  for (int k = 0; k < kThreads; k++) {
    pool.emplace_back([&, k] {
      std::vector<unsigned char> buf(4096);
      // Each thread starts elsewhere, so that the listings are read and
      // used by several threads at once.
      for (size_t n = 0; n < paths.size(); n++) {
        size_t i = (n + static_cast<size_t>(k) * paths.size() / kThreads) % paths.size();
        uint32_t crc = 0;
        if (CRCFileN(paths[i].c_str(), buf.data(), buf.size(), &crc) != 0)
          crc = 0;
        got[k][i] = crc;
      }
      for (int d = 0; d < kDirs; d++) {
        DosFind f;
        std::string pattern = t.dos + "D" + std::to_string((d + k) % kDirs) + "\\*.*";
        for (int r = dos_findfirst(pattern.c_str(), &f); r == 0; r = dos_findnext(&f)) listed[k]++;
      }
      if (k == 0) dos_forget_all();  // a cache dropped under the others' feet
    });
  }
  for (std::thread& th : pool) th.join();
  for (int k = 0; k < kThreads; k++) {
    EXPECT_EQ(got[k], want) << "thread " << k;
    EXPECT_EQ(listed[k], kDirs * (kFiles + 2)) << "thread " << k;  // with . and ..
  }
}

TEST(Threads, SavesOnSeveralThreadsEachPutTheirOwnFileInPlace) {
  // The process has one temporary file at a time: the saves wait their
  // turn, and none takes another's name or leaves its file behind.
  reset_process_state();
  TempTree t;
  DiskSnapshot disk;
  const int kSaves = 8;
  std::vector<std::thread> threads;
  std::vector<char> ok(kSaves, 0);  // one byte each, not bits a word apart
  for (int i = 0; i < kSaves; i++) {
    threads.emplace_back([&, i] {
      const std::string path = t.dos + "SAVE" + std::to_string(i) + ".CRC";
      Stream* s = dos_create_temp(path.c_str());
      if (!s) return;
      dos_printf(s, "save %d", i);
      ok[i] = dos_commit_temp(s, true);
    });
  }
  for (std::thread& th : threads) th.join();
  for (int i = 0; i < kSaves; i++) {
    EXPECT_TRUE(ok[i]) << i;
    EXPECT_EQ(t.read("SAVE" + std::to_string(i) + ".CRC"), "save " + std::to_string(i));
  }
  std::vector<std::string> left;
  DosFind f;
  for (int r = dos_findfirst((t.dos + "*.*").c_str(), &f); r == 0; r = dos_findnext(&f))
    if (f.name[0] != '.') left.push_back(f.name);
  EXPECT_EQ(left.size(), static_cast<size_t>(kSaves));
}

// What the file at `path` holds, opened by DOS path on the calling thread.
std::string read_by_dos_path(const std::string& path) {
  int h = dos_open_read(path.c_str());
  if (h < 0) return "(none)";
  char buf[16] = {};
  long n = dos_read(h, buf, sizeof buf - 1);
  dos_close(h);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(Threads, ForgettingEverythingOpensADirectoryReplacedSinceAfresh) {
  // Each thread keeps the handle of the directory it opened a file in;
  // once the host layer forgets all, a directory put in the place of that
  // one is opened itself, on this thread and on another.
  reset_process_state();
  TempTree t;
  t.dir("D");
  t.file("D/F.TXT", "old");
  DiskSnapshot disk;
  const std::string file = t.dos + "D\\F.TXT";
  std::string other_before, other_after;
  std::mutex m;
  std::condition_variable cv;
  int phase = 0;  // 1: the other thread read once; 2: the directory was replaced
  std::thread other([&] {
    other_before = read_by_dos_path(file);
    std::unique_lock<std::mutex> g(m);
    phase = 1;
    cv.notify_all();
    cv.wait(g, [&] { return phase == 2; });
    g.unlock();
    other_after = read_by_dos_path(file);
  });
  EXPECT_EQ(read_by_dos_path(file), "old");
  {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return phase == 1; });
  }
  EXPECT_EQ(std::rename(t.path("D").c_str(), t.path("OLD").c_str()), 0);
  t.dir("D");
  t.file("D/F.TXT", "new");
  dos_forget_all();
  EXPECT_EQ(read_by_dos_path(file), "new");
  {
    std::lock_guard<std::mutex> g(m);
    phase = 2;
  }
  cv.notify_all();
  other.join();
  EXPECT_EQ(other_before, "old");
  EXPECT_EQ(other_after, "new");
}

}  // namespace
