#include "walkdir/walk_service.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "crc/checked_crc.h"
#include "crc/crc32shr.h"
#include "paths/paths.h"
#include "table/table.h"

namespace talven {

void OwnFiles::add(const DosFind& f) {
  if ((f.file_dev || f.file_ino) && n_ < 2) {
    dev_[n_] = f.file_dev;
    ino_[n_++] = f.file_ino;
  }
}

bool OwnFiles::has(const DosFind& f) const {
  for (int i = 0; i < n_; i++)
    if (f.file_dev == dev_[i] && f.file_ino == ino_[i]) return true;
  return false;
}

void WalkService::name_start(const char* dir) {
  if (threads_ == 0) start_ = dir;
}

void WalkService::leave_out(const LeaveOut& leave, const char* start, bool one_device) {
  leave_ = leave;
  leave_start_.clear();
  if (leave_.by_path()) dos_host_dir(start, &leave_start_);
  one_device_ = one_device;
  start_device_known_ = one_device && dos_dir_device(start, &start_device_);
}

bool WalkService::may_enter(const char* dir) {
  if (!start_device_known_) return true;
  uint64_t dev;
  return !dos_dir_device(dir, &dev) || dev == start_device_;
}

SearchPass WalkService::passed(const WalkOptions& o) const {
  SearchPass p;
  p.filter = o.filter;
  p.own = o.own;
  p.leave = &leave_;
  p.start = leave_start_;
  return p;
}

void WalkService::ask_threads(int n) {
  if (n > 0 && threads_ == 0) threads_ = n > kMaxThreads ? kMaxThreads : n;
}

int WalkService::threads() {
  if (threads_ > 0) return threads_;
  threads_ = [this] {
    if (const char* env = std::getenv("TALVEN_THREADS")) {
      int v = std::atoi(env);
      if (v >= 1) return v > kMaxThreads ? kMaxThreads : v;
    }
    // Parallel reads from a real spinning disk are slower than one
    // stream; where the host tells data in its page cache from data on
    // the disk, the readers read the first in parallel and the second as
    // the disk's rule allows (CRCFileShared, ReadRule).  Elsewhere, a
    // rotational disk gets one reader.
    if (!start_.empty() && !dos_cache_probe() && dos_rotational(start_.c_str())) return 1;
    // One per CPU the process may run on (its affinity, a cgroup's
    // quota), up to 16: more readers than that gain nothing on one disk.
    const int cpus = dos_cpu_count();
    return cpus > 16 ? 16 : cpus;
  }();
  return threads_;
}

ReadPool* WalkService::pool() {
  if (!pool_ && threads() > 1) {
    pool_.reset(new ReadPool(threads(), read_buf_.get()));
    // Where the host started fewer readers (a limit on processes), the
    // run has those; where it started none, the walk reads alone, as on
    // one thread.
    threads_ = std::max(pool_->workers(), 1);
    if (pool_->workers() == 0) pool_.reset();
  }
  return pool_.get();
}

void WalkService::stop() {
  if (!ahead_.empty()) drop_ahead();
  pool_.reset();
}

int WalkService::read_now(const char* path, uint32_t* crc, Sha256Digest* sha) {
  // While there are readers, under the disks' rule as they read.
  if (pool_) return pool_->read_here(path, crc, sha);
  return CRCFile(path, read_buf_.get(), crc, sha);
}

int WalkSums::take(const WalkEntry& e, uint32_t* crc, Sha256Digest* sha) {
  // A sheet queued without hashes cannot give one: the file is read now.
  if (e.ticket != kNoTicket && sheet_ && (!sha || sheet_->sha256())) {
    FileSum s = w_->pool()->collect(sheet_, e.ticket, sha);
    *crc = s.crc;
    return s.status;
  }
  // A directory has no bytes: its look-up would only say so again.
  if ((e.f.attr & FA_DIREC) && e.fits) {
    *crc = 0;
    if (sha) *sha = Sha256Digest();
    return CRC_NOCONTENT;
  }
  return w_->read_now(e.path.c_str(), crc, sha);
}

int WalkSums::checked(const WalkEntry& e, uint32_t* crc, Sha256Digest* sha) {
  return crc_message(e.path.c_str(), take(e, crc, sha));
}

namespace {

// True when dir + name fits a path buffer; says nothing when it does not.
bool fits(const char* dir, const char* name, std::string* path) {
  char buf[PATH_BUF];
  buf[0] = '\0';
  if (!strlcat_ok(buf, dir, PATH_BUF) || !strlcat_ok(buf, name, PATH_BUF)) return false;
  *path = buf;
  return true;
}

// The host names of the directories from the start directory (host path
// `start`) down to the directory of the DOS path `dir`; false when it
// lies elsewhere.
bool names_below(const std::string& start, const char* dir, std::vector<std::string>* names) {
  std::string host;
  if (!dos_host_dir(dir, &host) || host.compare(0, start.size(), start) != 0) return false;
  const char sep[] = {dos_host_separator(), '\0'};
  PathComponents pc(host.substr(start.size()), sep);
  for (std::string c; pc.next(&c);)
    if (!c.empty()) names->push_back(c);
  return true;
}

// The entries of one search that pass, in listing order.
int list_entries(const char* dir, const char* pattern, const SearchPass& pass,
                 std::vector<WalkEntry>* out) {
  DosFind f;
  int r = dos_findfirst(pattern, &f);
  if (r != 0) return r;
  const LeaveOut* leave = pass.leave && !pass.leave->empty() ? pass.leave : nullptr;
  std::vector<std::string> above;
  if (leave && leave->by_path() && !names_below(pass.start, dir, &above)) leave = nullptr;
  for (; r == 0; r = dos_findnext(&f)) {
    if (!std::strcmp(f.name, ".") || !std::strcmp(f.name, "..")) continue;
    if ((f.attr & pass.filter) != pass.filter) continue;
    if (pass.own && pass.own->has(f)) continue;
    if (leave && leave->hides(above, dos_entry_name(f))) continue;
    WalkEntry e;
    e.f = f;
    e.fits = fits(dir, f.name, &e.path);
    out->push_back(std::move(e));
  }
  return 0;
}

bool has_ticket(const WalkEntry& e) { return e.fits && !(e.f.attr & FA_DIREC) && !e.f.special; }

// Queues the checksums of the plain files among the entries, and their
// hashes where sha256.
void give_tickets(std::vector<WalkEntry>* entries, ReadSheet* sheet, bool sha256) {
  sheet->want_sha256(sha256);
  for (WalkEntry& e : *entries)
    if (has_ticket(e)) e.ticket = sheet->add(e.path.c_str(), e.f.hostsize);
}

// Whether a walk of these entries with o has work for the readers: a file
// to read, or directories to search ahead.  Where it has none (an empty
// directory, one of directories alone) the readers are not started for it.
bool work_for_readers(const std::vector<WalkEntry>& entries, const WalkOptions& o) {
  return !o.next.empty() || std::any_of(entries.begin(), entries.end(), has_ticket);
}

// The search pattern of dir and mask, where it fits; says nothing.
bool pattern_of(const std::string& dir, const char* mask, char* pattern) {
  pattern[0] = '\0';
  return strlcat_ok(pattern, dir.c_str(), PATH_BUF) && strlcat_ok(pattern, mask, PATH_BUF);
}

// Lists the first of `next` (directory paths) with mask on a worker.
void list_next(ReadPool* p, const std::vector<std::string>& next, const char* mask) {
  char pattern[PATH_BUF];
  if (next.empty() || !pattern_of(next.front(), mask, pattern)) return;
  std::string pat = pattern;
  p->run_ahead([pat] {
    DosFind f;
    dos_findfirst(pat.c_str(), &f);
  });
}

}  // namespace

std::vector<std::string> WalkService::next_dir_paths(const RecordTable& t, const char* start,
                                                     uint32_t from) {
  std::vector<std::string> paths;
  if (threads() <= 1) return paths;  // nobody to search them
  // The walks go forward through the table: what the last call found at
  // `from` or later is still found, and the records met are not met again.
  NextDirs& n = next_dirs_;
  if (n.table != &t || n.start != start || from < n.from || t.reccount() < n.scanned) {
    n.table = &t;
    n.start = start;
    n.found.clear();
    n.scanned = from;
  }
  n.from = from;
  while (!n.found.empty() && n.found.front().first < from) n.found.pop_front();
  if (n.scanned < from) n.scanned = from;
  // Small directories are searched further ahead, so that a large file
  // among them is begun well before the walk wants it.
  auto enough = [&] {
    return n.found.size() >= kDirsAhead ||
           (n.found.size() >= kDirsAheadMin && n.scanned - from >= kRecordsAhead);
  };
  for (; n.scanned < t.reccount() && !enough(); n.scanned++) {
    const uint32_t i = n.scanned;
    Rec* r;
    // A directory left out (/x) is not walked: no search ahead for it.
    if (t.readrec(&r, i) || !(r->attr & FA_DIREC) || leave_.hides_record(t, i)) continue;
    RecordPath p = record_path(t, start, i, true);
    if (p.ok()) n.found.emplace_back(i, std::move(p.text));
  }
  for (const auto& f : n.found) paths.push_back(f.second);
  return paths;
}

WalkEnd WalkService::hand_over(const char* dir, const std::vector<WalkEntry>& entries,
                               const WalkOptions& o, WalkVisitor& v, ReadSheet* sheet) {
  WalkSums sums(this, sheet);
  char buf[PATH_BUF];
  for (const WalkEntry& e : entries) {
    if (!e.fits && !((e.f.attr & FA_DIREC) && o.keep_long_dirs)) {
      compose(buf, dir, e.f.name);  // says why it is left out
      continue;
    }
    if (e.fits && o.progress == WalkProgress::kBefore) dos_progress(e.path.c_str());
    if (!v.visit(sums, e)) return WalkEnd::kStopped;
    if (e.fits && o.progress == WalkProgress::kAfter) dos_progress(e.path.c_str());
  }
  return WalkEnd::kRead;
}

void WalkService::search_ahead(const WalkOptions& o) {
  ReadPool* p = pool_.get();
  if (ahead_.empty()) {
    ahead_mask_ = o.mask;
    ahead_filter_ = o.filter;
    ahead_own_ = o.own;
  }
  // The searches already made must be the first ones asked for.
  size_t same = 0;
  while (same < ahead_.size() && same < o.next.size() && ahead_[same].dir->dir_ == o.next[same])
    same++;
  if (same < ahead_.size()) {
    drop_ahead();
    same = 0;
  }
  const std::string mask = o.mask;
  const bool own = o.own != nullptr;
  const OwnFiles owned = own ? *o.own : OwnFiles();
  const SearchPass pass = passed(o);
  const bool sha = sha256_;
  for (size_t i = same; i < o.next.size(); i++) {
    Ahead a;
    a.dir.reset(new KeptListing);
    KeptListing* k = a.dir.get();
    k->dir_ = o.next[i];
    a.task = p->run_ahead([k, p, mask, own, owned, pass, sha] {
      char pattern[PATH_BUF];
      // A pattern that does not fit is left to the walk, which says so.
      if (!pattern_of(k->dir_, mask.c_str(), pattern)) return;
      k->searched_ = true;
      SearchPass mine = pass;
      mine.own = own ? &owned : nullptr;
      if (list_entries(k->dir_.c_str(), pattern, mine, &k->entries_) == DOS_FIND_UNREADABLE) {
        k->unreadable_ = true;
        return;
      }
      give_tickets(&k->entries_, &k->sheet_, sha);
      k->pool_ = p;
      p->queue(&k->sheet_);
    });
    ahead_.push_back(std::move(a));
  }
}

void WalkService::drop_ahead() {
  for (Ahead& a : ahead_) pool_->finish(a.task);
  ahead_.clear();  // their jobs not begun are dropped
}

std::unique_ptr<KeptListing> WalkService::take_ahead(const char* dir, const WalkOptions& o) {
  if (ahead_.empty()) return nullptr;
  if (ahead_.front().dir->dir_ != dir || ahead_mask_ != o.mask || ahead_filter_ != o.filter ||
      ahead_own_ != o.own || !o.sums) {
    drop_ahead();
    return nullptr;
  }
  Ahead a = std::move(ahead_.front());
  ahead_.pop_front();
  pool_->finish(a.task);
  if (!a.dir->searched_) return nullptr;  // the walk searches it, and says why not
  return std::move(a.dir);
}

WalkEnd WalkService::walk_dir(const char* dir, const WalkOptions& o, WalkVisitor& v) {
  std::unique_ptr<KeptListing> k = take_ahead(dir, o);
  std::vector<WalkEntry> searched;
  ReadSheet sheet;
  std::vector<WalkEntry>* entries = &searched;
  ReadSheet* sheet_used = nullptr;
  ReadPool* p = nullptr;
  if (k) {
    p = o.sums ? pool() : nullptr;
    // Searched by a worker while the directory before it was walked.
    if (k->unreadable_) {
      if (!o.quiet_unreadable) cannot_read_dir(dir);
      v.unreadable();
      return WalkEnd::kUnreadable;
    }
    entries = &k->entries_;
    sheet_used = &k->sheet_;
  } else {
    char pattern[PATH_BUF];
    if (!compose(pattern, dir, o.mask)) return WalkEnd::kRead;
    if (list_entries(dir, pattern, passed(o), &searched) == DOS_FIND_UNREADABLE) {
      if (!o.quiet_unreadable) cannot_read_dir(dir);
      v.unreadable();
      return WalkEnd::kUnreadable;
    }
    if (o.sums && work_for_readers(searched, o)) p = pool();
    if (p) {
      give_tickets(&searched, &sheet, sha256_);
      p->queue(&sheet);
      sheet_used = &sheet;
    }
  }
  if (p && !o.next.empty()) search_ahead(o);
  WalkEnd end = hand_over(dir, *entries, o, v, sheet_used);
  if (k) k->retire();
  else if (p) p->retire(&sheet);
  return end;
}

WalkEnd WalkService::walk_dir_keeping(const char* dir, const WalkOptions& o, WalkVisitor& v,
                                      uint16_t keep_filter, KeptListing* keep) {
  keep->dir_ = dir;
  char pattern[PATH_BUF];
  if (!compose(pattern, dir, o.mask)) return WalkEnd::kRead;
  keep->searched_ = true;
  std::vector<WalkEntry> all, now;
  SearchPass pass = passed(o);
  pass.filter = 0;
  if (list_entries(dir, pattern, pass, &all) == DOS_FIND_UNREADABLE) {
    keep->unreadable_ = true;
    if (!o.quiet_unreadable) cannot_read_dir(dir);
    v.unreadable();
    return WalkEnd::kUnreadable;
  }
  // Kept until listed, many directories at once: no room beyond them.
  keep->entries_.reserve(static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const WalkEntry& e) {
    return (e.f.attr & keep_filter) == keep_filter;
  })));
  for (WalkEntry& e : all) {
    if ((e.f.attr & o.filter) == o.filter) now.push_back(e);
    if ((e.f.attr & keep_filter) == keep_filter) keep->entries_.push_back(std::move(e));
  }
  keep->pool_ = work_for_readers(keep->entries_, o) ? pool() : nullptr;
  if (keep->pool_) {
    give_tickets(&keep->entries_, &keep->sheet_, sha256_);
    keep->pool_->queue(&keep->sheet_);
    list_next(keep->pool_, o.next, o.mask);
  }
  // The entries handed over now are the tree's directories: no checksum.
  return hand_over(dir, now, o, v, nullptr);
}

WalkEnd WalkService::walk_kept(KeptListing& k, const WalkOptions& o, WalkVisitor& v) {
  // Not searched (its pattern did not fit): as a walk of its own would.
  if (!k.searched_) return walk_dir(k.dir_.c_str(), o, v);
  if (k.unreadable_) {
    if (!o.quiet_unreadable) cannot_read_dir(k.dir_.c_str());
    v.unreadable();
    return WalkEnd::kUnreadable;
  }
  WalkEnd end = hand_over(k.dir_.c_str(), k.entries_, o, v, k.pool_ ? &k.sheet_ : nullptr);
  k.retire();
  return end;
}

void KeptListing::retire() {
  if (pool_) pool_->retire(&sheet_);
  pool_ = nullptr;
  entries_.clear();
}

ListSums::ListSums(WalkService& w) : w_(w) { sheet_.want_sha256(w.sha256()); }

size_t ListSums::add(const std::string& path, uint64_t size) {
  paths_.push_back(path);
  return sheet_.add(paths_.back().c_str(), size);
}

void ListSums::start() {
  if (paths_.empty()) return;
  pool_ = w_.pool();
  if (pool_) pool_->queue(&sheet_);
}

ListSums::~ListSums() {
  if (pool_) pool_->retire(&sheet_);
}

int ListSums::take(size_t i, uint32_t* crc, Sha256Digest* sha) {
  if (pool_ && (!sha || sheet_.sha256())) {
    FileSum s = pool_->collect(&sheet_, i, sha);
    *crc = s.crc;
    return s.status;
  }
  return w_.read_now(paths_[i].c_str(), crc, sha);
}

}  // namespace talven
