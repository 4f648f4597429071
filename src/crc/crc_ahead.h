// Kept for the duplicate finder, which includes this name: the checked
// checksum of one file, and the number of threads that read.
#ifndef TALVEN_CRC_AHEAD_H
#define TALVEN_CRC_AHEAD_H

#include "crc/checked_crc.h"

namespace talven {

// The number of threads that read (WalkService::threads).
int crc_threads();

}  // namespace talven

#endif
