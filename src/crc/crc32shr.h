// CRC32SHR: the checksum engine, the CRC-32 of files read through the host
// layer.  The register and its kernels are the CRC core's
// (crccore/crc32.h), which this header brings along.
#ifndef TALVEN_CRC32SHR_H
#define TALVEN_CRC32SHR_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

#include "crccore/crc32.h"

namespace talven {

// The one read buffer of the run, K63 bytes, for one thread at a time;
// null until InitMagic succeeds.
unsigned char* crc_buffer();

// Statuses of CRCFileN beyond 0 (checksum computed) and errno values.
enum {
  CRC_NOCONTENT = -2,  // a directory, FIFO or device: result 0, not read
  CRC_CHANGED = -3,    // the file kept changing while it was read
  CRC_SHORTREAD = -4,  // a read failed
};

// Allocates the read buffer (crc_buffer), once for the run: the CRC-32
// table is a constant of the core and needs no making.  0 when ready, 1
// (after a message on standard output) when the buffer cannot be had.
int InitMagic();

// CRC-32 of the whole file at the DOS path, read to its end (a procfs
// file that lists 0 bytes gives the sum of what it holds), in chunks of up
// to `size` bytes through `buf`.  0 on success; -1 for a zero size (result
// unchanged); errno when the file cannot be found, opened or read (result
// 0); or one of the CRC_ statuses above.
int CRCFileN(const char* path, unsigned char* buf, size_t size, uint32_t* result);
// CRCFileN with the engine's buffer (crc_buffer); -1 (and a message)
// before InitMagic.
int CRCFile(const char* path, uint32_t* result);

// The turns of the readers of several threads on the rotational disks:
// parallel reads from such a disk are slower than one stream, while data
// in the page cache, or on other disks, is read fastest in parallel.  A
// file whose data must come from a rotational disk is read whole in its
// device's turn, one file at a time per device.
class DiskTurns {
 public:
  // Waits until no other file of the device is being read in its turn,
  // and takes the turn.
  void take(uint64_t dev);
  void give(uint64_t dev);

 private:
  std::mutex m_;
  std::condition_variable free_;
  std::set<uint64_t> busy_;
};

// CRCFileN for one of several threads that read at once: the first read
// of each file takes only what the page cache holds; when its data must
// come from a rotational disk (or the host cannot tell), the rest of the
// file, a second reading included, is read in that device's turn.
int CRCFileShared(const char* path, unsigned char* buf, size_t size, uint32_t* result,
                  DiskTurns* turns);

}  // namespace talven

#endif
