// CRC32SHR: the checksum engine.  The variant is CRC-32/ISO-HDLC (IEEE
// 802.3, zlib's crc32): reflected polynomial 0xEDB88320, register preset
// to all ones, final complement.
#ifndef TALVEN_CRC32SHR_H
#define TALVEN_CRC32SHR_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

const uint32_t Magicon = 0xEDB88320u;  // the polynomial, reflected
const uint16_t K63 = 64512;            // read buffer size, largest chunk

// The reflected CRC-32 table, built by InitMagic.
extern uint32_t Magic[256];
// The one read buffer of the run; null until InitMagic succeeds.
extern unsigned char* pBuff;

// Statuses of CRCFileN beyond 0 (checksum computed) and errno values.
enum {
  CRC_NOCONTENT = -2,  // a directory, FIFO or device: result 0, not read
  CRC_CHANGED = -3,    // the file kept changing while it was read
  CRC_SHORTREAD = -4,  // a read failed or ended before the size
};

// Builds Magic and allocates pBuff.  0 when ready, 1 (after a message on
// standard output) when the buffer cannot be had.
int InitMagic();
void InitCRC(uint32_t* crc);
// Folds n bytes into the register with the fastest kernel of the build.
void IncCRC(const void* p, uint16_t n, uint32_t* crc);
void FinishCRC(uint32_t* crc);

// The two kernels behind IncCRC, for tests and the benchmark: the table
// loop, and the fastest kernel of this build on this processor (chosen on
// the first call, by the processor's features).
void IncCRCTable(const void* p, uint16_t n, uint32_t* crc);
void IncCRCFast(const void* p, uint16_t n, uint32_t* crc);
#ifdef TALVEN_HAVE_LIBDEFLATE
// libdeflate's kernel, whether chosen or not.
void IncCRCLibdeflate(const void* p, uint16_t n, uint32_t* crc);
#endif
// Name of the kernel IncCRC uses: "libdeflate" or one of our own
// (crc32_kernels.h).
const char* CRCKernelName();

// CRC-32 of the whole file at the DOS path, read in chunks of up to `size`
// bytes through `buf`.  0 on success; -1 for a zero size (result
// unchanged); errno when the file cannot be found, opened or read (result
// 0); or one of the CRC_ statuses above.
int CRCFileN(const char* path, unsigned char* buf, size_t size, uint32_t* result);
// CRCFileN with the engine's buffer; -1 (and a message) before InitMagic.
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

#endif
