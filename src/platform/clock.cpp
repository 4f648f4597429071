// The calendar time and its text, the same on every host; the host twin
// gives only the local broken-down time.
#include <cstdio>
#include <ctime>

#include "platform/host.h"
#include "platform/platform.h"

namespace talven {

int32_t dos_time() { return static_cast<int32_t>(std::time(nullptr)); }

void dos_timetext(int32_t t, char* buf, size_t n) {
  struct tm tm;
  if (!hostos::local_time(t, &tm) || !std::strftime(buf, n, "%a %b %d %H:%M:%S %Y\n", &tm))
    std::snprintf(buf, n, "\n");
}

}  // namespace talven
