// Inside the host layer: what each host twin (platform_posix.cpp,
// platform_win32.cpp) gives the parts that are the same on every host
// (dosfs.cpp: listings, DOS paths, searches, file lookups; streams.cpp:
// streams and formatting).  Nothing outside src/platform includes it.
//
// Host paths are the host's own absolute paths in UTF-8: "/home/me" on
// POSIX, "C:\Users\me" on Windows.
#ifndef TALVEN_PLATFORM_HOST_H
#define TALVEN_PLATFORM_HOST_H

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

struct Stream {
  FILE* f = nullptr;
  bool convert = false;  // a console: the host converts its text
  bool ok = true;
  bool console = false;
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
};

struct Listing {
  bool unreadable = false;    // exists, but could not be listed
  std::vector<Entry> dots;    // "." and "..", in that order; none at a root
  std::vector<Entry> entries;  // the rest, in the host's order
};

// The separator of host path components.
extern const char kSep;
// Whether the host compares names without regard to case.
extern const bool kCaseBlind;
// Length of the root ("/", "C:\") at the start of an absolute host path.
size_t root_len(const std::string& path);

// Reads a directory.  Links to directories, dangling links and loops are
// left out, so that no walk leaves the tree.
void list_dir(const std::string& dir, Listing* out);

// Drives: 0 for A.  The root of a drive that exists, and the current drive.
bool drive_root(int drive, std::string* root);
int current_drive();
// The current directory of a drive that exists, as a host path.
std::string drive_cwd(int drive);

// Files opened for checksumming: a handle >= 0, or -1.
int open_in_dir(const std::string& dir, const std::string& name);
long read_file(int h, void* buf, size_t n);
void close_file(int h);
bool stat_open_file(int h, uint64_t* size, int64_t* mtime_ns);

// A stream on a host path; mode "rb", "wb" or "at+" (the log).
FILE* open_stream(const std::string& path, const char* mode);
// A temporary file beside *target for dos_create_temp; *target and *dir
// may be changed to the file a link points to.  Null when the target may
// not be written or no temporary file could be made.
FILE* temp_create(std::string* target, std::string* dir, std::string* tmp);
// Closes the temporary file and, when `keep`, puts it in place of the
// target durably; otherwise (and on any failure) removes it.
bool temp_commit(FILE* f, const std::string& tmp, const std::string& target,
                 const std::string& dir, bool keep);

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
// Prepares a console stream (stdout, stderr); true when its text is to be
// converted by console_write rather than written as raw bytes.
bool console_setup(FILE* f);
// Writes code page 866 text to a console that converts it.
bool console_write(FILE* f, const char* text, size_t n);
// Writes UTF-8 text to such a console.
bool console_write_utf8(FILE* f, const char* text, size_t n);

}  // namespace hostos

// From dosfs.cpp, for the host twins.

// Guards the listings, the resolved paths and the working directories.
std::recursive_mutex& dos_lock();
// The DOS names of the components of an absolute host path, joined by
// backslashes ("" for a root).  A component missing from its listing is
// written as its mapped name.
std::string dos_names_of(const std::string& abs);
// A host path and a name in it.
std::string host_join(const std::string& dir, const std::string& name);
std::string host_parent(const std::string& dir);

#endif
