// Carry-less-multiply CRC-32 for x86-64.  The message is folded 16 bytes
// at a time: a 128-bit remainder R standing D bits before the block B is
// replaced by R.lo * (x^(D+32) mod P) ^ R.hi * (x^(D-32) mod P) ^ B, which
// leaves the CRC unchanged; several remainders run side by side to keep the
// multiplier busy, are folded into one at the end, and that one is cut to
// 32 bits with a Barrett reduction.  All constants are bit-reflected and
// shifted left by one, as the reflected multiply needs.
//
// The functions carry target attributes, so the rest of the program builds
// for plain x86-64; they are called only after the processor was checked.
#include "crccore/crc32_kernels.h"

#ifdef TALVEN_CRC_X86

#include <cpuid.h>
#include <immintrin.h>

#define TALVEN_TARGET(features) __attribute__((target(features)))

namespace talven {

namespace {

// {x^(D+32) mod P, x^(D-32) mod P} for a fold over D bits.
constexpr uint64_t kFold128[2] = {0x1751997d0u, 0x0ccaa009eu};
constexpr uint64_t kFold256[2] = {0x0f1da05aau, 0x15a546366u};
constexpr uint64_t kFold512[2] = {0x154442bd4u, 0x1c6e41596u};
constexpr uint64_t kFold1024[2] = {0x1e88ef372u, 0x14a7fe880u};
constexpr uint64_t kFold2048[2] = {0x11542778au, 0x1322d1430u};
constexpr uint64_t kX64 = 0x163cd6124u;  // x^64 mod P
// P itself and floor(x^64 / P), for the Barrett step.
constexpr uint64_t kPoly = 0x1db710641u;
constexpr uint64_t kMu = 0x1f7011641u;

TALVEN_TARGET("pclmul") inline __m128i constants(const uint64_t (&k)[2]) {
  return _mm_set_epi64x(static_cast<long long>(k[1]), static_cast<long long>(k[0]));
}

TALVEN_TARGET("pclmul") inline __m128i load16(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x folded over the constants' distance onto the block `next`.
TALVEN_TARGET("pclmul") inline __m128i fold16(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Folds the remaining whole 16-byte blocks into x, then reduces it to the
// 32-bit register.  *p advances past the blocks it took.
TALVEN_TARGET("pclmul")
inline uint32_t finish(__m128i x, const unsigned char** p, const unsigned char* blocks_end) {
  const __m128i k128 = constants(kFold128);
  const unsigned char* q = *p;
  while (blocks_end - q >= 16) {
    x = fold16(x, k128, load16(q));
    q += 16;
  }
  *p = q;
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  // 128 bits to 96: the low half moves 64 bits on.
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k128, 0x10));
  // 96 bits to 64.
  __m128i t = _mm_srli_si128(x, 4);
  x = _mm_clmulepi64_si128(_mm_and_si128(x, low32),
                           _mm_set_epi64x(0, static_cast<long long>(kX64)), 0x00);
  x = _mm_xor_si128(x, t);
  // 64 bits to 32 (Barrett): q = floor(x / P) via mu, remainder x - q*P.
  const __m128i pm =
      _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPoly));
  t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), pm, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), pm, 0x00);
  x = _mm_xor_si128(x, t);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

}  // namespace

bool crc32_cpu_has_pclmul() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & bit_PCLMUL) != 0;
}

bool crc32_cpu_has_vpclmul() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool pclmul = c & bit_PCLMUL, osxsave = c & bit_OSXSAVE, avx = c & bit_AVX;
  if (!pclmul || !osxsave || !avx) return false;
  // The system must save the XMM and YMM registers across switches.
  unsigned xcr0_lo, xcr0_hi;
  __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 6) != 6) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_AVX2) && (c & bit_VPCLMULQDQ);
}

// Eight remainders side by side, 128 bytes a round.  Below 64 bytes the
// table loop is quicker than the set-up and the final reduction.
TALVEN_TARGET("pclmul")
uint32_t crc32_pclmul(uint32_t r, const unsigned char* p, size_t n) {
  if (n < 64) return crc32_slice8(r, p, n);
  const unsigned char* blocks_end = p + (n & ~static_cast<size_t>(15));
  // The register joins the message's first four bytes.
  __m128i x0 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(r)));
  p += 16;
  if (n >= 128) {
    __m128i x1 = load16(p), x2 = load16(p + 16), x3 = load16(p + 32), x4 = load16(p + 48),
            x5 = load16(p + 64), x6 = load16(p + 80), x7 = load16(p + 96);
    p += 112;
    const __m128i k = constants(kFold1024);
    while (blocks_end - p >= 128) {
      x0 = fold16(x0, k, load16(p));
      x1 = fold16(x1, k, load16(p + 16));
      x2 = fold16(x2, k, load16(p + 32));
      x3 = fold16(x3, k, load16(p + 48));
      x4 = fold16(x4, k, load16(p + 64));
      x5 = fold16(x5, k, load16(p + 80));
      x6 = fold16(x6, k, load16(p + 96));
      x7 = fold16(x7, k, load16(p + 112));
      p += 128;
    }
    const __m128i k512 = constants(kFold512), k256 = constants(kFold256);
    x0 = fold16(x0, k512, x4);
    x1 = fold16(x1, k512, x5);
    x2 = fold16(x2, k512, x6);
    x3 = fold16(x3, k512, x7);
    x0 = fold16(x0, k256, x2);
    x1 = fold16(x1, k256, x3);
    x0 = fold16(x0, constants(kFold128), x1);
  }
  r = finish(x0, &p, blocks_end);
  return crc32_slice8(r, p, n & 15);
}

namespace {

TALVEN_TARGET("avx2,vpclmulqdq,pclmul") inline __m256i load32(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TALVEN_TARGET("avx2,vpclmulqdq,pclmul")
inline __m256i fold32(__m256i x, __m256i k, __m256i next) {
  __m256i lo = _mm256_clmulepi64_epi128(x, k, 0x00);
  __m256i hi = _mm256_clmulepi64_epi128(x, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(lo, hi), next);
}

TALVEN_TARGET("avx2,vpclmulqdq,pclmul") inline __m256i constants2(const uint64_t (&k)[2]) {
  return _mm256_set_epi64x(static_cast<long long>(k[1]), static_cast<long long>(k[0]),
                           static_cast<long long>(k[1]), static_cast<long long>(k[0]));
}

}  // namespace

// The same folding on 256-bit registers, two blocks each: eight registers,
// 256 bytes a round.  Shorter input goes to the 128-bit kernel.
TALVEN_TARGET("avx2,vpclmulqdq,pclmul")
uint32_t crc32_vpclmul(uint32_t r, const unsigned char* p, size_t n) {
  if (n < 256) return crc32_pclmul(r, p, n);
  const unsigned char* blocks_end = p + (n & ~static_cast<size_t>(15));
  __m256i x0 = _mm256_xor_si256(load32(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(r))));
  __m256i x1 = load32(p + 32), x2 = load32(p + 64), x3 = load32(p + 96), x4 = load32(p + 128),
          x5 = load32(p + 160), x6 = load32(p + 192), x7 = load32(p + 224);
  p += 256;
  const __m256i k = constants2(kFold2048);
  while (blocks_end - p >= 256) {
    x0 = fold32(x0, k, load32(p));
    x1 = fold32(x1, k, load32(p + 32));
    x2 = fold32(x2, k, load32(p + 64));
    x3 = fold32(x3, k, load32(p + 96));
    x4 = fold32(x4, k, load32(p + 128));
    x5 = fold32(x5, k, load32(p + 160));
    x6 = fold32(x6, k, load32(p + 192));
    x7 = fold32(x7, k, load32(p + 224));
    p += 256;
  }
  const __m256i k1024 = constants2(kFold1024), k512 = constants2(kFold512),
                k256 = constants2(kFold256);
  x0 = fold32(x0, k1024, x4);
  x1 = fold32(x1, k1024, x5);
  x2 = fold32(x2, k1024, x6);
  x3 = fold32(x3, k1024, x7);
  x0 = fold32(x0, k512, x2);
  x1 = fold32(x1, k512, x3);
  x0 = fold32(x0, k256, x1);
  // The register's two blocks: the first folds onto the second.
  __m128i x = fold16(_mm256_castsi256_si128(x0), constants(kFold128),
                     _mm256_extracti128_si256(x0, 1));
  r = finish(x, &p, blocks_end);
  return crc32_slice8(r, p, n & 15);
}

}  // namespace talven

#endif
