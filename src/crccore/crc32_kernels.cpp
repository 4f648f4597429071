// The portable kernels (the table loop, slicing-by-8) and the choice among
// TALVEN's own kernels.
#include "crccore/crc32_kernels.h"

#include "crccore/crc32.h"

namespace talven {

namespace {

// Table k gives the register's change for a byte followed by k zero
// bytes, so eight bytes take eight independent look-ups.
struct Slice8Tables {
  uint32_t t[8][256];
};

constexpr Slice8Tables make_slice8_tables() {
  Slice8Tables s{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ Magicon : c >> 1;
    s.t[0][n] = c;
  }
  for (int k = 1; k < 8; k++)
    for (int n = 0; n < 256; n++)
      s.t[k][n] = (s.t[k - 1][n] >> 8) ^ s.t[0][s.t[k - 1][n] & 0xFF];
  return s;
}

constexpr Slice8Tables kSlice8 = make_slice8_tables();

// Little-endian whatever the host; compilers make this one load.
inline uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

Crc32KernelEntry pick_best() {
  std::vector<Crc32KernelEntry> all = crc32_available_kernels();
  return all.back();
}

}  // namespace

uint32_t crc32_slice8(uint32_t r, const unsigned char* p, size_t n) {
  const auto& t = kSlice8.t;
  for (; n >= 8; p += 8, n -= 8) {
    uint32_t a = r ^ le32(p);
    uint32_t b = le32(p + 4);
    r = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
        t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; n > 0; p++, n--) r = t[0][(r ^ *p) & 0xFF] ^ (r >> 8);
  return r;
}

uint32_t crc32_table_loop(uint32_t r, const unsigned char* p, size_t n) {
  const auto& t = kSlice8.t[0];
  for (; n > 0; p++, n--) r = t[(r ^ *p) & 0xFF] ^ (r >> 8);
  return r;
}

std::vector<Crc32KernelEntry> crc32_available_kernels() {
  std::vector<Crc32KernelEntry> all{{"slice8", crc32_slice8}};
#ifdef TALVEN_CRC_X86
  if (crc32_cpu_has_pclmul()) all.push_back({"pclmul", crc32_pclmul});
  if (crc32_cpu_has_vpclmul()) all.push_back({"vpclmul", crc32_vpclmul});
#endif
  return all;
}

const Crc32KernelEntry& crc32_best_kernel() {
  static const Crc32KernelEntry best = pick_best();
  return best;
}

}  // namespace talven
