// The probe of the page cache on real files, evicted, partly cached and
// cached: cachestat tells without reading a page in; the read that tells
// where cachestat is missing (RWF_NOWAIT) takes only what is cached.  A
// host that cannot evict a file's pages (tmpfs) or has no cachestat skips.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support.h"

using namespace talven;

namespace {

const size_t kSize = 1024 * 1024, kHalf = kSize / 2;

// Pages of the host file [off, off + len) that the page cache holds, by
// mincore on a mapping (which reads nothing in); -1 when that fails.
long resident(const std::string& host, size_t off, size_t len) {
  int fd = open(host.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  void* p = mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return -1;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> v((kSize + page - 1) / page);
  long n = mincore(p, kSize, v.data()) == 0 ? 0 : -1;
  for (size_t k = off / page; n >= 0 && k < (off + len + page - 1) / page; k++) n += v[k] & 1;
  munmap(p, kSize);
  return n;
}

// Drops [off, off + len) of the host file from the page cache.
bool evict(const std::string& host, off_t off, off_t len) {
  int fd = open(host.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = fdatasync(fd) == 0 && posix_fadvise(fd, off, len, POSIX_FADV_DONTNEED) == 0;
  close(fd);
  return ok;
}

void read_in(const std::string& host) {
  int fd = open(host.c_str(), O_RDONLY);
  std::vector<char> b(kSize);
  ASSERT_EQ(pread(fd, b.data(), kSize, 0), static_cast<ssize_t>(kSize));
  close(fd);
}

enum State { kEvicted, kHalfCached, kCached };

// The file in `state`; false (after a skip) where the host cannot make it.
bool prepare(const std::string& host, State state) {
  if (!evict(host, 0, 0) || resident(host, 0, kSize) != 0) return false;
  if (state == kEvicted) return true;
  read_in(host);
  if (state == kHalfCached && !evict(host, kHalf, 0)) return false;
  const long half_pages = static_cast<long>(kHalf / static_cast<size_t>(sysconf(_SC_PAGESIZE)));
  return resident(host, 0, kHalf) == half_pages &&
         resident(host, kHalf, kHalf) == (state == kHalfCached ? 0 : half_pages);
}

struct Case {
  const char* what;
  State state;
  int whole, head;  // dos_cached of the whole file, of its first half
};
const Case kCases[] = {
    {"evicted", kEvicted, 0, 0},
    {"first half cached", kHalfCached, 0, 1},
    {"cached", kCached, 1, 1},
};

class CacheProbe : public ::testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
  DiskSnapshot disk;
};

TEST_F(CacheProbe, CachestatTellsWithoutReadingAPageIn) {
  TempTree t;
  t.file("BIG.BIN", std::string(kSize, 'x'));
  const std::string host = t.path("BIG.BIN");
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.what);
    if (!prepare(host, k.state)) GTEST_SKIP() << "the page cache of " << t.host << " cannot be evicted here (tmpfs?)";
    const long before = resident(host, 0, kSize);
    int h = dos_open_read((t.dos + "BIG.BIN").c_str());
    ASSERT_GE(h, 0);
    const int whole = dos_cached(h, kSize);
    if (whole < 0) {
      dos_close(h);
      GTEST_SKIP() << "no cachestat on this kernel (Linux 6.5 on has it)";
    }
    EXPECT_EQ(whole, k.whole);
    EXPECT_EQ(dos_cached(h, kHalf), k.head);
    EXPECT_EQ(dos_cached(h, 1), k.head);
    EXPECT_EQ(dos_cached(h, 0), 1) << "nothing to read";
    dos_close(h);
    EXPECT_EQ(resident(host, 0, kSize), before) << "the probe read nothing in";
  }
  EXPECT_TRUE(dos_cache_probe());
}

TEST_F(CacheProbe, TheReadThatTellsTakesOnlyWhatIsCached) {
  TempTree t;
  t.file("BIG.BIN", std::string(kSize, 'y'));
  const std::string host = t.path("BIG.BIN");
  std::vector<unsigned char> buf(kSize);
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.what);
    if (!prepare(host, k.state)) GTEST_SKIP() << "the page cache of " << t.host << " cannot be evicted here (tmpfs?)";
    int h = dos_open_read((t.dos + "BIG.BIN").c_str());
    ASSERT_GE(h, 0);
    const long r = dos_read_cached(h, buf.data(), kSize);
    dos_close(h);
    if (r == DOS_READ_UNTOLD) GTEST_SKIP() << "no RWF_NOWAIT reads here";
    // A miss returns nothing, but starts the disk's readahead: a probe
    // by reading is a read of the disk.
    if (k.state == kEvicted) {
      EXPECT_EQ(r, DOS_READ_WAITS);
    } else if (k.state == kHalfCached) {
      EXPECT_GT(r, 0);
      EXPECT_LE(r, static_cast<long>(kHalf));
    } else {
      EXPECT_EQ(r, static_cast<long>(kSize));
    }
  }
}

}  // namespace
