// The candidates: which of the files the tree builder left without a
// checksum can have a copy.  One whose size no other host file has, or
// whose first block differs from those of every other file of its size,
// cannot, and is read no further; the rest form the runs of equal size and
// first block that the comparison reads side by side.
#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "crc/crc32shr.h"
#include "dff/dff_internal.h"

namespace talven {

namespace dff_internal {
namespace {

// Sorts v; settles as unique every record whose key no other record
// shares, and flags in `shared` those whose key another record shares.
void mark_lonely(RecordTable& t, std::vector<Keyed>& v, std::vector<bool>* shared) {
  std::sort(v.begin(), v.end());
  for (size_t a = 0, b; a < v.size(); a = b) {
    b = run_end(v, a);
    for (size_t k = a; k < b; k++) {
      if (b - a >= 2) (*shared)[v[k].idx] = true;
      else settle(t, v[k].idx, RF_UNIQUE);
    }
  }
}

// Of the records of sorted v flagged in `shared`, settles as unique those
// whose key no other host file shares (other names of its own file,
// `same_file`, do not count: they hold no copy), and clears their flags.
void mark_lonely_files(RecordTable& t, const std::vector<Keyed>& v, const std::vector<uint32_t>& same_file,
                       std::vector<bool>* shared) {
  // Each key's flagged records, read in place (a copy of them would be as
  // large as v: at a million names of a few sizes, 16 MB more at the peak).
  auto file_of = [&](uint32_t i) { return same_file[i] != UINT32_MAX ? same_file[i] : i; };
  for (size_t a = 0, b; a < v.size(); a = b) {
    b = run_end(v, a);
    size_t first = a;
    while (first < b && !(*shared)[v[first].idx]) first++;
    if (first == b) continue;
    bool two = false;
    for (size_t k = first + 1; k < b && !two; k++)
      two = (*shared)[v[k].idx] && file_of(v[k].idx) != file_of(v[first].idx);
    if (two) continue;
    for (size_t k = first; k < b; k++) {
      if (!(*shared)[v[k].idx]) continue;
      (*shared)[v[k].idx] = false;
      settle(t, v[k].idx, RF_UNIQUE);
    }
  }
}

// The records still waiting for their checksum that take part, keyed by
// their size.
std::vector<Keyed> pending_by_size(const RecordTable& t, uint32_t n) {
  auto pending = [&](uint32_t i) {
    Rec* r;
    return t.readrec(&r, i) == 0 && takes_part(t, r, i) && (t.recflags(i) & RF_PENDING);
  };
  // Counted first, so that the vector takes the room it needs and no more.
  size_t count = 0;
  for (uint32_t i = 0; i < n; i++) count += pending(i);
  std::vector<Keyed> v;
  v.reserve(count);
  for (uint32_t i = 0; i < n; i++)
    if (pending(i)) v.push_back({size_key(t.rec_size(i), 0), i});
  return v;
}

// The host file behind a record: device and inode, both 0 when unknown;
// and whether the record's name is a link to it.
struct FileId {
  uint64_t dev = 0, ino = 0;
  bool link = false;
  bool known() const { return dev != 0 || ino != 0; }
};

// The host file behind record idx, as the listing of its directory told
// it: from the names the host layer keeps, so that no directory is read
// again for it.
FileId file_id(const RecordTable& t, const char* start, uint32_t idx, const RecordFiles* files) {
  FileId id;
  if (files && idx < files->ids.size()) {
    // As the walk listed it: the same listing's entry the names kept hold.
    id.dev = files->ids[idx].dev;
    id.ino = files->ids[idx].ino;
    id.link = files->link(idx);
    return id;
  }
  char path[PATH_BUF];
  if (!full_path(t, start, idx, path) || !dos_file_id(path, &id.dev, &id.ino, &id.link))
    return FileId{};
  return id;
}

// For each record flagged in `among`, the first record of the same host
// file (UINT32_MAX: none earlier).  Names of one host file are read once:
// the later ones take the first one's sums.  *link flags the names that
// are links to their file.
std::vector<uint32_t> host_files(const RecordTable& t, const char* start, const std::vector<bool>& among,
                                 const RecordFiles* files, std::vector<bool>* link) {
  const uint32_t n = static_cast<uint32_t>(among.size());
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
    if (!among[i]) continue;
    FileId id = file_id(t, start, i, files);
    if (!id.known()) continue;
    (*link)[i] = id.link;
    uint32_t d = 0;
    while (d < devs.size() && devs[d] != id.dev) d++;
    if (d == devs.size()) devs.push_back(id.dev);
    named.push_back({id.ino, d, i});
  }
  std::sort(named.begin(), named.end());
  std::vector<uint32_t> same_file(n, UINT32_MAX);
  for (size_t k = 1; k < named.size(); k++)
    if (named[k].dev == named[k - 1].dev && named[k].ino == named[k - 1].ino)
      same_file[named[k].idx] = same_file[named[k - 1].idx] != UINT32_MAX
                                    ? same_file[named[k - 1].idx]
                                    : named[k - 1].idx;
  return same_file;
}

// Names whose first name went with a size of its own (the file was listed
// with two sizes) follow the first of them that is left in `same_size`.
void follow_moved_first_names(const std::vector<bool>& same_size, std::vector<uint32_t>* same_file) {
  std::vector<std::pair<uint32_t, uint32_t>> moved;  // old first, new first
  for (uint32_t i = 0; i < same_size.size(); i++) {
    uint32_t f = (*same_file)[i];
    if (!same_size[i] || f == UINT32_MAX || same_size[f]) continue;
    auto m = std::find_if(moved.begin(), moved.end(),
                          [f](const std::pair<uint32_t, uint32_t>& x) { return x.first == f; });
    if (m == moved.end()) {
      moved.push_back({f, i});
      (*same_file)[i] = UINT32_MAX;
    } else {
      (*same_file)[i] = m->second;
    }
  }
}

// What the read of a first block found.
enum class Block : uint8_t {
  kRead,      // the block, its checksum folded
  kFailed,    // the file ended or failed before the block was whole
  kNotEmpty,  // listed as 0 bytes, it holds some (procfs, sysfs)
};

// Reads the first block of an open file on from its first `got` bytes (of
// `want`) into buf (at least one byte long), and closes the file.  A file
// listed as empty is read once: what holds bytes then has a size nobody
// knows until it is read whole, and contents made as they are read (a
// procfs file) are no copy that could be deleted.
Block finish_block(int h, unsigned char* buf, long want, long got, uint32_t* crc) {
  if (want == 0 && dos_read(h, buf, 1) > 0) {
    dos_close(h);
    return Block::kNotEmpty;
  }
  if (got >= 0 && got < want) {
    const long more = dos_read_full(h, buf + got, static_cast<size_t>(want - got));
    got = more < 0 ? -1 : got + more;
  }
  dos_close(h);
  if (got != want) return Block::kFailed;
  InitCRC(crc);
  IncCRC(buf, static_cast<size_t>(want), crc);
  FinishCRC(crc);
  return Block::kRead;
}

// The bytes of a file's first block: at most kPrefix of its size.
long block_size(uint64_t size) { return static_cast<long>(size < kPrefix ? size : kPrefix); }

// Reads first blocks, one file at a time, into a buffer of its own.  Once
// a block was not in the page cache, the files it will read (`order`, in
// the order it reads them) are opened up to kAhead ahead and each block
// the cache does not hold is asked for as its file is opened: the disk
// gets a queue of small reads to serve in its own order, not one read at
// a time each waiting for its seek.  On a warm tree files are read as
// they come.
class FirstBlocks {
 public:
  FirstBlocks(const RecordTable& t, const char* start, std::vector<uint32_t> order)
      : t_(t), start_(start), order_(std::move(order)) {}
  ~FirstBlocks() {
    for (const Opened& o : open_)
      if (o.h >= 0) dos_close(o.h);
  }
  FirstBlocks(const FirstBlocks&) = delete;
  FirstBlocks& operator=(const FirstBlocks&) = delete;

  // The CRC-32 of the first block of record i, whose file is at path.
  Block crc(uint32_t i, const char* path, uint64_t size, uint32_t* crc) {
    const long want = block_size(size);
    int h;
    if (!take(i, &h)) {
      h = dos_open_read(path);
      if (h >= 0 && want && dos_cached(h, static_cast<uint64_t>(want)) == 0) asking_ = true;
    }
    if (asking_) fill();
    if (h < 0) return Block::kFailed;
    if (!buf_) buf_ = read_buffer(kPrefix);
    return finish_block(h, buf_.get(), want, 0, crc);
  }

 private:
  static constexpr size_t kAhead = 16;
  struct Opened {
    uint32_t idx;
    int h;  // below 0: the open failed
  };

  // Record i's file, when it was opened ahead; the files opened ahead of
  // records before it (not read: their paths failed) are closed.
  bool take(uint32_t i, int* h) {
    while (next_ < order_.size() && order_[next_] <= i) next_++;
    while (!open_.empty() && open_.front().idx <= i) {
      const Opened o = open_.front();
      open_.pop_front();
      if (o.idx == i) {
        *h = o.h;
        return true;
      }
      if (o.h >= 0) dos_close(o.h);
    }
    return false;
  }

  void fill() {
    while (open_.size() < kAhead && next_ < order_.size()) {
      const uint32_t j = order_[next_++];
      char path[PATH_BUF];
      const int h = full_path(t_, start_, j, path, true) ? dos_open_read(path) : -1;
      const long want = block_size(t_.rec_size(j));
      if (h >= 0 && want && dos_cached(h, static_cast<uint64_t>(want)) == 0)
        dos_will_need(h, 0, static_cast<uint64_t>(want));
      open_.push_back({j, h});
    }
  }

  const RecordTable& t_;
  const char* start_;
  const std::vector<uint32_t> order_;
  size_t next_ = 0;  // into order_: the next file to open ahead
  bool asking_ = false;
  std::deque<Opened> open_;
  DosBuffer buf_;
};

// The first blocks of many files read ahead on several threads, each with
// a buffer of its own: files are taken from a shared counter, and each
// result is written to the file's own slot.  What the reads found is used,
// and every message printed, by the walk's thread in index order, as if it
// had read them itself.  A first block that must come from a rotational
// disk (or of which the host cannot tell without reading) is left to the
// walk's thread, so that such a disk has one reader for them.
// Threads pay only for blocks that must come from a disk: from the page
// cache a block costs an open, a read and a close, and the opens of
// several threads take turns at the host layer's lock, so that they
// finish later than one thread alone.  The blocks are therefore read on
// the calling thread while the page cache holds them, and the threads are
// started at the first that it does not hold (or where the host cannot
// tell), unless that one lies on a rotational disk.
struct ReadAhead {
  struct File {
    uint32_t idx;
    uint64_t size;
    bool read = false;  // read ahead (else left to the walk's thread)
    Block found = Block::kFailed;
    uint32_t crc = 0;
  };
  // The table is only read while the readers run: each composes the paths
  // of its own files (one path a candidate kept would cost more memory
  // than the rest of this).
  const RecordTable* table = nullptr;
  const char* start = nullptr;
  std::vector<File> files;
  std::vector<uint32_t> slot;  // each record's file, or UINT32_MAX

  // Few files are read sooner than threads are started.
  static constexpr size_t kMinFiles = 256;

  // FirstBlocks::crc for file f, but for data the page cache does not hold
  // on a rotational disk: that is not read, and f.read stays false.  True
  // when the page cache did not hold the block, or the host cannot tell.
  bool read_one(File& f, unsigned char* buf) const {
    char path[PATH_BUF];
    // A path that does not fit is left to the walk's thread, which says so.
    if (!full_path(*table, start, f.idx, path, true)) return false;
    int h = dos_open_read(path);
    if (h < 0) {
      f.read = true;
      return false;
    }
    const long want = block_size(f.size);
    // Where the host tells the cache only by reading, the block is not
    // asked for: that read's miss would start the disk's readahead.
    const int cached = want ? dos_cached(h, static_cast<uint64_t>(want)) : 1;
    if (cached != 1) {
      uint64_t dev;
      bool rotational = false;
      if (dos_file_device(h, &dev, &rotational) && rotational) {
        dos_close(h);
        return true;
      }
    }
    f.read = true;
    f.found = finish_block(h, buf, want, 0, &f.crc);
    return cached != 1;
  }

  void read(int threads) {
    if (threads < 2 || files.size() < kMinFiles) return;
    std::atomic<size_t> next{0};
    {
      DosBuffer buf = dos_alloc_buffer(kPrefix);
      if (!buf) return;
      size_t k = 0;
      while (k < files.size() && !read_one(files[k], buf.get())) k++;
      next = k + 1;  // file k, if any, waited: it is read already
      // It lies on a rotational disk: the threads would only find the
      // blocks after it there too, and leave them to the walk's thread.
      if (k < files.size() && !files[k].read) return;
    }
    if (next >= files.size()) return;
    const size_t left = files.size() - next;
    if (left < kMinFiles) return;  // left to the walk's thread
    const size_t n = std::min(static_cast<size_t>(threads), left / (kMinFiles / 4));
    auto work = [&] {
      DosBuffer buf = dos_alloc_buffer(kPrefix);
      if (!buf) return;  // its files are left to the walk's thread
      for (size_t k; (k = next.fetch_add(1)) < files.size();) read_one(files[k], buf.get());
    };
    on_threads(n, work);
  }
  bool has(uint32_t i) const { return !slot.empty() && slot[i] != UINT32_MAX && files[slot[i]].read; }
  // The result of record i's read: false when it was not read ahead.
  bool take(uint32_t i, Block* found, uint32_t* crc) const {
    if (!has(i)) return false;
    *found = files[slot[i]].found;
    *crc = files[slot[i]].crc;
    return true;
  }
};

// The files whose first block first_blocks reads.
ReadAhead files_to_read(const RecordTable& t, const char* start,
                        const std::vector<bool>& same_size,
                        const std::vector<uint32_t>& same_file) {
  const uint32_t n = static_cast<uint32_t>(same_size.size());
  ReadAhead a;
  a.table = &t;
  a.start = start;
  a.slot.assign(n, UINT32_MAX);
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (!same_size[i] || same_file[i] != UINT32_MAX || t.readrec(&r, i)) continue;
    a.slot[i] = static_cast<uint32_t>(a.files.size());
    a.files.push_back({i, t.rec_size(i)});
  }
  return a;
}

// The records flagged in `same_size`, keyed by size and first-block
// checksum, in index order; a later name of a host file takes its first
// name's checksum, or its lack of one.  A file that cannot be read is
// settled without a checksum, with its message; one listed as empty that
// is not is settled as unique.  With more than one
// thread the first blocks are read ahead, on up to `threads`.
std::vector<Keyed> first_blocks(RecordTable& t, const char* start, const std::vector<bool>& same_size,
                                const std::vector<uint32_t>& same_file, int threads) {
  const uint32_t n = static_cast<uint32_t>(same_size.size());
  ReadAhead ahead;
  if (threads > 1) {
    ahead = files_to_read(t, start, same_size, same_file);
    ahead.read(threads);
  }
  std::vector<uint32_t> left;  // what this thread reads itself
  for (uint32_t i = 0; i < n; i++)
    if (same_size[i] && same_file[i] == UINT32_MAX && !ahead.has(i)) left.push_back(i);
  FirstBlocks blocks(t, start, std::move(left));
  std::vector<uint32_t> starts(n, 0);
  std::vector<Keyed> v;
  char path[PATH_BUF];
  path[0] = '\0';
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (!same_size[i] || t.readrec(&r, i)) continue;
    uint32_t crc = 0;
    Block found = Block::kRead;
    if (same_file[i] != UINT32_MAX) {
      const uint8_t first = t.recflags(same_file[i]);
      if (first & (RF_NOCRC | RF_UNIQUE)) {
        settle(t, i, static_cast<uint8_t>(first & (RF_NOCRC | RF_UNIQUE)));
        continue;
      }
      crc = starts[same_file[i]];
    } else {
      if (!full_path(t, start, i, path)) found = Block::kFailed;
      else if (!ahead.take(i, &found, &crc)) found = blocks.crc(i, path, t.rec_size(i), &crc);
      if (found == Block::kNotEmpty) {
        settle(t, i, RF_UNIQUE);
        continue;
      }
      if (found == Block::kFailed) {
        dos_error(dos_stderr(), "** Error: Cannot read file %s\n", dos_path_text(path).c_str());
        settle(t, i, RF_NOCRC);
        continue;
      }
    }
    starts[i] = crc;
    v.push_back({size_key(t.rec_size(i), crc), i});
  }
  return v;
}

// The runs of sorted v: the first names flagged in `shared` of each size
// and first block, at most kBatch to a run.
std::vector<Run> make_runs(const RecordTable& t, const char* start, const std::vector<Keyed>& v, const std::vector<bool>& shared,
                           const std::vector<uint32_t>& same_file) {
  std::vector<Run> runs;
  for (const Keyed& k : v) {
    if (!shared[k.idx] || same_file[k.idx] != UINT32_MAX) continue;
    if (runs.empty() || runs.back().key != k.key() || runs.back().idx.size() == kBatch) {
      runs.emplace_back();
      runs.back().key = k.key();
      runs.back().batch = static_cast<uint32_t>(runs.size() - 1);
    }
    char p[PATH_BUF];
    if (!full_path(t, start, k.idx, p)) p[0] = '\0';
    runs.back().idx.push_back(k.idx);
    runs.back().paths.push_back(p);
  }
  return runs;
}

}  // namespace

Candidates find_candidates(RecordTable& t, const char* start, uint32_t n, int threads,
                           const RecordFiles* files) {
  Candidates c;
  std::vector<bool> same_size(n, false);
  {
    std::vector<Keyed> v = pending_by_size(t, n);
    mark_lonely(t, v, &same_size);
    c.link.assign(n, false);
    c.same_file = host_files(t, start, same_size, files, &c.link);
    // A size that only names of one host file share is a size of its own:
    // that file has no copy, and is not read.
    mark_lonely_files(t, v, c.same_file, &same_size);
  }  // v's memory, for what comes next
  follow_moved_first_names(same_size, &c.same_file);
  std::vector<Keyed> v = first_blocks(t, start, same_size, c.same_file, threads);
  c.shared_start.assign(n, false);
  mark_lonely(t, v, &c.shared_start);
  // Likewise a first block that only names of one host file share.
  mark_lonely_files(t, v, c.same_file, &c.shared_start);
  c.runs = make_runs(t, start, v, c.shared_start, c.same_file);
  return c;
}

}  // namespace dff_internal

}  // namespace talven
