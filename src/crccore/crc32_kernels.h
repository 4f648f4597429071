// TALVEN's own CRC-32/ISO-HDLC kernels: the engine's where libdeflate is
// not the faster (processors with VPCLMULQDQ) or the build lacks it (the
// Windows one among them).  A portable slicing-by-8 loop, and on
// x86-64 carry-less-multiply folding kernels that are used only when the
// processor has the instructions.
#ifndef TALVEN_CRC32_KERNELS_H
#define TALVEN_CRC32_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talven {

// Folds n bytes at p into the register r, kept as the engine keeps it
// (preset to all ones, complemented only at the end), and returns the new
// register.  Reads exactly the n bytes, whatever their alignment.
using Crc32Kernel = uint32_t (*)(uint32_t r, const unsigned char* p, size_t n);

struct Crc32KernelEntry {
  const char* name;  // "slice8", "pclmul", "vpclmul"
  Crc32Kernel fold;
};

// Every kernel this processor can run, from the slowest (the portable
// one) to the fastest.
std::vector<Crc32KernelEntry> crc32_available_kernels();
// The fastest of them, chosen on the first call and kept for the run.
const Crc32KernelEntry& crc32_best_kernel();
// The kernel IncCRC uses: that one, or libdeflate's where the build has it
// and it is the faster (crc32.cpp).
const Crc32KernelEntry& crc32_engine_kernel();

uint32_t crc32_slice8(uint32_t r, const unsigned char* p, size_t n);
// The reference: one table look-up per byte, by the first of slice8's
// tables (the only CRC-32 table of the program).
uint32_t crc32_table_loop(uint32_t r, const unsigned char* p, size_t n);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TALVEN_CRC_X86 1
// Whether the processor (and for the 256-bit kernel the system, which must
// save the wide registers) supports each folding kernel.
bool crc32_cpu_has_pclmul();
bool crc32_cpu_has_vpclmul();
// Call only when the matching check above said yes.
uint32_t crc32_pclmul(uint32_t r, const unsigned char* p, size_t n);
uint32_t crc32_vpclmul(uint32_t r, const unsigned char* p, size_t n);
#endif

}  // namespace talven

#endif
