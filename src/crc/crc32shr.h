// CRC32SHR: the checksum engine, the CRC-32 of files read through the host
// layer, and their SHA-256 when asked for, from the same reads.  The
// register and its kernels are the CRC core's (crccore/crc32.h), the hash
// the system library's (crccore/sha256.h); this header brings both along.
#ifndef TALVEN_CRC32SHR_H
#define TALVEN_CRC32SHR_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "crc/read_rule.h"
#include "crccore/crc32.h"
#include "crccore/sha256.h"
#include "platform/platform.h"

namespace talven {

// Statuses of CRCFileN beyond 0 (checksum computed) and errno values.
enum {
  CRC_NOTREADY = -1,   // CRCFile: the run has no read buffer (AllocReadBuffer
                       // could not have it): not read, result unchanged
  CRC_NOCONTENT = -2,  // a directory, FIFO or device: result 0, not read
  CRC_CHANGED = -3,    // the file kept changing while it was read
  CRC_SHORTREAD = -4,  // a read failed
  CRC_NOROOM = -5,     // handed a buffer of no bytes: not read, result unchanged
  CRC_NOHASH = -6,     // a SHA-256 was asked for and the library gave none
};

// A run's read buffer, K63 bytes, that CRCFile reads through on the
// walk's thread; null, after a message on standard output, when it cannot
// be had.  The run's walk service has it once, when the run is made (so
// that its message comes before any report), and frees it at the run's
// end; the CRC-32 table is a constant of the core and needs no making.
// The readers bring their own buffers to CRCFileN, CRCFileShared and
// CRCFileInPlace.
DosBuffer AllocReadBuffer();

// CRC-32 of the whole file at the DOS path, read to its end (a procfs
// file that lists 0 bytes gives the sum of what it holds), in chunks of up
// to `size` bytes through `buf`.  0 on success; CRC_NOROOM for a zero
// size; errno when the file cannot be found, opened or read (result 0);
// or one of the other CRC_ statuses above.
//
// Every entry point takes `sha`: where it is not null, the file's SHA-256
// is computed from the same buffer in the same pass, into *sha (zeros
// whenever the status is not 0); null costs nothing.
int CRCFileN(const char* path, unsigned char* buf, size_t size, uint32_t* result,
             Sha256Digest* sha = nullptr);
// CRCFileN through a run's read buffer `buf` (AllocReadBuffer's, K63
// bytes); CRC_NOTREADY (and a message) where the run could not have it
// (buf null).
int CRCFile(const char* path, unsigned char* buf, uint32_t* result, Sha256Digest* sha = nullptr);

// CRCFileN for one of several threads that read at once.  A file whose
// pages the page cache holds (the whole file: dos_cached), or whose device
// is not rotational, is read at once, in parallel with the others; one
// whose data must come from a rotational disk (or whose host cannot tell)
// is read whole, a second reading included, as one of the readers the
// rule allows that device.  Where the host tells the cache only by reading
// (dos_read_cached), that first read, whose miss starts the disk's
// readahead, is made as one of them too.
int CRCFileShared(const char* path, unsigned char* buf, size_t size, uint32_t* result,
                  ReadRule* rule, Sha256Digest* sha = nullptr);
// CRCFileShared read in a place under the rule that the caller holds
// already (the device's, for a run of files asked for at once): the file
// is read at once, its bytes counted in that place.
int CRCFileInPlace(const char* path, unsigned char* buf, size_t size, uint32_t* result,
                   RuleSlot* held, Sha256Digest* sha = nullptr);
// CRCFileShared for the first file of a run that may be read in one
// place: where dos_cached tells that its data must come from a rotational
// disk, the device's place it waits for is taken in *slot (which holds
// none yet) and kept after the file, and `taken` runs as soon as it is,
// before the file is read (so that the run's other files are asked for
// beside it).  *slot may also hold a place after a probe that reads (no
// cachestat) found the file's data on the disk; `taken` does not run then.
int CRCFileTakingPlace(const char* path, unsigned char* buf, size_t size, uint32_t* result,
                       RuleSlot* slot, const std::function<void()>& taken, Sha256Digest* sha = nullptr);

}  // namespace talven

#endif
