// The checksum of a file as the modes want it: with the reason on
// standard error when the file yields none.
#ifndef TALVEN_CHECKED_CRC_H
#define TALVEN_CHECKED_CRC_H

#include <cstdint>
#include <string>

#include "crccore/sha256.h"

namespace talven {

// Prints the reason a file yields no checksum for CRCFile's status st;
// returns st.
int crc_message(const char* path, int st);
// Why CRCFile's status st gives no checksum, for a program's reader
// ("cannot be read: Permission denied"); "" for 0 and CRC_NOCONTENT.
std::string crc_failure(int st);
// CRCFile (with the SHA-256 where sha is not null) and its message.
int checked_crc(const char* path, uint32_t* crc, Sha256Digest* sha = nullptr);

}  // namespace talven

#endif
