/*
 * Puts a checksum status into words, as a line on standard error or as a bare phrase for a report,
 * and leaves the number itself to the caller.
 */
#include "crc/checked_crc.h"

#include <cstring>

#include "crc/crc32shr.h"
#include "platform/platform.h"

namespace talven {

int crc_message(const char* path, int st) {
  if (st == CRC_CHANGED)
    dos_error(dos_stderr(), "** Error: File changed while reading: %s\n",
              dos_path_text(path).c_str());
  else if (st != 0 && st != CRC_NOCONTENT && st != CRC_NOTREADY &&
           st != CRC_NOROOM)
    dos_error(dos_stderr(), "** Error: Cannot read file %s\n", dos_path_text(path).c_str());
  return st;
}

std::string crc_failure(int st) {
  switch (st) {
    case 0:
    case CRC_NOCONTENT: return "";
    case CRC_CHANGED: return "changed while reading";
    case CRC_SHORTREAD: return "cannot be read: a read failed";
    case CRC_NOTREADY:
    case CRC_NOROOM: return "cannot be read: no memory to read it in";
    case CRC_NOHASH: return "cannot be hashed: the system library gave no SHA-256";
    // Other codes are errno values from the open or fstat, which strerror can word.
    default: return std::string("cannot be read: ") + std::strerror(st);
  }
}

int checked_crc(const char* path, uint32_t* crc, Sha256Digest* sha) {
  return crc_message(path, CRCFile(path, crc, sha));
}

}  // namespace talven
