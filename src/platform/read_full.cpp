// Reads that take as many dos_read calls as a count needs: a read may
// bring fewer bytes than asked before the end (a pipe, a procfs file, a
// signal), so callers that want n bytes or the end read through this.
#include "platform/platform.h"

namespace talven {

long dos_read_full(int h, void* buf, size_t n) {
  unsigned char* p = static_cast<unsigned char*>(buf);
  size_t got = 0;
  while (got < n) {
    long r = dos_read(h, p + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
}

}  // namespace talven
