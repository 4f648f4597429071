// The checksum engine: both kernels against each other and the check
// value, and whole files of every kind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "crc/crc32shr.h"
#include "platform/platform.h"
#include "support.h"

extern void (*g_after_read)(int handle);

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

uint32_t whole(void (*kernel)(const void*, uint16_t, uint32_t*), const std::string& s,
               size_t chunk) {
  uint32_t c;
  InitCRC(&c);
  for (size_t i = 0; i < s.size(); i += chunk) {
    size_t n = std::min(chunk, s.size() - i);
    kernel(s.data() + i, static_cast<uint16_t>(n), &c);
  }
  FinishCRC(&c);
  return c;
}

class Crc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitMagic(), 0);
    dos_forget_all();
  }
};

TEST_F(Crc, TableIsTheReflectedCrc32Table) {
  EXPECT_EQ(Magic[0], 0u);
  EXPECT_EQ(Magic[1], 0x77073096u);
  EXPECT_EQ(Magic[255], 0x2D02EF8Du);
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
    EXPECT_EQ(CRCFile((t.dos + c.name).c_str(), &r), c.status) << c.name;
    EXPECT_EQ(r, c.crc) << c.name;
  }
  uint32_t r = 1;
  EXPECT_NE(CRCFile((t.dos + "MISSING").c_str(), &r), 0);
  EXPECT_EQ(r, 0u);
  unsigned char small[3];
  r = 1;
  EXPECT_EQ(CRCFileB((t.dos + "CHECK.TXT").c_str(), small, 3, &r), 0);
  EXPECT_EQ(r, 0xCBF43926u);
  r = 5;
  EXPECT_EQ(CRCFileB((t.dos + "CHECK.TXT").c_str(), small, 0, &r), -1);
  EXPECT_EQ(r, 5u);
}

TEST_F(Crc, UnreadableAndShrunkFilesReportAStatus) {
  TempTree t;
  t.file("GONE.TXT", "0123456789");
  t.file("LOCKED", "secret");
  chmod(t.path("LOCKED").c_str(), 0);
  DosFind f;
  ASSERT_EQ(dos_findfirst((t.dos + "GONE.TXT").c_str(), &f), 0);  // listed first
  t.file("GONE.TXT", "0123");                                      // then cut short
  uint32_t r = 1;
  EXPECT_EQ(CRCFile((t.dos + "GONE.TXT").c_str(), &r), CRC_SHORTREAD);
  EXPECT_EQ(r, 0u);  // the bytes that were read are not a checksum
  std::remove(t.path("GONE.TXT").c_str());
  r = 1;
  EXPECT_NE(CRCFile((t.dos + "GONE.TXT").c_str(), &r), 0);
  EXPECT_EQ(r, 0u);
  if (geteuid() != 0) {  // root reads every file
    r = 1;
    EXPECT_NE(CRCFile((t.dos + "LOCKED").c_str(), &r), 0);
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
  EXPECT_EQ(CRCFile((t.dos + "GROW.TXT").c_str(), &r), 0);
  EXPECT_EQ(r, whole(IncCRCTable, "123456789!", 10));
  // Still changing: given up.
  dos_forget_all();
  g_changes = 2;
  EXPECT_EQ(CRCFile((t.dos + "GROW.TXT").c_str(), &r), CRC_CHANGED);
  g_after_read = nullptr;
}

TEST(CrcEngine, NamesItsKernel) {
#ifdef TALVEN_HAVE_LIBDEFLATE
  EXPECT_STREQ(CRCKernelName(), "libdeflate");
#else
  EXPECT_STREQ(CRCKernelName(), "table");
#endif
}

}  // namespace
