// Duplicates: records grouped by size and CRC-32, each member's contents
// equal to its group's head's.  The files that may have a copy are read
// once past their first block, side by side with the others of their size
// and first block: the checksums and the comparison come from one pass.
#include "dff/dff.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "crc/crc32shr.h"
#include "crc/crc_ahead.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "report/json.h"
#include "report/report.h"
#include "table/table.h"
#include "walk/walk.h"

namespace {

uint8_t flags_of(uint32_t i) { return recflags(i); }

bool takes_part(const Rec* r, uint32_t i) {
  return !(r->attr & (FA_DIREC | REC_SEEN)) && !(flags_of(i) & (RF_NOCRC | RF_UNIQUE));
}

// start + the relative path of record idx into buf (PATH_BUF bytes).
bool full_path(const char* start, uint32_t idx, char* buf) {
  char rel[PATH_BUF];
  if (buildpath(rel, idx, sizeof rel) != 0) return false;
  return compose(buf, start, rel);
}

// CRC-32 of the first bytes of a file (at most kPrefix); false when the
// file cannot be read.
const uint32_t kPrefix = 4096;

// A page-aligned buffer of n bytes; no memory is an allocation failure,
// as for any other buffer.
DosBuffer read_buffer(size_t n) {
  DosBuffer b = dos_alloc_buffer(n);
  if (!b) throw std::bad_alloc();
  return b;
}

bool prefix_crc(const char* path, uint32_t size, uint32_t* crc) {
  int h = dos_open_read(path);
  if (h < 0) return false;
  static const DosBuffer pbuf = read_buffer(kPrefix);
  unsigned char* buf = pbuf.get();
  uint16_t want = static_cast<uint16_t>(size < kPrefix ? size : kPrefix);
  long got = want ? dos_read(h, buf, want) : 0;
  dos_close(h);
  if (got != want) return false;
  InitCRC(crc);
  IncCRC(buf, want, crc);
  FinishCRC(crc);
  return true;
}

// Records sorted by a 64-bit key, index order within equal keys.
struct Keyed {
  uint64_t key;
  uint32_t idx;
  bool operator<(const Keyed& o) const { return key != o.key ? key < o.key : idx < o.idx; }
};

// The end of the run of equal keys that begins at a, in sorted v.
size_t run_end(const std::vector<Keyed>& v, size_t a) {
  size_t b = a + 1;
  while (b < v.size() && v[b].key == v[a].key) b++;
  return b;
}

// Sorts v; marks with `mark` every record whose key no other record
// shares, and flags in `shared` those whose key another record shares.
void mark_lonely(std::vector<Keyed>& v, uint8_t mark, std::vector<bool>* shared) {
  std::sort(v.begin(), v.end());
  for (size_t a = 0, b; a < v.size(); a = b) {
    b = run_end(v, a);
    for (size_t k = a; k < b; k++) {
      if (b - a >= 2) (*shared)[v[k].idx] = true;
      else set_recflags(v[k].idx, static_cast<uint8_t>((recflags(v[k].idx) & ~RF_PENDING) | mark));
    }
  }
}

// Marks with `mark` every record of sorted v whose key no other host file
// shares (other names of its own file, `same_file`, do not count: they
// hold no copy), and clears in `shared` the flags of those records.
void mark_lonely_files(const std::vector<Keyed>& v, const std::vector<uint32_t>& same_file,
                       uint8_t mark, std::vector<bool>* shared) {
  auto file_of = [&](uint32_t i) { return same_file[i] != UINT32_MAX ? same_file[i] : i; };
  for (size_t a = 0, b; a < v.size(); a = b) {
    b = run_end(v, a);
    bool two = false;
    for (size_t k = a + 1; k < b && !two; k++) two = file_of(v[k].idx) != file_of(v[a].idx);
    if (two) continue;
    for (size_t k = a; k < b; k++) {
      (*shared)[v[k].idx] = false;
      set_recflags(v[k].idx, static_cast<uint8_t>((recflags(v[k].idx) & ~RF_PENDING) | mark));
    }
  }
}

// The host file behind a record: device and inode, both 0 when unknown.
struct FileId {
  uint64_t dev = 0, ino = 0;
  bool known() const { return dev != 0 || ino != 0; }
};

// The host file behind record idx, as its directory search tells it
// (asked in index order, where the listings are at hand).
FileId file_id(const char* start, uint32_t idx) {
  char path[PATH_BUF];
  DosFind f;
  if (!full_path(start, idx, path) || dos_findfirst(path, &f) != 0) return FileId{};
  return FileId{f.file_dev, f.file_ino};
}

// The whole checksum of record i, with the checks and messages of every
// checksum; false (and RF_NOCRC) when there is none.
bool whole_crc(const char* start, uint32_t i, Rec* r) {
  char path[PATH_BUF];
  set_recflags(i, static_cast<uint8_t>(recflags(i) & ~RF_PENDING));
  uint32_t crc = 0;
  bool ok = full_path(start, i, path) && checked_crc(path, &crc) == 0;
  if (!ok) {
    crc = 0;
    set_recflags(i, recflags(i) | RF_NOCRC);
  }
  r->crc32 = crc;
  return ok;
}

// Reads up to n bytes, as many reads as it takes: the count read (less
// only at the end of the file), or -1 on an error.
long read_full(int h, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    long r = dos_read(h, buf + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
}

// Files compared side by side: at most kBatch in one run, in buffers of
// at most kBudget bytes together (chunks of kChunk at most); all runs at
// once hold at most kOpenFiles files open and kBuffers bytes of buffers.
const size_t kChunk = 256 * 1024, kBatch = 128, kBudget = 2 * 1024 * 1024, kMinChunk = 16 * 1024;
const size_t kOpenFiles = 128, kBuffers = 8 * 1024 * 1024;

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
// Work below this many bytes stays on the calling thread.
const uint64_t kSmallWork = 1024 * 1024;
// Status of a file the pass did not take: it is read alone.
const int kReadAlone = 1;

// What the one pass learnt of each record: its checksum, and which files
// hold the same contents (equal batch and class; batch UINT32_MAX: not
// compared).
struct Contents {
  std::vector<uint32_t> crc, batch, cls;
  std::vector<int> status;
  void reset(uint32_t n) {
    crc.assign(n, 0);
    batch.assign(n, UINT32_MAX);
    cls.assign(n, 0);
    status.assign(n, kReadAlone);
  }
};

// Files of one size and one first-block checksum (key), in index order,
// compared in one batch.
struct PassJob {
  uint64_t key = 0;
  uint32_t batch = 0;
  std::vector<uint32_t> idx;
  std::vector<std::string> paths;
};

// Reads the files of job j side by side, chunk by chunk: the checksum of
// each (carried on from its first block's) and the classes of equal
// contents come from the same reads.  A file that cannot be opened or
// read, or that changes meanwhile, is left to be read alone.  Writes only
// the entries of j's records in *c: jobs run on several threads at once.
void read_side_by_side(const PassJob& j, Contents* c, Budget* budget) {
  const uint64_t size = j.key >> 32;
  const uint32_t start = static_cast<uint32_t>(j.key);
  const size_t n = j.idx.size();
  size_t chunk = std::max(kMinChunk, std::min(kChunk, kBudget / n));
  chunk = std::min<uint64_t>(chunk, (size + 4095) / 4096 * 4096 + 4096);
  budget->take(n, chunk * n);
  struct Give {
    Budget* b;
    size_t files, bytes;
    ~Give() { b->give(files, bytes); }
  } give{budget, n, chunk * n};
  DosBuffer buf = dos_alloc_buffer(chunk * n);
  if (!buf) return;  // all read alone
  struct Open {
    int h = -1;
    uint64_t size0 = 0;
    int64_t mtime0 = 0;
    uint32_t crc = 0;
  };
  std::vector<Open> f(n);
  auto drop = [&](size_t k) {
    if (f[k].h >= 0) dos_close(f[k].h);
    f[k].h = -1;
  };
  for (size_t k = 0; k < n; k++) {
    int kind;
    int h = dos_open_file(j.paths[k].c_str(), &kind);
    if (h < 0) continue;
    f[k].h = h;
    if (kind != DOS_ENTRY_FILE || !dos_fstat(h, &f[k].size0, &f[k].mtime0) || f[k].size0 != size) {
      drop(k);
      continue;
    }
    f[k].crc = ~start;  // the register after the first block
  }
  // Classes of files equal so far, by position in j.
  std::vector<std::vector<size_t>> classes(1);
  for (size_t k = 0; k < n; k++)
    if (f[k].h >= 0) classes[0].push_back(k);
  for (uint64_t off = 0; off < size;) {
    const size_t len = static_cast<size_t>(std::min<uint64_t>(chunk, size - off));
    for (size_t k = 0; k < n; k++) {
      if (f[k].h < 0) continue;
      unsigned char* b = buf.get() + k * chunk;
      if (read_full(f[k].h, b, len) != static_cast<long>(len)) {
        drop(k);
        continue;
      }
      // The first block is in the register already; a first block that
      // no longer has its checksum belongs to a file changed since.
      if (off == 0) {
        uint32_t first = 0;
        InitCRC(&first);
        IncCRC(b, static_cast<uint16_t>(std::min<uint64_t>(size, kPrefix)), &first);
        FinishCRC(&first);
        if (first != start) {
          drop(k);
          continue;
        }
      }
      for (uint64_t at = std::max<uint64_t>(off, kPrefix); at < off + len;) {
        size_t m = static_cast<size_t>(std::min<uint64_t>(K63, off + len - at));
        IncCRC(b + (at - off), static_cast<uint16_t>(m), &f[k].crc);
        at += m;
      }
    }
    std::vector<std::vector<size_t>> next;
    for (std::vector<size_t>& cl : classes) {
      cl.erase(std::remove_if(cl.begin(), cl.end(), [&](size_t k) { return f[k].h < 0; }), cl.end());
      if (cl.size() < 2) {
        if (!cl.empty()) next.push_back(std::move(cl));
        continue;
      }
      const size_t first = next.size();
      for (size_t k : cl) {
        const unsigned char* b = buf.get() + k * chunk;
        size_t s = first;
        while (s < next.size() && std::memcmp(buf.get() + next[s][0] * chunk, b, len) != 0) s++;
        if (s == next.size()) next.emplace_back();
        next[s].push_back(k);
      }
    }
    classes.swap(next);
    off += len;
  }
  for (size_t ci = 0; ci < classes.size(); ci++) {
    for (size_t k : classes[ci]) {
      uint64_t size1;
      int64_t mtime1;
      bool stable = dos_fstat(f[k].h, &size1, &mtime1) && size1 == f[k].size0 && mtime1 == f[k].mtime0;
      drop(k);
      if (!stable) continue;
      uint32_t i = j.idx[k];
      FinishCRC(&f[k].crc);
      c->crc[i] = f[k].crc;
      c->status[i] = 0;
      c->batch[i] = j.batch;
      c->cls[i] = static_cast<uint32_t>(ci);
    }
  }
  for (size_t k = 0; k < n; k++) drop(k);
}

// Runs the jobs, on the checksum threads when there is enough to share.
void run_passes(std::vector<PassJob>& jobs, Contents* c) {
  uint64_t work = 0;
  for (const PassJob& j : jobs) work += (j.key >> 32) * j.idx.size();
  size_t threads = static_cast<size_t>(crc_threads());
  Budget budget;
  if (threads <= 1 || jobs.size() < 2 || work < kSmallWork) {
    for (const PassJob& j : jobs) read_side_by_side(j, c, &budget);
    return;
  }
  // The largest first, so that no thread is left with a large one at
  // the end.
  std::vector<size_t> order(jobs.size());
  for (size_t k = 0; k < order.size(); k++) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return (jobs[x].key >> 32) * jobs[x].idx.size() > (jobs[y].key >> 32) * jobs[y].idx.size();
  });
  std::atomic<size_t> next{0};
  auto work_on = [&] {
    for (size_t k; (k = next.fetch_add(1)) < order.size();) read_side_by_side(jobs[order[k]], c, &budget);
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < std::min(threads, jobs.size()); t++) pool.emplace_back(work_on);
  work_on();
  for (std::thread& t : pool) t.join();
}

// Checksums the files the tree builder left without one, but only those
// that can have a copy: a file whose size no other file has, or whose
// first bytes differ from those of every other file of its size, cannot,
// and is not read (further).  Files are read in index order, directory by
// directory.
std::vector<uint32_t> pending_checksums(const char* start_path, uint32_t n, Contents* contents) {
  contents->reset(n);
  std::vector<Keyed> v;
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (readrec(&r, i) == 0 && takes_part(r, i) && (flags_of(i) & RF_PENDING))
      v.push_back({static_cast<uint64_t>(r->size) << 32, i});
  }
  std::vector<bool> same_size(n, false), same_start(n, false);
  std::vector<uint32_t> starts(n, 0);
  mark_lonely(v, RF_UNIQUE, &same_size);
  char path[PATH_BUF];
  // Names of one host file (hard links, a link and its target) are read
  // once: the later ones take the first one's sums.
  std::vector<uint32_t> same_file(n, UINT32_MAX);
  {
    // 16 bytes a name: the few devices are numbered.
    struct Named {
      uint64_t ino;
      uint32_t dev, idx;
      bool operator<(const Named& o) const {
        return dev != o.dev ? dev < o.dev : ino != o.ino ? ino < o.ino : idx < o.idx;
      }
    };
    std::vector<uint64_t> devs;
    std::vector<Named> named;
    for (uint32_t i = 0; i < n; i++) {
      if (!same_size[i]) continue;
      FileId id = file_id(start_path, i);
      if (!id.known()) continue;
      uint32_t d = 0;
      while (d < devs.size() && devs[d] != id.dev) d++;
      if (d == devs.size()) devs.push_back(id.dev);
      named.push_back({id.ino, d, i});
    }
    std::sort(named.begin(), named.end());
    for (size_t k = 1; k < named.size(); k++)
      if (named[k].dev == named[k - 1].dev && named[k].ino == named[k - 1].ino)
        same_file[named[k].idx] = same_file[named[k - 1].idx] != UINT32_MAX
                                      ? same_file[named[k - 1].idx]
                                      : named[k - 1].idx;
  }
  // A size that only names of one host file share is a size of its own:
  // that file has no copy, and is not read.
  {
    std::vector<Keyed> shared;
    for (const Keyed& k : v)
      if (same_size[k.idx]) shared.push_back(k);
    mark_lonely_files(shared, same_file, RF_UNIQUE, &same_size);
  }
  std::vector<Keyed>().swap(v);  // its memory, for what comes next
  // Names whose first name went with a size of its own (the file was
  // listed with two sizes) follow the first of them that is left.
  {
    std::vector<std::pair<uint32_t, uint32_t>> moved;  // old first, new first
    for (uint32_t i = 0; i < n; i++) {
      uint32_t f = same_file[i];
      if (!same_size[i] || f == UINT32_MAX || same_size[f]) continue;
      auto m = std::find_if(moved.begin(), moved.end(),
                            [f](const std::pair<uint32_t, uint32_t>& x) { return x.first == f; });
      if (m == moved.end()) {
        moved.push_back({f, i});
        same_file[i] = UINT32_MAX;
      } else {
        same_file[i] = m->second;
      }
    }
  }
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (!same_size[i] || readrec(&r, i)) continue;
    uint32_t start = 0;
    if (same_file[i] != UINT32_MAX) {
      Rec* first;
      readrec(&first, same_file[i]);
      if (recflags(same_file[i]) & RF_NOCRC) {
        set_recflags(i, static_cast<uint8_t>((recflags(i) & ~RF_PENDING) | RF_NOCRC));
        continue;
      }
      start = starts[same_file[i]];
    } else if (!full_path(start_path, i, path) || !prefix_crc(path, r->size, &start)) {
      dos_error(dos_stderr(), "** Error: Cannot read file %s\n", path);
      set_recflags(i, static_cast<uint8_t>((recflags(i) & ~RF_PENDING) | RF_NOCRC));
      continue;
    }
    starts[i] = start;
    v.push_back({(static_cast<uint64_t>(r->size) << 32) | start, i});
  }
  mark_lonely(v, RF_UNIQUE, &same_start);
  // Likewise a first block that only names of one host file share.
  {
    std::vector<Keyed> shared;
    for (const Keyed& k : v)
      if (same_start[k.idx]) shared.push_back(k);
    mark_lonely_files(shared, same_file, RF_UNIQUE, &same_start);
  }
  // One pass over the runs of equal size and first block: each file is
  // read once, its checksum and the comparison with the others of its
  // run taken from the same chunks.
  std::vector<PassJob> jobs;
  for (size_t a = 0, b; a < v.size(); a = b) {
    b = run_end(v, a);
    for (size_t k = a; k < b; k++) {
      uint32_t i = v[k].idx;
      if (!same_start[i] || same_file[i] != UINT32_MAX) continue;
      if (jobs.empty() || jobs.back().key != v[k].key || jobs.back().idx.size() == kBatch) {
        jobs.emplace_back();
        jobs.back().key = v[k].key;
        jobs.back().batch = static_cast<uint32_t>(jobs.size() - 1);
      }
      char p[PATH_BUF];
      if (!full_path(start_path, i, p)) p[0] = '\0';
      jobs.back().idx.push_back(i);
      jobs.back().paths.push_back(p);
    }
  }
  run_passes(jobs, contents);
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (!same_start[i] || readrec(&r, i)) continue;
    if (same_file[i] == UINT32_MAX) {
      if (contents->status[i] == kReadAlone) {
        // Not read in the pass (it failed, or the file changed): read as
        // any checksum is, with its messages.
        whole_crc(start_path, i, r);
      } else {
        set_recflags(i, static_cast<uint8_t>(recflags(i) & ~RF_PENDING));
        r->crc32 = contents->crc[i];
      }
      continue;
    }
    // The first name of this file comes earlier in index order: its
    // checksum is known.
    Rec* first;
    readrec(&first, same_file[i]);
    set_recflags(i, static_cast<uint8_t>((recflags(i) & ~RF_PENDING) |
                                         (recflags(same_file[i]) & RF_NOCRC)));
    r->crc32 = first->crc32;
    contents->batch[i] = contents->batch[same_file[i]];
    contents->cls[i] = contents->cls[same_file[i]];
  }
  return same_file;
}

// Compares each member's contents with the head's, for the files the
// pass did not compare with each other.  The head and up to kBatch
// members are read side by side, chunk by chunk, so that a group is read
// once, not the head once for every member.
void same_as_head(const char* start, uint32_t head, const std::vector<uint32_t>& members,
                  std::vector<bool>* same) {
  same->assign(members.size(), false);
  // Allocated once, not cleared: a group is compared in each call.
  static const DosBuffer hbuf = read_buffer(kChunk), mbuf = read_buffer(kChunk);
  char path[PATH_BUF];
  for (size_t from = 0; from < members.size(); from += kBatch) {
    size_t to = std::min(members.size(), from + kBatch);
    if (!full_path(start, head, path)) return;
    int hh = dos_open_read(path);
    if (hh < 0) return;
    std::vector<int> fds(to - from, -1);
    for (size_t k = from; k < to; k++) {
      if (full_path(start, members[k], path)) fds[k - from] = dos_open_read(path);
      (*same)[k] = fds[k - from] >= 0;
    }
    for (bool any = true; any;) {
      long nh = read_full(hh, hbuf.get(), kChunk);
      any = false;
      for (size_t k = from; k < to; k++) {
        int& fd = fds[k - from];
        if (fd < 0) continue;
        // At the head's end, a member must be at its end too.
        long nm = read_full(fd, mbuf.get(), nh > 0 ? static_cast<size_t>(nh) : 1);
        if (nh < 0 || nm != nh || std::memcmp(hbuf.get(), mbuf.get(), static_cast<size_t>(nh))) {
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


}  // namespace

std::vector<std::vector<uint32_t>> dff_groups(const SameAsHead& same,
                                              const std::vector<uint32_t>* same_file) {
  // The first record of the host file of record i.
  auto file_of = [same_file](uint32_t i) {
    return same_file && i < same_file->size() && (*same_file)[i] != UINT32_MAX ? (*same_file)[i] : i;
  };
  uint32_t n = reccount();
  std::vector<Keyed> v;
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (readrec(&r, i) == 0 && takes_part(r, i))
      v.push_back({(static_cast<uint64_t>(r->size) << 32) | r->crc32, i});
  }
  std::sort(v.begin(), v.end());
  // Within each run of equal size and CRC-32, in index order, the first
  // file not yet listed heads a group of the later ones equal to it.
  std::vector<std::vector<uint32_t>> groups;
  for (size_t a = 0, b; a < v.size(); a = b) {
    b = run_end(v, a);
    for (size_t h = a; b - a >= 2 && h + 1 < b; h++) {
      Rec* head;
      if (readrec(&head, v[h].idx) || (head->attr & REC_SEEN)) continue;
      // The later files of the run not listed yet, but for other names of
      // a host file among them: another name of one file is no copy, and
      // its bytes are no loss.
      std::vector<uint32_t> candidates;
      std::set<uint32_t> files = {file_of(v[h].idx)};
      for (size_t m = h + 1; m < b; m++) {
        Rec* r;
        if (readrec(&r, v[m].idx) || (r->attr & REC_SEEN)) continue;
        if (!files.insert(file_of(v[m].idx)).second) {
          r->attr |= REC_SEEN;
          continue;
        }
        candidates.push_back(v[m].idx);
      }
      std::vector<bool> equal;
      if (!candidates.empty()) same(v[h].idx, candidates, &equal);
      std::vector<uint32_t> group;
      for (size_t k = 0; k < candidates.size(); k++) {
        if (!equal[k]) continue;
        Rec* r;
        readrec(&r, candidates[k]);
        if (group.empty()) group.push_back(v[h].idx);
        group.push_back(candidates[k]);
        r->attr |= REC_SEEN;
      }
      if (!group.empty()) groups.push_back(std::move(group));
    }
  }
  // Groups in the order of their heads, as a pass over the table meets them.
  std::sort(groups.begin(), groups.end(),
            [](const std::vector<uint32_t>& x, const std::vector<uint32_t>& y) { return x[0] < y[0]; });
  return groups;
}

void dff(const char* path_target, const std::string& start_host) {
  const bool host = report_host_names();
  dos_printf(dos_stderr(), "\xFE Duplicate file finder ...\n");
  uint32_t count = 0;
  uint64_t loss = 0;
  uint32_t n = reccount();
  Contents c;
  const std::vector<uint32_t> same_file = pending_checksums(path_target, n, &c);
  Stream* out = dos_stdout();
  // Files compared in one batch of the pass are known equal or not; the
  // others (records checksummed before, files read alone, other batches
  // of a long run) are compared here.
  auto same = [&](uint32_t head, const std::vector<uint32_t>& members, std::vector<bool>* equal) {
    equal->assign(members.size(), false);
    std::vector<uint32_t> rest;
    std::vector<size_t> at;
    for (size_t k = 0; k < members.size(); k++) {
      uint32_t m = members[k];
      if (c.batch[head] != UINT32_MAX && c.batch[head] == c.batch[m]) {
        (*equal)[k] = c.cls[head] == c.cls[m];
      } else {
        rest.push_back(m);
        at.push_back(k);
      }
    }
    if (rest.empty()) return;
    std::vector<bool> e;
    same_as_head(path_target, head, rest, &e);
    for (size_t k = 0; k < rest.size(); k++) (*equal)[at[k]] = e[k];
  };
  const bool json = report_json();
  for (const std::vector<uint32_t>& g : dff_groups(same, &same_file)) {
    Rec* head;
    readrec(&head, g[0]);
    if (json) {
      std::vector<JsonPlace> members;
      for (uint32_t idx : g) {
        JsonPlace at;
        char rel[PATH_BUF];
        rel[0] = '\0';
        buildpath(rel, idx, sizeof rel);
        at.dos = std::string(path_target) + rel;
        at.has_host = true;
        at.host = host_path_of(start_host, idx);
        members.push_back(at);
        count++;
        if (idx != g[0]) loss += head->size;
      }
      json_group(head->size, head->crc32, members);
      continue;
    }
    char name[13];
    buildname(name, g[0]);
    std::string host_name;
    if (host && rec_host(g[0], &host_name)) {
      dos_printf(out, "\nFile: ");
      dos_write_utf8(out, host_name);
      dos_printf(out, " ");
    } else {
      dos_printf(out, "\nFile: %s ", name);
    }
    dos_printf(out, "%lu byte(s) %d.%d.%d crc=%lX\n",
               static_cast<unsigned long>(head->size), head->date & 0x1F,
               (head->date >> 5) & 0x0F, 1980 + (head->date >> 9),
               static_cast<unsigned long>(head->crc32));
    for (uint32_t idx : g) {
      char rel[PATH_BUF];
      rel[0] = '\0';
      buildpath(rel, idx, sizeof rel);
      if (host) {
        dos_printf(out, "      ");
        dos_write_utf8(out, host_path_of(start_host, idx) + " \n");
      } else {
        dos_printf(out, "      %s%s \n", path_target, rel);
      }
      count++;
      if (idx != g[0]) loss += head->size;
    }
  }
  if (json) {
    json_dff_summary(count, loss);
    return;
  }
  dos_printf(out, "\nWas found %lu diplicate file(s).\n", static_cast<unsigned long>(count));
  dos_printf(out, "Loss %llu byte(s) in duplicate file(s).\n", static_cast<unsigned long long>(loss));
}

void dff_mode(const Settings& s) {
  // Only files whose size another file shares need their checksum.
  bool complete = tree(s.path_target, search_mask(s).c_str(), s.fileattr, false) == 0;
  std::string start_host;
  if (s.hostnames || report_json()) dos_host_dir(s.path_target, &start_host);
  dff(s.path_target, start_host);
  if (!complete) report_incomplete();
}
