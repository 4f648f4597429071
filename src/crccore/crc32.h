// The CRC-32 register and its kernels, below the host layer: no file
// access and nothing above it, so that the host layer may checksum names
// and the checksum engine (crc/crc32shr.h) files.  The variant is
// CRC-32/ISO-HDLC (IEEE 802.3, zlib's crc32): reflected polynomial
// 0xEDB88320, register preset to all ones, final complement.
#ifndef TALVEN_CRCCORE_CRC32_H
#define TALVEN_CRCCORE_CRC32_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace talven {

const uint32_t Magicon = 0xEDB88320u;  // the polynomial, reflected
const uint16_t K63 = 64512;            // the read buffer's size

void InitCRC(uint32_t* crc);
// Folds n bytes (any number) into the register with the fastest kernel
// of the build (IncCRCFast).
void IncCRC(const void* p, size_t n, uint32_t* crc);
void FinishCRC(uint32_t* crc);

// The kernels, for tests and the benchmark: the table loop (the
// reference), and the fastest kernel of this build on this processor
// (chosen on the first call, by the processor's features), which IncCRC
// runs.
void IncCRCTable(const void* p, size_t n, uint32_t* crc);
void IncCRCFast(const void* p, size_t n, uint32_t* crc);
#ifdef TALVEN_HAVE_LIBDEFLATE
// libdeflate's kernel, whether chosen or not.
void IncCRCLibdeflate(const void* p, size_t n, uint32_t* crc);
#endif
// Name of the kernel IncCRC uses: "libdeflate" or one of our own
// (crc32_kernels.h).
const char* CRCKernelName();

// The CRC-32 of n bytes of any length, register preset and complemented.
uint32_t CRCOf(const void* p, size_t n);

// A checksum as every report and message writes it: 8 hex digits, upper
// case, into out (9 bytes with the NUL), and as a string.
void CRCHex(uint32_t crc, char out[9]);
std::string CRCHex(uint32_t crc);
// The value of one hex digit, of either case, that the checksums' texts
// are read by; -1 for any other character.
int HexDigit(char c);

}  // namespace talven

#endif
