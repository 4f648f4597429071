// CRC-32/ISO-HDLC over files.  The table loop is the reference kernel;
// libdeflate's, when the build has it, does the same sum many times faster.
#include "crc/crc32shr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

#ifdef TALVEN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

uint32_t Magic[256];
unsigned char* pBuff = nullptr;

static const char kModule[] = "CRC32SHR";

int InitMagic() {
  for (int n = 255; n >= 0; n--) {
    uint32_t c = static_cast<uint32_t>(n);
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ Magicon : c >> 1;
    Magic[n] = c;
  }
  if (!pBuff) pBuff = static_cast<unsigned char*>(std::malloc(K63));
  if (!pBuff) {
    dos_printf(dos_stdout(), "\n*** Error: %s InitMagic() - insufficient memory.\n",
               kModule);
    return 1;
  }
  return 0;
}

void InitCRC(uint32_t* crc) { *crc = 0xFFFFFFFFu; }

void FinishCRC(uint32_t* crc) { *crc = ~*crc; }

void IncCRCTable(const void* p, uint16_t n, uint32_t* crc) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  uint32_t r = *crc;
  for (uint16_t i = 0; i < n; i++) r = Magic[(r ^ b[i]) & 0xFF] ^ (r >> 8);
  *crc = r;
}

void IncCRCFast(const void* p, uint16_t n, uint32_t* crc) {
#ifdef TALVEN_HAVE_LIBDEFLATE
  // libdeflate keeps the register complemented between calls.
  *crc = ~libdeflate_crc32(~*crc, p, n);
#else
  IncCRCTable(p, n, crc);
#endif
}

void IncCRC(const void* p, uint16_t n, uint32_t* crc) {
  if (n) IncCRCFast(p, n, crc);
}

const char* CRCKernelName() {
#ifdef TALVEN_HAVE_LIBDEFLATE
  return "libdeflate";
#else
  return "table";
#endif
}

// One pass over the open file: the count comes from the open file, and
// a read that fails or ends early stops the loop.
static int crc_pass(int h, unsigned char* buf, uint16_t size, uint32_t* result,
                    bool* stable) {
  uint64_t size0, size1;
  int64_t t0, t1;
  if (!dos_fstat(h, &size0, &t0)) return errno ? errno : EIO;
  InitCRC(result);
  uint64_t left = size0;
  while (left > 0) {
    uint16_t chunk = left < size ? static_cast<uint16_t>(left) : size;
    long got = dos_read(h, buf, chunk);
    if (got != static_cast<long>(chunk)) {
      *result = 0;
      return CRC_SHORTREAD;
    }
    IncCRC(buf, chunk, result);
    left -= chunk;
  }
  FinishCRC(result);
  *stable = dos_fstat(h, &size1, &t1) && size1 == size0 && t1 == t0;
  return 0;
}

int CRCFileB(const char* path, unsigned char* buf, uint16_t size,
             uint32_t* result) {
  if (size == 0) return -1;
  DosFind f;
  errno = 0;
  if (dos_findfirst(path, &f) != 0) {
    *result = 0;
    return errno ? errno : ENOENT;
  }
  if ((f.attr & FA_DIREC) || f.special) {
    *result = 0;
    return CRC_NOCONTENT;
  }
  // A file that changes under the read is read once more before it is
  // given up as changing.
  for (int attempt = 0; attempt < 2; attempt++) {
    errno = 0;
    int h = dos_open_read(path);
    if (h < 0) {
      *result = 0;
      return errno ? errno : EACCES;
    }
    if (!dos_can_read(path)) {
      dos_close(h);
      *result = 0;
      return errno ? errno : EACCES;
    }
    bool stable = false;
    int st = crc_pass(h, buf, size, result, &stable);
    dos_close(h);
    if (st != 0) return st;
    if (stable) return 0;
  }
  return CRC_CHANGED;
}

int CRCFile(const char* path, uint32_t* result) {
  if (!pBuff) {
    dos_printf(dos_stdout(),
               "\n*** Error: %s CRCFile() - Use InitMagic before call CRCFile().\n",
               kModule);
    return -1;
  }
  return CRCFileB(path, pBuff, K63, result);
}
