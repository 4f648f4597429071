// Windows host: the system's own drives and their current directories,
// directory search with FindFirstFileW, the system's short names and DOS
// attributes, UTF-16 paths and command line, code page 866 on consoles.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/platform.h"

namespace talven {

namespace {

std::wstring wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

std::string narrow(const wchar_t* w, size_t len) {
  if (len == 0) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), &s[0], n, nullptr, nullptr);
  return s;
}

std::string narrow(const wchar_t* w) { return narrow(w, std::wcslen(w)); }

// A host path for the wide calls; long ones in the "\\?\" form, which
// has no MAX_PATH limit (our host paths are absolute and clean).
std::wstring wpath(const std::string& host) {
  std::wstring w = wide(host);
  if (w.size() >= MAX_PATH - 12 && w.size() >= 3 && w[1] == L':') w = L"\\\\?\\" + w;
  return w;
}

int64_t stamp_ns(const FILETIME& ft) {
  int64_t t = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (t - 116444736000000000LL) * 100;  // 100 ns since 1601 to ns since 1970
}

void fill_time(DosFind* f, const FILETIME& ft) {
  f->mtime_ns = stamp_ns(ft);
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&ft, &local) || !FileTimeToSystemTime(&local, &st)) {
    dos_pack_time(1980, 1, 1, 0, 0, 0, &f->time, &f->date);
    return;
  }
  // The system packs the years it can; the clamp is ours.
  if (st.wYear >= 1980 && st.wYear <= 2107 && FileTimeToDosDateTime(&local, &f->date, &f->time))
    return;
  dos_pack_time(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, &f->time, &f->date);
}

void fill_find(DosFind* f, DWORD attr, uint64_t size, const FILETIME& written) {
  // The six DOS bits as the system reports them; 0x08 is no file's.
  f->attr = static_cast<uint8_t>(attr & (FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_DIREC | FA_ARCH));
  // Listings hold files and directories: devices have no entries there.
  f->kind = (attr & FILE_ATTRIBUTE_DIRECTORY) ? DOS_KIND_DIR : DOS_KIND_FILE;
  if (attr & FILE_ATTRIBUTE_DIRECTORY) size = 0;
  f->hostsize = size;
  f->size = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  fill_time(f, written);
}

// What a link to a file stands for: its target's attributes, size and
// time; false for a dangling link and for one to a directory.
bool follow_link(const std::string& path, DosFind* f) {
  HANDLE h = CreateFileW(wpath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION bi;
  bool ok = GetFileInformationByHandle(h, &bi) && !(bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(h);
  if (ok)
    fill_find(f, bi.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT),
              (static_cast<uint64_t>(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow, bi.ftLastWriteTime);
  return ok;
}

HANDLE os_handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The errno value of a system error, so that reasons read as on POSIX.
int errno_of(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// The temporary file a save is writing, for the console handler, which
// runs on a thread of its own.
std::mutex g_tmp_lock;
std::wstring g_tmp_path;

// Ctrl+C, Ctrl+Break, a closed console, a logoff or shutdown: the
// temporary file goes (it was opened to allow that: it is deleted as the
// process ends) and the system's own handler ends the process next.  The
// lock stays taken, so that the save cannot rename it meanwhile.
BOOL WINAPI remove_temp_and_stop(DWORD) {
  g_tmp_lock.lock();
  if (!g_tmp_path.empty()) DeleteFileW(g_tmp_path.c_str());
  return FALSE;
}

void arm_temp(const std::wstring& path) {
  std::lock_guard<std::mutex> g(g_tmp_lock);
  g_tmp_path = path;
}

void disarm_temp() {
  {
    std::lock_guard<std::mutex> g(g_tmp_lock);
    g_tmp_path.clear();
  }
  SetConsoleCtrlHandler(remove_temp_and_stop, FALSE);
}

// Removes the temporary files of dir that saves killed beyond any handler
// left: those whose process is gone.
void remove_stale_temps(const std::string& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(wpath(host_join(dir, ".talven-*")).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = narrow(fd.cFileName);
    unsigned long pid = temp_owner(name.c_str());
    if (pid == 0 || pid == GetCurrentProcessId()) continue;
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    bool gone = p ? WaitForSingleObject(p, 0) == WAIT_OBJECT_0
                  : GetLastError() == ERROR_INVALID_PARAMETER;
    if (p) CloseHandle(p);
    if (gone) DeleteFileW(wpath(host_join(dir, name)).c_str());
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

// The file behind a path: its volume and its index there, the same for
// every name of it; false when it cannot be opened.
bool file_id(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE h = CreateFileW(wpath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(h, info) != 0;
  CloseHandle(h);
  return ok;
}

// The catalogues this process holds: the named objects that stand for
// their locks, by the handle dos_hold gave.
HANDLE g_held[4];

}  // namespace

namespace hostos {

const char kSep = '\\';
const bool kCaseBlind = true;
const bool kDrives = true;

size_t root_len(const std::string& path) {
  return path.size() >= 3 && path[1] == ':' ? 3 : (path.empty() ? 0 : 1);
}

// 255 and 32,767 UTF-16 units; a unit takes at most 3 bytes of UTF-8 (a
// pair of them, 4).
const size_t kNameMax = 255 * 3;
const size_t kPathMax = 32767 * 3;

std::string root_of(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":\\"; }

void list_dir(const std::string& dir, Listing* out) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(wpath(host_join(dir, "*")).c_str(), FindExInfoStandard, &fd,
                              FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    // A directory that is there but cannot be read is no empty one.
    DWORD e = GetLastError();
    out->unreadable = e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND &&
                      e != ERROR_DIRECTORY && e != ERROR_INVALID_NAME && e != ERROR_NO_MORE_FILES;
    return;
  }
  bool root = dir.size() <= root_len(dir);
  Entry dots[2];
  bool have[2] = {false, false};
  do {
    std::string name = narrow(fd.cFileName);
    uint64_t size = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    int dot = name == "." ? 0 : name == ".." ? 1 : -1;
    if (dot >= 0) {
      if (!root) {
        fill_find(&dots[dot].info, fd.dwFileAttributes, 0, fd.ftLastWriteTime);
        dots[dot].name = name;
        have[dot] = true;
      }
      continue;
    }
    Entry e;
    e.name = name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // Links and junctions to directories are not followed out of the
      // tree; a link to a file is that file.
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      if (!follow_link(host_join(dir, name), &e.info)) continue;
      e.link = true;
    } else {
      fill_find(&e.info, fd.dwFileAttributes, size, fd.ftLastWriteTime);
    }
    e.short_name = narrow(fd.cAlternateFileName);
    out->entries.push_back(std::move(e));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  for (int i = 0; i < 2; i++)
    if (have[i]) out->dots.push_back(dots[i]);
}

// The listing gives each entry's kind and short name with its name: the
// names are taken from it.
bool list_names(const std::string& dir, std::vector<Name>* out) {
  Listing l;
  list_dir(dir, &l);
  if (l.unreadable) return false;
  for (const Entry& e : l.entries) {
    Name n;
    n.name = e.name;
    n.short_name = e.short_name;
    n.kind = (e.info.attr & FA_DIREC) ? NAME_DIR : NAME_FILE;
    out->push_back(std::move(n));
  }
  return true;
}

int name_kind(const std::string& dir, const std::string& name) {
  Listing l;
  list_dir(dir, &l);
  for (const Entry& e : l.entries)
    if (e.name == name) return (e.info.attr & FA_DIREC) ? NAME_DIR : NAME_FILE;
  return NAME_OUT;
}

bool real_path(const std::string& dir, std::string* real) {
  HANDLE h = CreateFileW(wpath(dir).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::vector<wchar_t> buf(1024);
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), 0);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), 0);
  }
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return false;
  std::wstring w(buf.data(), n);
  // The system's form of long paths, "\\?\C:\..." and "\\?\UNC\server\...".
  if (w.compare(0, 8, L"\\\\?\\UNC\\") == 0) w = L"\\\\" + w.substr(8);
  else if (w.compare(0, 4, L"\\\\?\\") == 0) w = w.substr(4);
  *real = narrow(w.c_str(), w.size());
  return true;
}

bool link_target(const std::string& dir, const std::string& name, std::string* real) {
  const std::string path = host_join(dir, name);
  DWORD attr = GetFileAttributesW(wpath(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT) &&
         real_path(path, real);
}

bool drive_root(int drive, std::string* root) {
  static const DWORD drives = GetLogicalDrives();
  if (drive < 0 || drive >= 26 || !(drives & (1u << drive))) return false;
  *root = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  return true;
}

int current_drive() {
  static const int drive = [] {
    // A working directory may be longer than MAX_PATH: asked again with
    // the size the first call gives, so that its drive is never guessed.
    std::vector<wchar_t> buf(MAX_PATH);
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n >= buf.size()) {
      buf.resize(n + 1);
      n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    }
    if (n >= 2 && n < buf.size() && buf[1] == L':') {
      wchar_t c = buf[0];
      if (c >= L'a' && c <= L'z') return static_cast<int>(c - L'a');
      if (c >= L'A' && c <= L'Z') return static_cast<int>(c - L'A');
    }
    return 2;
  }();
  return drive;
}

std::string drive_cwd(int drive) {
  // "X:" alone is that drive's current directory.
  wchar_t drive_name[3] = {static_cast<wchar_t>(L'A' + drive), L':', 0};
  std::vector<wchar_t> buf(MAX_PATH);
  DWORD n = GetFullPathNameW(drive_name, static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFullPathNameW(drive_name, static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  }
  std::string root(1, static_cast<char>('A' + drive));
  root += ":\\";
  if (n == 0 || n >= buf.size()) return root;
  std::string cwd = narrow(buf.data(), n);
  if (cwd.compare(0, 4, "\\\\?\\") == 0) cwd = cwd.substr(4);
  if (cwd.size() < 3 || cwd[1] != ':') return root;
  cwd[0] = root[0];
  while (cwd.size() > 3 && cwd.back() == '\\') cwd.pop_back();
  return cwd;
}

void forget_dirs() {}

int open_in_dir(const std::string& dir, const std::string& name, bool) {
  // By the whole path, as the system resolves it: the Win32 calls have no
  // open relative to a directory's handle, and links are followed here.
  // Shared for every use, so that nothing the program reads is locked
  // against others.
  HANDLE h = CreateFileW(wpath(host_join(dir, name)).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

long read_file(int h, void* buf, size_t n) {
  DWORD got = 0;
  DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
  if (!ReadFile(os_handle(h), buf, want, &got, nullptr))
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<long>(got);
}

// No read here tells cached data from data on the disk: the run keeps
// to one reader on a rotational disk (never said to be one here).
long read_cached(int, void*, size_t) { return DOS_READ_UNTOLD; }
int cached(int, uint64_t) { return -1; }
void will_need(int, uint64_t, uint64_t) {}
bool cache_probe() { return false; }
bool file_device(int, uint64_t*, bool*) { return false; }

void close_file(int h) { _close(h); }

bool stat_open_file(int h, uint64_t* size, int64_t* mtime_ns) {
  BY_HANDLE_FILE_INFORMATION bi;
  if (!GetFileInformationByHandle(os_handle(h), &bi) ||
      (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  *size = (static_cast<uint64_t>(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow;
  *mtime_ns = stamp_ns(bi.ftLastWriteTime);
  return true;
}

size_t page_size() {
  static const size_t n = [] {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwPageSize ? static_cast<size_t>(si.dwPageSize) : size_t{4096};
  }();
  return n;
}

void* alloc_pages(size_t n) { return _aligned_malloc(n, page_size()); }

void free_pages(void* p) { _aligned_free(p); }

FILE* open_stream(const std::string& path, const char* mode) {
  // The log is a text file: its lines end in CR LF here.
  const wchar_t* m = mode[0] == 'r' ? L"rb" : mode[0] == 'w' ? L"wb" : L"at+";
  FILE* f = _wfopen(wpath(path).c_str(), m);
  // A catalogue is read from a file, not from a device or pipe.
  if (f && mode[0] == 'r' && GetFileType(os_handle(_fileno(f))) != FILE_TYPE_DISK) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

bool stream_size(FILE* f, uint64_t* size) {
  HANDLE h = os_handle(_fileno(f));
  LARGE_INTEGER n;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &n) || n.QuadPart < 0) return false;
  *size = static_cast<uint64_t>(n.QuadPart);
  return true;
}

FILE* temp_create(std::string* target, std::string* dir, std::string* tmp, std::string* why) {
  DWORD attr = GetFileAttributesW(wpath(*target).c_str());
  const DWORD refused = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY;
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & refused)) {
    *why = reason(attr & FILE_ATTRIBUTE_DIRECTORY ? EISDIR : EACCES);
    return nullptr;
  }
  remove_stale_temps(*dir);
  static unsigned counter = static_cast<unsigned>(GetTickCount64());
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  SetConsoleCtrlHandler(remove_temp_and_stop, TRUE);
  DWORD err = ERROR_FILE_EXISTS;
  for (int tries = 0; tries < 100 && err == ERROR_FILE_EXISTS; tries++) {
    std::string name =
        ".talven-" + std::to_string(static_cast<unsigned long>(GetCurrentProcessId())) + "-";
    unsigned v = (counter++) * 2654435761u;
    for (int i = 0; i < 6; i++, v /= 62) name += kChars[v % 62];
    std::string path = host_join(*dir, name);
    // Shared for deletion: the console handler deletes it while it is
    // open; and for reading, as the save reads it back before it commits.
    arm_temp(wpath(path));
    HANDLE h = CreateFileW(wpath(path).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE | FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      err = GetLastError();
      arm_temp(std::wstring());
      continue;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    FILE* f = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (!f) {
      if (fd >= 0) _close(fd);
      else CloseHandle(h);
      DeleteFileW(wpath(path).c_str());
      disarm_temp();
      *why = reason(EMFILE);
      return nullptr;
    }
    *tmp = path;
    return f;
  }
  disarm_temp();
  *why = reason(errno_of(err));
  return nullptr;
}

bool temp_commit(FILE* f, const std::string& tmp, const std::string& target,
                 const std::string&, bool keep, int* err) {
  bool ok = keep;
  // `system`: the error is the system's (GetLastError), else the C
  // library's (errno); read after the call that failed.
  auto fails = [&](bool failed, bool system) {
    if (failed && ok) {
      *err = system ? errno_of(GetLastError()) : errno;
      ok = false;
    }
  };
  if (ok) fails(std::fflush(f) != 0, false);
  if (ok) fails(!FlushFileBuffers(os_handle(_fileno(f))), true);
  fails(std::fclose(f) != 0, false);
  if (ok)
    fails(!MoveFileExW(wpath(tmp).c_str(), wpath(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
          true);
  if (!ok) DeleteFileW(wpath(tmp).c_str());
  disarm_temp();
  return ok;
}

// Links are written as the names they are here: a save puts its file in
// place of the link.
std::string write_target(const std::string& path) { return path; }

int file_kind(const std::string& path, uint64_t* dev, uint64_t* ino) {
  *dev = *ino = 0;
  HANDLE h = CreateFileW(wpath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // Something that may not be looked at: the open says what it is.
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? HOST_NONE : HOST_FILE;
  }
  int kind = HOST_OTHER;
  BY_HANDLE_FILE_INFORMATION bi;
  if (GetFileType(h) == FILE_TYPE_DISK) {
    kind = HOST_FILE;
    if (GetFileInformationByHandle(h, &bi)) {
      if (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) kind = HOST_DIR;
      *dev = bi.dwVolumeSerialNumber;
      *ino = (static_cast<uint64_t>(bi.nFileIndexHigh) << 32) | bi.nFileIndexLow;
    }
  }
  CloseHandle(h);
  return kind;
}

std::string dangling_link(const std::string&, const std::string&) { return ""; }

bool same_path(const std::string& a, const std::string& b) {
  const std::wstring wa = wide(a), wb = wide(b);
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

const char kNotRegular[] = "Not a regular file";

std::string reason(int err) { return std::strerror(err); }

// A file that is open cannot be replaced here, so a lock on the file
// itself would stop its own save: the lock is a named object of the
// system instead, named by the file's identity (volume and index), held
// from dos_hold to dos_release, and gone with the process.
int hold_file(const std::string& target, const std::string&, bool readonly, int* handle,
              std::string* why) {
  auto refuse = [&](int err) {
    *why = err ? std::strerror(err) : kNotRegular;
    return DOS_HOLD_REFUSED;
  };
  // A file replaced by another run between the look and the lock is
  // looked at again: the lock must stand for the file that stands there.
  for (int tries = 0; tries < 8; tries++) {
    DWORD attr = GetFileAttributesW(wpath(target).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) {
      DWORD e = GetLastError();
      // Whether the directory may be written shows only when the file is
      // made: Windows keeps no write bit on directories.
      if (e == ERROR_FILE_NOT_FOUND) return DOS_HOLD_NEW;
      return refuse(errno_of(e));
    }
    if (attr & FILE_ATTRIBUTE_DIRECTORY) return refuse(EISDIR);
    if (!readonly && (attr & FILE_ATTRIBUTE_READONLY)) return refuse(EACCES);
    HANDLE h = CreateFileW(wpath(target).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // One that cannot be read is refused by the reader, with its message.
    if (h == INVALID_HANDLE_VALUE) return DOS_HOLD_FILE;
    BY_HANDLE_FILE_INFORMATION id;
    bool disk = GetFileType(h) == FILE_TYPE_DISK;
    bool known = disk && GetFileInformationByHandle(h, &id);
    CloseHandle(h);
    if (!disk) return refuse(0);
    if (readonly || !known) return DOS_HOLD_FILE;
    int slot = 0;
    while (slot < 4 && g_held[slot]) slot++;
    if (slot == 4) return DOS_HOLD_FILE;
    wchar_t name[64];
    _snwprintf(name, sizeof name / sizeof name[0], L"Local\\talven-%08lX-%08lX%08lX",
               static_cast<unsigned long>(id.dwVolumeSerialNumber),
               static_cast<unsigned long>(id.nFileIndexHigh),
               static_cast<unsigned long>(id.nFileIndexLow));
    name[63] = L'\0';
    HANDLE m = CreateMutexW(nullptr, FALSE, name);
    if (!m) return DOS_HOLD_FILE;  // no such objects to be had: unguarded
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(m);
      return DOS_HOLD_IN_USE;
    }
    BY_HANDLE_FILE_INFORMATION now;
    if (file_id(target, &now) && now.dwVolumeSerialNumber == id.dwVolumeSerialNumber &&
        now.nFileIndexHigh == id.nFileIndexHigh && now.nFileIndexLow == id.nFileIndexLow) {
      g_held[slot] = m;
      *handle = slot;
      return DOS_HOLD_FILE;
    }
    CloseHandle(m);
  }
  return DOS_HOLD_IN_USE;
}

void release_file(int handle) {
  if (handle < 0 || handle >= 4 || !g_held[handle]) return;
  CloseHandle(g_held[handle]);
  g_held[handle] = nullptr;
}

// A file by its volume and its identifier on it, as Windows tells one
// file from another.  FileIdInfo, as the plainer GetFileInformationByHandle
// fails on handles without the right to read attributes (a redirection).
struct FileId {
  uint64_t volume = 0;
  unsigned char id[16] = {};
};

static bool file_id(HANDLE h, FileId* out) {
  FILE_ID_INFO info;
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info))
    return false;
  out->volume = info.VolumeSerialNumber;
  std::memcpy(out->id, info.FileId.Identifier, sizeof out->id);
  return true;
}

bool is_stdout_file(const std::string& path) {
  static FileId out;
  static const bool file = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_DISK &&
                           file_id(GetStdHandle(STD_OUTPUT_HANDLE), &out);
  if (!file) return false;
  HANDLE h = CreateFileW(wpath(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FileId f;
  // Wine gives a file the process was handed by the host volume 0.
  bool same = file_id(h, &f) && std::memcmp(f.id, out.id, sizeof f.id) == 0 &&
              (f.volume == out.volume || out.volume == 0);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return same;
}

bool is_terminal(FILE* f) {
  DWORD mode;
  return GetConsoleMode(os_handle(_fileno(f)), &mode) != 0;
}

// The visible window, not the screen buffer, which may be wider.
int terminal_width(FILE* f) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(os_handle(_fileno(f)), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool console_setup(FILE* f) {
  // Files and pipes get the bytes as written: no LF to CR LF.
  _setmode(_fileno(f), _O_BINARY);
  return is_terminal(f);
}

bool console_write_utf8(FILE* f, const char* text, size_t n) {
  std::fflush(f);
  std::wstring w = wide(std::string(text, n));
  HANDLE h = os_handle(_fileno(f));
  for (size_t done = 0; done < w.size();) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(w.size() - done > 16384 ? 16384 : w.size() - done);
    if (!WriteConsoleW(h, w.data() + done, want, &put, nullptr) || put == 0) {
      errno = errno_of(GetLastError());
      return false;
    }
    done += put;
  }
  return true;
}

bool console_write(FILE* f, const char* text, size_t n) {
  std::string u = cp866_to_utf8(std::string(text, n));
  return console_write_utf8(f, u.data(), u.size());
}

}  // namespace hostos

bool hostos::local_time(int64_t t, struct tm* out) {
  time_t tt = static_cast<time_t>(t);
  return localtime_s(out, &tt) == 0;
}

void dos_gettime(int* hour, int* min, int* sec, int* hund) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  *hour = st.wHour;
  *min = st.wMinute;
  *sec = st.wSecond;
  *hund = st.wMilliseconds / 10;
}

void dos_getdate(int* day, int* mon, int* year) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  *day = st.wDay;
  *mon = st.wMonth;
  *year = st.wYear;
}

int dos_getch() {
  dos_flush(dos_stderr());
  DWORD mode;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return _getch();
  _setmode(0, _O_BINARY);
  unsigned char c;
  return _read(0, &c, 1) == 1 ? static_cast<int>(c) : static_cast<int>(DOS_KEY_END);
}

// The arguments as the wide command line gave them, in UTF-8.
static std::vector<std::string> g_raw_args;

std::vector<std::string> host_args(int argc, char** argv) {
  // The wide command line: argv holds the ANSI code page's guess at it.
  std::vector<std::string> out;
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  std::lock_guard<std::recursive_mutex> g(dos_lock());
  g_raw_args.clear();
  if (w) {
    for (int i = 0; i < n; i++) {
      g_raw_args.push_back(narrow(w[i]));
      out.push_back(utf8_to_cp866(g_raw_args.back(), 0x7F));
    }
  } else {
    for (int i = 0; i < argc; i++) out.push_back(argv[i]);
  }
  if (w) LocalFree(w);
  return out;
}

std::string host_arg_text(size_t i, const std::string& arg) {
  std::lock_guard<std::recursive_mutex> g(dos_lock());
  if (i < g_raw_args.size() && utf8_to_cp866(g_raw_args[i], 0x7F) == arg) return g_raw_args[i];
  return cp866_to_utf8(arg);
}

bool host_env(const char* name, std::string* value) {
  const std::wstring wname = wide(name);
  std::wstring w(256, L'\0');
  // The size asked for may grow between the calls: a few tries.
  for (int tries = 0; tries < 4; tries++) {
    SetLastError(0);
    const DWORD got = GetEnvironmentVariableW(wname.c_str(), &w[0], static_cast<DWORD>(w.size()));
    if (got == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      value->clear();  // set, and empty
      return true;
    }
    if (got < w.size()) {
      *value = utf8_to_cp866(narrow(w.c_str(), got), 0x7F);
      return true;
    }
    w.assign(got, L'\0');  // got: the room it needs, its terminator included
  }
  return false;
}

int dos_cpu_count() {
  DWORD_PTR proc = 0, sys = 0;
  int n = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &proc, &sys))
    for (; proc; proc &= proc - 1) n++;
  if (n <= 0) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    n = static_cast<int>(si.dwNumberOfProcessors);
  }
  return n < 1 ? 1 : n;
}

// Windows paths begin with a drive, not with "/": every "/" argument is
// a switch.
bool host_path_arg(const std::string&, std::string*) { return false; }

void hostos::release_memory() {}

// Windows does not tell without a device query; reads stay parallel.
bool hostos::rotational(const std::string&) { return false; }

}  // namespace talven
