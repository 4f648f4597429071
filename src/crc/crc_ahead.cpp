#include "crc/crc_ahead.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "crc/crc32shr.h"
#include "platform/platform.h"

namespace {

// Reads of 256 KiB: fewer system calls than the 63 KiB of one thread,
// still well inside the caches.
const size_t kReadSize = 256 * 1024;
// How far the workers may run ahead of the walk, in files.
const size_t kWindowPerThread = 64;

struct Job {
  std::string path;
  bool started = false, done = false;
  int status = 0;
  uint32_t crc = 0;
};

class Pool {
 public:
  explicit Pool(int threads) : window_(kWindowPerThread * static_cast<size_t>(threads)) {
    for (int i = 0; i < threads; i++) workers_.emplace_back([this] { work(); });
  }
  ~Pool() { stop(); }

  void add(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> g(m_);
    for (const std::string& p : paths) {
      auto j = std::make_shared<Job>();
      j->path = p;
      queue_.push_back(j);
      queued_[p]++;
    }
    more_.notify_all();
  }

  // The queued job of `path`: the walk asks in queue order, skipping
  // some; jobs it skipped are dropped.  False when it is not queued.
  bool take(const char* path, int* status, uint32_t* crc) {
    std::unique_lock<std::mutex> g(m_);
    if (queued_.find(path) == queued_.end()) return false;
    size_t k = 0;
    while (k < queue_.size() && queue_[k]->path != path) k++;
    if (k == queue_.size()) return false;
    std::shared_ptr<Job> j = queue_[k];
    // The skipped jobs go; one being read finishes on its own.
    for (size_t i = 0; i <= k; i++) {
      auto q = queued_.find(queue_[i]->path);
      if (q != queued_.end() && --q->second == 0) queued_.erase(q);
    }
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(k) + 1);
    next_ = next_ > k + 1 ? next_ - k - 1 : 0;
    // One more file may be read ahead now.
    more_.notify_one();
    if (!j->started) {
      // Not reached by the workers yet: read here, not wait, in the
      // disks' turns as the workers read.
      j->started = true;
      g.unlock();
      *status = CRCFileShared(path, crc_buffer(), K63, crc, &turns_);
      return true;
    }
    done_.wait(g, [&] { return j->done; });
    *status = j->status;
    *crc = j->crc;
    return true;
  }

  DiskTurns* turns() { return &turns_; }

  void stop() {
    {
      std::lock_guard<std::mutex> g(m_);
      stopping_ = true;
      queue_.clear();
      queued_.clear();
      next_ = 0;
    }
    more_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

 private:
  void work() {
    // Without a buffer this worker takes no job: the walk reads them.
    DosBuffer buf = dos_alloc_buffer(kReadSize);
    if (!buf) return;
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
      more_.wait(g, [&] { return stopping_ || (next_ < queue_.size() && next_ < window_); });
      if (stopping_) return;
      std::shared_ptr<Job> j = queue_[next_++];
      j->started = true;
      g.unlock();
      uint32_t crc = 0;
      int st = CRCFileShared(j->path.c_str(), buf.get(), kReadSize, &crc, &turns_);
      g.lock();
      j->status = st;
      j->crc = crc;
      j->done = true;
      done_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable more_, done_;
  std::deque<std::shared_ptr<Job>> queue_;  // not yet taken, in the walk's order
  std::unordered_map<std::string, int> queued_;  // the paths in queue_
  size_t next_ = 0;                         // queue_[next_] is the next to read
  const size_t window_;
  bool stopping_ = false;
  DiskTurns turns_;
  std::vector<std::thread> workers_;
};

std::unique_ptr<Pool> g_pool;
std::string g_start;  // the start directory
std::once_flag g_pool_once;

Pool* pool() {
  std::call_once(g_pool_once, [] {
    int n = crc_threads();
    if (n > 1) g_pool.reset(new Pool(n));
  });
  return g_pool.get();
}

}  // namespace

void crc_ahead_start(const char* start_path) { g_start = start_path; }

int crc_threads() {
  static const int n = [] {
    if (const char* env = std::getenv("TALVEN_THREADS")) {
      int v = std::atoi(env);
      if (v >= 1) return v > 64 ? 64 : v;
    }
    // Parallel reads from a rotational disk are slower than one stream;
    // where the host tells data in its page cache from data on the disk,
    // the workers read the first in parallel and take turns for the
    // second (CRCFileShared).  Elsewhere, such a disk gets one reader.
    if (!g_start.empty() && !dos_cache_probe() && dos_rotational(g_start.c_str())) return 1;
    unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : hw > 16 ? 16 : static_cast<int>(hw);
  }();
  return n;
}

void crc_ahead(const std::vector<std::string>& paths) {
  if (Pool* p = pool()) p->add(paths);
}

int CRCFileAhead(const char* path, uint32_t* result) {
  int st;
  if (g_pool && crc_buffer()) {
    if (g_pool->take(path, &st, result)) return st;
    // Not queued (a small file): read here, in the disks' turns as well,
    // so that a rotational disk still has one reader at a time.
    return CRCFileShared(path, crc_buffer(), K63, result, g_pool->turns());
  }
  return CRCFile(path, result);
}

void crc_ahead_stop() {
  if (g_pool) g_pool->stop();
}
