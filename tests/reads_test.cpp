// File reads as the modes make them, seen through the host layer's read
// seam: every read lands in a buffer that begins on a page (the system
// copies into such buffers several times faster), on the walk's thread and
// on the checksum workers', and the duplicate finder reads nothing of a
// file whose size only its own names (links, hard links) share.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "crc/crc32shr.h"
#include "platform/hooks.h"
#include "walkdir/walk_service.h"
#include "dff/dff.h"
#include "platform/platform.h"
#include "shell/settings.h"
#include "support.h"
#include "info/walk.h"

using namespace talven;

namespace {

using FileKey = std::pair<uint64_t, uint64_t>;  // device, inode

struct Seen {
  long reads = 0, off_page = 0;
  std::map<FileKey, long> bytes;
};

// The host's page size, the alignment of every read buffer.
size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

std::mutex g_seen_lock;
Seen g_seen;

// From the threads that read, workers among them.
void record(int h, const void* buf, long got) {
  struct stat st;
  bool known = fstat(h, &st) == 0;
  std::lock_guard<std::mutex> g(g_seen_lock);
  // A read at the end of a file may land past the start of the buffer;
  // it brings nothing.
  if (got <= 0) return;
  g_seen.reads++;
  if (reinterpret_cast<uintptr_t>(buf) % page_size() != 0) g_seen.off_page++;
  if (known) g_seen.bytes[{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}] += got;
}

FileKey key_of(const std::string& host) {
  struct stat st;
  EXPECT_EQ(stat(host.c_str(), &st), 0) << host;
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Runs a mode in this process with the read seam set, several checksum
// threads where this process has not fixed their number yet; returns
// standard output.
class Reads : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TALVEN_THREADS", "4", 1);
    g_seen = Seen{};
    g_on_read = record;
  }
  void TearDown() override {
    g_on_read = nullptr;
    unsetenv("TALVEN_THREADS");
  }
  std::string run(std::vector<std::string> args, void (*mode)(const Options&, RunContext&)) {
    reset_process_state();
    args.insert(args.begin(), "talven");
    // The command line read in the run's snapshot of the disk, as
    // talven_main reads it.
    DiskSnapshot disk;
    Options o;
    init(args, o);
    RunContext ctx(o);
    ctx.walk.name_start(o.path_target);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    mode(o, ctx);
    ctx.walk.stop();
    dos_flush(dos_stdout());
    dos_flush(dos_stderr());
    std::string out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return out;
  }
  TempTree t;
  std::string err;
};

TEST(ReadBuffers, BeginOnAPage) {
  const size_t page = page_size();
  ASSERT_GE(page, 4096u);
  ASSERT_EQ(page & (page - 1), 0u) << "a power of two";
  for (size_t n : {size_t{1}, size_t{4096}, size_t{K63}, size_t{256 * 1024}, size_t{256 * 1024 + 16}}) {
    DosBuffer b = dos_alloc_buffer(n);
    ASSERT_TRUE(b) << n;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.get()) % page, 0u) << n;
    b[0] = 1;
    b[n - 1] = 2;  // the whole size is there
  }
}

TEST_F(Reads, EveryModeReadsIntoPageAlignedBuffers) {
  // Large files and runs of small ones are read by the workers or on the
  // walk's thread; copies and files of one size make DFF read their first
  // block and compare them.
  for (int i = 0; i < 24; i++) {
    std::string content(static_cast<size_t>(1000 + 37000 * i), static_cast<char>('a' + i % 5));
    t.file("F" + std::to_string(i) + ".BIN", content);
    t.file("C" + std::to_string(i) + ".BIN", i % 3 ? content : content + "!");
  }
  t.stamp();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    void (*mode)(const Options&, RunContext&);
  } cases[] = {
      {"Info", {"/s", t.dos}, info_mode},
      {"DFF", {"/md", t.dos}, dff_mode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_seen = Seen{};
    run(c.args, c.mode);
    EXPECT_GT(g_seen.reads, 48);
    EXPECT_EQ(g_seen.off_page, 0) << "of " << g_seen.reads << " reads";
  }
}

TEST_F(Reads, DffReadsNothingOfAFileWhoseSizeOnlyItsOwnNamesShare) {
  // ORIG's size is shared by its hard link and a link to it, and by
  // nothing else: as a size of its own, it needs no read.  The pair of
  // copies beside it is found as before.
  const std::string big(300000, 'o');
  t.file("ORIG.BIN", big);
  ASSERT_EQ(link(t.path("ORIG.BIN").c_str(), t.path("HARD.BIN").c_str()), 0);
  ASSERT_EQ(symlink("ORIG.BIN", t.path("SOFT.BIN").c_str()), 0);
  t.dir("SUB");
  ASSERT_EQ(symlink("../ORIG.BIN", t.path("SUB/UP.BIN").c_str()), 0);
  t.file("A.TXT", "copy me");
  t.file("B.TXT", "copy me");
  t.file("ODD.TXT", "a size of its own");
  t.stamp();
  std::string out = run({"/md", t.dos}, dff_mode);
  char crc[16];
  std::snprintf(crc, sizeof crc, "%X", crc32_of("copy me"));
  EXPECT_EQ(out, "\nFile: A.TXT 7 byte(s) 9.1.2001 crc=" + std::string(crc) + "\n" +
                     "      " + t.dos + "A.TXT \n" +
                     "      " + t.dos + "B.TXT \n" +
                     "\nWas found 2 diplicate file(s).\n"
                     "Loss 7 byte(s) in duplicate file(s).\n");
  EXPECT_EQ(g_seen.bytes[key_of(t.path("ORIG.BIN"))], 0);
  EXPECT_EQ(g_seen.bytes[key_of(t.path("ODD.TXT"))], 0);
  EXPECT_GT(g_seen.bytes[key_of(t.path("A.TXT"))], 0);
}

TEST_F(Reads, DffReadsOnlyTheFirstBlockOfAFileWhoseFirstBlockOnlyItsOwnNamesShare) {
  // OTHER has ORIG's size but other first bytes: both are read as far as
  // their first block and no further, the names of ORIG notwithstanding.
  std::string orig(300000, 'o'), other(300000, 'x');
  t.file("ORIG.BIN", orig);
  t.file("OTHER.BIN", other);
  ASSERT_EQ(link(t.path("ORIG.BIN").c_str(), t.path("HARD.BIN").c_str()), 0);
  ASSERT_EQ(symlink("ORIG.BIN", t.path("SOFT.BIN").c_str()), 0);
  t.stamp();
  std::string out = run({"/md", t.dos}, dff_mode);
  EXPECT_EQ(out, "\nWas found 0 diplicate file(s).\nLoss 0 byte(s) in duplicate file(s).\n");
  EXPECT_EQ(g_seen.bytes[key_of(t.path("ORIG.BIN"))], 4096);
  EXPECT_EQ(g_seen.bytes[key_of(t.path("OTHER.BIN"))], 4096);
}

// Named for the ThreadSanitizer run: with work enough for several threads,
// the runs of one size and first block are read and compared on them.
using ThreadsDff = Reads;

TEST_F(ThreadsDff, EachCandidateIsReadOnceBesideTheFirstBlock) {
  // Six sizes, each with a pair of copies, a file that differs from them
  // only in its last byte, and for three of them a CRC-32 collision in
  // the middle: same size, first block and checksum, other contents.
  auto varied = [](size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
      seed = seed * 1103515245u + 12345u;
      s[i] = static_cast<char>(seed >> 24);
    }
    return s;
  };
  std::map<std::string, size_t> candidates;  // name, size
  std::string want;
  for (int i = 0; i < 6; i++) {
    const size_t size = 200000 + 1000 * static_cast<size_t>(i);
    const std::string m = varied(size, static_cast<uint32_t>(i)), k = std::to_string(i) + ".BIN";
    std::string late = m;
    late[size - 1] = static_cast<char>(late[size - 1] ^ 1);
    t.file("A" + k, m);
    t.file("B" + k, m);
    t.file("D" + k, late);
    for (const char* p : {"A", "B", "D"}) candidates[p + k] = size;
    if (i % 2 == 0) {
      t.file("C" + k, crc_collision(m, size / 2));
      candidates["C" + k] = size;
    }
    char crc[16];
    std::snprintf(crc, sizeof crc, "%X", crc32_of(m));
    want += "\nFile: A" + k + " " + std::to_string(size) + " byte(s) 9.1.2001 crc=" + crc + "\n" +
            "      " + t.dos + "A" + k + " \n" + "      " + t.dos + "B" + k + " \n";
  }
  t.file("ODD.TXT", "a size of its own");
  t.stamp();
  std::string out = run({"/md", t.dos}, dff_mode);
  EXPECT_EQ(out, want + "\nWas found 12 diplicate file(s).\nLoss 1215000 byte(s) in duplicate file(s).\n");
  // The first block when the files are sorted by it, then the whole file
  // once, its checksum and the comparison taken from the same reads.
  for (const auto& c : candidates)
    EXPECT_EQ(g_seen.bytes[key_of(t.path(c.first))], static_cast<long>(c.second + 4096)) << c.first;
  EXPECT_EQ(g_seen.bytes[key_of(t.path("ODD.TXT"))], 0);
}

// A file that changes whenever it is read past its first block: in the
// pass and when read alone after it.
std::string g_changing;
int g_changes = 0;
void append_when_read_on(int h) {
  struct stat st, want;
  if (fstat(h, &st) != 0 || stat(g_changing.c_str(), &want) != 0 || st.st_ino != want.st_ino) return;
  if (lseek(h, 0, SEEK_CUR) <= 4096 || g_changes >= 20) return;
  g_changes++;
  FILE* f = std::fopen(g_changing.c_str(), "ab");
  if (f) {
    std::fputc('!', f);
    std::fclose(f);
  }
}

TEST_F(ThreadsDff, AFileChangingWhileReadIsInNoGroup) {
  const std::string m(300000, 'm');
  for (const char* name : {"A.BIN", "B.BIN", "C.BIN"}) t.file(name, m);
  t.file("N1.BIN", std::string(900000, 'n'));
  t.file("N2.BIN", std::string(900000, 'n'));
  t.stamp();
  g_changing = t.path("B.BIN");
  g_changes = 0;
  g_after_read = append_when_read_on;
  std::string out = run({"/md", t.dos}, dff_mode);
  g_after_read = nullptr;
  char crc[16], ncrc[16];
  std::snprintf(crc, sizeof crc, "%X", crc32_of(m));
  std::snprintf(ncrc, sizeof ncrc, "%X", crc32_of(std::string(900000, 'n')));
  EXPECT_EQ(out, "\nFile: A.BIN 300000 byte(s) 9.1.2001 crc=" + std::string(crc) + "\n" +
                     "      " + t.dos + "A.BIN \n" + "      " + t.dos + "C.BIN \n" +
                     "\nFile: N1.BIN 900000 byte(s) 9.1.2001 crc=" + std::string(ncrc) + "\n" +
                     "      " + t.dos + "N1.BIN \n" + "      " + t.dos + "N2.BIN \n" +
                     "\nWas found 4 diplicate file(s).\n"
                     "Loss 1200000 byte(s) in duplicate file(s).\n");
  EXPECT_NE(err.find("** Error: File changed while reading: " + t.dos + "B.BIN\n"), std::string::npos) << err;
  EXPECT_GT(g_changes, 1);
}

// Turns the first byte of g_changing into 'y' once, right after its first
// block is read.
bool g_turned = false;
void turn_after_first_block(int h) {
  struct stat st, want;
  if (g_turned || fstat(h, &st) != 0 || stat(g_changing.c_str(), &want) != 0 || st.st_ino != want.st_ino) return;
  if (lseek(h, 0, SEEK_CUR) != 4096) return;
  g_turned = true;
  FILE* f = std::fopen(g_changing.c_str(), "r+b");
  if (f) {
    std::fputc('y', f);
    std::fclose(f);
  }
}

TEST_F(ThreadsDff, AFirstBlockChangedAfterItWasReadIsReadAgain) {
  // C had D's contents when its first block was read, then took E's:
  // it is a copy of E and F, with their checksum.
  const std::string rest(300000, 'r');
  t.file("C.BIN", "x" + rest);
  t.file("D.BIN", "x" + rest);
  t.file("E.BIN", "y" + rest);
  t.file("F.BIN", "y" + rest);
  t.stamp();
  g_changing = t.path("C.BIN");
  g_turned = false;
  g_after_read = turn_after_first_block;
  std::string out = run({"/md", t.dos}, dff_mode);
  g_after_read = nullptr;
  ASSERT_TRUE(g_turned);
  char crc[16];
  std::snprintf(crc, sizeof crc, "%X", crc32_of("y" + rest));
  EXPECT_EQ(out, "\nFile: C.BIN 300001 byte(s) 9.1.2001 crc=" + std::string(crc) + "\n" +
                     "      " + t.dos + "C.BIN \n" + "      " + t.dos + "E.BIN \n" +
                     "      " + t.dos + "F.BIN \n" +
                     "\nWas found 3 diplicate file(s).\n"
                     "Loss 600002 byte(s) in duplicate file(s).\n");
}

}  // namespace
