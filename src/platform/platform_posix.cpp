// POSIX host: one drive C: whose root is "/", DOS names for host names,
// directory listings read once per run and kept (within a bound).
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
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
#include <memory>
#include <mutex>
#include <unordered_map>

// Test seams: when > 0, the stream write that brings the count to 0
// fails; when set, g_after_read runs after every file read.
int g_fail_write_after = 0;
void (*g_after_read)(int handle) = nullptr;

namespace {

struct Entry {
  DosFind info;
  char key[11];
  std::string host;  // host name within the directory
};

}  // namespace

struct DirCache {
  std::string host;                 // host path of the directory
  std::vector<Entry> entries;       // "." and ".." first, then by key
  size_t dots = 0;                  // how many of "." and ".." lead
  bool unreadable = false;          // exists, but could not be listed
  // The entry with this 11-byte key, or null.
  const Entry* find(const char key[11]) const {
    for (size_t i = 0; i < dots; i++)
      if (!std::memcmp(entries[i].key, key, 11)) return &entries[i];
    auto it = std::lower_bound(entries.begin() + static_cast<long>(dots), entries.end(), key,
                               [](const Entry& e, const char* k) { return std::memcmp(e.key, k, 11) < 0; });
    return it != entries.end() && !std::memcmp(it->key, key, 11) ? &*it : nullptr;
  }
  // The first entry, in bytewise order of host names, whose host name in
  // code page 866 and upper case is `upper`, or null.  The index is built
  // on the first such lookup: most directories never need it.
  const Entry* find_long(const std::string& upper) const {
    if (!long_built) {
      long_built = true;
      for (size_t i = dots; i < entries.size(); i++)
        by_long.emplace_back(dos_upcase(utf8_to_cp866(entries[i].host, 0x7F)), i);
      std::sort(by_long.begin(), by_long.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first
                                  : entries[a.second].host < entries[b.second].host;
      });
    }
    auto it = std::lower_bound(by_long.begin(), by_long.end(), upper,
                               [](const auto& e, const std::string& u) { return e.first < u; });
    return it != by_long.end() && it->first == upper ? &entries[it->second] : nullptr;
  }

 private:
  mutable bool long_built = false;
  mutable std::vector<std::pair<std::string, size_t>> by_long;
};

struct DosSearch {
  std::shared_ptr<const DirCache> dir;  // kept alive while searched
  size_t pos = 0;
  char tmpl[11] = {};
  int literal = 0;  // 1: "." searched, 2: ".." searched
};

struct Stream {
  FILE* f = nullptr;
  bool utf8 = false;
  bool ok = true;
  bool console = false;
  std::string tmp_host;     // temporary file being written
  std::string target_host;  // what it replaces on commit
  std::string target_dir;
};

// Listings read in this run, by host path.  Each directory is read once
// per search; past g_max_cached entries in all the listings are dropped
// and read afresh when needed, so that memory stays bounded on any tree
// (a search in progress keeps its own listing alive).  Tests lower it.
size_t g_max_cached = 250000;

namespace {

std::unordered_map<std::string, std::shared_ptr<DirCache>> g_dirs;
size_t g_cached = 0;
std::unordered_map<std::string, std::pair<bool, std::string>> g_resolved;

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string parent_of(const std::string& dir) {
  size_t p = dir.rfind('/');
  if (p == 0 || p == std::string::npos) return "/";
  return dir.substr(0, p);
}

// Guards the listings, the resolved paths and the working directory, so
// that searches and opens may come from several threads; a listing, once
// made, is never changed and may be read without it.
std::recursive_mutex g_lock;
using Guard = std::lock_guard<std::recursive_mutex>;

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

void add_dot(DirCache* d, const char* name, int dirfd) {
  struct stat st;
  if (fstatat(dirfd, name, &st, 0) != 0) return;
  Entry e;
  fill_stat(&e.info, st, false);
  std::snprintf(e.info.name, sizeof e.info.name, "%s", name);
  dos_key(name, e.key);
  e.host = name;
  d->entries.push_back(e);
}

std::shared_ptr<const DirCache> listing(const std::string& host) {
  auto it = g_dirs.find(host);
  if (it != g_dirs.end()) return it->second;
  auto d = std::make_shared<DirCache>();
  d->host = host;
  int dfd = open_dir(host, O_RDONLY);
  DIR* dp = dfd >= 0 ? fdopendir(dfd) : nullptr;
  if (!dp) {
    // A directory that is there but cannot be read is no empty one.
    d->unreadable = errno != ENOENT && errno != ENOTDIR;
    if (dfd >= 0) close(dfd);
  } else {
    std::vector<std::string> names;
    while (struct dirent* de = readdir(dp)) {
      if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, ".."))
        continue;
      names.push_back(de->d_name);
    }
    int fd = dirfd(dp);
    std::vector<Entry> found;
    std::vector<std::string> kept;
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
      e.host = n;
      found.push_back(e);
      kept.push_back(n);
    }
    std::vector<std::string> dn = dos_names(kept);
    for (size_t i = 0; i < found.size(); i++) {
      std::snprintf(found[i].info.name, sizeof found[i].info.name, "%s",
                    dn[i].c_str());
      dos_key(dn[i].c_str(), found[i].key);
    }
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
      return std::memcmp(a.key, b.key, 11) < 0;
    });
    if (host != "/") {
      add_dot(d.get(), ".", fd);
      add_dot(d.get(), "..", fd);
    }
    closedir(dp);
    d->dots = d->entries.size();
    for (Entry& e : found) d->entries.push_back(std::move(e));
  }
  if (g_cached + d->entries.size() > g_max_cached) {
    g_dirs.clear();
    g_cached = 0;
  }
  g_cached += d->entries.size();
  g_dirs.emplace(host, d);
  return d;
}

void forget_listing(const std::string& host) {
  auto it = g_dirs.find(host);
  if (it == g_dirs.end()) return;
  g_cached -= it->second->entries.size();
  g_dirs.erase(it);
}

std::string g_cwd;
std::string g_dos_cwd;
bool g_dos_cwd_done = false;

const std::string& host_cwd() {
  std::string& cwd = g_cwd;
  if (cwd.empty()) {
    char buf[4096];
    cwd = getcwd(buf, sizeof buf) ? buf : "/";
  }
  return cwd;
}

// Whether a component has the shape of a DOS name (at most 8 characters,
// then at most one dot and 3 more), so that its template stands for it
// exactly and does not cut it.
bool dos_shaped(const std::string& comp) {
  size_t dot = comp.find('.');
  size_t base = dot == std::string::npos ? comp.size() : dot;
  if (base == 0 || base > 8) return false;
  if (dot == std::string::npos) return true;
  return comp.find('.', dot + 1) == std::string::npos && comp.size() - dot - 1 <= 3;
}

// The entry a component without wildcards names: the one with that DOS
// name; else the first whose host name, mapped and upper-cased, is that
// text; else, as DOS cuts a long name to 8+3, the one with the cut name.
// A long name typed in full thus wins over a DOS name it was cut to.
const Entry* find_component(const DirCache& d, const std::string& comp) {
  char tmpl[11];
  dos_template(comp.c_str(), tmpl);
  bool shaped = dos_shaped(comp);
  if (shaped)
    if (const Entry* e = d.find(tmpl)) return e;
  if (const Entry* e = d.find_long(dos_upcase(comp))) return e;
  return shaped ? nullptr : d.find(tmpl);
}

// Resolves the directory part of a DOS path (drive and directories, the
// last component excluded) to a host directory.
bool resolve_dir(const std::string& dospart, std::string* host) {
  auto memo = g_resolved.find(dospart);
  if (memo != g_resolved.end()) {
    *host = memo->second.second;
    return memo->second.first;
  }
  std::string s = dospart;
  bool ok = true;
  if (s.size() >= 2 && s[1] == ':') {
    char d = s[0];
    if (d != 'C' && d != 'c') ok = false;
    s = s.substr(2);
  }
  std::string h = (!s.empty() && (s[0] == '\\' || s[0] == '/')) ? "/"
                                                                 : host_cwd();
  size_t i = 0;
  while (ok && i < s.size()) {
    size_t j = s.find_first_of("\\/", i);
    if (j == std::string::npos) j = s.size();
    std::string comp = s.substr(i, j - i);
    i = j + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      h = parent_of(h);
      continue;
    }
    if (comp.find_first_of("*?") != std::string::npos) {
      ok = false;
      break;
    }
    std::shared_ptr<const DirCache> d = listing(h);
    const Entry* e = find_component(*d, comp);
    if (!e || !(e->info.attr & FA_DIREC)) {
      ok = false;
      break;
    }
    h = join(h, e->host);
  }
  g_resolved[dospart] = {ok, h};
  *host = h;
  return ok;
}

// Splits a DOS path into its directory part and last component.
void split_last(const char* path, std::string* dir, std::string* comp) {
  std::string s(path);
  size_t p = s.find_last_of("\\/");
  size_t start = (s.size() >= 2 && s[1] == ':') ? 2 : 0;
  if (p == std::string::npos || p < start) {
    *dir = s.substr(0, start);
    *comp = s.substr(start);
  } else {
    *dir = s.substr(0, p + 1);
    *comp = s.substr(p + 1);
  }
}

// The entry a DOS path names exactly, or null.  It stays valid until
// the next listing is read.
const Entry* lookup(const char* path, std::string* hostdir) {
  std::string dir, comp;
  split_last(path, &dir, &comp);
  if (!resolve_dir(dir, hostdir)) return nullptr;
  if (comp.empty() || comp.find_first_of("*?") != std::string::npos)
    return nullptr;
  const DirCache* d = listing(*hostdir).get();  // g_dirs holds it
  if (comp == "." || comp == "..") {
    char key[11];
    dos_key(comp.c_str(), key);
    return d->find(key);
  }
  return find_component(*d, comp);
}

// Host path for a DOS path; for files to be created, a name that no entry
// has is taken as given.
bool host_path(const char* path, bool create, std::string* host,
               std::string* hostdir) {
  const Entry* e = lookup(path, hostdir);
  if (e) {
    *host = join(*hostdir, e->host);
    return true;
  }
  if (!create) return false;
  std::string dir, comp;
  split_last(path, &dir, &comp);
  if (comp.empty() || comp == "." || comp == ".." ||
      !resolve_dir(dir, hostdir))
    return false;
  *host = join(*hostdir, cp866_to_utf8(comp));
  return true;
}

bool next_match(DosFind* f) {
  DosSearch* q = f->search_.get();
  const DirCache* d = q ? q->dir.get() : nullptr;
  while (d && q->pos < d->entries.size()) {
    const Entry& e = d->entries[q->pos++];
    bool m;
    if (q->literal) {
      m = std::strcmp(e.info.name, q->literal == 1 ? "." : "..") == 0;
    } else {
      m = true;
      for (int i = 0; i < 11 && m; i++) m = q->tmpl[i] == '?' || q->tmpl[i] == e.key[i];
    }
    if (m) {
      std::shared_ptr<DosSearch> keep = std::move(f->search_);
      *f = e.info;
      f->search_ = std::move(keep);
      return true;
    }
  }
  return false;
}

// The DOS names of the components of an absolute host path, joined by
// backslashes ("" for the root).  A component missing from its listing
// (a directory that cannot be read) is written as its mapped name.
std::string dos_names_of(const std::string& abs) {
  std::string dos, h = "/";
  size_t i = 1;
  while (i < abs.size()) {
    size_t j = abs.find('/', i);
    if (j == std::string::npos) j = abs.size();
    std::string comp = abs.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    std::shared_ptr<const DirCache> d = listing(h);
    auto it = std::find_if(d->entries.begin() + static_cast<long>(d->dots), d->entries.end(),
                           [&](const Entry& e) { return e.host == comp; });
    if (!dos.empty()) dos += '\\';
    dos += it != d->entries.end() ? it->info.name : dos_upcase(utf8_to_cp866(comp, 0x7F));
    h = join(h, comp);
  }
  return dos;
}

// The arguments as the host gave them, before the code page conversion.
std::vector<std::string> g_raw_args;

bool utf8_console(FILE* f) {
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

Stream* console(FILE* f) {
  Stream* s = new Stream;
  s->f = f;
  s->utf8 = utf8_console(f);
  s->console = true;
  return s;
}

}  // namespace

int dos_findfirst(const char* pattern, DosFind* f) {
  Guard g(g_lock);
  std::string dir, comp, host;
  split_last(pattern, &dir, &comp);
  *f = DosFind();
  if (comp.empty() || !resolve_dir(dir, &host)) return DOS_FIND_NONE;
  std::shared_ptr<const DirCache> d = listing(host);
  if (d->unreadable) return DOS_FIND_UNREADABLE;
  auto q = std::make_shared<DosSearch>();
  q->dir = d;
  if (comp == "." || comp == "..") {
    q->literal = comp == "." ? 1 : 2;
  } else if (comp.find_first_of("*?") == std::string::npos) {
    // A plain name: one probe instead of a pass over the listing.
    const Entry* e = find_component(*d, comp);
    if (!e) return DOS_FIND_NONE;
    *f = e->info;  // nothing follows a plain name
    return 0;
  } else {
    dos_template(comp.c_str(), q->tmpl);
  }
  f->search_ = std::move(q);
  return next_match(f) ? 0 : DOS_FIND_NONE;
}

int dos_findnext(DosFind* f) { return next_match(f) ? 0 : -1; }

bool dos_isdir(const char* path) {
  Guard g(g_lock);
  std::string s(path), host;
  if (s.empty()) return false;
  char last = s.back();
  if (last != '\\' && last != '/' && !(s.size() == 2 && s[1] == ':')) s += '\\';
  return resolve_dir(s, &host);
}

int dos_open_read(const char* path) {
  std::string hostdir, name;
  {
    Guard g(g_lock);
    const Entry* e = lookup(path, &hostdir);
    if (!e || (e->info.attr & FA_DIREC) || e->info.special) return -1;
    name = e->host;
  }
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
  // the open must not wait for a writer; dos_fstat then refuses it.  It
  // changes nothing for regular files.
  return openat(dir_fd, name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

long dos_read(int h, void* buf, size_t n) {
  for (;;) {
    ssize_t r = read(h, buf, n);
    if (r < 0 && errno == EINTR) continue;
    if (g_after_read) g_after_read(h);
    return static_cast<long>(r);
  }
}

void dos_close(int h) { close(h); }

bool dos_fstat(int h, uint64_t* size, int64_t* mtime_ns) {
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

bool dos_can_read(const char* path) {
  int fd = dos_open_read(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

Stream* dos_fopen(const char* path, const char* mode) {
  Guard g(g_lock);
  bool create = mode[0] != 'r';
  std::string host, hostdir;
  if (!host_path(path, create, &host, &hostdir)) return nullptr;
  const char* m = mode[0] == 'r' ? "rb" : mode[0] == 'w' ? "wb" : "a+";
  FILE* f = std::fopen(host.c_str(), m);
  if (!f) return nullptr;
  if (create) forget_listing(hostdir);
  Stream* s = new Stream;
  s->f = f;
  return s;
}

Stream* dos_create_temp(const char* path) {
  Guard g(g_lock);
  std::string host, hostdir;
  if (!host_path(path, true, &host, &hostdir)) return nullptr;
  // A link is replaced where it points; a file that may not be written
  // stays as it is, as a plain open for writing would leave it.
  char real[4096];
  struct stat lst;
  if (lstat(host.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && realpath(host.c_str(), real)) {
    host = real;
    hostdir = parent_of(host);
  }
  if (access(host.c_str(), F_OK) == 0 && access(host.c_str(), W_OK) != 0) return nullptr;
  std::string tmpl = join(hostdir, ".talven-XXXXXX");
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
  Stream* s = new Stream;
  s->f = f;
  s->tmp_host = buf.data();
  s->target_host = host;
  s->target_dir = hostdir;
  return s;
}

bool dos_commit_temp(Stream* s, bool keep) {
  bool ok = s->ok && keep;
  if (ok && std::fflush(s->f) != 0) ok = false;
  if (ok && fsync(fileno(s->f)) != 0) ok = false;
  if (std::fclose(s->f) != 0) ok = false;
  if (ok && std::rename(s->tmp_host.c_str(), s->target_host.c_str()) != 0)
    ok = false;
  if (!ok) {
    unlink(s->tmp_host.c_str());
  } else {
    // The rename itself reaches the disk only with its directory.
    int dfd = open_dir(s->target_dir, O_RDONLY);
    if (dfd >= 0) {
      fsync(dfd);
      close(dfd);
    }
  }
  {
    Guard g(g_lock);
    forget_listing(s->target_dir);
  }
  delete s;
  return ok;
}

bool dos_fclose(Stream* s) {
  if (!s) return false;
  bool ok = s->ok;
  if (s->console) {
    std::fflush(s->f);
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
    if (!isatty(fileno(stderr))) {
      static char buf[1 << 16];
      std::setvbuf(stderr, buf, _IOFBF, sizeof buf);
    }
    return console(stderr);
  }();
  return s;
}

bool dos_fwrite(Stream* s, const void* buf, size_t n) {
  if (g_fail_write_after > 0 && --g_fail_write_after == 0) {
    s->ok = false;
    return false;
  }
  if (!s->utf8) {
    if (std::fwrite(buf, 1, n, s->f) != n) s->ok = false;
    return s->ok;
  }
  std::string out = cp866_to_utf8(std::string(static_cast<const char*>(buf), n));
  if (std::fwrite(out.data(), 1, out.size(), s->f) != out.size()) s->ok = false;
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
  return std::fread(buf, 1, n, s->f);
}

bool dos_fgets(Stream* s, char* buf, int n) {
  return std::fgets(buf, n, s->f) != nullptr;
}

void dos_flush(Stream* s) {
  if (std::fflush(s->f) != 0) s->ok = false;
}

bool dos_ok(Stream* s) { return s->ok && !std::ferror(s->f); }

int dos_getdisk() { return 2; }

bool dos_getcurdir(int drive, char* buf, size_t n) {
  Guard g(g_lock);
  if (n) buf[0] = '\0';
  if (drive != 0 && drive != 3) return false;
  if (!g_dos_cwd_done) {
    g_dos_cwd_done = true;
    g_dos_cwd = dos_names_of(host_cwd());
  }
  std::snprintf(buf, n, "%s", g_dos_cwd.c_str());
  return true;
}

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
      return r == 1 ? c : 'n';
    }
  }
  for (;;) {
    ssize_t r = read(STDIN_FILENO, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    return r == 1 ? c : 'n';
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
  Guard g(g_lock);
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
  if (mask ? stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) : stat(raw.c_str(), &st) != 0)
    return false;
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
    std::string t = dos_names_of(join(real, tail));
    tail = t.substr(t.rfind('\\') + 1);
  }
  if (!tail.empty()) dos += (dos.back() == '\\' ? "" : "\\") + tail;
  *dospath = dos;
  return true;
}

std::string dos_path_names(const std::string& path) {
  Guard g(g_lock);
  std::string out, s = path;
  if (s.size() >= 2 && s[1] == ':') {
    out = s.substr(0, 2);
    s = s.substr(2);
    if (s.empty() || (out[0] != 'C' && out[0] != 'c')) return path;
  }
  std::string h = (!s.empty() && (s[0] == '\\' || s[0] == '/')) ? "/" : host_cwd();
  bool resolving = true;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find_first_of("\\/", i);
    if (j == std::string::npos) j = s.size();
    std::string comp = s.substr(i, j - i);
    std::string sep = j < s.size() ? s.substr(j, 1) : "";
    i = j + 1;
    if (resolving && comp == "..") {
      h = parent_of(h);
    } else if (resolving && !comp.empty() && comp != "." &&
               comp.find_first_of("*?") == std::string::npos) {
      std::shared_ptr<const DirCache> d = listing(h);
      const Entry* e = find_component(*d, comp);
      if (e) {
        comp = e->info.name;
        h = join(h, e->host);
      }
      resolving = e && (e->info.attr & FA_DIREC);
    }
    out += comp + sep;
  }
  return out;
}

void dos_exit_flush() {
  dos_flush(dos_stdout());
  dos_flush(dos_stderr());
}

void dos_forget_all() {
  Guard g(g_lock);
  g_dirs.clear();
  g_cached = 0;
  g_resolved.clear();
  g_cwd.clear();
  g_dos_cwd.clear();
  g_dos_cwd_done = false;
}
