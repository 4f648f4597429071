// The reader threads behind the walk service.
//
// How it works: a caller describes the files it will ask for, in the order
// it will ask, as a ReadSheet.  The sheet cuts them into jobs: a file of
// 64 KiB or more is a job of its own; a run of smaller files that follow
// one another is one job, up to 16 files or 256 KiB, so that small files too
// are read in parallel and a hand-over costs one lock per job rather than
// one per file; a run whose files must come from a rotational disk is
// asked for at once (ask_ahead).  The pool's threads stand for the whole
// run; they take the queued jobs in order, never more than a window of
// files beyond the one the caller last collected, and each writes only
// its own job's results.
// The caller collects a file's result by its index on the sheet: it waits
// for a job a worker is reading, and reads a job no worker has reached yet
// itself, rather than wait.  Every read goes through CRCFileShared with the
// pool's ReadRule, so that a rotational disk has the readers it pays to
// give it (one, on a real spinning disk).
// Before a sheet goes, retire() drops its jobs not begun and waits for the
// ones being read.
#ifndef TALVEN_READ_POOL_H
#define TALVEN_READ_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crc/crc32shr.h"
#include "platform/platform.h"

namespace talven {

// A file's checksum as CRCFileShared gives it: its status and result.
struct FileSum {
  int status = 0;
  uint32_t crc = 0;
};

// The files one caller will collect, cut into jobs.
class ReadSheet {
 public:
  // Files smaller than this are read in runs.
  static constexpr uint64_t kSmallFile = 64 * 1024;
  static constexpr size_t kRunFiles = 16;
  static constexpr uint64_t kRunBytes = 256 * 1024;

  // Whether the files' SHA-256 is read with their CRC-32: set before the
  // first file is added.
  void want_sha256(bool on) { sha256_ = on; }
  bool sha256() const { return sha256_; }
  // Adds a file (DOS path, listed size); returns its index on the sheet.
  // The path is the caller's, and stays until the sheet is retired.
  size_t add(const char* path, uint64_t size);
  size_t size() const { return paths_.size(); }
  // The number of jobs the files were cut into.
  size_t jobs() const { return jobs_.size(); }

 private:
  friend class ReadPool;
  enum State : uint8_t { kQueued, kReading, kDone, kDropped };
  struct Job {
    size_t begin, end;  // its files
    uint64_t bytes;
    State state;
  };
  std::vector<const char*> paths_;
  std::vector<FileSum> sums_;
  std::vector<Sha256Digest> shas_;  // each file's, where sha256_
  bool sha256_ = false;
  std::vector<uint32_t> job_of_;  // each file's job
  std::vector<Job> jobs_;
  bool small_run_ = false;  // the last job is a run of small files
  // Shared with the workers, under the pool's lock:
  size_t wanted_ = 0;   // files collected so far (the window's start)
  size_t reading_ = 0;  // jobs being read
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t awaited_ = kNone;  // the job its caller waits for
};

class ReadPool {
 public:
  // Starts `threads` readers, or as many as the host starts (workers()).
  // The caller reads through `walk_buf`, the run's read buffer (K63
  // bytes, CRCFile's), where the pool cannot have a buffer of its own for
  // it; null: those reads say they have none.
  explicit ReadPool(int threads, unsigned char* walk_buf = nullptr);
  ~ReadPool();
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  // Queues every job of the sheet, which must stay until retired.
  void queue(ReadSheet* sheet);
  // The result of file i of the sheet: waits for it, or reads its job
  // here.  Where sha is not null and the sheet has hashes, its SHA-256
  // into *sha.
  FileSum collect(ReadSheet* sheet, size_t i, Sha256Digest* sha = nullptr);
  // Drops the sheet's jobs not begun; waits for those being read.
  void retire(ReadSheet* sheet);
  // Reads one file on the caller's thread, under the disks' rule as the
  // workers read (and its SHA-256 where sha is not null).
  int read_here(const char* path, uint32_t* crc, Sha256Digest* sha = nullptr);
  // A task run ahead of the caller: the search of a directory it walks
  // later.
  struct Task {
    std::function<void()> run;
    int state = 0;  // 0 queued, 1 running, 2 done (under the pool's lock)
  };
  // Runs the task on the next free worker, before the checksums queued.
  std::shared_ptr<Task> run_ahead(std::function<void()> task);
  // Waits until the task is done; run here when no worker has begun it.
  void finish(const std::shared_ptr<Task>& t);
  // The readers stop; what is queued is dropped.
  void stop();
  // The readers started.
  int workers() const { return static_cast<int>(workers_.size()); }

 private:
  struct Queued {
    ReadSheet* sheet;
    size_t job;
  };
  void work();
  // Reads the files of one job through buf.
  void read_job(ReadSheet* s, size_t job, unsigned char* buf, size_t size);
  // A run of small files whose first file must come from a rotational
  // disk (as dos_cached tells when that file is opened to be read, and
  // its device's place is taken) is asked for at once, and read in that
  // one place under the disk's rule: a queue of reads the disk serves in
  // its own order, which small files gain from on any disk.  This asks
  // for the run's other files that the cache does not hold.
  void ask_ahead(ReadSheet* s, size_t job);
  // True when the front of the queue may be taken now.
  bool front_ready();

  std::mutex m_;
  std::condition_variable more_, done_;
  std::deque<Queued> queue_;
  std::deque<std::shared_ptr<Task>> tasks_;  // run before the jobs
  size_t window_ = 0;  // files beyond the caller's last one
  bool stopping_ = false;
  bool window_held_ = false;  // a worker waits for the window to move
  int waiting_ = 0;           // callers waiting in retire or finish
  int live_ = 0;              // workers taking work (each has its buffer)
  int idle_ = 0;              // of them, those waiting for work
  ReadRule rule_;
  DosBuffer own_;  // the caller's buffer
  unsigned char* walk_buf_;  // the run's, where own_ could not be had
  std::vector<std::thread> workers_;
};

}  // namespace talven

#endif
