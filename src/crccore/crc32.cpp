// The CRC-32 register.  The table loop is the reference kernel; the
// fastest this processor runs does the work: our own 256-bit folding
// kernel where the processor has VPCLMULQDQ (twice the rate of libdeflate's
// 128-bit one), else libdeflate's when the build has it, else the fastest
// of our own.
#include "crccore/crc32.h"

#include <cstring>

#include "crccore/crc32_kernels.h"

#ifdef TALVEN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace talven {

void InitCRC(uint32_t* crc) { *crc = 0xFFFFFFFFu; }

void FinishCRC(uint32_t* crc) { *crc = ~*crc; }

void IncCRCTable(const void* p, size_t n, uint32_t* crc) {
  *crc = crc32_table_loop(*crc, static_cast<const unsigned char*>(p), n);
}

#ifdef TALVEN_HAVE_LIBDEFLATE
// libdeflate keeps the register complemented between calls.
static uint32_t libdeflate_fold(uint32_t r, const unsigned char* p, size_t n) {
  return ~libdeflate_crc32(~r, p, n);
}
#endif

const Crc32KernelEntry& crc32_engine_kernel() {
  static const Crc32KernelEntry chosen = [] {
    Crc32KernelEntry best = crc32_best_kernel();
#ifdef TALVEN_HAVE_LIBDEFLATE
    // Our 128-bit kernel only matches libdeflate's; the table loop is far
    // behind it.
    if (std::strcmp(best.name, "vpclmul") != 0) return Crc32KernelEntry{"libdeflate", libdeflate_fold};
#endif
    return best;
  }();
  return chosen;
}

void IncCRCFast(const void* p, size_t n, uint32_t* crc) {
  static const Crc32Kernel fold = crc32_engine_kernel().fold;
  *crc = fold(*crc, static_cast<const unsigned char*>(p), n);
}

void IncCRC(const void* p, size_t n, uint32_t* crc) {
  if (n) IncCRCFast(p, n, crc);
}

#ifdef TALVEN_HAVE_LIBDEFLATE
void IncCRCLibdeflate(const void* p, size_t n, uint32_t* crc) {
  *crc = libdeflate_fold(*crc, static_cast<const unsigned char*>(p), n);
}
#endif

const char* CRCKernelName() { return crc32_engine_kernel().name; }

uint32_t CRCOf(const void* p, size_t n) {
  uint32_t c;
  InitCRC(&c);
  IncCRC(p, n, &c);
  FinishCRC(&c);
  return c;
}

void CRCHex(uint32_t crc, char out[9]) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; i--, crc >>= 4) out[i] = kDigits[crc & 0xF];
  out[8] = '\0';
}

std::string CRCHex(uint32_t crc) {
  char b[9];
  CRCHex(crc, b);
  return b;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace talven
