// Reading the directory tree into the record table, breadth first.
#include <cstdio>
#include <cstring>

#include "paths/paths.h"
#include "platform/platform.h"
#include "info/tree.h"
#include "walkdir/walk_service.h"

namespace talven {

namespace {

// Stores each entry handed over as a record below `parent`.
class TreeVisitor : public WalkVisitor {
 public:
  TreeVisitor(RecordTable& t, uint32_t parent, bool checksums, RecordFiles* files)
      : t_(t), parent_(parent), checksums_(checksums), files_(files) {}
  bool visit(WalkSums& sums, const WalkEntry& e) override {
    const DosFind& f = e.f;
    uint8_t flags = 0;
    uint32_t crc = 0;
    // A table that keeps hashes (a Scan's first run under /c) takes each
    // file's with its checksum.
    FileHash sha;
    bool hashed = false;
    if (!(f.attr & FA_DIREC)) {
      if (f.special) flags = RF_NOCRC;
      else if (!checksums_) flags = RF_PENDING;
      else if (sums.checked(e, &crc, t_.keeps_hashes() ? &sha : nullptr) != 0) flags = RF_NOCRC;
      else hashed = true;
    }
    Rec rec = rec_of(f, crc, parent_);
    const HostFacts h = facts_of(f);
    if (t_.saverec(&rec, flags, f.host, &h) != 0) return false;
    if (hashed) t_.set_rec_hash(t_.reccount() - 1, &sha);
    if (files_) note_file(f);
    return true;
  }

 private:
  void note_file(const DosFind& f) {
    const uint32_t idx = t_.reccount() - 1;
    if (files_->ids.size() < idx) files_->ids.resize(idx, RecordFiles::Id{0, 0});
    files_->ids.push_back({f.file_dev, f.file_ino});
    if (f.link) files_->links.push_back(idx);
  }
  RecordTable& t_;
  uint32_t parent_;
  bool checksums_;
  RecordFiles* files_;
};

// add_dir, with the directory walked next (WalkOptions::next); where
// `keep` is given, the entries with every bit of keep_filter are kept in it.
int add_dir_before(RunContext& run, const char* path, const char* mask, uint32_t parent, uint16_t filter,
                   bool checksums, const OwnFiles* own, const std::vector<std::string>& next,
                   uint16_t keep_filter = 0, KeptListing* keep = nullptr) {
  WalkOptions o;
  o.next = next;
  o.mask = mask;
  o.filter = filter;
  o.own = own;
  o.sums = checksums;
  o.progress = WalkProgress::kAfter;
  TreeVisitor v(run.table, parent, checksums, run.record_files.get());
  WalkService& w = run.walk;
  WalkEnd end = keep ? w.walk_dir_keeping(path, o, v, keep_filter, keep) : w.walk_dir(path, o, v);
  return end == WalkEnd::kStopped ? 1 : 0;
}

}  // namespace

int add_dir(RunContext& run, const char* path, const char* mask, uint32_t parent,
            uint16_t filter, bool checksums, const OwnFiles* own) {
  return add_dir_before(run, path, mask, parent, filter, checksums, own, {});
}

namespace {

// The most entries Info keeps from the tree's walk for its listing.
const size_t kMaxKept = 100000;

int build(RunContext& run, const char* start, const char* filemask, uint16_t filter, bool checksums,
          const OwnFiles* own, uint16_t keep_filter, KeptListings* kept) {
  std::string mask;
  if (filter & FA_DIREC) {
    dos_printf(dos_stderr(), "\xFE Building directory tree ...\n");
    mask = "*.*";
  } else {
    dos_printf(dos_stderr(), "\xFE Building file tree with CRC ...\n");
    mask = filemask;
  }
  // kept: the start directory, then one for each record, until the
  // entries kept reach kMaxKept: each costs some 200 bytes until it is
  // listed, and the directories past them are searched again instead.
  size_t kept_entries = 0;
  KeptListing* last = nullptr;
  auto keep = [&](uint32_t k) -> KeptListing* {
    if (last) kept_entries += last->size();
    last = nullptr;
    if (!kept || kept_entries >= kMaxKept) return nullptr;
    if (kept->size() <= k) kept->resize(k + 1);
    (*kept)[k].reset(new KeptListing);
    return last = (*kept)[k].get();
  };
  const RecordTable& t = run.table;
  if (add_dir_before(run, start, mask.c_str(), 0, filter, checksums, own, {}, keep_filter,
                     keep(0)))
    return 1;
  for (uint32_t i = 0; i < t.reccount(); i++) {
    Rec* r;
    if (t.readrec(&r, i) || !(r->attr & FA_DIREC)) continue;
    char buf[PATH_BUF];
    if (!dir_path_of(t, buf, start, i)) continue;
    // A directory of another file system (/d) is listed, not entered.
    if (!run.walk.may_enter(buf)) continue;
    // Without checksums nothing is searched ahead (WalkService::walk_dir).
    if (add_dir_before(run, buf, mask.c_str(), i + 1, filter, checksums, own,
                       checksums ? run.walk.next_dir_paths(t, start, i + 1)
                                 : std::vector<std::string>(),
                       keep_filter, keep(i + 1)))
      return 1;
  }
  dos_printf(dos_stderr(), "\n\n");
  return 0;
}

}  // namespace

int tree(RunContext& run, const char* start, const char* filemask, uint16_t filter,
         bool checksums, const OwnFiles* own) {
  return build(run, start, filemask, filter, checksums, own, 0, nullptr);
}

int dir_tree_keeping(RunContext& run, const char* start, uint16_t keep_filter, KeptListings* kept) {
  return build(run, start, "*.*", FA_DIREC, true, nullptr, keep_filter, kept);
}

}  // namespace talven
