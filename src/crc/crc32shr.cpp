// CRC-32 of files, read through the host layer and folded by the CRC
// core's register functions.
#include "crc/crc32shr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace talven {

// The engine's read buffer (AllocReadBuffer), kept for the whole run.
static unsigned char* pBuff = nullptr;

static const char kModule[] = "CRC32SHR";

int AllocReadBuffer() {
  if (!pBuff) pBuff = dos_alloc_buffer(K63).release();
  if (!pBuff) {
    // The text names the buffer's maker as it always has.
    dos_error(dos_stdout(), "\n*** Error: %s InitMagic() - insufficient memory.\n",
               kModule);
    return 1;
  }
  return 0;
}

// A file's place among the readers of its device (CRCFileShared): taken
// at most once per file, given back when the file is done.
struct DiskTurn {
  explicit DiskTurn(ReadRule* rule) : own(rule), slot(own) {}
  explicit DiskTurn(RuleSlot* held) : own(nullptr), slot(*held) {}
  RuleSlot own;
  RuleSlot& slot;

  // The data of open file h must come from the disk (or the host cannot
  // tell): a rotational device's place is waited for.
  void wait(int h) {
    uint64_t dev = 0;
    bool rot = true;
    if (!dos_file_device(h, &dev, &rot) || !rot) return;
    slot.take(dev);
  }
};

// Data that must come from the disk is asked for in steps of this much:
// the kernel's readahead then runs ahead of each reader, where reads of
// the whole buffer wait for each request in turn.  Measured on evicted
// trees of mixed sizes with 15 readers: 16 KiB steps took 0.6 of the time
// of 256 KiB reads; on files of 16 MiB they cost nothing.  Cached data is
// read a buffer at a time, as a step costs a system call.
static const size_t kDiskStep = 16 * 1024;

// The first read of a pass, which decides where the file is read.  The
// pages of the whole file count: a file is read whole once begun, and one
// whose head alone is cached (read by another program, or by the
// readahead of an earlier read) would otherwise come from the disk beside
// the device's readers.  *step becomes kDiskStep where the data is not
// cached.
static long first_read(int h, unsigned char* buf, size_t n, uint64_t size0, DiskTurn* turn,
                       size_t* step) {
  if (!turn || turn->slot.held()) return dos_read(h, buf, n);
  const int cached = dos_cached(h, size0);
  if (cached == 0) {
    turn->wait(h);
    *step = kDiskStep;
  }
  if (cached >= 0) return dos_read(h, buf, n < *step ? n : *step);
  // Told only by reading: on a rotational disk that read is one of the
  // device's, as its miss starts the disk's readahead.
  turn->wait(h);
  long r = dos_read_cached(h, buf, n);
  if (r == DOS_READ_WAITS || r == DOS_READ_UNTOLD) {
    if (r == DOS_READ_WAITS) *step = kDiskStep;
    return dos_read(h, buf, n < *step ? n : *step);
  }
  // All it asked for, or the whole file, was cached: read on beside the
  // others.
  if (r >= 0 && (static_cast<size_t>(r) == n || static_cast<uint64_t>(r) >= size0)) turn->slot.give();
  return r;
}

// Whether the open file still has the size and stamp it had when its pass
// began.
static bool unchanged(int h, uint64_t size0, int64_t mtime0) {
  uint64_t size1;
  int64_t mtime1;
  return dos_fstat(h, &size1, &mtime1) && size1 == size0 && mtime1 == mtime0;
}

// One pass over the open file to its end, which is where a read brings
// nothing, not its size: a procfs or sysfs file lists 0 bytes (or 4096)
// and holds what it holds.  size0 and mtime0 are the file's size and
// stamp when the pass began.  Each read asks for the whole buffer, so a
// read that stops short at size0 is the end, and a regular file costs no
// read more than its bytes need.  A read that fails stops the pass;
// *stable tells whether the file kept its size and stamp throughout.
// Where `sha` is not null it hashes each buffer the register folds.
static int crc_pass(int h, unsigned char* buf, size_t size, uint64_t size0, int64_t mtime0,
                    uint32_t* result, bool* stable, DiskTurn* turn, Sha256* sha) {
  InitCRC(result);
  if (sha) sha->restart();
  uint64_t total = 0;
  bool first = true, past = false, end = false;
  size_t step = size;
  while (!end) {
    size_t got = 0;
    while (got < size) {
      size_t asked = size - got < step ? size - got : step;
      long r;
      if (first) {
        // It may have asked for one step only.
        r = first_read(h, buf, asked, size0, turn, &step);
        if (asked > step) asked = step;
        first = false;
      } else {
        r = dos_read(h, buf + got, asked);
      }
      if (r < 0) {
        *result = 0;
        return CRC_SHORTREAD;
      }
      if (turn) turn->slot.count(r);
      got += static_cast<size_t>(r);
      total += static_cast<uint64_t>(r);
      if (r == 0 || (total == size0 && static_cast<size_t>(r) < asked)) {
        end = true;
        break;
      }
      // More than it had when opened: one that grew is read again (stop
      // here), one that lists fewer bytes than it holds is read on.
      if (total > size0 && !past) {
        past = true;
        if (!unchanged(h, size0, mtime0)) {
          *result = 0;
          *stable = false;
          return 0;
        }
      }
    }
    IncCRC(buf, got, result);
    if (sha) sha->update(buf, got);
  }
  FinishCRC(result);
  // One that ended early either shrank, and is read again, or lists more
  // than it holds (sysfs), and is what it holds.
  *stable = unchanged(h, size0, mtime0);
  return 0;
}

static int crc_file(const char* path, unsigned char* buf, size_t size, uint32_t* result,
                    DiskTurn* turn, Sha256* sha) {
  if (size == 0) return CRC_NOROOM;
  // A file that changes under a pass is read once more before it is
  // given up.
  for (int attempt = 0; attempt < 2; attempt++) {
    errno = 0;
    // The names of the directory tell what the path is, in the look-up
    // that opens it; no attributes are needed, as the open file's own size
    // and stamp start each pass.
    int kind;
    int h = dos_open_file(path, &kind);
    if (kind != DOS_ENTRY_FILE) {
      *result = 0;
      return kind == DOS_ENTRY_NONE ? ENOENT : CRC_NOCONTENT;
    }
    if (h < 0) {
      *result = 0;
      return errno ? errno : EACCES;
    }
    // The read-only open was the read-access test.
    uint64_t size0;
    int64_t mtime0;
    if (!dos_fstat(h, &size0, &mtime0)) {
      dos_close(h);
      *result = 0;
      return errno ? errno : EACCES;
    }
    bool stable = false;
    int st = crc_pass(h, buf, size, size0, mtime0, result, &stable, turn, sha);
    dos_close(h);
    if (st != 0) return st;
    if (stable) return 0;
  }
  return CRC_CHANGED;
}

// crc_file, and the file's SHA-256 into *digest where it is not null:
// the context is made for the file (a small allocation beside its open
// and reads) and dropped with it.
static int sum_file(const char* path, unsigned char* buf, size_t size, uint32_t* result,
                    DiskTurn* turn, Sha256Digest* digest) {
  if (!digest) return crc_file(path, buf, size, result, turn, nullptr);
  *digest = Sha256Digest();
  if (size == 0) return CRC_NOROOM;
  Sha256 sha;
  if (!sha.ok()) return CRC_NOHASH;
  const int st = crc_file(path, buf, size, result, turn, &sha);
  // A directory or device (CRC_NOCONTENT) has no bytes to hash: zeros.
  if (st != 0) return st;
  if (!sha.finish(digest)) return CRC_NOHASH;
  return 0;
}

int CRCFileN(const char* path, unsigned char* buf, size_t size, uint32_t* result,
             Sha256Digest* sha) {
  return sum_file(path, buf, size, result, nullptr, sha);
}

int CRCFileShared(const char* path, unsigned char* buf, size_t size, uint32_t* result,
                  ReadRule* rule, Sha256Digest* sha) {
  DiskTurn turn(rule);
  return sum_file(path, buf, size, result, rule ? &turn : nullptr, sha);
}

int CRCFileInPlace(const char* path, unsigned char* buf, size_t size, uint32_t* result,
                   RuleSlot* held, Sha256Digest* sha) {
  DiskTurn turn(held);
  return sum_file(path, buf, size, result, &turn, sha);
}

int CRCFile(const char* path, uint32_t* result, Sha256Digest* sha) {
  if (sha) *sha = Sha256Digest();
  if (!pBuff) {
    dos_error(dos_stdout(),
               "\n*** Error: %s CRCFile() - Use InitMagic before call CRCFile().\n",
               kModule);
    return CRC_NOTREADY;
  }
  return CRCFileN(path, pBuff, K63, result, sha);
}

}  // namespace talven
