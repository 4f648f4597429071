// Inside the host layer: what each host twin (platform_posix.cpp,
// platform_win32.cpp) gives the parts that are the same on every host
// (listing.cpp, dospath.cpp, hostnames.cpp, fileio.cpp: listings, DOS
// paths, searches, file lookups; streams.cpp: streams and formatting;
// clock.cpp: the calendar time and its text).  Nothing outside
// src/platform includes it.
//
// Host paths are the host's own absolute paths in UTF-8: "/home/me" on
// POSIX, "C:\Users\me" on Windows.
#ifndef TALVEN_PLATFORM_HOST_H
#define TALVEN_PLATFORM_HOST_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace talven {

struct Stream {
  FILE* f = nullptr;
  bool convert = false;  // a console: the host converts its text
  bool ok = true;
  int err = 0;  // the system's error of the first write that failed, 0 when untold
  bool console = false;
  bool text = false;  // a console or a log: host text in its code page 866 text is marked
  std::string tmp_host;     // temporary file being written
  std::string target_host;  // what it replaces on commit
  std::string target_dir;
};

namespace hostos {

// One entry of a host directory, as the host lists it.
struct Entry {
  std::string name;        // host name within the directory
  std::string short_name;  // the host's own DOS name of it, "" when none
  DosFind info;            // everything but the DOS name
  bool link = false;       // a symbolic link to a file, listed as that file
};

struct Listing {
  bool unreadable = false;    // exists, but could not be listed or entered
  std::vector<Entry> dots;    // "." and "..", in that order; none at a root
  std::vector<Entry> entries;  // the rest, in the host's order
};

// The separator of host path components.
extern const char kSep;
// Whether the host compares names without regard to case.
extern const bool kCaseBlind;
// Whether the host's paths may begin with a drive ("C:").
extern const bool kDrives;
// Length of the root ("/", "C:\") at the start of an absolute host path.
size_t root_len(const std::string& path);
// The longest name of one entry and the longest path, in bytes of UTF-8.
extern const size_t kNameMax;
extern const size_t kPathMax;
// The root of DOS drive `drive` (0 for A) as a host path, whether or not
// the drive is there.
std::string root_of(int drive);

// Reads a directory.  Links to directories, dangling links and loops are
// left out, so that no walk leaves the tree.  The host paths given here
// and to open_in_dir name real directories (found in listings, or through
// realpath): the POSIX twin follows no link on them, so that a directory
// swapped for one during the run is not followed (it is unreadable then).
void list_dir(const std::string& dir, Listing* out);

// One name of a host directory, read without a look at the entry itself:
// naming a directory in DOS form needs the names of its parent, and only
// a few of its entries' kinds.
enum { NAME_FILE, NAME_DIR, NAME_ASK, NAME_OUT };
struct Name {
  std::string name;        // host name within the directory
  std::string short_name;  // the host's own DOS name of it, "" when none
  // NAME_FILE (anything list_dir lists but a directory), NAME_DIR,
  // NAME_OUT (one list_dir leaves out), or NAME_ASK: a link, or an entry
  // whose kind the directory does not tell; name_kind settles it.
  int kind = NAME_FILE;
};
// The names of a directory, in the host's order, but "." and "..": the
// entries list_dir lists, and those marked NAME_ASK.  False when list_dir
// would find the directory missing or unreadable.
bool list_names(const std::string& dir, std::vector<Name>* out);
// What list_dir makes of the entry `name` of `dir`: NAME_FILE, NAME_DIR,
// or NAME_OUT (a link to a directory, a dangling link, a loop, gone).
int name_kind(const std::string& dir, const std::string& name);

// Where a symbolic link (or, on Windows, a junction) named `name` in the
// host directory `dir` leads: the real path of its target, every link on
// the way followed, in *real.  False when the name is no link, or one that
// leads nowhere.  Nothing at the target is opened on POSIX; Windows opens
// it for its attributes alone, as listings do a link to a file.
bool link_target(const std::string& dir, const std::string& name, std::string* real);
// The real path of a host directory, every link on the way followed.
bool real_path(const std::string& dir, std::string* real);

// Drives: 0 for A.  The root of a drive that exists, and the current drive.
bool drive_root(int drive, std::string* root);
int current_drive();
// The current directory of a drive that exists, as a host path; empty
// when the host cannot tell it (it was removed, or its path is too long).
std::string drive_cwd(int drive);

// Files opened for checksumming: a handle >= 0, or -1.  `follow` when the
// entry was listed as a link: else a link found under its name now is not
// followed (on POSIX).
int open_in_dir(const std::string& dir, const std::string& name, bool follow);
// Closes the directory handles the calling thread keeps for the next
// open (the POSIX twin keeps two a thread), and makes every other thread
// open its own afresh at its next use: a directory replaced at its path
// since is not opened through the old one.  Nothing on Windows, which
// keeps none.
void forget_dirs();
long read_file(int h, void* buf, size_t n);
// read_file from the page cache only (dos_read_cached).
long read_cached(int h, void* buf, size_t n);
// dos_cached.
int cached(int h, uint64_t bytes);
// dos_will_need.
void will_need(int h, uint64_t from, uint64_t bytes);
// Whether cached or read_cached can tell at all on this host.
bool cache_probe();
// dos_file_device.
bool file_device(int h, uint64_t* dev, bool* rotational);
void close_file(int h);
bool stat_open_file(int h, uint64_t* size, int64_t* mtime_ns);
// Blocks of n bytes on a page boundary (dos_alloc_buffer), freed only
// with free_pages; null when memory is short.
void* alloc_pages(size_t n);
void free_pages(void* p);
size_t page_size();

// A stream on a host path; mode "rb", "wb" or "at+" (the log).  "rb"
// opens without waiting and only a regular file: a FIFO or device named
// as a catalogue never holds the run up.
FILE* open_stream(const std::string& path, const char* mode);
// The size of the regular file open on a stream; false for anything else.
bool stream_size(FILE* f, uint64_t* size);
// A temporary file beside *target for dos_create_temp; *target and *dir
// may be changed to the file a link points to.  Null, with the reason in
// *why, when the target may not be written or no temporary file could be
// made.  Its name holds the process id; stale ones of that naming, whose
// process is gone, are removed first.  Until temp_commit, the signals
// and console events that end the program remove it first.  One at a
// time: dos_create_temp calls it, and temp_commit after it, from any
// thread, but never two at once (fileio.cpp's temp slot).
FILE* temp_create(std::string* target, std::string* dir, std::string* tmp, std::string* why);
// Closes the temporary file and, when `keep`, puts it in place of the
// target durably; otherwise (and on any failure) removes it.  A flush,
// sync, close or rename that failed leaves its error in *err.
bool temp_commit(FILE* f, const std::string& tmp, const std::string& target,
                 const std::string& dir, bool keep, int* err);
// The file a save or an append to `path` writes: `path` itself, or where
// the link it names leads (through a chain of links), also when nothing
// is there yet; its directory given by its real path where it exists.
std::string write_target(const std::string& path);
// What a host path names, links followed.
enum { HOST_NONE = 0, HOST_FILE, HOST_DIR, HOST_OTHER };
// HOST_NONE (nothing, a dangling link too), HOST_FILE (a regular file),
// HOST_DIR, or HOST_OTHER (a FIFO, a device, a socket); for a file or
// directory, its identity in *dev and *ino (on Windows the volume's
// serial number and the file index), 0 and 0 when the host does not tell.
int file_kind(const std::string& path, uint64_t* dev, uint64_t* ino);
// The host name of a dangling link in `dir` (listings leave those out)
// whose name in code page 866, upper-cased, is `upper`: the first such
// by host name; "" when there is none.
std::string dangling_link(const std::string& dir, const std::string& upper);
// Whether two host paths are one name, as the host compares names.
bool same_path(const std::string& a, const std::string& b);
// dos_hold on a host path: `target` (what host_path gave) in `dir`.
int hold_file(const std::string& target, const std::string& dir, bool readonly, int* handle,
              std::string* why);
// Unlocks and closes what hold_file held.
void release_file(int handle);
// The system's text for an errno value ("No such file or directory").
std::string reason(int err);
// The reason given for a FIFO, device or socket where a file is wanted.
extern const char kNotRegular[];

// The local broken-down time of calendar seconds; false when the host
// cannot give it.
bool local_time(int64_t t, struct tm* out);

// Whether the host directory lies on a rotational disk.
bool rotational(const std::string& dir);

// Gives freed memory back to the system, where the host's allocator keeps
// it otherwise (the dropped listings are many small blocks).
void release_memory();

// Whether the host path names the file standard output is written to
// (a listing redirected into the tree it lists); false when standard
// output is no file.
bool is_stdout_file(const std::string& path);

// Whether a console stream is a terminal.
bool is_terminal(FILE* f);
// The width in columns of the terminal a console stream is; 0 when the
// host does not tell.
int terminal_width(FILE* f);
// Prepares a console stream (stdout, stderr); true when its text is to be
// converted by console_write rather than written as raw bytes.
bool console_setup(FILE* f);
// Writes code page 866 text to a console that converts it.
bool console_write(FILE* f, const char* text, size_t n);
// Writes UTF-8 text to such a console.
bool console_write_utf8(FILE* f, const char* text, size_t n);

}  // namespace hostos

// From dirnames.cpp.

// The DOS name of the entry `name` of the host directory `dir`, as a
// listing of dir names it, and whether it is a directory; false when dir
// cannot be read or a listing holds no such entry.  Only the names of dir
// are read, and the kinds of the few entries that compete with it.
bool dos_name_in(const std::string& dir, const std::string& name, std::string* dos, bool* is_dir);

// From the DOS file system, for the host twins.

// The lock of the host layer's cache (listing.cpp: the listings, the names,
// the resolved paths, the working directories).
std::recursive_mutex& dos_lock();
// The DOS names of the components of an absolute host path, joined by
// backslashes ("" for a root).  A component missing from its listing is
// written as its mapped name.
std::string dos_names_of(const std::string& abs);
// A host path and a name in it.
std::string host_join(const std::string& dir, const std::string& name);
std::string host_parent(const std::string& dir);
// The process id in the name of a temporary file of ours,
// `.talven-<pid>-XXXXXX` (six letters or digits), or 0 for any other name.
unsigned long temp_owner(const char* name);

}  // namespace talven

#endif
