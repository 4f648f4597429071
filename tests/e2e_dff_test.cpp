// End to end: the duplicate file finder over a table of small fixtures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support.h"

namespace {


// 64 letters, the original of the collision case.
std::string alphabet() {
  std::string m(64, ' ');
  for (size_t i = 0; i < m.size(); i++) m[i] = static_cast<char>('a' + i % 26);
  return m;
}

std::string crc_text(const std::string& s) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", crc32_of(s));
  return b;
}

// A file of the same size and CRC-32 as m but other contents: its first
// byte changed, then bytes 4 to 7 chosen to bring the CRC-32 back.  The
// CRC of the patched file is affine in those 32 bits, so the patch is
// the solution of a 32 x 32 system over GF(2).
std::string collide(const std::string& m) {
  std::string base = m;
  base[0] = static_cast<char>(base[0] ^ 0x55);
  auto with = [&](uint32_t v) {
    std::string s = base;
    for (int i = 0; i < 4; i++) s[4 + i] = static_cast<char>(v >> (8 * i));
    return crc32_of(s);
  };
  uint32_t g0 = with(0), want = crc32_of(m) ^ g0;
  uint32_t col[32];
  for (int i = 0; i < 32; i++) col[i] = with(1u << i) ^ g0;
  // Solve sum x_i col[i] = want by elimination on rows (bit positions).
  uint64_t rows[32];  // low 32 bits: coefficients; bit 32: right side
  for (int r = 0; r < 32; r++) {
    rows[r] = static_cast<uint64_t>((want >> r) & 1) << 32;
    for (int i = 0; i < 32; i++) rows[r] |= static_cast<uint64_t>((col[i] >> r) & 1) << i;
  }
  for (int c = 0, r = 0; c < 32; c++, r++) {
    int p = r;
    while (p < 32 && !((rows[p] >> c) & 1)) p++;
    if (p == 32) return "";  // singular: cannot happen for CRC-32
    std::swap(rows[p], rows[r]);
    for (int k = 0; k < 32; k++)
      if (k != r && ((rows[k] >> c) & 1)) rows[k] ^= rows[r];
  }
  uint32_t x = 0;
  for (int r = 0; r < 32; r++) x |= static_cast<uint32_t>((rows[r] >> 32) & 1) << r;
  std::string s = base;
  for (int i = 0; i < 4; i++) s[4 + i] = static_cast<char>(x >> (8 * i));
  return s;
}

struct DffCase {
  const char* what;
  std::function<void(TempTree&)> make;
  std::vector<std::string> args;
  std::string out;
};

void PrintTo(const DffCase& c, std::ostream* os) { *os << c.what; }

class Dff : public ::testing::TestWithParam<DffCase> {};

TEST_P(Dff, Output) {
  TempTree t;
  const DffCase& c = GetParam();
  c.make(t);
  t.stamp();
  std::vector<std::string> args = {"/md"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = run_talven(args, t.host);
  EXPECT_EQ(r.out, expand(c.out, t)) << c.what;
  EXPECT_NE(r.err.find("\n\n\xFE Duplicate file finder ...\n"), std::string::npos) << c.what;
}

const char* kAbc = "abc";

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Dff,
    ::testing::Values(
        DffCase{"two equal files in different directories",
                [](TempTree& t) {
                  t.file("A.TXT", "123456789");
                  t.file("OTHER.TXT", "hello!!!!");  // same size, other contents
                  t.dir("SUB");
                  t.file("SUB/COPY.TXT", "123456789");
                },
                {},
                "\nFile: A.TXT 9 byte(s) 9.1.2001 crc=CBF43926\n"
                "      {T}A.TXT \n"
                "      {T}SUB\\COPY.TXT \n"
                "\nWas found 2 diplicate file(s).\n"
                "Loss 9 byte(s) in duplicate file(s).\n"},
        DffCase{"three copies",
                [](TempTree& t) {
                  t.file("X.DAT", kAbc);
                  t.dir("D1");
                  t.file("D1/X.DAT", kAbc);
                  t.dir("D2");
                  t.file("D2/Y.DAT", kAbc);
                },
                {},
                "\nFile: X.DAT 3 byte(s) 9.1.2001 crc=352441C2\n"
                "      {T}X.DAT \n"
                "      {T}D1\\X.DAT \n"
                "      {T}D2\\Y.DAT \n"
                "\nWas found 3 diplicate file(s).\n"
                "Loss 6 byte(s) in duplicate file(s).\n"},
        DffCase{"two interleaved pairs",
                [](TempTree& t) {
                  t.file("A1", "aaaa");
                  t.file("B1", "bbbb");
                  t.file("C1", "aaaa");
                  t.file("D1", "bbbb");
                },
                {},
                "\nFile: A1 4 byte(s) 9.1.2001 crc=AD98E545\n"
                "      {T}A1 \n"
                "      {T}C1 \n"
                "\nFile: B1 4 byte(s) 9.1.2001 crc=F4FF68B\n"
                "      {T}B1 \n"
                "      {T}D1 \n"
                "\nWas found 4 diplicate file(s).\n"
                "Loss 8 byte(s) in duplicate file(s).\n"},
        DffCase{"equal size, different contents",
                [](TempTree& t) {
                  t.file("A", "abcd");
                  t.file("B", "abce");
                },
                {},
                "\nWas found 0 diplicate file(s).\n"
                "Loss 0 byte(s) in duplicate file(s).\n"},
        DffCase{"empty files",
                [](TempTree& t) {
                  t.file("E1", "");
                  t.file("E2", "");
                  t.dir("S");
                  t.file("S/E3", "");
                },
                {"/s"},
                "\nFile: E1 0 byte(s) 9.1.2001 crc=0\n"
                "      {T}E1 \n"
                "      {T}E2 \n"
                "      {T}S\\E3 \n"
                "\nWas found 3 diplicate file(s).\n"
                "Loss 0 byte(s) in duplicate file(s).\n"},
        DffCase{"directories only",
                [](TempTree& t) {
                  t.file("A", "same");
                  t.file("B", "same");
                  t.dir("S");
                },
                {"/ad"},
                "\nWas found 0 diplicate file(s).\n"
                "Loss 0 byte(s) in duplicate file(s).\n"},
        DffCase{"a mask",
                [](TempTree& t) {
                  t.file("A.TXT", "same");
                  t.file("B.DAT", "same");
                  t.file("C.TXT", "same");
                },
                {"*.TXT"},
                "\nFile: A.TXT 4 byte(s) 9.1.2001 crc=FC50F144\n"
                "      {T}A.TXT \n"
                "      {T}C.TXT \n"
                "\nWas found 2 diplicate file(s).\n"
                "Loss 4 byte(s) in duplicate file(s).\n"},
        DffCase{"FIFOs have no contents",
                [](TempTree& t) {
                  mkfifo(t.path("P1").c_str(), 0644);
                  mkfifo(t.path("P2").c_str(), 0644);
                },
                {},
                "\nWas found 0 diplicate file(s).\n"
                "Loss 0 byte(s) in duplicate file(s).\n"},
        DffCase{"a CRC-32 collision is no copy",
                [](TempTree& t) {
                  std::string m = alphabet();
                  std::string other = collide(m);
                  ASSERT_EQ(other.size(), m.size());
                  ASSERT_NE(other, m);
                  ASSERT_EQ(crc32_of(other), crc32_of(m));
                  t.file("M1", m);
                  t.file("M2", other);
                  t.file("M3", m);
                  t.file("M4", other);
                },
                {},
                "\nFile: M1 64 byte(s) 9.1.2001 crc=" + crc_text(alphabet()) + "\n"
                "      {T}M1 \n"
                "      {T}M3 \n"
                "\nFile: M2 64 byte(s) 9.1.2001 crc=" + crc_text(alphabet()) + "\n"
                "      {T}M2 \n"
                "      {T}M4 \n"
                "\nWas found 4 diplicate file(s).\n"
                "Loss 128 byte(s) in duplicate file(s).\n"}),
    case_name<::testing::TestParamInfo<DffCase>>);

TEST(DffMode, UnreadableFilesTakePartInNoGroup) {
  if (!can_make_unreadable()) GTEST_SKIP() << "every file is readable here";
  TempTree t;
  t.file("A", "one!");
  t.file("B", "two!");
  t.file("C", "one!");
  t.file("D", "xyz");  // a size no other file has: never read
  for (const char* n : {"A", "B", "D"}) chmod(t.path(n).c_str(), 0);
  t.stamp();
  RunResult r = run_talven({"/md"}, t.host);
  EXPECT_EQ(r.out, "\nWas found 0 diplicate file(s).\nLoss 0 byte(s) in duplicate file(s).\n");
  EXPECT_EQ(mask(r.err), kBanner + "\xFE Building file tree with CRC ...\n" + "\n\n" +
                             "\xFE Duplicate file finder ...\n" +
                             "** Error: Cannot read file " + t.dos + "A\n" +
                             "** Error: Cannot read file " + t.dos + "B\n" + kTimeLine);
}

}  // namespace
