// CRC-32 of files, read through the host layer and folded by the CRC
// core's register functions.
#include "crc/crc32shr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace talven {

static unsigned char* pBuff = nullptr;

static const char kModule[] = "CRC32SHR";

unsigned char* crc_buffer() { return pBuff; }

int InitMagic() {
  // Kept for the whole run.
  if (!pBuff) pBuff = dos_alloc_buffer(K63).release();
  if (!pBuff) {
    dos_error(dos_stdout(), "\n*** Error: %s InitMagic() - insufficient memory.\n",
               kModule);
    return 1;
  }
  return 0;
}

// A file's claim on its device's turn (CRCFileShared): taken at most
// once per file, given back when the file is done.
struct DiskTurn {
  DiskTurns* turns = nullptr;
  bool held = false;
  uint64_t dev = 0;

  // The data of open file h must come from the disk (or the host cannot
  // tell): a rotational device's turn is waited for.
  void wait(int h) {
    bool rot = true;
    if (!dos_file_device(h, &dev, &rot) || !rot) return;
    turns->take(dev);
    held = true;
  }
  ~DiskTurn() {
    if (held) turns->give(dev);
  }
};

// The first read of a pass: from the page cache only while the file has
// no turn, so that a file whose data must come from the disk waits for
// its turn first.
static long first_read(int h, unsigned char* buf, size_t n, DiskTurn* turn) {
  if (!turn || turn->held) return dos_read(h, buf, n);
  long r = dos_read_cached(h, buf, n);
  if (r != DOS_READ_WAITS && r != DOS_READ_UNTOLD) return r;
  turn->wait(h);
  return dos_read(h, buf, n);
}

// Folds n bytes of buf into the register.
static void fold(const unsigned char* buf, size_t n, uint32_t* result) { IncCRC(buf, n, result); }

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
static int crc_pass(int h, unsigned char* buf, size_t size, uint64_t size0, int64_t mtime0,
                    uint32_t* result, bool* stable, DiskTurn* turn) {
  InitCRC(result);
  uint64_t total = 0;
  bool first = true, past = false, end = false;
  while (!end) {
    size_t got = 0;
    while (got < size) {
      const size_t asked = size - got;
      long r = first ? first_read(h, buf, asked, turn) : dos_read(h, buf + got, asked);
      first = false;
      if (r < 0) {
        *result = 0;
        return CRC_SHORTREAD;
      }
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
    fold(buf, got, result);
  }
  FinishCRC(result);
  // One that ended early either shrank, and is read again, or lists more
  // than it holds (sysfs), and is what it holds.
  *stable = unchanged(h, size0, mtime0);
  return 0;
}

static int crc_file(const char* path, unsigned char* buf, size_t size, uint32_t* result,
                    DiskTurn* turn) {
  if (size == 0) return -1;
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
    int st = crc_pass(h, buf, size, size0, mtime0, result, &stable, turn);
    dos_close(h);
    if (st != 0) return st;
    if (stable) return 0;
  }
  return CRC_CHANGED;
}

int CRCFileN(const char* path, unsigned char* buf, size_t size, uint32_t* result) {
  return crc_file(path, buf, size, result, nullptr);
}

int CRCFileShared(const char* path, unsigned char* buf, size_t size, uint32_t* result,
                  DiskTurns* turns) {
  DiskTurn turn;
  turn.turns = turns;
  return crc_file(path, buf, size, result, turns ? &turn : nullptr);
}

void DiskTurns::take(uint64_t dev) {
  std::unique_lock<std::mutex> g(m_);
  free_.wait(g, [&] { return busy_.count(dev) == 0; });
  busy_.insert(dev);
}

void DiskTurns::give(uint64_t dev) {
  {
    std::lock_guard<std::mutex> g(m_);
    busy_.erase(dev);
  }
  free_.notify_all();
}

int CRCFile(const char* path, uint32_t* result) {
  if (!pBuff) {
    dos_error(dos_stdout(),
               "\n*** Error: %s CRCFile() - Use InitMagic before call CRCFile().\n",
               kModule);
    return -1;
  }
  return CRCFileN(path, pBuff, K63, result);
}

}  // namespace talven
