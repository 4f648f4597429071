// The walk service: every mode's way through a directory.
//
// How it works: walk_dir searches a directory once, leaves out "." and
// "..", the entries that fail the attribute filter and the run's own files,
// and composes each entry's path.  Before the visitor sees the first entry,
// the checksums of the plain files among them are queued on the reader
// pool (read_pool.h), in the order the visitor will ask for them; each such
// entry carries a ticket, which the visitor hands back to collect its
// checksum.  The visitor then gets the entries one by one in listing
// order, on the caller's thread, with the progress line written around
// each; the messages of a path that does not fit, and of a file that yields
// no checksum, are printed when the visitor reaches that entry, so that
// what a run prints, and in what order, does not depend on the number of
// threads.  A visitor may also ask for a checksum no ticket stands for (the
// service then reads the file on the spot), or ask for none.
//
// Where the run wants hashes (want_sha256), each file's SHA-256 is read
// with its CRC-32, on the readers, from the same buffer; a visitor
// collects both with one take.  When the
// walk of a directory ends, the jobs of its files not begun are dropped.
//
// With one thread (TALVEN_THREADS=1, or a rotational disk the host cannot
// tell the page cache from) there is no pool: each checksum is read when
// the visitor asks for it, through the run's read buffer, which the
// service has when it is made and frees at its end.
//
// One instance serves the run (a member of its RunContext): the shell
// names the start directory before the mode begins, as its disk decides
// the number of threads, and stops the readers once the mode is done.
//
// Where the caller names the directories it walks next, the workers search
// them (up to kDirsAhead) and queue their checksums while this one is
// handed over; the next walk takes the first search when it is of the same
// directory, mask and filter, and else drops them.
#ifndef TALVEN_WALK_SERVICE_H
#define TALVEN_WALK_SERVICE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "table/table.h"
#include "walkdir/leave_out.h"
#include "walkdir/read_pool.h"

namespace talven {

// Host files a walk leaves out, known by their host identity
// (DosFind::file_dev, file_ino): Scan's own catalogue and log, which are no
// entries of the user's tree even when they lie inside it.  On a host
// whose listings do not tell the identity nothing is left out.
class OwnFiles {
 public:
  // Adds the file a search found.
  void add(const DosFind& f);
  // True when the entry is one of them.
  bool has(const DosFind& f) const;

 private:
  uint64_t dev_[2] = {}, ino_[2] = {};
  int n_ = 0;
};

// Where the progress line is written for each entry handed over.
enum class WalkProgress { kNone, kBefore, kAfter };

struct WalkOptions {
  const char* mask = "*.*";
  uint16_t filter = 0;             // attribute bits an entry must all have
  const OwnFiles* own = nullptr;   // entries left out
  bool sums = true;                // queue the checksums of the files handed over
  bool keep_long_dirs = false;     // a directory whose path does not fit is handed over too
  bool quiet_unreadable = false;   // no message for a directory that cannot be listed
  WalkProgress progress = WalkProgress::kNone;
  // The directories the caller walks next, in order, searched ahead by
  // the workers.
  std::vector<std::string> next;
};

// What a search leaves out besides "." and "..": the entries without
// every bit of the attribute filter, the run's own files, the entries the
// run leaves out by name or path.
struct SearchPass {
  uint16_t filter = 0;
  const OwnFiles* own = nullptr;
  const LeaveOut* leave = nullptr;
  std::string start;  // the start directory's host path, for leave's paths
};

// How many directories are searched ahead of the walk: at least
// kDirsAheadMin, and more while they hold fewer than kRecordsAhead
// records of the table between them, up to kDirsAhead.
const size_t kDirsAhead = 128;
const size_t kDirsAheadMin = 8;
const uint32_t kRecordsAhead = 1024;

const size_t kNoTicket = static_cast<size_t>(-1);

// One entry handed to a visitor.
struct WalkEntry {
  DosFind f;
  std::string path;           // its DOS path; empty when it does not fit
  size_t ticket = kNoTicket;  // its queued checksum
  bool fits = true;
};

class WalkService;

// The checksums of the directory being walked.
class WalkSums {
 public:
  // CRCFile's status and result for the entry: its queued checksum, or
  // one read now when none was queued.  Where sha is not null, the
  // file's SHA-256 too (zeros when the status is not 0): the one queued
  // where the service wants hashes, else read now with the CRC-32.
  int take(const WalkEntry& e, uint32_t* crc, Sha256Digest* sha = nullptr);
  // take, and on standard error the reason the file yields no checksum.
  int checked(const WalkEntry& e, uint32_t* crc, Sha256Digest* sha = nullptr);

 private:
  friend class WalkService;
  WalkSums(WalkService* w, ReadSheet* sheet) : w_(w), sheet_(sheet) {}
  WalkService* w_;
  ReadSheet* sheet_;
};

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // One entry, in listing order; false stops the walk of the directory.
  virtual bool visit(WalkSums& sums, const WalkEntry& e) = 0;
  // The directory exists but cannot be listed (after its message).
  virtual void unreadable() {}
};

enum class WalkEnd { kRead, kUnreadable, kStopped };

// The checksums of a list of files, read ahead in the list's order (check
// mode): the files are added first, then started, then taken in order.
class ListSums {
 public:
  // The files are hashed too where the service wants hashes.
  explicit ListSums(WalkService& w);
  ~ListSums();
  ListSums(const ListSums&) = delete;
  ListSums& operator=(const ListSums&) = delete;
  // Adds a file (DOS path, its size); returns its ticket.
  size_t add(const std::string& path, uint64_t size);
  // Queues the files added.
  void start();
  // CRCFile's status and result of the file of ticket i, and its SHA-256
  // where sha is not null (as WalkSums::take).
  int take(size_t i, uint32_t* crc, Sha256Digest* sha = nullptr);
  // Whether the files are hashed as they are read (the service's setting).
  bool sha256() const { return sheet_.sha256(); }

 private:
  WalkService& w_;
  ReadSheet sheet_;
  std::deque<std::string> paths_;  // the sheet's paths: they stay where they are
  ReadPool* pool_ = nullptr;
};

// A directory searched once for two walks, one after the other: the first
// (the tree builder's) hands over the entries that pass its own filter at
// once; the entries that pass a second filter are kept, their checksums
// queued at once, for a later walk (Info mode's listing) to hand over.
class KeptListing {
 public:
  KeptListing() = default;
  ~KeptListing() { retire(); }
  KeptListing(const KeptListing&) = delete;
  KeptListing& operator=(const KeptListing&) = delete;
  // The entries kept.
  size_t size() const { return entries_.size(); }

 private:
  friend class WalkService;
  void retire();
  std::string dir_;
  std::vector<WalkEntry> entries_;
  ReadSheet sheet_;
  ReadPool* pool_ = nullptr;
  bool searched_ = false;
  bool unreadable_ = false;
};

class WalkService {
 public:
  // Each has the run's read buffer (AllocReadBuffer, which says so when
  // it cannot have it).
  WalkService() : read_buf_(AllocReadBuffer()) {}
  // A service of `threads` readers, whatever the disk (tests).
  explicit WalkService(int threads)
      : threads_(threads < 1 ? 1 : threads), read_buf_(AllocReadBuffer()) {}
  ~WalkService() { stop(); }
  WalkService(const WalkService&) = delete;
  WalkService& operator=(const WalkService&) = delete;
  // Names the directory whose disk decides the number of threads; once
  // the number is known, naming another changes nothing.
  void name_start(const char* dir);
  // The most readers a run may have.
  static const int kMaxThreads = 256;
  // The number the command line asks for (/j; 0: none), which wins over
  // TALVEN_THREADS and the disk; once the number is known, it changes
  // nothing.
  void ask_threads(int n);
  // The number of threads that read: the one asked for, else
  // TALVEN_THREADS when set (1: none but the caller's own), else one per
  // CPU the process may run on, up to 16; one on a rotational disk where
  // the host cannot tell data in its page cache from data on the disk.
  int threads();
  // Walks one directory (path ending with a backslash).
  WalkEnd walk_dir(const char* dir, const WalkOptions& o, WalkVisitor& v);
  // walk_dir, keeping the entries that have every bit of keep_filter in
  // *keep, with their checksums queued; o.sums is not looked at.
  WalkEnd walk_dir_keeping(const char* dir, const WalkOptions& o, WalkVisitor& v,
                           uint16_t keep_filter, KeptListing* keep);
  // Hands over the kept entries, as walk_dir would have with o.
  WalkEnd walk_kept(KeptListing& k, const WalkOptions& o, WalkVisitor& v);
  // The readers stop; the next walk starts them again.
  void stop();
  // Whether the files' SHA-256 is read with their CRC-32 from now on (the
  // mode's choice: /c, or a catalogue that keeps hashes); set before the
  // first walk.
  void want_sha256(bool on) { sha256_ = on; }
  bool sha256() const { return sha256_; }
  // The run's read buffer (K63 bytes, for CRCFile), for a read on the
  // walk's thread outside any walk (DFF's comparison); null where it
  // could not be had.
  unsigned char* read_buffer() const { return read_buf_.get(); }
  // Every walk from now on leaves out what `leave` names, its paths taken
  // below the directory of the DOS path `start`; and, with `one_device`,
  // enters (may_enter) only directories on the device of `start`.
  void leave_out(const LeaveOut& leave, const char* start, bool one_device);
  // Whether a walk of the whole tree goes into the directory of the DOS
  // path `dir`: not when it lies on another device than the start
  // directory and the run keeps to one.
  bool may_enter(const char* dir);
  // The paths of the first directory records of t at index `from` or
  // later below `start` (as many as kDirsAhead says), for
  // WalkOptions::next; those whose paths do not fit are left out (the
  // walk passes them by, and says so), and those the run leaves out (/x),
  // which it never walks.
  // None where this service reads on one thread.
  std::vector<std::string> next_dir_paths(const RecordTable& t, const char* start, uint32_t from);

 private:
  friend class WalkSums;
  friend class ListSums;
  WalkEnd hand_over(const char* dir, const std::vector<WalkEntry>& entries, const WalkOptions& o,
                    WalkVisitor& v, ReadSheet* sheet);
  // The pool, started on first use; null on one thread.
  ReadPool* pool();
  // What a search with o passes by.
  SearchPass passed(const WalkOptions& o) const;
  // A file's checksum (and hash) read now, on the caller's thread.
  int read_now(const char* path, uint32_t* crc, Sha256Digest* sha);

  // Has the workers search the directories of o.next not searched yet,
  // and queue their checksums, for the walks after this one.
  void search_ahead(const WalkOptions& o);
  // A search of a directory for a later walk.
  struct Ahead {
    std::unique_ptr<KeptListing> dir;
    std::shared_ptr<ReadPool::Task> task;
  };
  // Waits for the searches ahead and drops them.
  void drop_ahead();
  // The directory searched ahead, when it is the one asked for with o.
  std::unique_ptr<KeptListing> take_ahead(const char* dir, const WalkOptions& o);

  std::string start_;
  // What every walk leaves out, the start directory's host path and
  // device, and whether walks keep to that device.
  LeaveOut leave_;
  std::string leave_start_;
  bool one_device_ = false;
  uint64_t start_device_ = 0;
  bool start_device_known_ = false;
  int threads_ = 0;  // 0 until known
  DosBuffer read_buf_;  // the walk's thread reads through it
  bool sha256_ = false;
  std::unique_ptr<ReadPool> pool_;
  std::deque<Ahead> ahead_;  // searched for the next walks, in order
  std::string ahead_mask_;
  uint16_t ahead_filter_ = 0;
  const OwnFiles* ahead_own_ = nullptr;
  // What next_dir_paths found last: the directory records from `from`
  // on (index, path), the table looked at up to `scanned`.
  struct NextDirs {
    const RecordTable* table = nullptr;
    std::string start;
    uint32_t from = 0, scanned = 0;
    std::deque<std::pair<uint32_t, std::string>> found;
  };
  NextDirs next_dirs_;
};

}  // namespace talven

#endif
