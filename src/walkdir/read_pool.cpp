#include "walkdir/read_pool.h"

namespace talven {

namespace {

// Reads of 256 KiB: fewer system calls than the 63 KiB of one thread,
// still well inside the caches.
const size_t kReadSize = 256 * 1024;
// How far the workers may run ahead of the caller, in files per thread.
const size_t kWindowPerThread = 128;

}  // namespace

size_t ReadSheet::add(const char* path, uint64_t size) {
  const size_t i = paths_.size();
  paths_.push_back(path);
  sums_.emplace_back();
  if (sha256_) shas_.emplace_back();
  const bool small = size < kSmallFile;
  if (small && small_run_) {
    Job& j = jobs_.back();
    if (j.end - j.begin < kRunFiles && j.bytes + size <= kRunBytes) {
      j.end = i + 1;
      j.bytes += size;
      job_of_.push_back(static_cast<uint32_t>(jobs_.size() - 1));
      return i;
    }
  }
  jobs_.push_back(Job{i, i + 1, size, kQueued});
  job_of_.push_back(static_cast<uint32_t>(jobs_.size() - 1));
  small_run_ = small;
  return i;
}

ReadPool::ReadPool(int threads, unsigned char* walk_buf)
    : rule_(threads), own_(dos_alloc_buffer(kReadSize)), walk_buf_(walk_buf) {
  // No worker looks at the window before it is set: each takes the lock.
  std::lock_guard<std::mutex> g(m_);
  for (int i = 0; i < threads; i++)
    if (!dos_start_thread(&workers_, [this] { work(); })) break;
  window_ = kWindowPerThread * workers_.size();
}

ReadPool::~ReadPool() { stop(); }

void ReadPool::queue(ReadSheet* s) {
  if (s->jobs_.empty()) return;
  {
    std::lock_guard<std::mutex> g(m_);
    if (stopping_) return;
    for (size_t j = 0; j < s->jobs_.size(); j++) queue_.push_back(Queued{s, j});
  }
  // As many workers as there are jobs, not all of them for a few.
  if (s->jobs_.size() >= workers_.size()) {
    more_.notify_all();
  } else {
    for (size_t j = 0; j < s->jobs_.size(); j++) more_.notify_one();
  }
}

bool ReadPool::front_ready() {
  // Jobs the caller took, or dropped, are passed by.
  while (!queue_.empty() &&
         queue_.front().sheet->jobs_[queue_.front().job].state != ReadSheet::kQueued)
    queue_.pop_front();
  if (queue_.empty()) return false;
  const Queued& q = queue_.front();
  if (q.sheet->jobs_[q.job].begin < q.sheet->wanted_ + window_) return true;
  window_held_ = true;
  return false;
}

void ReadPool::ask_ahead(ReadSheet* s, size_t job) {
  const ReadSheet::Job& j = s->jobs_[job];
  for (size_t i = j.begin + 1; i < j.end; i++) {
    int h = dos_open_read(s->paths_[i]);
    if (h < 0) continue;
    uint64_t size = 0;
    int64_t mtime;
    if (dos_fstat(h, &size, &mtime) && dos_cached(h, size) == 0) dos_will_need(h);
    dos_close(h);
  }
}

void ReadPool::read_job(ReadSheet* s, size_t job, unsigned char* buf, size_t size) {
  const ReadSheet::Job& j = s->jobs_[job];
  auto sha = [s](size_t i) { return s->sha256_ ? &s->shas_[i] : nullptr; };
  size_t i = j.begin;
  if (j.end - j.begin > 1) {
    // The first file tells, as it is opened to be read, whether the run
    // must come from a rotational disk.
    RuleSlot slot(&rule_);
    bool asked = false;
    s->sums_[i].status = CRCFileTakingPlace(s->paths_[i], buf, size, &s->sums_[i].crc, &slot, [&] {
      ask_ahead(s, job);
      asked = true;
    }, sha(i));
    if (asked) {
      for (i++; i < j.end; i++)
        s->sums_[i].status = CRCFileInPlace(s->paths_[i], buf, size, &s->sums_[i].crc, &slot, sha(i));
      return;
    }
    i++;
  }
  for (; i < j.end; i++)
    s->sums_[i].status = CRCFileShared(s->paths_[i], buf, size, &s->sums_[i].crc, &rule_, sha(i));
}

FileSum ReadPool::collect(ReadSheet* s, size_t i, Sha256Digest* sha) {
  std::unique_lock<std::mutex> g(m_);
  const size_t job = s->job_of_[i];
  ReadSheet::Job& j = s->jobs_[job];
  if (i + 1 > s->wanted_) {
    s->wanted_ = i + 1;
    // The window moved: a worker that stopped at its edge may go on.
    if (window_held_) {
      window_held_ = false;
      more_.notify_all();
    }
  }
  if (j.state == ReadSheet::kQueued) {
    // No worker has reached it: read it here rather than wait.
    j.state = ReadSheet::kReading;
    s->reading_++;
    g.unlock();
    if (own_) {
      read_job(s, job, own_.get(), kReadSize);
    } else {
      for (size_t k = j.begin; k < j.end; k++)
        s->sums_[k].status =
            CRCFile(s->paths_[k], walk_buf_, &s->sums_[k].crc, s->sha256_ ? &s->shas_[k] : nullptr);
    }
    g.lock();
    j.state = ReadSheet::kDone;
    s->reading_--;
    done_.notify_all();
  }
  // Woken by the worker that ends this job, not by every job's end.
  if (j.state != ReadSheet::kDone) {
    s->awaited_ = job;
    done_.wait(g, [&] { return j.state == ReadSheet::kDone; });
    s->awaited_ = ReadSheet::kNone;
  }
  if (sha && s->sha256_) *sha = s->shas_[i];
  return s->sums_[i];
}

void ReadPool::retire(ReadSheet* s) {
  std::unique_lock<std::mutex> g(m_);
  for (ReadSheet::Job& j : s->jobs_)
    if (j.state == ReadSheet::kQueued) j.state = ReadSheet::kDropped;
  // Its entries in the queue go the next time a worker looks.
  waiting_++;
  done_.wait(g, [&] { return s->reading_ == 0; });
  waiting_--;
  for (auto it = queue_.begin(); it != queue_.end();)
    it = it->sheet == s ? queue_.erase(it) : it + 1;
}

int ReadPool::read_here(const char* path, uint32_t* crc, Sha256Digest* sha) {
  if (!own_) return CRCFile(path, walk_buf_, crc, sha);
  return CRCFileShared(path, own_.get(), kReadSize, crc, &rule_, sha);
}

std::shared_ptr<ReadPool::Task> ReadPool::run_ahead(std::function<void()> task) {
  auto t = std::make_shared<Task>();
  t->run = std::move(task);
  {
    std::lock_guard<std::mutex> g(m_);
    if (stopping_) {
      t->state = 2;  // nothing runs any more; the caller searches itself
      return t;
    }
    tasks_.push_back(t);
    // A worker that is awake takes it next, and wakes another where more
    // is queued: the walk's thread does not pay for a wake-up each time.
    if (idle_ < live_) return t;
  }
  more_.notify_one();
  return t;
}

void ReadPool::finish(const std::shared_ptr<Task>& t) {
  std::unique_lock<std::mutex> g(m_);
  if (t->state == 0) {
    t->state = 1;
    g.unlock();
    t->run();
    g.lock();
    t->state = 2;
    return;
  }
  waiting_++;
  done_.wait(g, [&] { return t->state == 2; });
  waiting_--;
}

void ReadPool::stop() {
  {
    std::lock_guard<std::mutex> g(m_);
    stopping_ = true;
    queue_.clear();
    tasks_.clear();
  }
  more_.notify_all();
  done_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

void ReadPool::work() {
  // Without a buffer this worker takes no job: the caller reads them.
  DosBuffer buf = dos_alloc_buffer(kReadSize);
  if (!buf) return;
  std::unique_lock<std::mutex> g(m_);
  live_++;
  for (;;) {
    idle_++;
    more_.wait(g, [&] { return stopping_ || !tasks_.empty() || front_ready(); });
    idle_--;
    if (stopping_) {
      live_--;
      return;
    }
    // More than this worker takes: an idle one is woken for the rest.
    if (idle_ > 0 && tasks_.size() + queue_.size() > 1) more_.notify_one();
    // A task first: the caller needs it when this directory is done.
    if (!tasks_.empty()) {
      std::shared_ptr<Task> t = std::move(tasks_.front());
      tasks_.pop_front();
      if (t->state != 0) continue;  // taken by the caller
      t->state = 1;
      g.unlock();
      t->run();
      g.lock();
      t->state = 2;
      if (waiting_) done_.notify_all();
      continue;
    }
    Queued q = queue_.front();
    queue_.pop_front();
    ReadSheet::Job& j = q.sheet->jobs_[q.job];
    j.state = ReadSheet::kReading;
    q.sheet->reading_++;
    g.unlock();
    read_job(q.sheet, q.job, buf.get(), kReadSize);
    g.lock();
    j.state = ReadSheet::kDone;
    q.sheet->reading_--;
    if (waiting_ || q.sheet->awaited_ == q.job) done_.notify_all();
  }
}

}  // namespace talven
