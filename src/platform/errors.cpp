// Error messages and the run's error flag; the same on every host.
#include <atomic>
#include <cstdarg>

#include "platform/platform.h"

namespace talven {

namespace {

// Whether any error message was printed in this run.
std::atomic<bool> g_error_seen{false};
// Whether standard output carries data (dos_set_stdout_data).
std::atomic<bool> g_stdout_data{false};

}  // namespace

void dos_error(Stream* s, const char* fmt, ...) {
  g_error_seen = true;
  if (g_stdout_data && s == dos_stdout()) s = dos_stderr();
  va_list ap;
  va_start(ap, fmt);
  dos_vprintf(s, fmt, ap);
  va_end(ap);
}

bool dos_error_seen() { return g_error_seen; }

void dos_error_reset() { g_error_seen = false; }

void dos_set_stdout_data(bool on) { g_stdout_data = on; }

}  // namespace talven
