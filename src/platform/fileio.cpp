// File access by DOS path: the opens and reads of the checksums, the
// temporary file a save writes and puts in place, the hold on a catalogue
// being written, and what a path's text in a message is.
//
// How it works: a path is looked up by the names kept (lookup, host_path
// in dospath.cpp), and the file opened in its host directory
// (hostos::open_in_dir), so that no directory is read again for it.  A
// file made (dos_fopen for writing, a temporary file put in place) forgets
// its directory's listing, which then shows it.
//
// What it keeps: the one temporary file of the process (temp_slot): a save
// on another thread waits until it is put in place or removed.  The opens,
// reads and holds may run on several threads; a stream is one thread's.
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/dosfs_internal.h"
#include "platform/hooks.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace talven {

// Test seams (platform/hooks.h).
void (*g_after_read)(int handle) = nullptr;
void (*g_on_read)(int handle, const void* buf, long got) = nullptr;
void (*g_before_open)(const std::string& host) = nullptr;
int (*g_cache_probe)(int handle) = nullptr;
bool g_no_cache_stat = false;
bool (*g_file_device)(int handle, uint64_t* dev, bool* rotational) = nullptr;
void (*g_will_need)(int handle, uint64_t from, uint64_t bytes) = nullptr;
void (*g_after_temp_create)(const char* tmp_host) = nullptr;
int g_fail_buffer_after = 0;

using namespace dosfs;

unsigned long temp_owner(const char* name) {
  const char prefix[] = ".talven-";
  if (std::strncmp(name, prefix, sizeof prefix - 1) != 0) return 0;
  const char* p = name + sizeof prefix - 1;
  unsigned long pid = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9' && digits < 10; p++, digits++)
    pid = pid * 10 + static_cast<unsigned long>(*p - '0');
  if (digits == 0 || *p != '-' || pid > 0x7FFFFFFFul) return 0;
  p++;
  for (int i = 0; i < 6; i++, p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 0;
  }
  return *p == '\0' ? pid : 0;
}

int dos_open_file(const char* path, int* kind) {
  std::string hostdir;
  Found e;
  {
    Held c;
    if (!lookup(*c, path, &hostdir, &e)) {
      *kind = DOS_ENTRY_NONE;
      return -1;
    }
    *kind = (e.attr & FA_DIREC) ? DOS_ENTRY_DIR : e.special ? DOS_ENTRY_SPECIAL : DOS_ENTRY_FILE;
    if (*kind != DOS_ENTRY_FILE) return -1;
  }
  if (g_before_open) g_before_open(host_join(hostdir, e.host));
  return hostos::open_in_dir(hostdir, e.host, e.link);
}

int dos_open_read(const char* path) {
  int kind;
  return dos_open_file(path, &kind);
}

long dos_read(int h, void* buf, size_t n) {
  long r = hostos::read_file(h, buf, n);
  if (g_on_read) g_on_read(h, buf, r);
  if (g_after_read) g_after_read(h);
  return r;
}

long dos_read_cached(int h, void* buf, size_t n) {
  long r;
  if (g_cache_probe) {
    int p = g_cache_probe(h);
    r = p > 0 ? hostos::read_file(h, buf, n) : p == 0 ? long{DOS_READ_WAITS} : long{DOS_READ_UNTOLD};
  } else {
    r = hostos::read_cached(h, buf, n);
  }
  // Nothing was read when the probe could not read.
  if (r == DOS_READ_WAITS || r == DOS_READ_UNTOLD) return r;
  if (g_on_read) g_on_read(h, buf, r);
  if (g_after_read) g_after_read(h);
  return r;
}

int dos_cached(int h, uint64_t bytes) {
  if (g_no_cache_stat) return -1;
  if (g_cache_probe) {
    int p = g_cache_probe(h);
    return p > 0 ? 1 : p == 0 ? 0 : -1;
  }
  return hostos::cached(h, bytes);
}

void dos_will_need(int h, uint64_t from, uint64_t bytes) {
  if (g_will_need) g_will_need(h, from, bytes);
  else if (!g_cache_probe) hostos::will_need(h, from, bytes);
}

bool dos_cache_probe() { return g_cache_probe || hostos::cache_probe(); }

bool dos_file_device(int h, uint64_t* dev, bool* rotational) {
  if (g_file_device) return g_file_device(h, dev, rotational);
  return hostos::file_device(h, dev, rotational);
}

void dos_close(int h) { hostos::close_file(h); }

bool dos_fstat(int h, uint64_t* size, int64_t* mtime_ns) {
  return hostos::stat_open_file(h, size, mtime_ns);
}

void DosBufferFree::operator()(unsigned char* p) const { hostos::free_pages(p); }

DosBuffer dos_alloc_buffer(size_t n) {
  if (g_fail_buffer_after > 0 && --g_fail_buffer_after == 0) return nullptr;
  return DosBuffer(static_cast<unsigned char*>(hostos::alloc_pages(n ? n : 1)));
}

Stream* dos_fopen(const char* path, const char* mode) {
  Held c;
  bool create = mode[0] != 'r';
  std::string host, hostdir;
  if (!host_path(*c, path, create, &host, &hostdir)) return nullptr;
  FILE* f = hostos::open_stream(host, mode);
  if (!f) return nullptr;
  if (create) forget_listing(*c, hostdir);
  Stream* s = new Stream;
  s->f = f;
  s->text = mode[0] == 'a';  // the log
  return s;
}

namespace {

// The one temporary file of the process: the host twins keep its path for
// their signal or console handler in one place (and the POSIX twin draws
// its name from one generator), so a save on another thread waits here
// until the temporary file before it is put in place or removed.  Taken
// by dos_create_temp, given back by dos_commit_temp, on any thread.
struct TempSlot {
  std::mutex lock;
  std::condition_variable freed;
  bool taken = false;
};

TempSlot& temp_slot() {
  static TempSlot slot;
  return slot;
}

void take_temp_slot() {
  TempSlot& t = temp_slot();
  std::unique_lock<std::mutex> g(t.lock);
  t.freed.wait(g, [&] { return !t.taken; });
  t.taken = true;
}

void free_temp_slot() {
  TempSlot& t = temp_slot();
  {
    std::lock_guard<std::mutex> g(t.lock);
    t.taken = false;
  }
  t.freed.notify_one();
}

}  // namespace

Stream* dos_create_temp(const char* path, std::string* why) {
  std::string host, hostdir, tmp, reason;
  bool found;
  {
    Held c;
    found = host_path(*c, path, true, &host, &hostdir);
  }
  Stream* s = nullptr;
  if (!found) {
    reason = hostos::reason(ENOENT);
  } else {
    // Made without the cache's lock, which the save before it may need
    // before it gives the slot back.
    take_temp_slot();
    if (FILE* f = hostos::temp_create(&host, &hostdir, &tmp, &reason)) {
      s = new Stream;
      s->f = f;
      s->tmp_host = tmp;
      s->target_host = host;
      s->target_dir = hostdir;
    } else {
      free_temp_slot();
    }
  }
  if (!s && why) *why = reason;
  if (s && g_after_temp_create) g_after_temp_create(tmp.c_str());
  return s;
}

Stream* dos_temp_read_back(Stream* s) {
  if (std::fflush(s->f) != 0) {
    if (s->ok || !s->err) s->err = errno;
    s->ok = false;
    return nullptr;
  }
  FILE* f = hostos::open_stream(s->tmp_host, "rb");
  if (!f) return nullptr;
  Stream* r = new Stream;
  r->f = f;
  return r;
}

bool dos_commit_temp(Stream* s, bool keep, std::string* why) {
  // Asked before the close: a write that failed is the reason first.
  const std::string write_why = dos_write_reason(s);
  int err = 0;
  bool ok = hostos::temp_commit(s->f, s->tmp_host, s->target_host, s->target_dir,
                                write_why.empty() && keep, &err);
  if (!ok && why) *why = !write_why.empty() ? write_why : hostos::reason(err ? err : EIO);
  free_temp_slot();
  {
    Held c;
    forget_listing(*c, s->target_dir);
  }
  delete s;
  return ok;
}

int dos_hold(const char* path, bool readonly, int* handle, std::string* why) {
  *handle = -1;
  std::string host, hostdir, dir, comp;
  {
    Held c;
    dos_split_last(path, &dir, &comp);
    // A closing separator, "." or "..": a directory, if anything.
    bool dir_named = comp.empty() || comp == "." || comp == "..";
    if (dir_named && dos_isdir(path)) {
      *why = hostos::reason(EISDIR);
      return DOS_HOLD_REFUSED;
    }
    if (dir_named || !host_path(*c, path, true, &host, &hostdir)) {
      // Where nothing is saved, a place that is not there is no fault.
      if (readonly) return DOS_HOLD_NEW;
      *why = hostos::reason(ENOENT);
      return DOS_HOLD_REFUSED;
    }
  }
  return hostos::hold_file(host, hostdir, readonly, handle, why);
}

void dos_release(int handle) {
  if (handle >= 0) hostos::release_file(handle);
}

bool dos_appendable(const char* path, std::string* why) {
  std::string host;
  if (!host_file_path(path, &host)) {
    if (!dos_isdir(path)) return true;  // the open says what is missing
    *why = hostos::reason(EISDIR);
    return false;
  }
  uint64_t dev, ino;
  switch (hostos::file_kind(host, &dev, &ino)) {
    case hostos::HOST_DIR: *why = hostos::reason(EISDIR); return false;
    case hostos::HOST_OTHER: *why = hostos::kNotRegular; return false;
    default: return true;
  }
}

bool dos_same_file(const char* a, const char* b) {
  std::string ha, hb;
  if (!host_file_path(a, &ha) || !host_file_path(b, &hb)) return false;
  uint64_t da, ia, db, ib;
  const int ka = hostos::file_kind(ha, &da, &ia), kb = hostos::file_kind(hb, &db, &ib);
  if (ka != hostos::HOST_NONE && kb != hostos::HOST_NONE) {
    if ((da || ia) && (db || ib)) return da == db && ia == ib;
    return hostos::same_path(hostos::write_target(ha), hostos::write_target(hb));
  }
  return ka == kb && hostos::same_path(hostos::write_target(ha), hostos::write_target(hb));
}

}  // namespace talven
