// The host layer's test seams: written only by tests, read by the host
// layer.  Each is off (null, 0 or false) unless a test sets it, but
// g_max_cached, which holds the bound the program uses.
#ifndef TALVEN_PLATFORM_HOOKS_H
#define TALVEN_PLATFORM_HOOKS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace talven {

// Runs after every file read (dos_read, dos_read_cached).
extern void (*g_after_read)(int handle);
// Sees every file read, its buffer and what it returned, from the thread
// that read.
extern void (*g_on_read)(int handle, const void* buf, long got);
// Runs before a directory is read for its listing or a file is opened,
// with its host path.
extern void (*g_before_open)(const std::string& host);
// Decides what dos_cached and dos_read_cached find: 1, the data is cached (and is read
// as dos_read reads it); 0, it must come from the disk; -1, the host
// cannot tell.  Set, it also makes dos_cache_probe true.
extern int (*g_cache_probe)(int handle);
// Makes dos_cached tell nothing, as on a kernel without cachestat, so
// that the probe reads (dos_read_cached).
extern bool g_no_cache_stat;
// Sees every dos_will_need (its handle, first byte and bytes) in the
// host's place.
extern void (*g_will_need)(int handle, uint64_t from, uint64_t bytes);
// Answers dos_file_device.
extern bool (*g_file_device)(int handle, uint64_t* dev, bool* rotational);
// Runs once a save's temporary file is made, with its host path: a save
// stopped half way.
extern void (*g_after_temp_create)(const char* tmp_host);
// When > 0, the stream write that brings the count to 0 fails, as on a
// full disk.
extern int g_fail_write_after;
// When > 0, the dos_alloc_buffer that brings the count to 0 finds no
// memory.
extern int g_fail_buffer_after;
// When 0 or more, how many threads dos_start_thread may still start; past
// them it fails, as at a host's limit on processes.  Set and read on one
// thread, the one that starts the others.
extern int g_threads_left;
// The entries all listings may hold before they are dropped (tests lower
// it).
extern size_t g_max_cached;
// The POSIX twin's: directories are opened one component at a time, as on
// a kernel without openat2.
extern bool g_open_by_components;

}  // namespace talven

#endif
