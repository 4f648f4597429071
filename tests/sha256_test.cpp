// SHA-256: the library's digest against sha256sum, fed in pieces; files
// through the checksum engine at the bounds of its reads, on the first
// pass and on a second one; and through the walk service with one reader
// and with several.  The walk cases are named Threads* for the
// ThreadSanitizer step.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "crc/crc32shr.h"
#include "crccore/sha256.h"
#include "platform/hooks.h"
#include "platform/platform.h"
#include "support.h"
#include "walkdir/walk_service.h"

using namespace talven;

namespace {

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::string hex_of(const std::string& s) { return Sha256Hex(Sha256Of(s.data(), s.size())); }

TEST(Sha256, DigestsOfKnownTextsAndTheirHex) {
  struct Case {
    std::string text, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex_of(c.text), c.hex) << c.text;
    Sha256Digest back;
    ASSERT_TRUE(Sha256FromHex(c.hex.c_str(), &back));
    EXPECT_TRUE(back == Sha256Of(c.text.data(), c.text.size()));
  }
  EXPECT_TRUE(Sha256Ready());
  EXPECT_NE(std::string(Sha256LibraryName()), "");
}

TEST(Sha256, HexOfEitherCaseAndNothingElse) {
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  Sha256Digest d;
  ASSERT_TRUE(Sha256FromHex(upper.c_str(), &d));
  EXPECT_EQ(Sha256Hex(d), hex_of("abc"));
  const Sha256Digest kept = d;
  for (const std::string& bad : {upper.substr(0, 63), upper.substr(0, 10) + "g" + upper.substr(11),
                                 std::string(""), " " + upper.substr(1)}) {
    EXPECT_FALSE(Sha256FromHex(bad.c_str(), &d)) << bad;
    EXPECT_TRUE(d == kept) << bad;
  }
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  const std::string data = random_bytes(300000, 7);
  ASSERT_EQ(hex_of(data), sha256sum_of(data));
  std::mt19937 gen(11);
  Sha256 h;
  ASSERT_TRUE(h.ok());
  for (int round = 0; round < 3; round++) {
    for (size_t at = 0; at < data.size();) {
      const size_t n = std::min<size_t>(gen() % 70000, data.size() - at);
      h.update(data.data() + at, n);
      at += n;
    }
    Sha256Digest d;
    ASSERT_TRUE(h.finish(&d));
    // finish begins it again: each round is the same digest.
    EXPECT_EQ(Sha256Hex(d), hex_of(data)) << round;
  }
  h.update("x", 1);
  h.restart();
  h.update("abc", 3);
  Sha256Digest d;
  h.finish(&d);
  EXPECT_EQ(Sha256Hex(d), hex_of("abc"));
}

// Appends a byte to g_growing after the first read of a pass, once.
std::string g_growing;
int g_grow = 0;
void grow_once(int) {
  if (g_grow-- <= 0) return;
  FILE* f = std::fopen(g_growing.c_str(), "ab");
  std::fputc('!', f);
  std::fclose(f);
}

// Every read as if the data were on a spinning disk: the first read of a
// file asks for one 16 KiB step.
int on_disk(int) { return 0; }
bool rotational(int, uint64_t* dev, bool* rot) {
  *dev = 7;
  *rot = true;
  return true;
}

class Sha256Files : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    ASSERT_EQ(AllocReadBuffer(), 0);
  }
  void TearDown() override {
    g_after_read = nullptr;
    g_cache_probe = nullptr;
    g_file_device = nullptr;
    g_grow = 0;
  }
  TempTree t;
};

// The file sizes around the engine's bounds: the 16 KiB step, its buffer
// (K63), the readers' 256 KiB, and one of several megabytes.
const size_t kSizes[] = {0,     1,     16383, 16384,  16385,  64511,  64512,
                         64513, 65536, 262143, 262144, 262145, 5 * 1048576 + 3};

TEST_F(Sha256Files, EveryEntryPointAgreesWithSha256sum) {
  ReadRule rule(2);
  std::vector<unsigned char> big(256 * 1024), small(1000);
  for (size_t size : kSizes) {
    SCOPED_TRACE(size);
    const std::string content = random_bytes(size, static_cast<unsigned>(size));
    t.file("F.BIN", content);
    const std::string want = sha256sum_of_file(t.path("F.BIN"));
    ASSERT_EQ(want.size(), 64u);
    const std::string path = t.dos + "F.BIN";
    for (bool disk : {false, true}) {
      SCOPED_TRACE(disk ? "as from a disk" : "cached");
      g_cache_probe = disk ? on_disk : nullptr;
      g_file_device = disk ? rotational : nullptr;
      uint32_t crc = 0;
      Sha256Digest d;
      EXPECT_EQ(CRCFile(path.c_str(), &crc, &d), 0);
      EXPECT_EQ(Sha256Hex(d), want);
      EXPECT_EQ(crc, crc32_of(content));
      d = Sha256Digest();
      EXPECT_EQ(CRCFileN(path.c_str(), small.data(), small.size(), &crc, &d), 0);
      EXPECT_EQ(Sha256Hex(d), want);
      d = Sha256Digest();
      EXPECT_EQ(CRCFileShared(path.c_str(), big.data(), big.size(), &crc, &rule, &d), 0);
      EXPECT_EQ(Sha256Hex(d), want);
      EXPECT_EQ(crc, crc32_of(content));
    }
  }
}

TEST_F(Sha256Files, ASecondPassHashesTheFileAfresh) {
  // A file that grows while it is read is read again: its hash is that of
  // the bytes of the second pass alone.
  for (size_t size : {size_t{10}, size_t{200000}}) {
    SCOPED_TRACE(size);
    const std::string content = random_bytes(size, 3);
    t.file("G.BIN", content);
    g_growing = t.path("G.BIN");
    g_grow = 1;
    g_after_read = grow_once;
    uint32_t crc = 0;
    Sha256Digest d;
    EXPECT_EQ(CRCFile((t.dos + "G.BIN").c_str(), &crc, &d), 0);
    g_after_read = nullptr;
    EXPECT_EQ(Sha256Hex(d), sha256sum_of(content + "!"));
    EXPECT_EQ(crc, crc32_of(content + "!"));
  }
}

TEST_F(Sha256Files, NoHashWhereThereIsNoChecksum) {
  t.dir("SUB");
  t.file("F.TXT", "abc");
  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {t.dos + "SUB", CRC_NOCONTENT},
      {t.dos + "NONE.TXT", ENOENT},
  };
  for (const Case& c : cases) {
    uint32_t crc = 1;
    Sha256Digest d;
    Sha256FromHex(hex_of("abc").c_str(), &d);
    EXPECT_EQ(CRCFile(c.path.c_str(), &crc, &d), c.status) << c.path;
    EXPECT_TRUE(d == Sha256Digest()) << c.path;
  }
  // A buffer of no bytes reads nothing.
  unsigned char b[1];
  uint32_t crc = 0;
  Sha256Digest d;
  EXPECT_EQ(CRCFileN((t.dos + "F.TXT").c_str(), b, 0, &crc, &d), CRC_NOROOM);
  EXPECT_TRUE(d == Sha256Digest());
}

// What a visitor collects of each file: its CRC-32 and its hash.
class HashRecorder : public WalkVisitor {
 public:
  explicit HashRecorder(bool ask) : ask_(ask) {}
  bool visit(WalkSums& sums, const WalkEntry& e) override {
    if (e.f.attr & FA_DIREC) return true;
    uint32_t crc = 0;
    Sha256Digest d;
    const int st = sums.take(e, &crc, ask_ ? &d : nullptr);
    got[e.f.name] = {st, crc, ask_ ? Sha256Hex(d) : ""};
    return true;
  }
  struct Got {
    int status;
    uint32_t crc;
    std::string sha;
  };
  std::map<std::string, Got> got;

 private:
  bool ask_;
};

class ThreadsSha256 : public Sha256Files {
 protected:
  void SetUp() override {
    Sha256Files::SetUp();
    // Runs of small files and files of their own, on both sides of the
    // small-file bound.
    for (int i = 0; i < 40; i++) {
      char name[16];
      std::snprintf(name, sizeof name, "F%02d.BIN", i);
      const std::string content = random_bytes(static_cast<size_t>(i) * i * 97, i);
      t.file(name, content);
      want[name] = sha256sum_of(content);
      crcs[name] = crc32_of(content);
    }
  }
  std::map<std::string, std::string> want;
  std::map<std::string, uint32_t> crcs;
};

TEST_F(ThreadsSha256, TheWalkCollectsEachFilesHash) {
  // Hashes queued with the checksums, or asked for where none were queued
  // (read on the spot), or not asked for.
  struct Case {
    bool service, visitor;
  } cases[] = {{true, true}, {false, true}, {true, false}};
  for (int threads : {1, 2, 8}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(threads) + " threads, service " + std::to_string(c.service) +
                   ", visitor " + std::to_string(c.visitor));
      dos_forget_all();
      WalkService w(threads);
      w.want_sha256(c.service);
      HashRecorder v(c.visitor);
      ASSERT_EQ(w.walk_dir(t.dos.c_str(), WalkOptions(), v), WalkEnd::kRead);
      ASSERT_EQ(v.got.size(), want.size());
      for (const auto& g : v.got) {
        EXPECT_EQ(g.second.status, 0) << g.first;
        EXPECT_EQ(g.second.crc, crcs[g.first]) << g.first;
        if (c.visitor) {
          EXPECT_EQ(g.second.sha, want[g.first]) << g.first;
        }
      }
    }
  }
}

TEST_F(ThreadsSha256, AListOfFilesWithTheirHashes) {
  const std::vector<std::string> names = {"F39.BIN", "F00.BIN", "F39.BIN", "F12.BIN", "NONE.BIN"};
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    dos_forget_all();
    WalkService w(threads);
    w.want_sha256(true);
    ListSums sums(w);
    for (const std::string& n : names) sums.add(t.dos + n, 150000);
    sums.start();
    for (size_t i = 0; i < names.size(); i++) {
      uint32_t crc = 0;
      Sha256Digest d;
      const int st = sums.take(i, &crc, &d);
      if (names[i] == "NONE.BIN") {
        EXPECT_EQ(st, ENOENT);
        EXPECT_TRUE(d == Sha256Digest());
        continue;
      }
      EXPECT_EQ(st, 0) << names[i];
      EXPECT_EQ(Sha256Hex(d), want[names[i]]) << names[i];
    }
  }
}

}  // namespace
