// The host layer and the checksum engine called from several threads at
// once, each with its own buffer: the results are those of one thread.
// Meant for the ThreadSanitizer build as much as for the others.
#include <gtest/gtest.h>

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
  ASSERT_EQ(AllocReadBuffer(), 0);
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

}  // namespace
