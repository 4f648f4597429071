// Buffered streams and formatted output, the same on every host; the host
// twin only says which streams are consoles and writes to those.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace talven {

// Test seam (platform/hooks.h).
int g_fail_write_after = 0;

namespace {

// Marks the stream failed with the system's error `err` (errno as the
// failing call left it); the first error is the one kept.
void failed(Stream* s, int err) {
  if (s->ok || !s->err) s->err = err;
  s->ok = false;
}

// Whether standard error is a terminal: only then are progress lines shown.
bool g_progress_on = false;
// Columns the progress line now on the terminal takes; 0 when none is.
size_t g_progress_cols = 0;
// Whether standard output holds text not yet handed to the host.
bool g_stdout_pending = false;
// Under /u: every text stream writes its code page 866 text as UTF-8
// (dos_set_utf8).
bool g_utf8 = false;

// Host text inside code page 866 text is put between these two bytes
// (dos_host_text), which its escaped form never holds.
const char kHostOpen = '\x0e', kHostClose = '\x0f';
// A quiet run (dos_set_quiet); whether standard error stands at the start
// of a line; whether the rest of a progress message's line is left out.
bool g_quiet = false;
bool g_err_line_start = true;
bool g_err_dropping = false;

Stream* console(FILE* f) {
  Stream* s = new Stream;
  s->f = f;
  s->convert = hostos::console_setup(f);
  s->console = true;
  s->text = true;
  return s;
}

}  // namespace

std::string dos_escape_host(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    const size_t len = utf8_char(text.data() + i, n - i);
    if (len > 1 || (len == 1 && c >= 0x20 && c != 0x7F)) {
      out.append(text, i, len);
      i += len;
      continue;
    }
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else {
      char b[5];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    }
    i++;
  }
  return out;
}

std::string dos_host_text(const std::string& utf8) {
  return kHostOpen + dos_escape_host(utf8) + kHostClose;
}

void dos_set_utf8(bool on) { g_utf8 = on; }

bool dos_utf8() { return g_utf8; }

bool dos_fclose(Stream* s, std::string* why) {
  if (!s) return false;
  if (s->console) {
    dos_flush(s);
  } else {
    errno = 0;
    if (std::fclose(s->f) != 0) failed(s, errno);
    s->f = nullptr;
  }
  const bool ok = s->ok;
  if (!ok && why) *why = dos_write_reason(s);
  if (!s->console) delete s;
  return ok;
}

Stream* dos_stdout() {
  static Stream* s = console(stdout);
  return s;
}

// Standard error is unbuffered on every host, a file too: its messages
// are few (progress lines go to terminals only), and each one reaches a
// file shared with standard output in its place.
Stream* dos_stderr() {
  static Stream* s = [] {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    g_progress_on = hostos::is_terminal(stderr);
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

namespace {

// One write, as the stream takes it: raw, converted for a console (or
// under /u for any text stream), or UTF-8 as it is (`utf8`) also to a
// console.
bool put(Stream* s, const void* buf, size_t n, bool utf8 = false) {
  if (!s->f) return s->ok;
  if (g_fail_write_after > 0 && --g_fail_write_after == 0) {
    failed(s, ENOSPC);
    return false;
  }
  errno = 0;
  const char* text = static_cast<const char*>(buf);
  if (s->convert) {
    if (!(utf8 ? hostos::console_write_utf8(s->f, text, n) : hostos::console_write(s->f, text, n)))
      failed(s, errno);
    return s->ok;
  }
  if (!utf8 && g_utf8 && s->text) {
    const std::string u = cp866_to_utf8(std::string(text, n));
    if (std::fwrite(u.data(), 1, u.size(), s->f) != u.size()) failed(s, errno);
    return s->ok;
  }
  if (std::fwrite(buf, 1, n, s->f) != n) failed(s, errno);
  return s->ok;
}

// Code page 866 text with host text between kHostOpen and kHostClose in
// it: each part written as what it is.
bool put_marked(Stream* s, const char* text, size_t n) {
  size_t at = 0;
  while (at < n) {
    const char* open = static_cast<const char*>(std::memchr(text + at, kHostOpen, n - at));
    const size_t plain_end = open ? static_cast<size_t>(open - text) : n;
    if (plain_end > at && !put(s, text + at, plain_end - at)) return false;
    if (!open) break;
    const size_t from = plain_end + 1;
    const char* close = static_cast<const char*>(std::memchr(text + from, kHostClose, n - from));
    const size_t host_end = close ? static_cast<size_t>(close - text) : n;
    if (host_end > from && !put(s, text + from, host_end - from, true)) return false;
    at = close ? host_end + 1 : n;
  }
  return s->ok;
}

// The progress line's room: the terminal's width but its last column,
// which some terminals wrap at as soon as it is written.  The width is
// asked for each time, so that a window resized during the run is met.
size_t progress_room() {
  long w = hostos::terminal_width(stderr);
  if (w <= 0) {
    const char* c = std::getenv("COLUMNS");
    w = c ? std::strtol(c, nullptr, 10) : 0;
  }
  if (w <= 0 || w > 65535) w = 80;
  return static_cast<size_t>(w - 1);
}

}  // namespace

// What every write to a console stream keeps in order.
void before_write(Stream* s, const void* buf, size_t n) {
  if (s->console && s->f == stderr) {
    // With both streams in one file (2>&1), a message lands after the
    // report lines written before it.
    if (g_stdout_pending) dos_flush(dos_stdout());
    // A message ending its line leaves the progress line behind.
    if (n && static_cast<const char*>(buf)[n - 1] == '\n') g_progress_cols = 0;
  } else if (s->console && s->f == stdout) {
    g_stdout_pending = true;
  }
}

namespace {

// In a quiet run, how many of the n bytes about to go to standard error
// are left out, from their start: a progress message to its line end, a
// run of blank lines.  What stands after them is written.
size_t quiet_skip(const char* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (g_err_dropping) {
      const void* nl = std::memchr(p + i, '\n', n - i);
      if (!nl) return n;
      i = static_cast<size_t>(static_cast<const char*>(nl) - p) + 1;
      g_err_dropping = false;
    } else if (p[i] == '\xFE') {
      g_err_dropping = true;
    } else if (p[i] == '\n') {
      i++;
    } else {
      break;
    }
  }
  return i;
}

// A write as the stream takes it, in a quiet run without what it leaves
// out: code page 866 text whose host text between the marks is written
// escaped (`marked`), or bytes already UTF-8 (`utf8`).
bool write_out(Stream* s, const char* p, size_t n, bool utf8, bool marked) {
  if (g_quiet && s->console && s->f == stderr && n) {
    if (g_err_line_start) {
      const size_t skip = quiet_skip(p, n);
      p += skip;
      n -= skip;
      if (!n) return s->ok;
    }
    g_err_line_start = p[n - 1] == '\n';
  }
  before_write(s, p, n);
  if (marked && s->text && n && std::memchr(p, kHostOpen, n)) return put_marked(s, p, n);
  return put(s, p, n, utf8);
}

}  // namespace

bool dos_fwrite(Stream* s, const void* buf, size_t n) {
  return write_out(s, static_cast<const char*>(buf), n, false, true);
}

bool dos_write_utf8(Stream* s, const std::string& text) {
  const std::string shown = dos_escape_host(text);
  return write_out(s, shown.data(), shown.size(), true, false);
}

bool dos_write_data(Stream* s, const std::string& bytes) {
  return write_out(s, bytes.data(), bytes.size(), true, false);
}

void dos_set_quiet(bool on) {
  g_quiet = on;
  g_err_line_start = true;
  g_err_dropping = false;
}

void dos_progress(const char* text) {
  Stream* err = dos_stderr();
  if (!g_progress_on || g_quiet) return;
  const size_t room = progress_room();
  // Code page 866 text: one byte is one column.
  size_t n = std::strlen(text);
  if (n > room) {
    text += n - room;
    n = room;
  }
  // Written over the line shown before, blanks where it was longer.
  std::string line(text, n);
  const size_t old = g_progress_cols < room ? g_progress_cols : room;
  if (old > n) line.append(old - n, ' ');
  g_progress_cols = n;
  if (line.empty()) return;
  line += '\r';
  put(err, line.data(), line.size());
}

void dos_progress_clear() {
  Stream* err = dos_stderr();
  if (!g_progress_on || g_progress_cols == 0) return;
  const size_t room = progress_room();
  std::string line(g_progress_cols < room ? g_progress_cols : room, ' ');
  g_progress_cols = 0;
  line += '\r';
  put(err, line.data(), line.size());
}

void dos_vprintf(Stream* s, const char* fmt, va_list ap) {
  char small[1024];
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  if (n < 0) {
    va_end(ap2);
    failed(s, errno);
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
  if (!s->f) return;
  if (s->console && s->f == stdout) g_stdout_pending = false;
  errno = 0;
  if (std::fflush(s->f) != 0) failed(s, errno);
}

bool dos_ok(Stream* s) { return s->ok && (!s->f || !std::ferror(s->f)); }

std::string dos_write_reason(Stream* s) {
  if (dos_ok(s)) return "";
  // A failure the system gave no number for reads as the generic one.
  return hostos::reason(s->err ? s->err : EIO);
}

bool dos_fsize(Stream* s, uint64_t* size) { return s->f && hostos::stream_size(s->f, size); }

void dos_exit_flush() {
  dos_flush(dos_stdout());
  dos_flush(dos_stderr());
}

}  // namespace talven
