// The host layer: the DOS services the program is written against
// (directory search, name splitting, file and stream access, drive and
// directory, clocks, keyboard, console).  Every other module calls only
// what is declared here; one implementation file per host provides it.
#ifndef TALVEN_PLATFORM_H
#define TALVEN_PLATFORM_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// printf-style format checking where the compiler offers it.
#if defined(__GNUC__)
#define TALVEN_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TALVEN_PRINTF(fmt, args)
#endif

namespace talven {

// DOS attribute bits.
enum : uint8_t {
  FA_RDONLY = 0x01,
  FA_HIDDEN = 0x02,
  FA_SYSTEM = 0x04,
  FA_LABEL = 0x08,
  FA_DIREC = 0x10,
  FA_ARCH = 0x20,
};

// Limits of the DOS name split, terminator included.
enum { MAXDRIVE = 3, MAXDIR = 66, MAXFILE = 9, MAXEXT = 5 };

// A search in progress; each host defines it.
struct DosSearch;

// What an entry is on the host: a FIFO, a device and the other kinds
// beside files and directories (sockets) have no contents to read.
enum DosKind : uint8_t { DOS_KIND_FILE, DOS_KIND_DIR, DOS_KIND_FIFO, DOS_KIND_DEVICE, DOS_KIND_OTHER };

// One entry of a directory search, in the form the DOS find-first block
// gives it, plus what the host knows beyond that.  The members are
// ordered by size, so that no padding lies between them: every listing
// the host layer keeps holds one of these for each entry.
struct DosFind {
  uint64_t hostsize = 0;  // the whole size, for the checksum
  int64_t mtime_ns = 0;   // modification stamp as listed
  // The host file behind the name: two names of one file (hard links, a
  // link and its target) have equal pairs; 0 and 0 when the host does not
  // tell.
  uint64_t file_dev = 0, file_ino = 0;
  // The entry's own name on the host (UTF-8), valid while the search it
  // came from is kept (search_); null where the search has no listing.
  const char* host = nullptr;
  std::shared_ptr<DosSearch> search_;  // the search this entry came from

  uint32_t size = 0;    // clamped to 4,294,967,295
  // The permission bits (mode & 07777: setuid, setgid and sticky too),
  // owner and group, where the host has them (POSIX; not Windows).
  uint32_t uid = 0, gid = 0;
  uint16_t mode = 0;
  bool has_owner = false;
  uint16_t time = 0;
  uint16_t date = 0;
  uint8_t attr = 0;
  bool special = false;   // FIFO, socket or device: no contents
  uint8_t kind = DOS_KIND_FILE;  // a DosKind; a link counts as its target
  // The name is a symbolic link to the file (listed as that file).
  bool link = false;
  char name[13] = {};   // DOS 8.3 name, upper case, code page 866
};

// A search pattern whose last component begins with this byte (which no
// DOS name holds) matches host names instead: the rest of the component
// is a mask in UTF-8, "*" and "?" as in DOS masks, letters compared
// without case, nothing cut to 8+3.
const char kHostMask = '\x01';
// The host-name rule itself, for names known without a search.
bool dos_host_match(const std::string& mask, const std::string& name);
// Whether a name or mask (DOS or host) holds a wildcard, "*" or "?".
bool dos_has_wildcards(const std::string& s);
// "*" and "?" as in host masks, letters compared as the host compares
// names (bytes on POSIX, without case on Windows): whether `name` is one
// of the names `pattern` stands for.
bool dos_name_match(const std::string& pattern, const std::string& name);
// The Unicode simple case folding of a character (its small letter, for
// the most part): letters of the common scripts (Latin, Greek, Cyrillic,
// Armenian, Georgian and others: casefold.cpp) fold, the rest are
// themselves.
uint32_t simple_case_fold(uint32_t cp);

// Results of dos_findfirst beyond 0 (found).
enum { DOS_FIND_NONE = -1, DOS_FIND_UNREADABLE = -2 };

// The host layer's calls may be made from several threads at once, but
// for streams: each stream is used by one thread at a time.

// Finds the first entry matching the DOS pattern (a path whose last
// component may hold * and ?).  Returns 0 and fills f when one is found,
// DOS_FIND_NONE when none is (also when the directory does not exist),
// DOS_FIND_UNREADABLE when the directory exists but cannot be read.  Every attribute is admitted.  A component without
// wildcards names the entry with that DOS name or, when no entry has it,
// the first (by host name) whose host name in code page 866, upper-cased,
// is that text: long names typed in full are found.  Wildcards match DOS
// names only.
int dos_findfirst(const char* pattern, DosFind* f);
// Next entry of the same search: 0 when found, -1 at the end.
int dos_findnext(DosFind* f);
// True when the DOS path (a closing backslash allowed) names an existing
// directory.
bool dos_isdir(const char* path);
// The device (on Windows the volume) of the directory a DOS path names;
// false when it names none or the host does not tell.
bool dos_dir_device(const char* path, uint64_t* dev);
// True when the directory of the DOS path lies on a rotational disk, where
// parallel reads from the disk are slower than one stream.
bool dos_rotational(const char* path);
// Whether this host can tell, by dos_cached or dos_read_cached, data in
// its page cache from data that must come from the disk.
bool dos_cache_probe();
// What a DOS path names, by the names of its directory alone (no
// attributes are read).  DOS_ENTRY_OUTSIDE only from
// dos_entry_by_host_names.
enum { DOS_ENTRY_NONE = 0, DOS_ENTRY_FILE, DOS_ENTRY_DIR, DOS_ENTRY_SPECIAL, DOS_ENTRY_OUTSIDE };
// The host file a DOS path names, by the names of its directory alone, as
// dos_open_file finds it: its DosFind::file_dev and file_ino, and whether
// the name is a link to it.  False when the path names no file.
bool dos_file_id(const char* path, uint64_t* dev, uint64_t* ino, bool* link);
// From now on the names the host layer keeps hold their files' identities
// too, so that dos_file_id reads no directory again for them (costs 16
// bytes a name; the duplicate finder asks).
void dos_keep_file_ids();
// Drops the listings kept, but not the names beside them: for a run whose
// searches are done and whose opens go by name (the duplicate finder once
// its tree is built), their memory.  A later search reads its directory
// again.
void dos_drop_listings();

// Composed paths (a directory path and a name, a record's path below its
// start path) hold at least this many characters.  The bound is the host
// layer's so that the record table (its relative paths) and the composed
// paths above it (paths/) share it.
const size_t PATH_MAX_CHARS = 1024;
const size_t PATH_BUF = PATH_MAX_CHARS + 1;

// How many characters of a path (after its leading blanks) the DOS path
// split looks at.
const size_t kDosSplitLook = 80;
// The parts the DOS path split takes a path apart into, uncut: the drive
// ("C:"), the directory part (through the last separator, with a closing
// "." or ".."), the name, and the extension from the last dot of the rest.
// `whole` when the split looked at the whole path.
struct DosSplit {
  std::string drive, dir, name, ext;
  bool whole = true;
};
// Leading blanks skipped, at most kDosSplitLook characters looked at.
DosSplit dos_split(const char* path);
// The same split over the whole path, however long: the command line
// measures the start path the argument resolves to, not the text typed.
DosSplit dos_split_whole(const char* path);
// Whether the DOS path split holds the directory of the path whole: the
// split looks at all of it and the directory part fits in MAXDIR.  The
// name and the extension may still be cut.
bool dos_split_fits(const char* path);
// The DOS path split of dos_split, each part cut to its limit and
// NUL-terminated.
void dos_fnsplit(const char* path, char* drive, char* dir, char* name,
                 char* ext);

// The components of a path split at any of the separators `seps`, in
// order, each with the separator that follows it ('\0' after the last).
// Every component is given, empty ones too: "A\" gives "A" and "".  What
// "." and ".." mean, and where names are looked up, is the caller's.
class PathComponents {
 public:
  PathComponents(std::string path, const char* seps);
  // The next component; false when none is left.
  bool next(std::string* comp, char* sep = nullptr);

 private:
  std::string path_;
  const char* seps_;
  size_t at_ = 0;
};

// What one component of a path is to a walk along it: "" and "." leave
// the walk where it is, ".." takes it up one directory, and any other
// names an entry there.
enum PathStep { PATH_STAY, PATH_UP, PATH_NAME };
PathStep path_step(const std::string& comp);

// The walk along a path's components, the one way every walk of a path
// goes (the host layer's from a host directory, the shell's absolute start
// path): visit(comp, sep, step) for each component in order, sep as
// PathComponents gives it, until visit returns false; false then.
template <class Visit>
bool walk_path(const std::string& path, const char* seps, Visit visit) {
  PathComponents comps(path, seps);
  std::string comp;
  char sep;
  while (comps.next(&comp, &sep))
    if (!visit(comp, sep, path_step(comp))) return false;
  return true;
}

// Splits a path into its directory part (through the last separator, or
// the drive) and its last component: C:\A\B.TXT gives C:\A\ and B.TXT,
// C:X gives C: and X.
void dos_split_last(const char* path, std::string* dir, std::string* comp);

// Read-only file access by DOS path.  A handle is >= 0; -1 on failure.
int dos_open_read(const char* path);
// dos_open_read with what the path names (DOS_ENTRY_*) in *kind, from
// the same one look-up: a handle only for DOS_ENTRY_FILE.
int dos_open_file(const char* path, int* kind);
// Bytes read (0 at end), or -1 on error.
long dos_read(int h, void* buf, size_t n);
// Up to n bytes, as many reads as it takes: the count read (less only at
// the end of the file), or -1 on an error.
long dos_read_full(int h, void* buf, size_t n);
// Results of dos_read_cached beyond those of dos_read.
enum { DOS_READ_WAITS = -2, DOS_READ_UNTOLD = -3 };
// dos_read that takes only what the host's page cache holds and never
// waits for the disk: fewer bytes than asked when only some are there,
// DOS_READ_WAITS (nothing read) when the data must come from the disk,
// DOS_READ_UNTOLD (nothing read) when the host or its file system cannot
// tell; dos_read then reads on.
long dos_read_cached(int h, void* buf, size_t n);
// Whether the first `bytes` bytes of the open file are all in the host's
// page cache, asked without reading any (cachestat on Linux 6.5 on): 1
// when they are, 0 when some must come from the disk, -1 when the host
// cannot tell so.  Then only dos_read_cached tells, and by reading: its
// miss starts the disk's readahead.
int dos_cached(int h, uint64_t bytes);
// Asks the host to read `bytes` bytes of the open file from `from` (0
// bytes: to its end; by default the whole file) into its page cache, and
// returns at once (POSIX_FADV_WILLNEED); nothing where it cannot.
void dos_will_need(int h, uint64_t from = 0, uint64_t bytes = 0);
// The device an open file lies on, and whether it is rotational; false
// when the host does not tell.
bool dos_file_device(int h, uint64_t* dev, bool* rotational);
void dos_close(int h);
// Size and modification stamp of an open regular file; false on failure
// or when the file is no longer a regular file.
bool dos_fstat(int h, uint64_t* size, int64_t* mtime_ns);

// Read buffers that begin on a page boundary: the system copies file data
// into them several times faster than into one a few bytes past a page,
// where the allocator puts large blocks.  Null when memory is short.
struct DosBufferFree {
  void operator()(unsigned char* p) const;
};
using DosBuffer = std::unique_ptr<unsigned char[], DosBufferFree>;
DosBuffer dos_alloc_buffer(size_t n);

// Buffered streams opened by DOS path.  Modes "rb", "wb", "at+".
struct Stream;
Stream* dos_fopen(const char* path, const char* mode);
// Closes the stream; false when a write or the close failed, with the
// system's reason in *why when given.
bool dos_fclose(Stream* s, std::string* why = nullptr);
Stream* dos_stdout();
Stream* dos_stderr();
// A stream that takes every write and keeps nothing.
Stream* dos_null();
void dos_printf(Stream* s, const char* fmt, ...) TALVEN_PRINTF(2, 3);
void dos_vprintf(Stream* s, const char* fmt, va_list ap);
// Block write; false on failure.
bool dos_fwrite(Stream* s, const void* buf, size_t n);
// Writes host text (UTF-8: host names and paths) as dos_escape_host
// shows it, so that it stays on its line; UTF-8 also to a console that
// converts the program's code page 866 text.
bool dos_write_utf8(Stream* s, const std::string& text);
// Writes data for programs (JSON Lines, SFV lists: UTF-8 or any bytes)
// exactly as it is, also to such a console.
bool dos_write_data(Stream* s, const std::string& bytes);
// Host text as a report line or a message shows it: each control byte
// (below 0x20, and 0x7F) escaped as "\n", "\r", "\t" or "\x1b", each
// byte that begins no UTF-8 character as "\x" and two hex digits; a
// backslash stays as it is.
std::string dos_escape_host(const std::string& text);
// Host text (UTF-8) to be put inside code page 866 text, as an argument
// of dos_printf or dos_error written to a console or a log: it is
// written as dos_write_utf8 writes it.
std::string dos_host_text(const std::string& utf8);
// Under /u, said once by the shell: the consoles and the log write every
// code page 866 text as UTF-8, to a file or a pipe as to a terminal, and
// messages name host paths.
void dos_set_utf8(bool on);
bool dos_utf8();
// Block read: the number of bytes read.
size_t dos_fread(Stream* s, void* buf, size_t n);
// Line read as fgets: at most n - 1 bytes, stops after a line feed.
// Returns false at end of file with nothing read.
bool dos_fgets(Stream* s, char* buf, int n);
void dos_flush(Stream* s);
// True when every write so far succeeded.
bool dos_ok(Stream* s);
// Why a write to the stream failed, in the system's words ("No space
// left on device"); "" while every write succeeded.
std::string dos_write_reason(Stream* s);
// The size of the regular file a stream opened with "rb" reads; false
// when the host does not tell.
bool dos_fsize(Stream* s, uint64_t* size);

// Writes a new file beside `path` and puts it in place of `path` only on
// success: open with dos_create_temp, write, then dos_commit_temp.  Null
// on failure, with the reason in *why when given.  Until the commit, an
// interrupt or termination (SIGINT, SIGTERM, SIGHUP; Ctrl+C on a console)
// removes the temporary file before the program ends as it would have.
// One temporary file at a time: on another thread, dos_create_temp waits
// until the one before it is committed (a thread never opens two).
Stream* dos_create_temp(const char* path, std::string* why = nullptr);
// A stream that reads back, from its start, what has been written to the
// temporary stream so far (flushed first): the new file as it will be
// put in place.  Null when it cannot be opened.  Close it with dos_fclose.
Stream* dos_temp_read_back(Stream* s);
// Closes the temporary stream and renames it over its target when
// `keep` is true and every write and the close succeeded; otherwise
// removes it.  True when the target now holds the new contents; else,
// when a write, the close or the rename failed, the system's reason in
// *why when given.
bool dos_commit_temp(Stream* s, bool keep, std::string* why = nullptr);

// Results of dos_hold.
enum { DOS_HOLD_NEW = 0, DOS_HOLD_FILE, DOS_HOLD_REFUSED, DOS_HOLD_IN_USE };
// Checks, before a run reads anything else, the file at DOS path `path`
// that it reads and, unless `readonly`, replaces through dos_create_temp;
// nothing is created or changed, and nothing waits.  DOS_HOLD_NEW: there
// is nothing there yet and (unless readonly) its directory may be
// written.  DOS_HOLD_FILE: a regular file that (unless readonly) may be
// replaced; unless readonly it is kept open and locked against every
// other run that holds it so, *handle >= 0, until dos_release(*handle).
// DOS_HOLD_IN_USE: another run holds it.  DOS_HOLD_REFUSED: a directory,
// a FIFO, a device, or a place that may not be written (or, with
// `readonly`, read), with the reason in *why.  *handle is -1 but for a
// held file.
int dos_hold(const char* path, bool readonly, int* handle, std::string* why);
// Lets go of a file dos_hold held (nothing for -1).
void dos_release(int handle);
// Whether a stream opened with mode "at+" on the DOS path would append
// to a file: nothing is there yet (a dangling link: its target is made),
// or a regular file.  False, with the reason in *why, for a directory, a
// FIFO, a device or a socket.  Nothing is opened or created.
bool dos_appendable(const char* path, std::string* why);
// Whether the DOS paths `a` and `b` name one file: when both are there,
// by the host's identity of the file (device and inode; volume and file
// index), whatever the names and links that lead to it; when neither is,
// by the host path each would be made at.
bool dos_same_file(const char* a, const char* b);

// Current drive: 0 for A, 2 for C.
int dos_getdisk();
// Current directory of drive (1 = A, 3 = C, 0 = current), without drive
// and leading backslash; false when the drive has none, or the host
// cannot tell it (a working directory since removed).
bool dos_getcurdir(int drive, char* buf, size_t n);
// The same, whole however long it is.
bool dos_getcurdir(int drive, std::string* dir);

// Clocks.
int32_t dos_time();  // calendar seconds
// "Tue Jan 09 14:05:33 2001\n" for the given seconds, local time.
void dos_timetext(int32_t t, char* buf, size_t n);
void dos_gettime(int* hour, int* min, int* sec, int* hund);
void dos_getdate(int* day, int* mon, int* year);

// One key without echo; DOS_KEY_END at the end of input, so that a run
// without a keyboard never waits for ever.
enum { DOS_KEY_END = -1 };
int dos_getch();

// Command-line arguments as code page 866 bytes.
std::vector<std::string> host_args(int argc, char** argv);
// Argument i of the last host_args as the host gave it, in UTF-8, with
// the characters code page 866 lacks; `arg` is its code page 866 form.
// Where argument i has another form (arguments host_args did not give),
// the characters of arg in UTF-8.
std::string host_arg_text(size_t i, const std::string& arg);
// The value of the environment variable `name` as code page 866 bytes, as
// host_args gives arguments; false when it is not set.
bool host_env(const char* name, std::string* value);
// The processors this process may run on: its affinity mask and, on
// Linux, the CPU quota of its cgroup (cpu.max) where one is set; at least 1.
int dos_cpu_count();
// Starts a thread that runs `run`, added to *threads; false when the host
// starts no thread now (a limit on processes, as `ulimit -u` or a
// container's pids limit sets, or no memory for one): the caller goes on
// with the threads it has, at worst with its own alone.
bool dos_start_thread(std::vector<std::thread>* threads, std::function<void()> run);
// Whether a command-line argument (code page 866, as host_args gave it)
// spells a host path: one that exists, a mask (* or ? in the last
// component) in a directory that exists, or one with a second "/" (which
// no switch has), whether or not it names anything.  If so, *dospath is the DOS path
// of what it names, "C:\" and the DOS names of its components, a mask
// kept as typed.  Only hosts whose paths begin with "/" have such
// arguments; the caller decides first that the argument is no switch.
bool host_path_arg(const std::string& arg, std::string* dospath);
// The DOS path with every component that names an entry (also through
// its host name) written as that entry's DOS name; drive, separators,
// "." and "..", a mask and whatever follows a component that names no
// directory stay as typed.
std::string dos_path_names(const std::string& path);

// How a message names the file or directory of a DOS path: under /u its
// host path (as dos_host_text), where the host has it or would make it;
// else the DOS path.
std::string dos_path_text(const char* path);
// How a message names one of the run's own files (the catalogue, the
// log) in every mode: as dos_path_text under /u; else, on a host that
// compares names by case, a path typed as the host's ("/home/me/T.CRC")
// or relative and going down ("cat/T.CRC") in the host's spelling of the
// file it names; the DOS path where it is typed with a drive or a
// backslash first, or the host has no such place.
std::string dos_file_text(const char* path);
// The host path (UTF-8) of the directory a DOS path names; false when it
// names none.
bool dos_host_dir(const char* dospath, std::string* host);
// The separator of the host whose spelling the absolute host path `path`
// has, on either host: "\" for the Windows form (a drive letter, a colon
// and a backslash first), "/" for the POSIX form ("/" first).  A catalogue
// keeps its start directory as the host that wrote it spells it, and the
// paths below it are shown in that spelling.  This host's separator for
// any other path.
char dos_host_separator_of(const std::string& path);
// A host path and a name in it, joined with the separator of the path's
// spelling (dos_host_separator_of: this host's for its own paths); no
// second one after a root that ends with it.
std::string dos_host_join(const std::string& dir, const std::string& name);
// The same with the separator given, for a path that shows no spelling
// of its own (a relative one).
std::string dos_host_join(const std::string& dir, const std::string& name, char sep);
// The host's separator of path components: "/" or "\".
char dos_host_separator();
// Whether the host's paths may begin with a drive ("C:"): elsewhere
// "C:x" is a name like any other.
bool dos_host_drives();
// The root of DOS drive `drive` (0 for A) as the host spells it: "/" on
// POSIX, "X:\" on Windows; whether or not that drive is there.
std::string dos_host_root(int drive);
// The longest name of one host entry, in bytes of UTF-8: NAME_MAX (255)
// on POSIX; 765 on Windows, whose names hold 255 UTF-16 units of at most
// 3 bytes each.
size_t dos_host_name_max();
// The longest host path, in bytes of UTF-8: PATH_MAX (4096) on POSIX;
// 98,301 on Windows (32,767 UTF-16 units).
size_t dos_host_path_max();
// Whether the host path names the file standard output is written to,
// so that a list redirected into the tree it lists can leave itself out.
bool dos_host_is_stdout(const std::string& host_path);
// What the host names `names` (the components of a relative path, none
// of them "." or "..") name below the directory of the DOS path `dosdir`
// (empty, a drive, or ending with a separator): each component is the
// entry of that host name, as the host compares names.  A symbolic link
// (to a directory, or to a file) is followed where its target lies below
// that directory, by the real directories there; DOS_ENTRY_OUTSIDE, and
// nothing there read, where it leads elsewhere.  DOS_ENTRY_NONE when a
// component names nothing (a dangling link too), or one before the last
// names no directory; else the entry's kind, its DOS path (dosdir and the
// DOS names of the real directories, joined by backslashes) in *dospath
// and its whole size in *size.
int dos_entry_by_host_names(const std::string& dosdir, const std::vector<std::string>& names,
                            std::string* dospath, uint64_t* size);
// The entry of host name `name` in the directory of the DOS path `dosdir`
// as its search returns it (a link to a file is that file, under the
// link's own names): its DOS name into *dosname and DOS_ENTRY_FILE,
// DOS_ENTRY_DIR or DOS_ENTRY_SPECIAL; DOS_ENTRY_NONE when the search
// returns no entry of that name.
int dos_entry_named(const std::string& dosdir, const std::string& name, std::string* dosname);

// The progress line on standard error: shown only when standard error is
// a terminal, written over the one before and cut to the terminal's width
// (the tail of the text is kept), so that it never wraps.  Off a terminal
// both calls write nothing.
void dos_progress(const char* text);
// Blanks the progress line, when one is shown, before other output.
void dos_progress_clear();
// A quiet run (/q): no progress line, and on standard error none of the
// progress messages (lines that begin with the byte 0xFE) nor the blank
// lines around them; error messages and questions are written as ever.
void dos_set_quiet(bool on);

// Messages on standard error are written after whatever standard output
// holds: with both in one file they keep the order they were written in.

// Flushes the console streams; called once before the program ends.
void dos_exit_flush();
// Forgets every directory listing and the working directory read so far,
// and the directory handles the host keeps for opens (the calling
// thread's closed, every other thread's opened afresh at its next use),
// so that the next search and open read the host afresh: for a disk
// changed under a run (tests).  Whether the names keep their files'
// identities (dos_keep_file_ids) stays as the run asked.
void dos_forget_all();
// What the host layer keeps of the disk (the listings, the names beside
// them, resolved paths, current directories, the directories named in
// DOS form, the threads' directory handles) as one snapshot of it for as
// long as a value of this lives: the first made begins with nothing kept,
// and its end drops all of it (as dos_forget_all does, dos_keep_file_ids
// undone too), so that each run reads the disk afresh and frees what it
// read.  One made while another lives shares that one's snapshot.  Made
// and ended on one thread, with no search or open of other threads going
// on.
class DiskSnapshot {
 public:
  DiskSnapshot();
  ~DiskSnapshot();
  DiskSnapshot(const DiskSnapshot&) = delete;
  DiskSnapshot& operator=(const DiskSnapshot&) = delete;
};

// ---- Host-independent rules, exposed for the host files and tests ----

// The packed DOS time and date of a broken-down local time, clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58, seconds rounded down.
void dos_pack_time(int year, int mon, int day, int hour, int min, int sec,
                   uint16_t* time, uint16_t* date);
// The fields of a packed DOS date and time, as they are (a month of 0 or
// 13 too): the year 1980 to 2107, the seconds even.
struct DosDate {
  int year, mon, day;
};
struct DosTime {
  int hour, min, sec;
};
DosDate dos_date_of(uint16_t date);
DosTime dos_time_of(uint16_t time);

// The 11-position template of a pattern component.
void dos_template(const char* pattern_name, char tmpl[11]);
// The wildcard rule itself: every position of the template is '?' or
// equals the key's.
bool dos_template_match(const char tmpl[11], const char key[11]);
// The blank-padded 8+3 key of a DOS name ("." and ".." as they are), the
// base cut to 8 and the extension to 3.  True when nothing was cut, so
// that the key stands for the name exactly: a base of 1 to 8 characters,
// at most one dot, and after it 1 to 3 characters.
bool dos_key(const char* dosname, char key[11]);
// The 8.3 shape: a base of 1 to 8 characters, then at most one dot and at
// most 3 characters after it.  `bare_dot` admits a closing dot with
// nothing after it ("A."): typed as a name, its template is the key of
// "A"; as the name of an entry it is not "A" (its key is not exact, and a
// host name so is given an alias).
bool dos_83_shape(const std::string& name, bool bare_dot);

// The length of the UTF-8 character at s (at most `left` bytes, left > 0)
// and its code point in *cp (when given); 0 when the bytes there are no
// such character (overlong, a surrogate, past U+10FFFF, cut short).
size_t utf8_char(const char* s, size_t left, uint32_t* cp = nullptr);
// Whether the text is valid UTF-8 throughout.
bool utf8_valid(const std::string& s);
// UTF-8 host name to code page 866 bytes; characters the code page lacks
// and bytes that are not valid UTF-8 become `bad`.
std::string utf8_to_cp866(const std::string& s, char bad);
// Code page 866 bytes to UTF-8.
std::string cp866_to_utf8(const std::string& s);
// The name a search entry is shown and matched by on the host: its host
// name, else its DOS name in UTF-8.
std::string dos_entry_name(const DosFind& f);
// Code page 866 text upper-cased as DOS names are (Latin and Cyrillic).
std::string dos_upcase(const std::string& s);
// The same, in place.
void upcase(char* s);

// The DOS names of the host names of one directory, in the same order.
std::vector<std::string> dos_names(const std::vector<std::string>& host);
// The same where some entries have a DOS name of the host's own already
// (a short name): fixed[i] is that name, upper case, or "" for none.  The
// others get theirs without taking one of those.
std::vector<std::string> dos_names(const std::vector<std::string>& host,
                                   const std::vector<std::string>& fixed);

// The extension of every DOS name dos_names may give the host name (its
// alias's, and its own when it is clean), without the dot: a name's DOS
// name competes only with names of the same extension.
std::string dos_name_ext(const std::string& host);

// True for a character a DOS name may hold (code page 866).
bool dos_name_char(unsigned char c);
// Whether `dos` (code page 866, in either case) can be the DOS name of an
// entry whose host name is `host`: when the host name is clean, its
// mapped form or one of its aliases (which it takes when another entry
// of its directory has that form); when it is not, any name, as its DOS
// name is an alias or the host's own short name.
bool dos_name_fits_host(const std::string& dos, const std::string& host);

// Prints an error message (formatted as dos_printf) and remembers that
// the run reported an error, for its exit status.  A message for standard
// output goes to standard error while standard output carries data.
void dos_error(Stream* s, const char* fmt, ...) TALVEN_PRINTF(2, 3);
// Whether standard output carries data for other programs (JSON Lines,
// an SFV list), which no message may break into; the shell says so once.
void dos_set_stdout_data(bool on);
// True once any error message has been printed.
bool dos_error_seen();
// Forgets the errors seen (tests run several modes in one process).
void dos_error_reset();

}  // namespace talven

#endif
