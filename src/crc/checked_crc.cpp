// The checksum of a file as the modes want it: with the reason on
// standard error when the file yields none.
#include "crc/crc32shr.h"
#include "crc/crc_ahead.h"
#include "platform/platform.h"

int checked_crc(const char* path, uint32_t* crc) {
  int st = CRCFileAhead(path, crc);
  if (st == CRC_CHANGED)
    dos_error(dos_stderr(), "** Error: File changed while reading: %s\n", path);
  else if (st != 0 && st != CRC_NOCONTENT && st != -1)
    dos_error(dos_stderr(), "** Error: Cannot read file %s\n", path);
  return st;
}
