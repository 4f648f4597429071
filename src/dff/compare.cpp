// The comparison: the runs of files of one size and first block read side
// by side, chunk by chunk, each file once; its checksum (carried on from
// its first block's) and the classes of equal contents come from the same
// chunks.  Runs go to several threads when there is enough to share; the
// records are filled afterwards on the calling thread, in index order.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "crc/checked_crc.h"
#include "crc/crc32shr.h"
#include "dff/dff_internal.h"

namespace talven {

namespace dff_internal {
namespace {

// One run's files share buffers of at most kBudget bytes (chunks of
// kMinChunk at least); all runs at once hold at most kOpenFiles files open
// and kBuffers bytes of buffers.
const size_t kBudget = 2 * 1024 * 1024, kMinChunk = 16 * 1024;
const size_t kOpenFiles = 128, kBuffers = 8 * 1024 * 1024;
// Work below this many bytes stays on the calling thread.
const uint64_t kSmallWork = 1024 * 1024;

// What the runs being read hold together: a run waits for its files and
// bytes (never more than the whole) before it opens anything.
class Budget {
 public:
  void take(size_t files, size_t bytes) {
    std::unique_lock<std::mutex> g(m_);
    freed_.wait(g, [&] { return files_ + files <= kOpenFiles && bytes_ + bytes <= kBuffers; });
    files_ += files;
    bytes_ += bytes;
  }
  void give(size_t files, size_t bytes) {
    {
      std::lock_guard<std::mutex> g(m_);
      files_ -= files;
      bytes_ -= bytes;
    }
    freed_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable freed_;
  size_t files_ = 0, bytes_ = 0;
};

// What a run holds of the budget, given back when the run is done.
class Taken {
 public:
  Taken(Budget* b, size_t files, size_t bytes) : b_(b), files_(files), bytes_(bytes) { b_->take(files_, bytes_); }
  ~Taken() { b_->give(files_, bytes_); }
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;

 private:
  Budget* b_;
  size_t files_, bytes_;
};

// The files of one run read side by side, chunk k of file k at k * chunk
// in one buffer.  A file that cannot be opened or read, or that changes
// meanwhile, is dropped: it is left to be read alone.  With a rule (runs
// read on several threads), a run with a file whose data must come from a
// rotational disk is read as one of the readers the rule allows that
// disk.
class SideBySide {
 public:
  SideBySide(const Run& run, size_t chunk, unsigned char* buf, ReadRule* rule)
      : run_(run), chunk_(chunk), buf_(buf), f_(run.idx.size()), slot_(rule) {}
  ~SideBySide() {
    for (size_t k = 0; k < f_.size(); k++) drop(k);
  }
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  // Writes only the entries of the run's records in *c: runs are read on
  // several threads at once.
  void read(Contents* c) {
    open_all(c->hashes());
    if (slot_.rule()) take_place();
    const uint64_t size = run_.size();
    for (uint64_t off = 0; off < size;) {
      const size_t len = static_cast<size_t>(std::min<uint64_t>(chunk_, size - off));
      read_chunk(off, len);
      split_classes(len);
      off += len;
    }
    finish(c);
  }

 private:
  struct Open {
    int h = -1;
    uint64_t size0 = 0;
    int64_t mtime0 = 0;
    uint32_t crc = 0;
    std::unique_ptr<Sha256> sha;  // under /c: the hash of the chunks read
  };

  unsigned char* chunk_of(size_t k) const { return buf_ + k * chunk_; }
  void drop(size_t k) {
    if (f_[k].h >= 0) dos_close(f_[k].h);
    f_[k].h = -1;
  }

  // Opens the files that are still files of the run's size; they form one
  // class.  Each is hashed where `hashes`: the chunks begin at its first
  // byte.
  void open_all(bool hashes) {
    classes_.assign(1, {});
    for (size_t k = 0; k < f_.size(); k++) {
      int kind;
      int h = dos_open_file(run_.paths[k].c_str(), &kind);
      if (h < 0) continue;
      f_[k].h = h;
      if (kind != DOS_ENTRY_FILE || !dos_fstat(h, &f_[k].size0, &f_[k].mtime0) || f_[k].size0 != run_.size()) {
        drop(k);
        continue;
      }
      f_[k].crc = ~run_.first_block_crc();  // the register after the first block
      if (hashes) {
        f_[k].sha.reset(new Sha256);
        if (!f_[k].sha->ok()) {
          drop(k);  // read alone, which says why
          continue;
        }
      }
      classes_[0].push_back(k);
    }
  }

  // The place of the device of the first file whose pages the cache does
  // not all hold, when that device is rotational.
  void take_place() {
    for (size_t k : classes_[0]) {
      if (dos_cached(f_[k].h, f_[k].size0) == 1) continue;
      uint64_t dev;
      bool rotational = false;
      if (dos_file_device(f_[k].h, &dev, &rotational) && rotational) {
        slot_.take(dev);
        return;
      }
    }
  }

  // Reads the chunk at off of each open file and carries its checksum on.
  void read_chunk(uint64_t off, size_t len) {
    for (size_t k = 0; k < f_.size(); k++) {
      if (f_[k].h < 0) continue;
      unsigned char* b = chunk_of(k);
      if (dos_read_full(f_[k].h, b, len) != static_cast<long>(len)) {
        drop(k);
        continue;
      }
      slot_.count(static_cast<long>(len));
      // The first block is in the register already; a first block that
      // no longer has its checksum belongs to a file changed since.
      if (off == 0 && !first_block_holds(b)) {
        drop(k);
        continue;
      }
      const uint64_t from = std::max<uint64_t>(off, kPrefix);
      if (from < off + len) IncCRC(b + (from - off), static_cast<size_t>(off + len - from), &f_[k].crc);
      if (f_[k].sha) f_[k].sha->update(b, len);
    }
  }

  bool first_block_holds(const unsigned char* b) const {
    uint32_t first = 0;
    InitCRC(&first);
    IncCRC(b, static_cast<size_t>(std::min<uint64_t>(run_.size(), kPrefix)), &first);
    FinishCRC(&first);
    return first == run_.first_block_crc();
  }

  // Splits each class of files equal so far by the chunks just read; the
  // dropped files leave their classes.
  void split_classes(size_t len) {
    std::vector<std::vector<size_t>> next;
    for (std::vector<size_t>& cl : classes_) {
      cl.erase(std::remove_if(cl.begin(), cl.end(), [&](size_t k) { return f_[k].h < 0; }), cl.end());
      if (cl.size() < 2) {
        if (!cl.empty()) next.push_back(std::move(cl));
        continue;
      }
      const size_t first = next.size();
      for (size_t k : cl) {
        size_t s = first;
        while (s < next.size() && std::memcmp(chunk_of(next[s][0]), chunk_of(k), len) != 0) s++;
        if (s == next.size()) next.emplace_back();
        next[s].push_back(k);
      }
    }
    classes_.swap(next);
  }

  // The checksum and class of each file read to its end that has not
  // changed since it was opened.
  void finish(Contents* c) {
    for (size_t ci = 0; ci < classes_.size(); ci++) {
      for (size_t k : classes_[ci]) {
        uint64_t size1;
        int64_t mtime1;
        bool stable = dos_fstat(f_[k].h, &size1, &mtime1) && size1 == f_[k].size0 && mtime1 == f_[k].mtime0;
        drop(k);
        if (!stable) continue;
        const uint32_t i = run_.idx[k];
        if (f_[k].sha) {
          if (!f_[k].sha->finish(&c->sha[i])) continue;
          c->hashed[i] = 1;
        }
        FinishCRC(&f_[k].crc);
        c->crc[i] = f_[k].crc;
        c->read_alone[i] = 0;
        c->batch[i] = run_.batch;
        c->cls[i] = static_cast<uint32_t>(ci);
      }
    }
  }

  const Run& run_;
  const size_t chunk_;
  unsigned char* const buf_;
  std::vector<Open> f_;
  // Classes of files equal so far, by position in the run.
  std::vector<std::vector<size_t>> classes_;
  RuleSlot slot_;
};

// Reads one run within the budget; with no memory for its buffer, all its
// files are read alone.
void read_run(const Run& run, Contents* c, Budget* budget, ReadRule* rule) {
  const size_t n = run.idx.size();
  size_t chunk = std::max(kMinChunk, std::min(kChunk, kBudget / n));
  chunk = std::min<uint64_t>(chunk, (static_cast<uint64_t>(run.size()) + 4095) / 4096 * 4096 + 4096);
  Taken taken(budget, n, chunk * n);
  DosBuffer buf = dos_alloc_buffer(chunk * n);
  if (!buf) return;
  SideBySide(run, chunk, buf.get(), rule).read(c);
}

// The runs' positions, the largest first, so that no thread is left with a
// large one at the end.
std::vector<size_t> largest_first(const std::vector<Run>& runs) {
  std::vector<size_t> order(runs.size());
  for (size_t k = 0; k < order.size(); k++) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return runs[x].bytes() > runs[y].bytes(); });
  return order;
}

// The whole checksum of record i, with the checks and messages of every
// checksum; RF_NOCRC when there is none.  Its hash too where c has hashes.
void whole_crc(RecordTable& t, const char* start, uint32_t i, Rec* r, Contents* c) {
  char path[PATH_BUF];
  settle(t, i);
  uint32_t crc = 0;
  Sha256Digest* sha = c->hashes() ? &c->sha[i] : nullptr;
  if (!full_path(t, start, i, path) || checked_crc(path, &crc, sha) != 0) {
    crc = 0;
    settle(t, i, RF_NOCRC);
  } else if (sha) {
    c->hashed[i] = 1;
  }
  r->crc32 = crc;
}

}  // namespace

Contents read_runs(const std::vector<Run>& runs, uint32_t n, int threads_at_most, bool hashes) {
  Contents c(n, hashes);
  uint64_t work = 0;
  for (const Run& r : runs) work += r.bytes();
  const size_t threads = threads_at_most < 1 ? 1 : static_cast<size_t>(threads_at_most);
  Budget budget;
  if (threads <= 1 || runs.size() < 2 || work < kSmallWork) {
    for (const Run& r : runs) read_run(r, &c, &budget, nullptr);
    return c;
  }
  const std::vector<size_t> order = largest_first(runs);
  const size_t readers = std::min(threads, runs.size());
  ReadRule rule(static_cast<int>(readers));
  std::atomic<size_t> next{0};
  auto work_on = [&] {
    for (size_t k; (k = next.fetch_add(1)) < order.size();) read_run(runs[order[k]], &c, &budget, &rule);
  };
  on_threads(readers, work_on);
  return c;
}

void take_checksums(RecordTable& t, const char* start, const Candidates& cand, Contents* c) {
  const uint32_t n = static_cast<uint32_t>(cand.shared_start.size());
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (!cand.shared_start[i] || t.readrec(&r, i)) continue;
    const uint32_t first = cand.same_file[i];
    if (first == UINT32_MAX) {
      if (c->read_alone[i]) {
        // Not read in the runs (it failed, or the file changed): read as
        // any checksum is, with its messages.
        whole_crc(t, start, i, r, c);
      } else {
        settle(t, i);
        r->crc32 = c->crc[i];
      }
      continue;
    }
    // The first name of this file comes earlier in index order: its
    // checksum is known.
    Rec* f;
    t.readrec(&f, first);
    settle(t, i, static_cast<uint8_t>(t.recflags(first) & RF_NOCRC));
    r->crc32 = f->crc32;
    c->batch[i] = c->batch[first];
    c->cls[i] = c->cls[first];
    if (c->hashes()) {
      c->sha[i] = c->sha[first];
      c->hashed[i] = c->hashed[first];
    }
  }
}

void SameContents::operator()(uint32_t head, const std::vector<uint32_t>& members, std::vector<bool>* equal) {
  // Files compared in one run are known equal or not; the others (records
  // checksummed before, files read alone, other runs of one size and first
  // block) are read here.
  equal->assign(members.size(), false);
  std::vector<uint32_t> rest;
  std::vector<size_t> at;
  for (size_t k = 0; k < members.size(); k++) {
    const uint32_t m = members[k];
    if (c_.batch[head] != UINT32_MAX && c_.batch[head] == c_.batch[m]) {
      (*equal)[k] = c_.cls[head] == c_.cls[m];
    } else {
      rest.push_back(m);
      at.push_back(k);
    }
  }
  if (rest.empty()) return;
  std::vector<bool> e;
  read_with_head(head, rest, &e);
  for (size_t k = 0; k < rest.size(); k++) (*equal)[at[k]] = e[k];
}

// The head and up to kBatch members are read side by side, chunk by chunk,
// so that a group is read once, not the head once for every member.
void SameContents::read_with_head(uint32_t head, const std::vector<uint32_t>& members,
                                  std::vector<bool>* same) {
  same->assign(members.size(), false);
  if (!head_buf_) {
    head_buf_ = read_buffer(kChunk);
    member_buf_ = read_buffer(kChunk);
  }
  char path[PATH_BUF];
  for (size_t from = 0; from < members.size(); from += kBatch) {
    const size_t to = std::min(members.size(), from + kBatch);
    if (!full_path(t_, start_, head, path)) return;
    int hh = dos_open_read(path);
    if (hh < 0) return;
    std::vector<int> fds(to - from, -1);
    for (size_t k = from; k < to; k++) {
      if (full_path(t_, start_, members[k], path)) fds[k - from] = dos_open_read(path);
      (*same)[k] = fds[k - from] >= 0;
    }
    for (bool any = true; any;) {
      const long nh = dos_read_full(hh, head_buf_.get(), kChunk);
      any = false;
      for (size_t k = from; k < to; k++) {
        int& fd = fds[k - from];
        if (fd < 0) continue;
        // At the head's end, a member must be at its end too.
        const long nm = dos_read_full(fd, member_buf_.get(), nh > 0 ? static_cast<size_t>(nh) : 1);
        if (nh < 0 || nm != nh || std::memcmp(head_buf_.get(), member_buf_.get(), static_cast<size_t>(nh))) {
          (*same)[k] = false;
          dos_close(fd);
          fd = -1;
        } else if (nh > 0) {
          any = true;
        }
      }
    }
    for (int fd : fds)
      if (fd >= 0) dos_close(fd);
    dos_close(hh);
  }
}

}  // namespace dff_internal

}  // namespace talven
