// POSIX host: one drive C: whose root is "/"; directories read with
// readdir and stat, files opened relative to their directory's handle.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/host.h"
#include "platform/platform.h"

namespace {

// A directory of the host opened for reading or for lookups below it
// (`flags` O_RDONLY or O_PATH), however long its path: past the host's
// path limit it is opened one component at a time.
int open_dir(const std::string& host, int flags) {
  flags |= O_DIRECTORY | O_CLOEXEC;
  int fd = open(host.c_str(), flags);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  int cur = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 1; cur >= 0 && i < host.size();) {
    size_t j = host.find('/', i);
    if (j == std::string::npos) j = host.size();
    std::string comp = host.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    int next = openat(cur, comp.c_str(), i >= host.size() ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC);
    int saved = errno;
    close(cur);
    errno = saved;
    cur = next;
  }
  return cur;
}

void fill_stat(DosFind* f, const struct stat& st, bool hidden) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= FA_DIREC;
  else if (S_ISREG(st.st_mode)) a |= FA_ARCH;
  else a |= FA_SYSTEM;
  if (!(st.st_mode & S_IWUSR)) a |= FA_RDONLY;
  if (hidden) a |= FA_HIDDEN;
  f->attr = a;
  f->special = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
  uint64_t sz = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  f->hostsize = sz;
  f->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  f->size = sz > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(sz);
  f->file_dev = static_cast<uint64_t>(st.st_dev);
  f->file_ino = static_cast<uint64_t>(st.st_ino);
  struct tm tm;
  time_t t = st.st_mtime;
  if (!localtime_r(&t, &tm)) {
    dos_pack_time(1980, 1, 1, 0, 0, 0, &f->time, &f->date);
  } else {
    dos_pack_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, &f->time, &f->date);
  }
}

void add_dot(hostos::Listing* l, const char* name, int dirfd) {
  struct stat st;
  if (fstatat(dirfd, name, &st, 0) != 0) return;
  hostos::Entry e;
  fill_stat(&e.info, st, false);
  e.name = name;
  l->dots.push_back(e);
}

// The arguments as the host gave them, before the code page conversion.
std::vector<std::string> g_raw_args;

}  // namespace

namespace hostos {

const char kSep = '/';
const bool kCaseBlind = false;

size_t root_len(const std::string&) { return 1; }

void list_dir(const std::string& host, Listing* out) {
  int dfd = open_dir(host, O_RDONLY);
  DIR* dp = dfd >= 0 ? fdopendir(dfd) : nullptr;
  if (!dp) {
    // A directory that is there but cannot be read is no empty one.
    out->unreadable = errno != ENOENT && errno != ENOTDIR;
    if (dfd >= 0) close(dfd);
    return;
  }
  std::vector<std::string> names;
  while (struct dirent* de = readdir(dp)) {
    if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, ".."))
      continue;
    names.push_back(de->d_name);
  }
  int fd = dirfd(dp);
  for (const std::string& n : names) {
    struct stat st;
    // A link counts as its target; links to directories, dangling
    // links and loops are left out so no walk leaves the tree.
    if (fstatat(fd, n.c_str(), &st, 0) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      struct stat lst;
      if (fstatat(fd, n.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0 ||
          S_ISLNK(lst.st_mode))
        continue;
    }
    Entry e;
    fill_stat(&e.info, st, n[0] == '.');
    e.name = n;
    out->entries.push_back(std::move(e));
  }
  if (host != "/") {
    add_dot(out, ".", fd);
    add_dot(out, "..", fd);
  }
  closedir(dp);
}

bool drive_root(int drive, std::string* root) {
  if (drive != 2) return false;
  *root = "/";
  return true;
}

int current_drive() { return 2; }

std::string drive_cwd(int) {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "/";
}

int open_in_dir(const std::string& hostdir, const std::string& name) {
  // Files are opened relative to their directory, whose handle each
  // thread keeps while it reads that directory's files one after the
  // other: the kernel then looks up one name, not the whole path, and no
  // path is too long for it.
  thread_local std::string dir_open;
  thread_local int dir_fd = -1;
  if (dir_fd < 0 || dir_open != hostdir) {
    if (dir_fd >= 0) close(dir_fd);
    dir_fd = open_dir(hostdir, O_PATH);
    dir_open = hostdir;
  }
  if (dir_fd < 0) return -1;
  // O_NONBLOCK: should the name have become a FIFO since it was listed,
  // the open must not wait for a writer; stat_open_file then refuses it.
  // It changes nothing for regular files.
  return openat(dir_fd, name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

long read_file(int h, void* buf, size_t n) {
  for (;;) {
    ssize_t r = read(h, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

void close_file(int h) { close(h); }

bool stat_open_file(int h, uint64_t* size, int64_t* mtime_ns) {
  struct stat st;
  if (fstat(h, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return false;
  }
  *size = static_cast<uint64_t>(st.st_size);
  *mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
              st.st_mtim.tv_nsec;
  return true;
}

FILE* open_stream(const std::string& path, const char* mode) {
  const char* m = mode[0] == 'r' ? "rb" : mode[0] == 'w' ? "wb" : "a+";
  return std::fopen(path.c_str(), m);
}

FILE* temp_create(std::string* target, std::string* dir, std::string* tmp) {
  std::string& host = *target;
  // A link is replaced where it points; a file that may not be written
  // stays as it is, as a plain open for writing would leave it.
  char real[4096];
  struct stat lst;
  if (lstat(host.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && realpath(host.c_str(), real)) {
    host = real;
    *dir = host_parent(host);
  }
  if (access(host.c_str(), F_OK) == 0 && access(host.c_str(), W_OK) != 0) return nullptr;
  std::string tmpl = host_join(*dir, ".talven-XXXXXX");
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd < 0) return nullptr;
  struct stat st;
  mode_t mode;
  if (stat(host.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t um = umask(0);
    umask(um);
    mode = 0666 & ~um;
  }
  fchmod(fd, mode);
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(buf.data());
    return nullptr;
  }
  *tmp = buf.data();
  return f;
}

bool temp_commit(FILE* f, const std::string& tmp, const std::string& target,
                 const std::string& dir, bool keep) {
  bool ok = keep;
  if (ok && std::fflush(f) != 0) ok = false;
  if (ok && fsync(fileno(f)) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(tmp.c_str());
  } else {
    // The rename itself reaches the disk only with its directory.
    int dfd = open_dir(dir, O_RDONLY);
    if (dfd >= 0) {
      fsync(dfd);
      close(dfd);
    }
  }
  return ok;
}

bool is_stdout_file(const std::string& path) {
  static struct stat out;
  static const bool file = fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode);
  struct stat st;
  return file && stat(path.c_str(), &st) == 0 && st.st_dev == out.st_dev &&
         st.st_ino == out.st_ino;
}

bool is_terminal(FILE* f) { return isatty(fileno(f)); }

// A terminal whose locale uses UTF-8 gets code page 866 text as UTF-8.
bool console_setup(FILE* f) {
  if (!isatty(fileno(f))) return false;
  static int utf8 = -1;
  if (utf8 < 0) {
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = old ? old : "C";
    std::setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    utf8 = cs && (!strcasecmp(cs, "UTF-8") || !strcasecmp(cs, "utf8"));
    std::setlocale(LC_CTYPE, saved.c_str());
  }
  return utf8 == 1;
}

bool console_write(FILE* f, const char* text, size_t n) {
  std::string out = cp866_to_utf8(std::string(text, n));
  return std::fwrite(out.data(), 1, out.size(), f) == out.size();
}

bool console_write_utf8(FILE* f, const char* text, size_t n) {
  return std::fwrite(text, 1, n, f) == n;
}

}  // namespace hostos

int32_t dos_time() { return static_cast<int32_t>(std::time(nullptr)); }

void dos_timetext(int32_t t, char* buf, size_t n) {
  time_t tt = t;
  struct tm tm;
  if (!localtime_r(&tt, &tm) || !std::strftime(buf, n, "%a %b %d %H:%M:%S %Y\n", &tm))
    std::snprintf(buf, n, "\n");
}

void dos_gettime(int* hour, int* min, int* sec, int* hund) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  time_t t = ts.tv_sec;
  localtime_r(&t, &tm);
  *hour = tm.tm_hour;
  *min = tm.tm_min;
  *sec = tm.tm_sec;
  *hund = static_cast<int>(ts.tv_nsec / 10000000);
}

void dos_getdate(int* day, int* mon, int* year) {
  time_t t = std::time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  *day = tm.tm_mday;
  *mon = tm.tm_mon + 1;
  *year = tm.tm_year + 1900;
}

int dos_getch() {
  dos_flush(dos_stderr());
  unsigned char c;
  if (isatty(STDIN_FILENO)) {
    struct termios old, raw;
    if (tcgetattr(STDIN_FILENO, &old) == 0) {
      raw = old;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      ssize_t r = read(STDIN_FILENO, &c, 1);
      tcsetattr(STDIN_FILENO, TCSANOW, &old);
      return r == 1 ? static_cast<int>(c) : static_cast<int>(DOS_KEY_END);
    }
  }
  for (;;) {
    ssize_t r = read(STDIN_FILENO, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    return r == 1 ? static_cast<int>(c) : static_cast<int>(DOS_KEY_END);
  }
}

std::vector<std::string> host_args(int argc, char** argv) {
  std::vector<std::string> out;
  g_raw_args.clear();
  for (int i = 0; i < argc; i++) {
    g_raw_args.push_back(argv[i]);
    out.push_back(utf8_to_cp866(argv[i], 0x7F));
  }
  return out;
}

bool host_path_arg(const std::string& arg, std::string* dospath) {
  std::lock_guard<std::recursive_mutex> g(dos_lock());
  // The host's own bytes: characters code page 866 lacks did not survive
  // the conversion of the argument.
  std::string raw = cp866_to_utf8(arg);
  for (const std::string& r : g_raw_args)
    if (utf8_to_cp866(r, 0x7F) == arg) raw = r;
  if (raw.empty() || raw[0] != '/') return false;
  size_t slash = raw.rfind('/');
  std::string last = raw.substr(slash + 1);
  std::string dir = slash == 0 ? "/" : raw.substr(0, slash);
  struct stat st;
  bool mask = last.find_first_of("*?") != std::string::npos;
  if (mask ? stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) : stat(raw.c_str(), &st) != 0) {
    // Not one switch has a second "/": such an argument is a host path
    // even when it names nothing, and a mistyped one is "not found"
    // rather than a run with other switches.
    if (raw.find('/', 1) == std::string::npos) return false;
    // The part that exists by its DOS names, the rest as typed (raw and
    // arg have their slashes in the same places).
    std::string base = raw;
    size_t dropped = 0;
    char real[PATH_MAX];
    while (!realpath(base.empty() ? "/" : base.c_str(), real)) {
      base.erase(base.rfind('/'));
      dropped++;
    }
    size_t cut = arg.size();
    for (size_t k = 0; k < dropped; k++) cut = arg.rfind('/', cut - 1);
    std::string tail = arg.substr(cut);
    std::replace(tail.begin(), tail.end(), '/', '\\');
    std::string dos = "C:\\" + dos_names_of(real);
    if (!tail.empty() && dos.back() == '\\') tail.erase(0, 1);
    *dospath = dos + tail;
    return true;
  }
  // Listings leave out links to directories, so the DOS path goes through
  // the directories themselves; a link to a file is listed by its own name.
  std::string tail;
  if (mask) {
    tail = arg.substr(arg.rfind('/') + 1);
  } else if (!S_ISDIR(st.st_mode)) {
    tail = last;
  } else {
    dir = raw;
  }
  char real[PATH_MAX];
  if (!realpath(dir.c_str(), real)) return false;
  std::string dos = "C:\\" + dos_names_of(real);
  if (!tail.empty() && !mask) {
    std::string t = dos_names_of(host_join(real, tail));
    tail = t.substr(t.rfind('\\') + 1);
  }
  if (!tail.empty()) dos += (dos.back() == '\\' ? "" : "\\") + tail;
  *dospath = dos;
  return true;
}

void hostos::release_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

bool hostos::rotational(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return false;
  // The disk's queue is beside the device, or one level up for a
  // partition.
  char base[64];
  std::snprintf(base, sizeof base, "/sys/dev/block/%u:%u", major(st.st_dev), minor(st.st_dev));
  for (const char* rel : {"/queue/rotational", "/../queue/rotational"}) {
    FILE* f = std::fopen((std::string(base) + rel).c_str(), "r");
    if (!f) continue;
    int c = std::fgetc(f);
    std::fclose(f);
    return c == '1';
  }
  return false;
}
