#include "support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <utility>

#include "platform/platform.h"
#include "report/report.h"
#include "table/table.h"
#include "scan/scan.h"

using namespace talven;

// The name is "TV" plus six capitals or digits, eight characters in all, so it fits a DOS name
// unchanged and host and DOS paths can share it. The DOS path ends in a backslash and the host
// path has no closing slash; callers append names accordingly.
TempTree::TempTree() {
  std::random_device rd;
  std::mt19937 gen(rd());
  const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (;;) {
    std::string name = "TV";
    for (int i = 0; i < 6; i++) name += chars[gen() % 36];
    host = "/tmp/" + name;
    // Creating the directory is also the test for a free name: mkdir fails if it exists, and
    // another name is drawn.
    if (mkdir(host.c_str(), 0755) == 0) {
      dos = std::string(on_windows() ? "Z" : "C") + ":\\TMP\\" + name + "\\";
      break;
    }
  }
}

// Permissions are restored first, because rm cannot empty a directory that a test left unreadable
// or unwritable.
TempTree::~TempTree() {
  std::string cmd = "chmod -R u+rwx '" + host + "' 2>/dev/null; rm -rf '" + host + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

// Replaces existing content. The parent directory must already exist, so dir() comes first for
// nested paths.
void TempTree::file(const std::string& rel, const std::string& content) {
  std::ofstream f(path(rel), std::ios::binary);
  f << content;
}

void TempTree::dir(const std::string& rel) { mkdir(path(rel).c_str(), 0755); }

// Sets access and modification time alike. With a name, just that entry is stamped, and a symbolic
// link is stamped itself rather than its target. Without one, everything below the root is stamped
// except links; the root keeps its own time. Stamp after creating files, since adding an entry
// renews its directory's time.
void TempTree::stamp(time_t t, const std::string& rel) {
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  if (!rel.empty()) {
    utimensat(AT_FDCWD, path(rel).c_str(), ts, AT_SYMLINK_NOFOLLOW);
    return;
  }
  std::string cmd = "find '" + host + "' -mindepth 1 -depth -not -type l -exec touch -h -d @" +
                    std::to_string(static_cast<long long>(t)) + " {} +";
  if (std::system(cmd.c_str()) != 0) {
  }
}

// A file that cannot be opened reads as an empty string, so use exists() to tell it from an empty
// file.
std::string TempTree::read(const std::string& rel) const {
  std::ifstream f(path(rel), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool TempTree::exists(const std::string& rel) const {
  struct stat st;
  return lstat(path(rel).c_str(), &st) == 0;
}

bool on_windows() {
  const char* exe = std::getenv("TALVEN_EXE");
  return exe && *exe;
}

std::string wine_loader() {
  // The loader itself: the "wine" wrapper script warns on standard error
  // when the 32-bit half is not installed.
  const char* w = std::getenv("TALVEN_WINE");
  // A variable set to the empty string counts as unset, as in on_windows().
  if (w && *w) return w;
  if (access("/usr/lib/wine/wine64", X_OK) == 0) return "/usr/lib/wine/wine64";
  return "wine64";
}

static std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

namespace {

// A pseudo-terminal of `cols` columns that passes bytes unchanged: the
// master end for the test, the slave end for the program.
bool open_terminal(int cols, int* master, int* slave) {
  *master = posix_openpt(O_RDWR | O_NOCTTY);
  if (*master < 0) return false;
  const char* name = nullptr;
  if (grantpt(*master) != 0 || unlockpt(*master) != 0 || !(name = ptsname(*master)) ||
      (*slave = open(name, O_RDWR | O_NOCTTY)) < 0) {
    close(*master);
    return false;
  }
  struct termios tio;
  if (tcgetattr(*slave, &tio) == 0) {
    // Raw mode turns off output processing; otherwise the terminal would turn each LF into CR LF
    // and the captured bytes would differ from those written.
    cfmakeraw(&tio);
    tcsetattr(*slave, TCSANOW, &tio);
  }
  struct winsize ws = {};
  ws.ws_row = 24;
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(*slave, TIOCSWINSZ, &ws);
  return true;
}

}  // namespace

RunResult ScannedTree::scan(std::vector<std::string> more) const {
  std::vector<std::string> a = {"/ms", "/s", "/fc" + cat()};
  a.insert(a.end(), more.begin(), more.end());
  return run_talven(a, t.host);
}

RunResult run_talven(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& input) {
  return run_talven_with(RunOptions{}, args, cwd, input);
}

namespace {

RunResult run_once(const RunOptions& opt, const std::vector<std::string>& args,
                   const std::string& cwd, const std::string& input) {
  char dir[] = "/tmp/talven-run-XXXXXX";
  if (!mkdtemp(dir)) return {};
  std::string in = std::string(dir) + "/in", out = std::string(dir) + "/out",
              err = std::string(dir) + "/err";
  {
    std::ofstream f(in, std::ios::binary);
    f << input;
  }
  int master = -1, slave = -1;
  if (opt.terminal && !open_terminal(opt.cols, &master, &slave)) {
    RunResult r;
    r.err = "[no pseudo-terminal]";
    return r;
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (opt.cwd_removed && rmdir(cwd.c_str()) != 0) _exit(126);
    int fi = open(in.c_str(), O_RDONLY);
    const std::string& out_to = opt.out_path.empty() ? out : opt.out_path;
    const std::string& err_to = opt.err_path.empty() ? err : opt.err_path;
    int fo = open(out_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fe = slave >= 0 ? slave
             : opt.merged ? fo
                          : open(err_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    if (master >= 0) {
      close(master);
      close(slave);
    }
    if (opt.file_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(opt.file_limit);
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(125);
    }
    if (opt.process_limit >= 0) {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        _exit(125);
      struct rlimit lim;
      if (getrlimit(RLIMIT_NPROC, &lim) != 0) _exit(125);
      if (static_cast<rlim_t>(opt.process_limit) < lim.rlim_max)
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(opt.process_limit);
      if (setrlimit(RLIMIT_NPROC, &lim) != 0) _exit(125);
    }
    setenv("TZ", "UTC", 1);
    // A user's own default switches would change every run.
    unsetenv("TALVEN");
    for (const std::string& e : opt.env) {
      size_t eq = e.find('=');
      if (eq == std::string::npos) unsetenv(e.c_str());
      else setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    std::vector<char*> argv;
    std::string bin = TALVEN_BIN, wine;
    if (on_windows()) {
      bin = std::getenv("TALVEN_EXE");
      wine = wine_loader();
    }
    // Run as an ordinary user would, even as root: without the right to
    // read every file.
    std::string setpriv = "/usr/bin/setpriv", caps = "-dac_override,-dac_read_search",
                bound = "--bounding-set", dashes = "--";
    if (geteuid() == 0 && access(setpriv.c_str(), X_OK) == 0) {
      for (std::string* s : {&setpriv, &bound, &caps, &dashes})
        argv.push_back(const_cast<char*>(s->c_str()));
    }
    if (!wine.empty()) argv.push_back(const_cast<char*>(wine.c_str()));
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  std::string term;
  if (master >= 0) {
    // Read while the program writes, until its last hold of the terminal
    // is gone (EIO), so that it never waits on a full terminal.
    close(slave);
    char buf[4096];
    for (;;) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) term.append(buf, static_cast<size_t>(n));
      else if (n < 0 && errno == EINTR) continue;
      else break;
    }
    close(master);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r{slurp(out), master >= 0 ? term : opt.merged ? "" : slurp(err),
              WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  // A run that did not end by itself (a crash) never passes for a result.
  if (!WIFEXITED(status)) r.err += "\n[wait status " + std::to_string(status) + "]";
  std::string rm = std::string("rm -rf '") + dir + "'";
  if (std::system(rm.c_str()) != 0) {
  }
  return r;
}

}  // namespace

RunResult run_talven_with(const RunOptions& opt, const std::vector<std::string>& args,
                          const std::string& cwd, const std::string& input) {
  RunResult r = run_once(opt, args, cwd, input);
  // Under a loaded Wine server a run now and then ends before the program
  // has written a byte (status 1, nothing on either stream), which no run
  // of TALVEN does: it is run again, at most twice.
  const bool streams_kept = opt.out_path.empty() && opt.err_path.empty() && !opt.terminal;
  for (int again = 0; again < 2 && on_windows() && streams_kept && r.out.empty() && r.err.empty();
       again++)
    r = run_once(opt, args, cwd, input);
  return r;
}

// On Windows, CR LF becomes LF and an LF lacking its CR is marked, so a comparison fails visibly:
// "a\r\nb\n" gives "a\nb<LF without CR>\n". Elsewhere the bytes pass unchanged.
std::string text_file(const std::string& bytes) {
  if (!on_windows()) return bytes;
  std::string r;
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) r += "<LF without CR>";
    r += bytes[i];
  }
  return r;
}

// Replaces the parts that differ from run to run, up to the end of their line, and keeps the
// labels so that their presence is still compared.
std::string mask(const std::string& s) {
  std::string r = std::regex_replace(s, std::regex("System clock:   [^\n]*"),
                                     "System clock:   <clock>");
  r = std::regex_replace(r, std::regex("Time pass:      [^\n]*"), "Time pass:      <elapsed>");
  r = std::regex_replace(r, std::regex("(-{47}  |LOG CREATED: )[A-Z][a-z][a-z] [^\n]*"),
                         "$1<now>");
  return r;
}

std::string hex8(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
  return b;
}

bool installed(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int shell(const std::string& dir, const std::string& cmd) {
  int st = std::system(("cd '" + dir + "' && (" + cmd + ") >/dev/null 2>&1").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<std::string> after_prefix(const std::string& out, const std::string& prefix) {
  std::vector<std::string> got;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    size_t p = line.find(prefix);
    if (p != std::string::npos) got.push_back(line.substr(p + prefix.size()));
    at = end + 1;
  }
  return got;
}

std::string seps(int n) { return std::string(static_cast<size_t>(n), '\xC4'); }

std::string useps(int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += "\xE2\x94\x80";
  return r;
}

bool strict_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t more;
    uint32_t cp, least;
    if (c < 0x80) {
      i++;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1;
      cp = c & 0x1F;
      least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      cp = c & 0x0F;
      least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      cp = c & 0x07;
      least = 0x10000;
    } else {
      return false;
    }
    if (i + more >= s.size()) return false;
    for (size_t k = 1; k <= more; k++) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

// "{T}" becomes the tree's DOS path and "{S3}" three separator characters. Each branch leaves i on
// the closing brace, and the loop then steps past it.
std::string expand(const std::string& s, const TempTree& t) {
  std::string r;
  for (size_t i = 0; i < s.size(); i++) {
    if (s.compare(i, 3, "{T}") == 0) {
      r += t.dos;
      i += 2;
    } else if (s.compare(i, 2, "{S") == 0) {
      size_t end = s.find('}', i);
      r += seps(std::stoi(s.substr(i + 2, end - i - 2)));
      i = end;
    } else {
      r += s[i];
    }
  }
  return r;
}


// Splitting at CR as well as LF finds a message written after a progress text on the same line:
// "50%\r** X\r\n" yields "** X\n". The empty piece between CR and LF matches nothing.
std::string errors_of(const std::string& err) {
  std::string out;
  size_t i = 0;
  while (i < err.size()) {
    size_t j = err.find_first_of("\r\n", i);
    if (j == std::string::npos) j = err.size();
    if (err.compare(i, 3, "** ") == 0) out += err.substr(i, j - i) + "\n";
    i = j + 1;
  }
  return out;
}

void reset_process_state() {
  dos_error_reset();
  dos_set_stdout_data(false);
}

// Root reads files regardless of their mode bits, so as root this depends on setpriv, with which
// run_talven_with() drops that right.
bool can_make_unreadable() {
  return geteuid() != 0 || access("/usr/bin/setpriv", X_OK) == 0;
}

// Kept apart from the program's checksum engine on purpose: an
// independent reference that the engine's kernels and the alias hash are
// checked against.
std::string le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// Builds the 26 bytes of one record: 11 name, 1 attribute, 2 time, 2 date, 4 size, 4 CRC, 2 updir,
// numbers low byte first. The stamp is fixed at 9 January 2001, 9:05:08. key11 must supply 11
// bytes, blanks included.
std::string catalogue_record(const char* key11, uint8_t attr, uint32_t size, uint32_t crc,
                             uint16_t updir) {
  const uint16_t time = (9 << 11) | (5 << 5) | 4, date = (21 << 9) | (1 << 5) | 9;
  return std::string(key11, 11) + char(attr) + le16(time) + le16(date) + le32(size) +
         le32(crc) + le16(updir);
}

uint32_t crc32_of(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

std::string sha256sum_of_file(const std::string& host) {
  std::string quoted = "'";
  for (char c : host) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  FILE* p = popen(("sha256sum < " + quoted + " 2>/dev/null").c_str(), "r");
  if (!p) return "";
  char line[128] = "";
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  const int st = pclose(p);
  if (!got || st != 0 || std::strlen(line) < 64) return "";
  return std::string(line, 64);
}

std::string sha256sum_of(const std::string& bytes) {
  char name[] = "/tmp/talven-sha-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "";
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  const std::string sum = written ? sha256sum_of_file(name) : "";
  unlink(name);
  return sum;
}

std::string hash4(const std::string& host) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", crc32_of(host) & 0xFFFFu);
  return buf;
}

// Finds names whose CRC has the given low 16 bits, the part hash4() prints; hash must therefore
// not exceed 0xFFFF. Each stem is tried with 26 * 26 * 26 = 17576 endings, about one match in four
// stems. The CRC state after each prefix is reused, so an ending costs one table step.
std::vector<std::string> names_sharing_hash(size_t count, uint32_t hash) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    table[i] = c;
  }
  auto step = [&](uint32_t c, unsigned char b) { return table[(c ^ b) & 0xFF] ^ (c >> 8); };
  std::vector<std::string> out;
  for (int p = 0; out.size() < count; p++) {
    std::string stem = "ab" + std::to_string(10000 + p) + "-";
    uint32_t c0 = 0xFFFFFFFFu;
    for (unsigned char b : stem) c0 = step(c0, b);
    for (char x = 'a'; x <= 'z'; x++) {
      uint32_t c1 = step(c0, static_cast<unsigned char>(x));
      for (char y = 'a'; y <= 'z'; y++) {
        uint32_t c2 = step(c1, static_cast<unsigned char>(y));
        for (char z = 'a'; z <= 'z'; z++)
          if ((~step(c2, static_cast<unsigned char>(z)) & 0xFFFFu) == hash && out.size() < count)
            out.push_back(stem + x + y + z);
      }
    }
  }
  return out;
}

// The CRC of the patched bytes is affine in the 32 bits of the patch, so
// the patch is the solution of a 32 x 32 system over GF(2).
std::string crc_collision(const std::string& m, size_t at) {
  // Returns a different text of equal length and equal CRC. The byte at `at` is changed, the next
  // three stay, and the four from at + 4 make up for the change, so m needs at least at + 8 bytes.
  std::string base = m;
  base[at] = static_cast<char>(base[at] ^ 0x55);
  auto with = [&](uint32_t v) {
    std::string s = base;
    for (int i = 0; i < 4; i++) s[at + 4 + i] = static_cast<char>(v >> (8 * i));
    return crc32_of(s);
  };
  // g0 is the CRC with a zero patch and col[i] the change caused by patch bit i alone. The patch
  // must combine columns whose XOR is want, the distance from g0 back to the CRC of m.
  uint32_t g0 = with(0), want = crc32_of(m) ^ g0;
  uint32_t col[32];
  for (int i = 0; i < 32; i++) col[i] = with(1u << i) ^ g0;
  // Solve sum x_i col[i] = want by elimination on rows (bit positions).
  uint64_t rows[32];  // low 32 bits: coefficients; bit 32: right side
  for (int r = 0; r < 32; r++) {
    rows[r] = static_cast<uint64_t>((want >> r) & 1) << 32;
    for (int i = 0; i < 32; i++) rows[r] |= static_cast<uint64_t>((col[i] >> r) & 1) << i;
  }
  // Each round brings a row with bit c to place r and clears that bit from the other rows. At the
  // end row r holds just unknown r, with its value in bit 32.
  for (int c = 0, r = 0; c < 32; c++, r++) {
    int p = r;
    while (p < 32 && !((rows[p] >> c) & 1)) p++;
    if (p == 32) return "";  // singular: cannot happen for CRC-32
    std::swap(rows[p], rows[r]);
    for (int k = 0; k < 32; k++)
      if (k != r && ((rows[k] >> c) & 1)) rows[k] ^= rows[r];
  }
  uint32_t x = 0;
  for (int r = 0; r < 32; r++) x |= static_cast<uint32_t>((rows[r] >> 32) & 1) << r;
  std::string s = base;
  // The byte order must match the one in `with`, for which the system was solved.
  for (int i = 0; i < 4; i++) s[at + 4 + i] = static_cast<char>(x >> (8 * i));
  return s;
}

RunResult run_talven_threads(const char* threads, const std::vector<std::string>& args,
                             const std::string& cwd) {
  RunOptions opt;
  opt.env = {std::string("TALVEN_THREADS=") + threads};
  return run_talven_with(opt, args, cwd);
}
