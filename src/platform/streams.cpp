// Buffered streams and formatted output, the same on every host; the host
// twin only says which streams are consoles and writes to those.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/host.h"
#include "platform/platform.h"

// Test seam: when > 0, the stream write that brings the count to 0 fails.
int g_fail_write_after = 0;

namespace {

Stream* console(FILE* f) {
  Stream* s = new Stream;
  s->f = f;
  s->convert = hostos::console_setup(f);
  s->console = true;
  return s;
}

}  // namespace

bool dos_fclose(Stream* s) {
  if (!s) return false;
  bool ok = s->ok;
  if (s->console) {
    if (s->f) std::fflush(s->f);
    return ok;
  }
  if (std::fclose(s->f) != 0) ok = false;
  delete s;
  return ok;
}

Stream* dos_stdout() {
  static Stream* s = console(stdout);
  return s;
}

Stream* dos_stderr() {
  static Stream* s = [] {
    // Progress lines come one per entry; off a terminal they need not
    // cost a system call each.
    if (!hostos::is_terminal(stderr)) {
      static char buf[1 << 16];
      std::setvbuf(stderr, buf, _IOFBF, sizeof buf);
    }
    return console(stderr);
  }();
  return s;
}

Stream* dos_null() {
  static Stream* s = [] {
    Stream* n = new Stream;
    n->console = true;  // never closed
    return n;
  }();
  return s;
}

bool dos_fwrite(Stream* s, const void* buf, size_t n) {
  if (!s->f) return s->ok;
  if (g_fail_write_after > 0 && --g_fail_write_after == 0) {
    s->ok = false;
    return false;
  }
  if (s->convert) {
    if (!hostos::console_write(s->f, static_cast<const char*>(buf), n)) s->ok = false;
    return s->ok;
  }
  if (std::fwrite(buf, 1, n, s->f) != n) s->ok = false;
  return s->ok;
}

bool dos_write_utf8(Stream* s, const std::string& text) {
  if (!s->convert) return dos_fwrite(s, text.data(), text.size());
  if (g_fail_write_after > 0 && --g_fail_write_after == 0) s->ok = false;
  else if (!hostos::console_write_utf8(s->f, text.data(), text.size())) s->ok = false;
  return s->ok;
}

void dos_vprintf(Stream* s, const char* fmt, va_list ap) {
  char small[1024];
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  if (n < 0) {
    va_end(ap2);
    s->ok = false;
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    dos_fwrite(s, small, static_cast<size_t>(n));
  } else {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, ap2);
    dos_fwrite(s, big.data(), static_cast<size_t>(n));
  }
  va_end(ap2);
}

void dos_printf(Stream* s, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  dos_vprintf(s, fmt, ap);
  va_end(ap);
}

size_t dos_fread(Stream* s, void* buf, size_t n) {
  return s->f ? std::fread(buf, 1, n, s->f) : 0;
}

bool dos_fgets(Stream* s, char* buf, int n) {
  return s->f && std::fgets(buf, n, s->f) != nullptr;
}

void dos_flush(Stream* s) {
  if (s->f && std::fflush(s->f) != 0) s->ok = false;
}

bool dos_ok(Stream* s) { return s->ok && (!s->f || !std::ferror(s->f)); }

void dos_exit_flush() {
  dos_flush(dos_stdout());
  dos_flush(dos_stderr());
}
