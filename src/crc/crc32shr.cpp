// CRC-32/ISO-HDLC over files.  The table loop is the reference kernel;
// the fastest this processor runs does the work: our own 256-bit folding
// kernel where the processor has VPCLMULQDQ (twice the rate of libdeflate's
// 128-bit one), else libdeflate's when the build has it, else the fastest
// of our own.
#include "crc/crc32shr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crc/crc32_kernels.h"
#include "platform/platform.h"

#ifdef TALVEN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

uint32_t Magic[256];
unsigned char* pBuff = nullptr;

static const char kModule[] = "CRC32SHR";

int InitMagic() {
  for (int n = 255; n >= 0; n--) {
    uint32_t c = static_cast<uint32_t>(n);
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ Magicon : c >> 1;
    Magic[n] = c;
  }
  // Kept for the whole run.
  if (!pBuff) pBuff = dos_alloc_buffer(K63).release();
  if (!pBuff) {
    dos_error(dos_stdout(), "\n*** Error: %s InitMagic() - insufficient memory.\n",
               kModule);
    return 1;
  }
  return 0;
}

void InitCRC(uint32_t* crc) { *crc = 0xFFFFFFFFu; }

void FinishCRC(uint32_t* crc) { *crc = ~*crc; }

void IncCRCTable(const void* p, uint16_t n, uint32_t* crc) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  uint32_t r = *crc;
  for (uint16_t i = 0; i < n; i++) r = Magic[(r ^ b[i]) & 0xFF] ^ (r >> 8);
  *crc = r;
}

#ifdef TALVEN_HAVE_LIBDEFLATE
// libdeflate keeps the register complemented between calls.
static uint32_t libdeflate_fold(uint32_t r, const unsigned char* p, size_t n) {
  return ~libdeflate_crc32(~r, p, n);
}
#endif

const Crc32KernelEntry& crc32_engine_kernel() {
  static const Crc32KernelEntry chosen = [] {
    Crc32KernelEntry best = crc32_best_kernel();
#ifdef TALVEN_HAVE_LIBDEFLATE
    // Our 128-bit kernel only matches libdeflate's; the table loop is far
    // behind it.
    if (std::strcmp(best.name, "vpclmul") != 0) return Crc32KernelEntry{"libdeflate", libdeflate_fold};
#endif
    return best;
  }();
  return chosen;
}

void IncCRCFast(const void* p, uint16_t n, uint32_t* crc) {
  static const Crc32Kernel fold = crc32_engine_kernel().fold;
  *crc = fold(*crc, static_cast<const unsigned char*>(p), n);
}

void IncCRC(const void* p, uint16_t n, uint32_t* crc) {
  if (n) IncCRCFast(p, n, crc);
}

#ifdef TALVEN_HAVE_LIBDEFLATE
void IncCRCLibdeflate(const void* p, uint16_t n, uint32_t* crc) {
  *crc = libdeflate_fold(*crc, static_cast<const unsigned char*>(p), n);
}
#endif

const char* CRCKernelName() { return crc32_engine_kernel().name; }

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

// One pass over the open file, counting down from `size0`, the size the
// file had when the pass began (mtime0 its stamp): a read that fails or
// ends early stops the loop.  *stable tells whether the file still had
// that size and stamp afterwards.
static int crc_pass(int h, unsigned char* buf, size_t size, uint64_t size0, int64_t mtime0,
                    uint32_t* result, bool* stable, DiskTurn* turn) {
  InitCRC(result);
  uint64_t left = size0;
  bool first = true;
  while (left > 0) {
    size_t chunk = left < size ? static_cast<size_t>(left) : size;
    // A read may return less than asked (large reads, some file systems);
    // only the end of the file or an error ends the chunk early.
    long got = 0;
    while (got >= 0 && static_cast<size_t>(got) < chunk) {
      long r = first ? first_read(h, buf, chunk, turn)
                     : dos_read(h, buf + got, chunk - static_cast<size_t>(got));
      first = false;
      if (r <= 0) {
        if (r < 0) got = -1;
        break;
      }
      got += r;
    }
    if (got != static_cast<long>(chunk)) {
      *result = 0;
      // A file that ended early because it shrank is a changing file,
      // not an unreadable one.
      uint64_t size1;
      int64_t mtime1;
      if (got >= 0 && dos_fstat(h, &size1, &mtime1) && (size1 != size0 || mtime1 != mtime0)) {
        *stable = false;
        return 0;
      }
      return CRC_SHORTREAD;
    }
    for (size_t done = 0; done < chunk; done += K63)
      IncCRC(buf + done, static_cast<uint16_t>(chunk - done < K63 ? chunk - done : K63), result);
    left -= chunk;
  }
  FinishCRC(result);
  uint64_t size1;
  int64_t mtime1;
  *stable = dos_fstat(h, &size1, &mtime1) && size1 == size0 && mtime1 == mtime0;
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
