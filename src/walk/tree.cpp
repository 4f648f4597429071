// Reading the directory tree into the record table, breadth first.
#include <cstdio>
#include <cstring>

#include "paths/paths.h"
#include "platform/platform.h"
#include "walk/walk.h"
#include "walkdir/walk_service.h"

namespace {

// Stores each entry handed over as a record below `parent`.
class TreeVisitor : public WalkVisitor {
 public:
  TreeVisitor(uint32_t parent, bool checksums) : parent_(parent), checksums_(checksums) {}
  bool visit(WalkSums& sums, const WalkEntry& e) override {
    const DosFind& f = e.f;
    uint8_t flags = 0;
    uint32_t crc = 0;
    if (!(f.attr & FA_DIREC)) {
      // A file that is special or fails to read is still stored, marked RF_NOCRC, so one bad file
      // does not end the walk.
      if (f.special) flags = RF_NOCRC;
      else if (!checksums_) flags = RF_PENDING;
      else if (sums.checked(e, &crc) != 0) flags = RF_NOCRC;
    }
    Rec rec = rec_of(f, crc, parent_);
    // False here makes the walk end as kStopped, which add_dir reports as 1.
    return saverec(&rec, flags, f.host) == 0;
  }

 private:
  uint32_t parent_;
  bool checksums_;
};

// add_dir, with the directory walked next (WalkOptions::next).
int add_dir_before(const char* path, const char* mask, uint32_t parent, uint16_t filter,
                   bool checksums, const OwnFiles* own, const std::string& next) {
  WalkOptions o;
  o.next = next;
  o.mask = mask;
  o.filter = filter;
  o.own = own;
  o.sums = checksums;
  o.progress = WalkProgress::kAfter;
  TreeVisitor v(parent, checksums);
  // An unreadable directory also returns 0: the tree is built on without its entries.
  return walk_service().walk_dir(path, o, v) == WalkEnd::kStopped ? 1 : 0;
}

}  // namespace

int add_dir(const char* path, const char* mask, uint32_t parent, uint16_t filter,
            bool checksums, const OwnFiles* own) {
  return add_dir_before(path, mask, parent, filter, checksums, own, std::string());
}

int tree(const char* start, const char* filemask, uint16_t filter, bool checksums,
         const OwnFiles* own) {
  std::string mask;
  if (filter & FA_DIREC) {
    dos_printf(dos_stderr(), "\xFE Building directory tree ...\n");
    mask = "*.*";
  } else {
    dos_printf(dos_stderr(), "\xFE Building file tree with CRC ...\n");
    mask = filemask;
  }
  if (add_dir(start, mask.c_str(), 0, filter, checksums, own)) return 1;
  // reccount() is asked again on each pass because the walks below append records while the loop
  // runs. New directories thus queue up behind those already stored, which gives the breadth-first
  // order and ends the loop once no walk adds more.
  for (uint32_t i = 0; i < reccount(); i++) {
    Rec* r;
    if (readrec(&r, i) || !(r->attr & FA_DIREC)) continue;
    char buf[PATH_BUF];
    if (!dir_path_of(buf, start, i)) continue;
    // Parents are numbered from 1, as 0 is the start directory: entries of the directory in record
    // 4 get updir 5.
    if (add_dir_before(buf, mask.c_str(), i + 1, filter, checksums, own,
                       next_dir_path(start, i + 1)))
      return 1;
  }
  dos_printf(dos_stderr(), "\n\n");
  return 0;
}
