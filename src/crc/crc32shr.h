// CRC32SHR: the checksum engine, the CRC-32 of files read through the host
// layer, and their SHA-256 when asked for, from the same reads.  The
// register and its kernels are the CRC core's (crccore/crc32.h), the hash
// the system library's (crccore/sha256.h); this header brings both along.
#ifndef TALVEN_CRC32SHR_H
#define TALVEN_CRC32SHR_H

#include <cstddef>
#include <cstdint>

#include "crc/read_rule.h"
#include "crccore/crc32.h"
#include "crccore/sha256.h"

namespace talven {

// Statuses of CRCFileN beyond 0 (checksum computed) and errno values.
enum {
  CRC_NOTREADY = -1,   // CRCFile: the engine has no buffer (AllocReadBuffer
                       // failed or was not called): not read, result unchanged
  CRC_NOCONTENT = -2,  // a directory, FIFO or device: result 0, not read
  CRC_CHANGED = -3,    // the file kept changing while it was read
  CRC_SHORTREAD = -4,  // a read failed
  CRC_NOROOM = -5,     // handed a buffer of no bytes: not read, result unchanged
  CRC_NOHASH = -6,     // a SHA-256 was asked for and the library gave none
};

// Allocates the engine's read buffer, K63 bytes, that CRCFile reads
// through, once for the run: the CRC-32 table is a constant of the core
// and needs no making.  0 when ready, 1 (after a message on standard
// output) when the buffer cannot be had.
//
// The buffer is the engine's, not the walk service's: CRCFile's callers
// are walks (the walk service's reads on the walk's thread, the reader
// pool's where it has no buffer of its own) and reads outside any walk
// (DFF's comparison, through checked_crc), all on the walk's thread, one
// at a time; and it is had at init, so that its message comes before any
// report.  The readers bring their own buffers to CRCFileN, CRCFileShared
// and CRCFileInPlace.
int AllocReadBuffer();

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
// CRCFileN with the engine's buffer; CRC_NOTREADY (and a message) where
// AllocReadBuffer has not had it.
int CRCFile(const char* path, uint32_t* result, Sha256Digest* sha = nullptr);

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

}  // namespace talven

#endif
