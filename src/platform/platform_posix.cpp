// POSIX host: one drive C: whose root is "/"; directories read with
// readdir and stat, opened without following a symbolic link on the way,
// files opened relative to their directory's handle.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <langinfo.h>
#include <sched.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <map>
#include <random>

#include "platform/hooks.h"
#include "platform/host.h"
#include "platform/platform.h"

#if defined(__linux__) && defined(SYS_openat2) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define TALVEN_HAVE_OPENAT2 1
#else
#define TALVEN_HAVE_OPENAT2 0
#endif

namespace talven {

// Test seam (platform/hooks.h).
bool g_open_by_components = false;

namespace {

// A directory below the handle `at` (`flags` O_RDONLY or O_PATH), never
// through a symbolic link: an entry that is one is refused with ELOOP, as
// openat2 refuses it, where openat itself would say ENOTDIR.
int open_below(int at, const char* name, int flags) {
  int fd = openat(at, name, flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOTDIR) {
    struct stat st;
    bool link = fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    errno = link ? ELOOP : ENOTDIR;
  }
  return fd;
}

// How many times the kept directory handles were forgotten
// (hostos::forget_dirs): a thread's handle kept before the last time is
// not used again.
std::atomic<uint64_t> g_dir_forgets{0};

// The handle of a directory kept by one thread for the next open below it.
struct KeptDir {
  std::string host;
  int fd = -1;
  uint64_t forgets = 0;  // g_dir_forgets when it was opened
  ~KeptDir() { reset(); }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
    host.clear();
  }
  // Whether it is the handle of `dir`, kept since the last forget_dirs.
  bool holds(const std::string& dir) const {
    return fd >= 0 && host == dir && forgets == g_dir_forgets.load(std::memory_order_relaxed);
  }
  void keep(int handle, const std::string& dir) {
    fd = handle;
    host = dir;
    forgets = g_dir_forgets.load(std::memory_order_relaxed);
  }
};

// The handles each thread keeps: the parent of the last directory opened
// by a path the kernel could not resolve in one call (open_dir), and the
// directory of the last file opened (open_in_dir).  Each is the directory
// that was at its path when it was opened.
thread_local KeptDir t_parent;
thread_local KeptDir t_dir;

// A directory of the host opened for reading or for lookups below it
// (`flags` O_RDONLY or O_PATH), following no symbolic link on its path:
// the host paths the walk composes are made of directories alone (links
// to directories are left out of listings, start paths go through
// realpath), so a link on one is a directory swapped for it since it was
// listed, and the walk must not leave the tree through it.  Such a path
// fails with ELOOP.  The kernel resolves the path in one call where it has
// openat2; elsewhere, and past the host's path limit, the path is opened
// one component at a time: below the parent's handle that this thread
// kept from its last such open when the parent is the same (the walk goes
// through siblings one after the other), else from the root down.
int open_dir(const std::string& host, int flags) {
#if TALVEN_HAVE_OPENAT2
  static std::atomic<bool> no_openat2{false};
  if (!g_open_by_components && !no_openat2.load(std::memory_order_relaxed)) {
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = static_cast<uint64_t>(flags | O_DIRECTORY | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = syscall(SYS_openat2, AT_FDCWD, host.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // An older kernel, or a sandbox that forbids the call: the fault is
    // not the directory's.
    if (errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG)
      no_openat2.store(true, std::memory_order_relaxed);
    else if (errno != ENAMETOOLONG)
      return -1;
  }
#endif
  if (host == "/") return open("/", flags | O_DIRECTORY | O_CLOEXEC);
  KeptDir& parent = t_parent;
  size_t last = host.rfind('/');
  std::string up = last == 0 ? "/" : host.substr(0, last);
  if (!parent.holds(up)) {
    parent.reset();
    int cur = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 1; cur >= 0 && i < last;) {
      size_t j = host.find('/', i);
      std::string comp = host.substr(i, j - i);
      i = j + 1;
      if (comp.empty()) continue;
      int next = open_below(cur, comp.c_str(), O_PATH);
      int saved = errno;
      close(cur);
      errno = saved;
      cur = next;
    }
    if (cur < 0) return -1;
    parent.keep(cur, up);
  }
  return open_below(parent.fd, host.c_str() + last + 1, flags);
}

// The DOS time and date of a stamp in local time.  The files of a tree
// share few stamps (a package's files, a copy's), and the conversion is
// the dearest part of a listed entry: the last stamps converted are kept,
// by this thread, as the time zone does not change during a run.
void pack_local_time(time_t t, uint16_t* time, uint16_t* date) {
  struct Packed {
    time_t t;
    uint16_t time, date;
    bool set;
  };
  thread_local Packed packed[256] = {};
  Packed& p = packed[static_cast<uint64_t>(t) % 256];
  if (!p.set || p.t != t) {
    struct tm tm;
    if (!localtime_r(&t, &tm))
      dos_pack_time(1980, 1, 1, 0, 0, 0, &p.time, &p.date);
    else
      dos_pack_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec, &p.time, &p.date);
    p.t = t;
    p.set = true;
  }
  *time = p.time;
  *date = p.date;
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
  f->kind = S_ISREG(st.st_mode)                           ? DOS_KIND_FILE
            : S_ISDIR(st.st_mode)                         ? DOS_KIND_DIR
            : S_ISFIFO(st.st_mode)                        ? DOS_KIND_FIFO
            : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? DOS_KIND_DEVICE
                                                          : DOS_KIND_OTHER;
  uint64_t sz = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  f->hostsize = sz;
  f->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  f->size = sz > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(sz);
  f->has_owner = true;
  f->mode = static_cast<uint16_t>(st.st_mode & 07777);
  f->uid = static_cast<uint32_t>(st.st_uid);
  f->gid = static_cast<uint32_t>(st.st_gid);
  f->file_dev = static_cast<uint64_t>(st.st_dev);
  f->file_ino = static_cast<uint64_t>(st.st_ino);
  pack_local_time(st.st_mtime, &f->time, &f->date);
}

void add_dot(hostos::Listing* l, const char* name, const struct stat& st) {
  hostos::Entry e;
  fill_stat(&e.info, st, false);
  e.name = name;
  l->dots.push_back(e);
}

// The arguments as the host gave them, before the code page conversion.
std::vector<std::string> g_raw_args;

// The temporary file a save is writing, for the signal handler: its path
// is written before the file is made, and g_tmp_armed says it may exist.
// The handler reads nothing else.
char g_tmp_path[4096];
std::atomic<int> g_tmp_armed{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// The signals that end the program (a terminal's interrupt and hangup, a
// kill's default), and what they did before a save caught them.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_old_actions[3];
bool g_caught[3];

// Removes the temporary file, then ends the program as the signal would
// have: async-signal-safe calls only.
void remove_temp_and_stop(int sig) {
  if (g_tmp_armed.load()) unlink(g_tmp_path);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);  // delivered as the handler returns
}

// A signal ignored when the program started (nohup) stays ignored.
void catch_stop_signals() {
  for (int i = 0; i < 3; i++) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = remove_temp_and_stop;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) sigaddset(&sa.sa_mask, sig);
    struct sigaction old;
    bool ignored = sigaction(kStopSignals[i], nullptr, &old) != 0 ||
                   (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN);
    g_caught[i] = !ignored && sigaction(kStopSignals[i], &sa, &g_old_actions[i]) == 0;
  }
}

void disarm_temp() {
  g_tmp_armed.store(0);
  for (int i = 0; i < 3; i++)
    if (g_caught[i]) sigaction(kStopSignals[i], &g_old_actions[i], nullptr);
  std::memset(g_caught, 0, sizeof g_caught);
}

// Makes the temporary file `.talven-<pid>-XXXXXX` in dir, armed for the
// handler before it exists; -1 with *err on failure (then disarmed).
int create_armed_temp(const std::string& dir, int* err) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Drawn from by one save at a time: dos_create_temp holds the temp slot.
  static std::mt19937 gen(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  catch_stop_signals();
  for (int tries = 0; tries < 100; tries++) {
    std::string name = ".talven-" + std::to_string(static_cast<long>(getpid())) + "-";
    for (int i = 0; i < 6; i++) name += kChars[gen() % (sizeof kChars - 1)];
    std::string path = host_join(dir, name);
    if (path.size() >= sizeof g_tmp_path) {
      *err = ENAMETOOLONG;
      break;
    }
    std::memcpy(g_tmp_path, path.c_str(), path.size() + 1);
    g_tmp_armed.store(1);
    int fd = open(g_tmp_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    *err = errno;
    g_tmp_armed.store(0);
    if (*err != EEXIST) break;
  }
  disarm_temp();
  return -1;
}

// Removes the temporary files of dir that saves killed beyond any handler
// (SIGKILL, a crash, a power cut) left: those whose process is gone.
void remove_stale_temps(const std::string& dir) {
  int dfd = open_dir(dir, O_RDONLY);
  DIR* dp = dfd >= 0 ? fdopendir(dfd) : nullptr;
  if (!dp) {
    if (dfd >= 0) close(dfd);
    return;
  }
  while (struct dirent* de = readdir(dp)) {
    unsigned long pid = temp_owner(de->d_name);
    if (pid == 0 || pid == static_cast<unsigned long>(getpid())) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) unlinkat(dirfd(dp), de->d_name, 0);
  }
  closedir(dp);
}

}  // namespace

namespace hostos {

const char kSep = '/';
const bool kCaseBlind = false;
const bool kDrives = false;

size_t root_len(const std::string&) { return 1; }

const size_t kNameMax = NAME_MAX;
const size_t kPathMax = PATH_MAX;

std::string root_of(int) { return "/"; }

namespace {

// The status of the entry `name` of the directory `fd`, whose kind the
// listing gave as `type` (a d_type): a link counts as its target, and
// *link says it was one.  False for an entry to leave out: gone since it
// was listed, a link to a directory, a dangling link or a loop; *denied
// when the directory's search permission went meanwhile.
bool stat_entry(int fd, const char* name, unsigned char type, struct stat* st, bool* link,
                bool* denied) {
  if (type == DT_LNK) {
    *link = true;
    if (fstatat(fd, name, st, 0) == 0) return !S_ISDIR(st->st_mode);
    // The link's own status tells a directory that denies search from a
    // target that cannot be reached.
    if (errno == EACCES && fstatat(fd, name, st, AT_SYMLINK_NOFOLLOW) != 0 && errno == EACCES)
      *denied = true;
    return false;
  }
  if (fstatat(fd, name, st, AT_SYMLINK_NOFOLLOW) != 0) {
    *denied = errno == EACCES;
    return false;
  }
  *link = S_ISLNK(st->st_mode);
  return !*link || (fstatat(fd, name, st, 0) == 0 && !S_ISDIR(st->st_mode));
}

}  // namespace

void list_dir(const std::string& host, Listing* out) {
  int dfd = open_dir(host, O_RDONLY);
  DIR* dp = dfd >= 0 ? fdopendir(dfd) : nullptr;
  if (!dp) {
    // A directory that is there but cannot be read is no empty one, nor
    // is one that has become a link since it was listed (ELOOP).
    out->unreadable = errno != ENOENT && errno != ENOTDIR;
    if (dfd >= 0) close(dfd);
    return;
  }
  int fd = dirfd(dp);
  // Read permission without search permission gives the names and
  // nothing about them: such a directory is unreadable as well.
  struct stat self;
  bool have_self = fstatat(fd, ".", &self, 0) == 0;
  bool denied = !have_self && errno == EACCES;
  // The names first, in one buffer, with what the listing says of each
  // kind: a link is then stat-ed once, through to its target.
  std::string names;
  std::vector<std::pair<size_t, unsigned char>> at;  // offset in names, d_type
  while (struct dirent* de = denied ? nullptr : readdir(dp)) {
    if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, ".."))
      continue;
    at.emplace_back(names.size(), de->d_type);
    names.append(de->d_name, std::strlen(de->d_name) + 1);
  }
  out->entries.reserve(at.size());
  for (const auto& a : at) {
    const char* n = names.c_str() + a.first;
    struct stat st;
    bool link;
    if (!stat_entry(fd, n, a.second, &st, &link, &denied)) {
      if (denied) break;
      continue;
    }
    Entry e;
    fill_stat(&e.info, st, n[0] == '.');
    e.name = n;
    e.link = link;
    out->entries.push_back(std::move(e));
  }
  if (denied) {
    out->unreadable = true;
    out->entries.clear();
  } else if (host != "/") {
    struct stat up;
    if (have_self) add_dot(out, ".", self);
    if (fstatat(fd, "..", &up, 0) == 0) add_dot(out, "..", up);
  }
  closedir(dp);
}

bool list_names(const std::string& host, std::vector<Name>* out) {
  int dfd = open_dir(host, O_RDONLY);
  DIR* dp = dfd >= 0 ? fdopendir(dfd) : nullptr;
  if (!dp) {
    if (dfd >= 0) close(dfd);
    return false;
  }
  // As list_dir: names without search permission are no listing.
  struct stat self;
  bool ok = fstatat(dirfd(dp), ".", &self, 0) == 0 || errno != EACCES;
  while (struct dirent* de = ok ? readdir(dp) : nullptr) {
    if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, "..")) continue;
    Name n;
    n.name = de->d_name;
    n.kind = de->d_type == DT_DIR                              ? NAME_DIR
             : de->d_type == DT_LNK || de->d_type == DT_UNKNOWN ? NAME_ASK
                                                                 : NAME_FILE;
    out->push_back(std::move(n));
  }
  closedir(dp);
  return ok;
}

int name_kind(const std::string& dir, const std::string& name) {
  const std::string path = host_join(dir, name);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return NAME_OUT;
  if (S_ISLNK(st.st_mode) && (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))) return NAME_OUT;
  return S_ISDIR(st.st_mode) ? NAME_DIR : NAME_FILE;
}

bool real_path(const std::string& dir, std::string* real) {
  char* r = realpath(dir.c_str(), nullptr);
  if (!r) return false;
  *real = r;
  std::free(r);
  return true;
}

bool link_target(const std::string& dir, const std::string& name, std::string* real) {
  const std::string path = host_join(dir, name);
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && real_path(path, real);
}

bool drive_root(int drive, std::string* root) {
  if (drive != 2) return false;
  *root = "/";
  return true;
}

int current_drive() { return 2; }

std::string drive_cwd(int) {
  // No stand-in for a directory that is gone: a relative path must then
  // name nothing, not the same path below the root.
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

void forget_dirs() {
  g_dir_forgets.fetch_add(1, std::memory_order_relaxed);
  t_parent.reset();
  t_dir.reset();
}

int open_in_dir(const std::string& hostdir, const std::string& name, bool follow) {
  // Files are opened relative to their directory, whose handle each
  // thread keeps while it reads that directory's files one after the
  // other: the kernel then looks up one name, not the whole path, and no
  // path is too long for it.
  KeptDir& dir = t_dir;
  if (!dir.holds(hostdir)) {
    dir.reset();
    const int fd = open_dir(hostdir, O_PATH);
    if (fd < 0) return -1;
    dir.keep(fd, hostdir);
  }
  // O_NONBLOCK: should the name have become a FIFO since it was listed,
  // the open must not wait for a writer; stat_open_file then refuses it.
  // It changes nothing for regular files.  O_NOFOLLOW: a file swapped for
  // a link since it was listed is not read through it.
  int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  return openat(dir.fd, name.c_str(), flags);
}

long read_file(int h, void* buf, size_t n) {
  for (;;) {
    ssize_t r = read(h, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

long read_cached(int h, void* buf, size_t n) {
#if defined(__linux__) && defined(RWF_NOWAIT)
  struct iovec v = {buf, n};
  for (;;) {
    // Offset -1: from the file's position, which it moves on.
    ssize_t r = preadv2(h, &v, 1, -1, RWF_NOWAIT);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return DOS_READ_WAITS;
    if (errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) return DOS_READ_UNTOLD;
    return -1;
  }
#else
  (void)h, (void)buf, (void)n;
  return DOS_READ_UNTOLD;
#endif
}

// cachestat(2), Linux 6.5 on: what of a range of a file is in the page
// cache, told without reading it.  The C library may lack the wrapper and
// its structures; the call has one number on every architecture that has
// the common table.
#if defined(__linux__) && !defined(__NR_cachestat) && \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || defined(__riscv))
#define __NR_cachestat 451
#endif
#if defined(__linux__) && defined(__NR_cachestat)
namespace {
struct CacheRange {
  uint64_t off, len;
};
struct CacheStat {
  uint64_t nr_cache, nr_dirty, nr_writeback, nr_evicted, nr_recently_evicted;
};
// 1 when the first `bytes` bytes of the file are all cached, 0 when some
// are not, -1 when the call fails.
int cache_stat(int h, uint64_t bytes) {
  if (bytes == 0) return 1;
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  CacheRange range = {0, bytes};
  CacheStat cs;
  if (syscall(__NR_cachestat, h, &range, &cs, 0u) != 0) return -1;
  return cs.nr_cache >= (bytes + page - 1) / page ? 1 : 0;
}
// Whether this kernel has the call: asked once, of our own program.
bool has_cache_stat() {
  static const bool ok = [] {
    int h = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (h < 0) return false;
    bool r = cache_stat(h, 1) >= 0;
    close(h);
    return r;
  }();
  return ok;
}
}  // namespace
#endif

int cached(int h, uint64_t bytes) {
#if defined(__linux__) && defined(__NR_cachestat)
  if (has_cache_stat()) return cache_stat(h, bytes);
#else
  (void)h, (void)bytes;
#endif
  return -1;
}

void will_need(int h, uint64_t from, uint64_t bytes) {
  (void)posix_fadvise(h, static_cast<off_t>(from), static_cast<off_t>(bytes), POSIX_FADV_WILLNEED);
}

bool cache_probe() {
#if defined(__linux__) && defined(__NR_cachestat)
  if (has_cache_stat()) return true;
#endif
#if defined(__linux__) && defined(RWF_NOWAIT)
  // One read of a byte of our own program: kernels before 4.14 and C
  // libraries without the call refuse it.
  static const bool ok = [] {
    int h = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (h < 0) return false;
    char c;
    long r = read_cached(h, &c, 1);
    close(h);
    return r != DOS_READ_UNTOLD && r != -1;
  }();
  return ok;
#else
  return false;
#endif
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

size_t page_size() {
  static const size_t n = [] {
    long v = sysconf(_SC_PAGESIZE);
    return v > 0 ? static_cast<size_t>(v) : size_t{4096};
  }();
  return n;
}

void* alloc_pages(size_t n) {
  void* p = nullptr;
  return posix_memalign(&p, page_size(), n) == 0 ? p : nullptr;
}

void free_pages(void* p) { std::free(p); }

FILE* open_stream(const std::string& path, const char* mode) {
  if (mode[0] != 'r') return std::fopen(path.c_str(), mode[0] == 'w' ? "wb" : "a+");
  // A FIFO would wait here for a writer, a terminal for its line.
  int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  FILE* f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
}

std::string write_target(const std::string& path) {
  std::string p = path;
  bool link = false;
  // As many links as the system follows in one path.
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    char to[4096];
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    ssize_t n = readlink(p.c_str(), to, sizeof to);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof to) break;
    std::string next(to, static_cast<size_t>(n));
    p = next[0] == '/' ? next : host_join(host_parent(p), next);
    link = true;
  }
  if (!link) return path;
  char real[4096];
  const size_t cut = p.rfind('/');
  if (cut != std::string::npos && realpath(host_parent(p).c_str(), real))
    p = host_join(real, p.substr(cut + 1));
  return p;
}

int file_kind(const std::string& path, uint64_t* dev, uint64_t* ino) {
  *dev = *ino = 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? HOST_NONE : HOST_FILE;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return HOST_OTHER;
  *dev = static_cast<uint64_t>(st.st_dev);
  *ino = static_cast<uint64_t>(st.st_ino);
  return S_ISDIR(st.st_mode) ? HOST_DIR : HOST_FILE;
}

bool same_path(const std::string& a, const std::string& b) { return a == b; }

std::string dangling_link(const std::string& dir, const std::string& upper) {
  int dfd = open_dir(dir, O_RDONLY);
  DIR* dp = dfd >= 0 ? fdopendir(dfd) : nullptr;
  if (!dp) {
    if (dfd >= 0) close(dfd);
    return "";
  }
  std::string best;
  while (struct dirent* de = readdir(dp)) {
    const std::string n = de->d_name;
    if ((!best.empty() && n >= best) || dos_upcase(utf8_to_cp866(n, 0x7F)) != upper) continue;
    struct stat st;
    if (fstatat(dirfd(dp), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
      continue;
    if (fstatat(dirfd(dp), de->d_name, &st, 0) != 0 && errno == ENOENT) best = n;
  }
  closedir(dp);
  return best;
}

bool stream_size(FILE* f, uint64_t* size) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

FILE* temp_create(std::string* target, std::string* dir, std::string* tmp, std::string* why) {
  std::string& host = *target;
  // A link is replaced where it points, a dangling one too: its target
  // is made.  A file that may not be written stays as it is, as a plain
  // open for writing would leave it.
  std::string to = write_target(host);
  if (to != host) {
    host = to;
    *dir = host_parent(host);
  }
  if (access(host.c_str(), F_OK) == 0 && access(host.c_str(), W_OK) != 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  remove_stale_temps(*dir);
  struct stat st;
  mode_t mode;
  if (stat(host.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t um = umask(0);
    umask(um);
    mode = 0666 & ~um;
  }
  int err = 0;
  int fd = create_armed_temp(*dir, &err);
  if (fd < 0) {
    *why = std::strerror(err);
    return nullptr;
  }
  fchmod(fd, mode);
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    *why = std::strerror(errno);
    close(fd);
    unlink(g_tmp_path);
    disarm_temp();
    return nullptr;
  }
  *tmp = g_tmp_path;
  return f;
}

bool temp_commit(FILE* f, const std::string& tmp, const std::string& target,
                 const std::string& dir, bool keep, int* err) {
  bool ok = keep;
  auto fails = [&](bool failed) {
    if (failed && ok) {
      *err = errno;
      ok = false;
    }
  };
  if (ok) fails(std::fflush(f) != 0);
  if (ok) fails(fsync(fileno(f)) != 0);
  fails(std::fclose(f) != 0);
  if (ok) fails(std::rename(tmp.c_str(), target.c_str()) != 0);
  if (!ok) unlink(tmp.c_str());
  // Renamed or removed: a signal from here on finds nothing to remove.
  disarm_temp();
  if (ok) {
    // The rename itself reaches the disk only with its directory.
    int dfd = open_dir(dir, O_RDONLY);
    if (dfd >= 0) {
      fsync(dfd);
      close(dfd);
    }
  }
  return ok;
}

const char kNotRegular[] = "Not a regular file";

std::string reason(int err) { return std::strerror(err); }

int hold_file(const std::string& target, const std::string& dir, bool readonly, int* handle,
              std::string* why) {
  auto refuse = [&](int err) {
    *why = err ? std::strerror(err) : kNotRegular;
    return DOS_HOLD_REFUSED;
  };
  // A file replaced by another run between the open and the lock is
  // opened again: the lock must be on the file that stands there.
  for (int tries = 0; tries < 8; tries++) {
    // The new file is made beside the one a link points to, or would
    // point to once there.
    const std::string to = write_target(target);
    const std::string where = to != target ? host_parent(to) : dir;
    struct stat st;
    if (stat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) return refuse(errno);
      if (!readonly && access(where.c_str(), W_OK) != 0) return refuse(errno);
      return DOS_HOLD_NEW;
    }
    if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
    if (!S_ISREG(st.st_mode)) return refuse(0);
    if (!readonly && (access(target.c_str(), W_OK) != 0 || access(where.c_str(), W_OK) != 0))
      return refuse(errno);
    int fd = open(target.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // One that cannot be read is refused by the reader, with its message.
    if (fd < 0) return DOS_HOLD_FILE;
    struct stat held;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      return refuse(0);
    }
    if (readonly) {
      close(fd);
      return DOS_HOLD_FILE;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      close(fd);
      // A file system without locks: the run goes on unguarded.
      return err == EWOULDBLOCK ? DOS_HOLD_IN_USE : DOS_HOLD_FILE;
    }
    if (stat(target.c_str(), &st) == 0 && st.st_dev == held.st_dev && st.st_ino == held.st_ino) {
      *handle = fd;
      return DOS_HOLD_FILE;
    }
    close(fd);
  }
  return DOS_HOLD_IN_USE;
}

void release_file(int handle) {
  flock(handle, LOCK_UN);
  close(handle);
}

bool is_stdout_file(const std::string& path) {
  static struct stat out;
  static const bool file = fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode);
  struct stat st;
  return file && stat(path.c_str(), &st) == 0 && st.st_dev == out.st_dev &&
         st.st_ino == out.st_ino;
}

bool is_terminal(FILE* f) { return isatty(fileno(f)); }

int terminal_width(FILE* f) {
  struct winsize ws;
  if (ioctl(fileno(f), TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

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

bool hostos::local_time(int64_t t, struct tm* out) {
  time_t tt = static_cast<time_t>(t);
  return localtime_r(&tt, out) != nullptr;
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

std::string host_arg_text(size_t i, const std::string& arg) {
  std::lock_guard<std::recursive_mutex> g(dos_lock());
  if (i < g_raw_args.size() && utf8_to_cp866(g_raw_args[i], 0x7F) == arg) return g_raw_args[i];
  return cp866_to_utf8(arg);
}

bool host_env(const char* name, std::string* value) {
  const char* v = std::getenv(name);
  if (!v) return false;
  *value = utf8_to_cp866(v, 0x7F);
  return true;
}

namespace {

// The CPUs the cgroup v2 quota (cpu.max: "<quota> <period>", or "max" for
// none) of this process's cgroup, or of one above it, allows, rounded up;
// 0 when none is set or none can be read.
int cgroup_cpus() {
  FILE* f = std::fopen("/proc/self/cgroup", "r");
  if (!f) return 0;
  char line[4096];
  std::string path;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "0::", 3) == 0) {
      path = line + 3;
      break;
    }
  }
  std::fclose(f);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (path.empty() || path[0] != '/') return 0;
  long long best = 0;
  for (;;) {
    const std::string file = "/sys/fs/cgroup" + (path == "/" ? std::string() : path) + "/cpu.max";
    if (FILE* m = std::fopen(file.c_str(), "r")) {
      char quota[32];
      long long period = 0;
      if (std::fscanf(m, "%31s %lld", quota, &period) == 2 && std::strcmp(quota, "max") != 0 &&
          period > 0) {
        long long q = std::strtoll(quota, nullptr, 10);
        if (q > 0) {
          long long n = q / period + (q % period ? 1 : 0);
          if (best == 0 || n < best) best = n;
        }
      }
      std::fclose(m);
    }
    if (path == "/") break;
    const size_t slash = path.rfind('/');
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return best > INT_MAX ? INT_MAX : static_cast<int>(best);
}

}  // namespace

namespace {

// The CPUs of this process's affinity mask; 0 when it cannot be read.  A
// host of more CPUs than a cpu_set_t holds refuses that size (EINVAL):
// the mask is asked for again in one twice as large.
long affinity_cpus() {
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) return 0;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool ok = sched_getaffinity(0, size, set) == 0;
    const int err = errno;
    const long n = ok ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (ok || err != EINVAL) return n;
  }
  return 0;
}

}  // namespace

int dos_cpu_count() {
  long n = affinity_cpus();
  // No mask to be had: the CPUs online.
  if (n <= 0) n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n > INT_MAX) n = INT_MAX;
  const int quota = cgroup_cpus();
  if (quota > 0 && quota < n) n = quota;
  return n < 1 ? 1 : static_cast<int>(n);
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
  bool mask = dos_has_wildcards(last);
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

// Whether the device is a rotational disk, read once per device.
static bool rotational_dev(dev_t dev) {
  static std::mutex m;
  static std::map<dev_t, bool> known;
  std::lock_guard<std::mutex> g(m);
  auto it = known.find(dev);
  if (it != known.end()) return it->second;
  bool rot = false;
  // The disk's queue is beside the device, or one level up for a
  // partition.
  char base[64];
  std::snprintf(base, sizeof base, "/sys/dev/block/%u:%u", major(dev), minor(dev));
  for (const char* rel : {"/queue/rotational", "/../queue/rotational"}) {
    FILE* f = std::fopen((std::string(base) + rel).c_str(), "r");
    if (!f) continue;
    int c = std::fgetc(f);
    std::fclose(f);
    rot = c == '1';
    break;
  }
  known[dev] = rot;
  return rot;
}

bool hostos::rotational(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return false;
  return rotational_dev(st.st_dev);
}

bool hostos::file_device(int h, uint64_t* dev, bool* rotational) {
  struct stat st;
  if (fstat(h, &st) != 0) return false;
  *dev = static_cast<uint64_t>(st.st_dev);
  *rotational = rotational_dev(st.st_dev);
  return true;
}

}  // namespace talven
