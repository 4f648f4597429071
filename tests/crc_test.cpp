// The checksum engine: every kernel against the table loop and the check
// values, and whole files of every kind.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "crccore/crc32_kernels.h"
#include "crc/crc32shr.h"
#include "platform/hooks.h"
#include "platform/platform.h"
#include "support.h"

using namespace talven;

// Test names and failure messages show the kernel by its name.
void PrintTo(const Crc32KernelEntry& k, std::ostream* os) { *os << k.name; }

namespace {

// Appends a byte to the file being read, `g_changes` times.
int g_changes = 0;
std::string g_changing;
void change_file(int) {
  if (g_changes-- <= 0) return;
  FILE* f = std::fopen(g_changing.c_str(), "ab");
  std::fputc('!', f);
  std::fclose(f);
}

uint32_t whole(void (*kernel)(const void*, size_t, uint32_t*), const std::string& s,
               size_t chunk) {
  uint32_t c;
  InitCRC(&c);
  for (size_t i = 0; i < s.size(); i += chunk) {
    size_t n = std::min(chunk, s.size() - i);
    kernel(s.data() + i, n, &c);
  }
  FinishCRC(&c);
  return c;
}

class Crc : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(buf, nullptr); }
  // The test's view of the disk, as a run's: a file it changes between
  // two reads is forgotten by hand.
  DiskSnapshot disk;
  // The read buffer a run has for CRCFile.
  DosBuffer buf = AllocReadBuffer();
};

// One byte folded into a zero register gives that byte's table entry.
TEST_F(Crc, TableIsTheReflectedCrc32Table) {
  struct Case {
    unsigned char byte;
    uint32_t entry;
  } cases[] = {{0, 0u}, {1, 0x77073096u}, {128, 0xEDB88320u}, {255, 0x2D02EF8Du}};
  for (const Case& c : cases) {
    uint32_t r = 0;
    IncCRCTable(&c.byte, 1, &r);
    EXPECT_EQ(r, c.entry) << int{c.byte};
  }
}

TEST_F(Crc, KernelsAgreeAcrossChunkSizes) {
  EXPECT_EQ(whole(IncCRCTable, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(whole(IncCRCFast, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(whole(IncCRCFast, "123456789", 1), 0xCBF43926u);
  std::mt19937 gen(42);
  std::string data(200000, '\0');
  for (char& c : data) c = static_cast<char>(gen());
  for (size_t size : {0, 1, 64511, 64512, 64513, 131025}) {
    std::string s = data.substr(0, size);
    uint32_t ref = whole(IncCRCTable, s, 65535);
    EXPECT_EQ(whole(IncCRCFast, s, 65535), ref) << size;
    EXPECT_EQ(whole(IncCRC, s, 64512), ref) << size;
    EXPECT_EQ(whole(IncCRC, s, 7), ref) << size;
    // In one call past 65,535 bytes: no length is cut to 16 bits.
    EXPECT_EQ(whole(IncCRC, s, data.size()), ref) << size;
    EXPECT_EQ(whole(IncCRCTable, s, data.size()), ref) << size;
    // The whole-buffer form (the DOS aliases' hash) past one chunk too.
    EXPECT_EQ(CRCOf(s.data(), s.size()), ref) << size;
  }
  for (int round = 0; round < 20; round++) {
    std::string s = data.substr(0, gen() % data.size());
    size_t chunk = 1 + gen() % 65535;
    EXPECT_EQ(whole(IncCRCFast, s, chunk), whole(IncCRCTable, s, 1 + gen() % 65535));
  }
  uint32_t c = 0x12345678;
  IncCRC("", 0, &c);
  EXPECT_EQ(c, 0x12345678u);
}

// Every report writes a checksum as 8 upper-case hex digits, leading
// zeros kept.
TEST(CrcText, EightUpperCaseHexDigits) {
  const struct {
    uint32_t crc;
    const char* text;
  } cases[] = {{0, "00000000"}, {0xF, "0000000F"}, {0xCBF43926u, "CBF43926"},
               {0x0ABCDEF0u, "0ABCDEF0"}, {0xFFFFFFFFu, "FFFFFFFF"}};
  for (const auto& c : cases) {
    char b[9];
    CRCHex(c.crc, b);
    EXPECT_STREQ(b, c.text);
    EXPECT_EQ(CRCHex(c.crc), c.text);
  }
}

TEST_F(Crc, WholeFiles) {
  TempTree t;
  std::mt19937 gen(7);
  std::string big(64513, '\0');
  for (char& c : big) c = static_cast<char>(gen());
  t.file("CHECK.TXT", "123456789");
  t.file("EMPTY", "");
  t.file("EXACT", big.substr(0, 64512));
  t.file("OVER", big);
  t.dir("SUB");
  mkfifo(t.path("FIFO").c_str(), 0644);
  struct Case {
    const char* name;
    int status;
    uint32_t crc;
  } cases[] = {
      {"CHECK.TXT", 0, 0xCBF43926u},
      {"EMPTY", 0, 0},
      {"EXACT", 0, whole(IncCRCTable, big.substr(0, 64512), 1000)},
      {"OVER", 0, whole(IncCRCTable, big, 1000)},
      {"SUB", CRC_NOCONTENT, 0},
      {"FIFO", CRC_NOCONTENT, 0},
  };
  for (const Case& c : cases) {
    uint32_t r = 1;
    EXPECT_EQ(CRCFile((t.dos + c.name).c_str(), buf.get(), &r), c.status) << c.name;
    EXPECT_EQ(r, c.crc) << c.name;
  }
  uint32_t r = 1;
  EXPECT_NE(CRCFile((t.dos + "MISSING").c_str(), buf.get(), &r), 0);
  EXPECT_EQ(r, 0u);
  unsigned char small[3];
  r = 1;
  EXPECT_EQ(CRCFileN((t.dos + "CHECK.TXT").c_str(), small, 3, &r), 0);
  EXPECT_EQ(r, 0xCBF43926u);
  r = 5;
  EXPECT_EQ(CRCFileN((t.dos + "CHECK.TXT").c_str(), small, 0, &r), CRC_NOROOM);
  EXPECT_EQ(r, 5u);
}

// A procfs file lists 0 bytes and holds text: it is read to its end, in
// buffers of any size, and its size and stamp, which stay, make it no
// changing file.
TEST_F(Crc, FilesAreReadToTheirEndNotToTheirListedSize) {
  const char* proc = "/proc/sys/kernel/ostype";
  struct stat st;
  FILE* f = std::fopen(proc, "rb");
  if (stat(proc, &st) != 0 || st.st_size != 0 || !f) {
    if (f) std::fclose(f);
    GTEST_SKIP() << proc << " is not here as a procfs file";
  }
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  ASSERT_FALSE(text.empty());
  TempTree t;
  ASSERT_EQ(symlink(proc, t.path("OS").c_str()), 0);
  uint32_t r = 0;
  EXPECT_EQ(CRCFile((t.dos + "OS").c_str(), buf.get(), &r), 0);
  EXPECT_EQ(r, crc32_of(text));
  unsigned char small[2];
  r = 0;
  EXPECT_EQ(CRCFileN((t.dos + "OS").c_str(), small, sizeof small, &r), 0);
  EXPECT_EQ(r, crc32_of(text));
  ReadRule rule(4);
  r = 0;
  EXPECT_EQ(CRCFileShared((t.dos + "OS").c_str(), small, sizeof small, &r, &rule), 0);
  EXPECT_EQ(r, crc32_of(text));
}

TEST_F(Crc, UnreadableAndShrunkFilesReportAStatus) {
  TempTree t;
  t.file("GONE.TXT", "0123456789");
  t.file("LOCKED", "secret");
  chmod(t.path("LOCKED").c_str(), 0);
  DosFind f;
  ASSERT_EQ(dos_findfirst((t.dos + "GONE.TXT").c_str(), &f), 0);  // listed first
  t.file("GONE.TXT", "0123");                                      // then cut short
  // A file that shrank is a changed file, read again at its new size.
  uint32_t r = 1;
  EXPECT_EQ(CRCFile((t.dos + "GONE.TXT").c_str(), buf.get(), &r), 0);
  EXPECT_EQ(r, crc32_of("0123"));
  std::remove(t.path("GONE.TXT").c_str());
  r = 1;
  EXPECT_NE(CRCFile((t.dos + "GONE.TXT").c_str(), buf.get(), &r), 0);
  EXPECT_EQ(r, 0u);
  if (geteuid() != 0) {  // root reads every file
    r = 1;
    EXPECT_NE(CRCFile((t.dos + "LOCKED").c_str(), buf.get(), &r), 0);
    EXPECT_EQ(r, 0u);
  }
}

TEST_F(Crc, FileChangingWhileRead) {
  TempTree t;
  t.file("GROW.TXT", "123456789");
  g_changing = t.path("GROW.TXT");
  g_after_read = change_file;
  // Changed under the first read: the second read is of the new contents.
  g_changes = 1;
  uint32_t r = 0;
  EXPECT_EQ(CRCFile((t.dos + "GROW.TXT").c_str(), buf.get(), &r), 0);
  EXPECT_EQ(r, whole(IncCRCTable, "123456789!", 10));
  // Still changing: given up.
  dos_forget_all();
  g_changes = 2;
  EXPECT_EQ(CRCFile((t.dos + "GROW.TXT").c_str(), buf.get(), &r), CRC_CHANGED);
  g_after_read = nullptr;
}

// Cuts the file being read by 1,000 bytes, `g_changes` times.
void shrink_file(int) {
  if (g_changes-- <= 0) return;
  struct stat st;
  if (stat(g_changing.c_str(), &st) == 0) truncate(g_changing.c_str(), st.st_size - 1000);
}

TEST_F(Crc, FileShrinkingWhileRead) {
  TempTree t;
  const std::string data(3 * K63, 'x');
  t.file("SHRINK.BIN", data);
  g_changing = t.path("SHRINK.BIN");
  g_after_read = shrink_file;
  // Shrunk under the first read: its second read ends where it now ends.
  g_changes = 1;
  uint32_t r = 0;
  EXPECT_EQ(CRCFile((t.dos + "SHRINK.BIN").c_str(), buf.get(), &r), 0);
  EXPECT_EQ(r, crc32_of(data.substr(0, data.size() - 1000)));
  // Still shrinking: a changing file, not an unreadable one.
  dos_forget_all();
  g_changes = 1000;
  EXPECT_EQ(CRCFile((t.dos + "SHRINK.BIN").c_str(), buf.get(), &r), CRC_CHANGED);
  g_after_read = nullptr;
}

// The engine runs our 256-bit kernel wherever the processor has it (it is
// twice libdeflate's rate), libdeflate's where the build has it and our
// best is no faster, else our best; and IncCRC is that kernel.
TEST(CrcEngine, ChoosesTheFastestKernel) {
  const std::string best = crc32_best_kernel().name;
#ifdef TALVEN_HAVE_LIBDEFLATE
  const std::string want = best == "vpclmul" ? best : "libdeflate";
#else
  const std::string want = best;
#endif
  EXPECT_EQ(CRCKernelName(), want);
  EXPECT_STREQ(crc32_engine_kernel().name, CRCKernelName());
  if (want != "libdeflate") {
    EXPECT_EQ(crc32_engine_kernel().fold, crc32_best_kernel().fold);
  }
#if defined(TALVEN_CRC_X86) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2")) {
    EXPECT_EQ(CRCKernelName(), std::string("vpclmul"));
  }
#endif
}

// The processor's own report, through the compiler, against the kernels
// offered: a wrong feature bit would either crash on an unsupported
// instruction or leave the fast kernel unused.
TEST(CrcEngine, OffersTheKernelsTheProcessorHas) {
  std::vector<std::string> names;
  for (const Crc32KernelEntry& k : crc32_available_kernels()) names.push_back(k.name);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "slice8");
  EXPECT_EQ(names.back(), crc32_best_kernel().name);
#if defined(TALVEN_CRC_X86) && defined(__GNUC__)
  __builtin_cpu_init();
  auto offered = [&](const char* n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  EXPECT_EQ(offered("pclmul"), __builtin_cpu_supports("pclmul") != 0);
  EXPECT_EQ(offered("vpclmul"),
            __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2"));
#endif
}

// Any engine entry point as a kernel.
template <void (*Engine)(const void*, size_t, uint32_t*)>
uint32_t as_kernel(uint32_t r, const unsigned char* p, size_t n) {
  Engine(p, n, &r);
  return r;
}

const Crc32Kernel reference = as_kernel<IncCRCTable>;

// Our own kernels this processor runs, libdeflate's when built with it,
// and IncCRC and IncCRCFast as the program uses them (the kernel
// ChoosesTheFastestKernel names).
std::vector<Crc32KernelEntry> kernels_under_test() {
  std::vector<Crc32KernelEntry> all = crc32_available_kernels();
#ifdef TALVEN_HAVE_LIBDEFLATE
  all.push_back({"libdeflate", as_kernel<IncCRCLibdeflate>});
#endif
  all.push_back({"IncCRCFast", as_kernel<IncCRCFast>});
  all.push_back({"IncCRC", as_kernel<IncCRC>});
  return all;
}

class Kernel : public ::testing::TestWithParam<Crc32KernelEntry> {
 protected:
  void SetUp() override {
    std::mt19937 gen(99);
    data_.resize(200000 + 64);
    for (auto& c : data_) c = static_cast<unsigned char>(gen());
  }
  uint32_t fold(uint32_t r, const unsigned char* p, size_t n) const {
    return GetParam().fold(r, p, n);
  }
  std::vector<unsigned char> data_;
};

TEST_P(Kernel, KnownValues) {
  struct Case {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) {
    auto p = reinterpret_cast<const unsigned char*>(c.text);
    EXPECT_EQ(~fold(0xFFFFFFFFu, p, std::string(c.text).size()), c.crc) << c.text;
  }
  // Long runs of one byte, where the folding kernels take their wide path.
  std::vector<unsigned char> zeros(4096, 0), ones(4096, 0xFF);
  EXPECT_EQ(~fold(0xFFFFFFFFu, zeros.data(), zeros.size()),
            ~reference(0xFFFFFFFFu, zeros.data(), zeros.size()));
  EXPECT_EQ(~fold(0xFFFFFFFFu, ones.data(), ones.size()),
            ~reference(0xFFFFFFFFu, ones.data(), ones.size()));
}

// Every length up to 300 and the lengths around each kernel's block and
// round sizes, from every alignment, with random starting registers.
TEST_P(Kernel, MatchesTheTableLoop) {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; n++) lengths.push_back(n);
  for (size_t b : {16, 32, 64, 128, 256, 512, 1024, 4096, 64512, 65536, 131072})
    for (size_t n : {b - 1, b, b + 1, b + 15, b + 16, b + 17}) lengths.push_back(n);
  lengths.push_back(65535);
  std::mt19937 gen(5);
  for (int round = 0; round < 40; round++) lengths.push_back(gen() % 200000);
  for (size_t n : lengths) {
    size_t offset = gen() % 64;
    uint32_t r = static_cast<uint32_t>(gen());
    const unsigned char* p = data_.data() + offset;
    ASSERT_EQ(fold(r, p, n), reference(r, p, n)) << "length " << n << ", offset " << offset;
  }
}

// A buffer in pieces gives the sum of the whole buffer, wherever it is cut.
TEST_P(Kernel, SplitAnywhere) {
  std::mt19937 gen(11);
  for (int round = 0; round < 30; round++) {
    size_t n = gen() % 150000;
    uint32_t start = static_cast<uint32_t>(gen());
    uint32_t whole = reference(start, data_.data(), n);
    uint32_t r = start;
    size_t at = 0;
    while (at < n) {
      // Mostly short pieces, some empty, now and then a long one.
      size_t piece = gen() % 8 == 0 ? gen() % 70000 : gen() % 300;
      piece = std::min(piece, n - at);
      r = fold(r, data_.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(r, whole) << "round " << round << ", length " << n;
  }
}

// Input that starts right after and ends right before a page nobody may
// touch: a kernel reading a byte beyond either end faults.
TEST_P(Kernel, StaysWithinTheBuffer) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t inner = 20 * page;
  void* m = mmap(nullptr, inner + 2 * page, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(m, MAP_FAILED);
  unsigned char* base = static_cast<unsigned char*>(m) + page;
  std::copy(data_.begin(), data_.begin() + inner, base);
  ASSERT_EQ(mprotect(m, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(base + inner, page, PROT_NONE), 0);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; n++) lengths.push_back(n);
  for (size_t n : {511, 512, 513, 1023, 4095, 4096, 4097, 65535}) lengths.push_back(n);
  lengths.push_back(inner);
  for (size_t n : lengths) {
    if (n > inner) continue;
    uint32_t r = 0x5A5A5A5Au;
    const unsigned char* tail = base + inner - n;
    EXPECT_EQ(fold(r, tail, n), reference(r, tail, n)) << "ending at the guard, " << n;
    EXPECT_EQ(fold(r, base, n), reference(r, base, n)) << "starting at the guard, " << n;
  }
  munmap(m, inner + 2 * page);
}

INSTANTIATE_TEST_SUITE_P(Crc, Kernel, ::testing::ValuesIn(kernels_under_test()),
                         [](const ::testing::TestParamInfo<Crc32KernelEntry>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
