// Duplicates: records grouped by size and CRC-32 through a map, each
// member's contents compared with its group's head before it joins.
#include "dff/dff.h"

#include <algorithm>
#include <cstring>

#include "crc/crc32shr.h"
#include "crc/crc_ahead.h"
#include "platform/platform.h"
#include "report/report.h"
#include "shell/settings.h"
#include "table/table.h"
#include "walk/walk.h"

namespace {

uint8_t flags_of(uint32_t i) { return recflags(i); }

bool takes_part(const Rec* r, uint32_t i) {
  return !(r->attr & (FA_DIREC | REC_SEEN)) && !(flags_of(i) & (RF_NOCRC | RF_UNIQUE));
}

bool full_path(uint32_t idx, char* buf) {
  char rel[PATH_BUF];
  if (buildpath(rel, idx, sizeof rel) != 0) return false;
  return compose(buf, path_target, rel);
}

// CRC-32 of the first bytes of a file (at most kPrefix); false when the
// file cannot be read.
const uint32_t kPrefix = 4096;

bool prefix_crc(const char* path, uint32_t size, uint32_t* crc) {
  int h = dos_open_read(path);
  if (h < 0) return false;
  unsigned char buf[kPrefix];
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

// Checksums the files the tree builder left without one, but only those
// that can have a copy: a file whose size no other file has, or whose
// first bytes differ from those of every other file of its size, cannot,
// and is not read (further).  Files are read in index order, directory
// by directory.
void pending_checksums(uint32_t n) {
  std::vector<Keyed> v;
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (readrec(&r, i) == 0 && takes_part(r, i) && (flags_of(i) & RF_PENDING))
      v.push_back({static_cast<uint64_t>(r->size) << 32, i});
  }
  std::vector<bool> same_size(n, false), same_start(n, false);
  mark_lonely(v, RF_UNIQUE, &same_size);
  v.clear();
  char path[PATH_BUF];
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (!same_size[i] || readrec(&r, i)) continue;
    uint32_t start = 0;
    if (!full_path(i, path) || !prefix_crc(path, r->size, &start)) {
      dos_error(dos_stderr(), "** Error: Cannot read file %s\n", path);
      set_recflags(i, static_cast<uint8_t>((recflags(i) & ~RF_PENDING) | RF_NOCRC));
      continue;
    }
    v.push_back({(static_cast<uint64_t>(r->size) << 32) | start, i});
  }
  mark_lonely(v, RF_UNIQUE, &same_start);
  // The workers are kept a bounded number of files ahead of this loop.
  const uint32_t kAhead = 1024;
  uint32_t next = 0, looked = 0, taken = 0;
  for (uint32_t i = 0; i < n; i++) {
    if (crc_threads() > 1 && same_start[i]) {
      std::vector<std::string> more;
      for (; next < n && looked < taken + kAhead; next++) {
        if (!same_start[next]) continue;
        looked++;
        if (full_path(next, path)) more.push_back(path);
      }
      if (!more.empty()) crc_ahead(more);
      taken++;
    }
    Rec* r;
    if (!same_start[i] || readrec(&r, i)) continue;
    set_recflags(i, static_cast<uint8_t>(recflags(i) & ~RF_PENDING));
    uint32_t crc = 0;
    if (!full_path(i, path) || checked_crc(path, &crc) != 0) {
      crc = 0;
      set_recflags(i, recflags(i) | RF_NOCRC);
    }
    r->crc32 = crc;
  }
}

bool same_contents(uint32_t a, uint32_t b) {
  char pa[PATH_BUF], pb[PATH_BUF];
  if (!full_path(a, pa) || !full_path(b, pb)) return false;
  int ha = dos_open_read(pa);
  if (ha < 0) return false;
  int hb = dos_open_read(pb);
  if (hb < 0) {
    dos_close(ha);
    return false;
  }
  static unsigned char other[K63];
  static unsigned char own[K63];
  unsigned char* ba = pBuff ? pBuff : own;
  bool same = true;
  for (;;) {
    long na = dos_read(ha, ba, K63);
    long nb = na > 0 ? dos_read(hb, other, static_cast<size_t>(na)) : dos_read(hb, other, 1);
    if (na < 0 || nb < 0 || na != nb || std::memcmp(ba, other, static_cast<size_t>(na))) {
      same = false;
      break;
    }
    if (na == 0) break;
  }
  dos_close(ha);
  dos_close(hb);
  return same;
}

// The host file behind record idx, as its directory search tells it.
FileId file_id(uint32_t idx) {
  char path[PATH_BUF];
  DosFind f;
  if (!full_path(idx, path) || dos_findfirst(path, &f) != 0) return FileId{};
  return FileId{f.file_dev, f.file_ino};
}

}  // namespace

std::vector<std::vector<uint32_t>> dff_groups(bool (*same)(uint32_t, uint32_t),
                                              FileId (*id_of)(uint32_t)) {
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
      std::vector<uint32_t> group;
      // The host files already in the group: another name of one of them
      // is no copy, and its bytes are no loss.
      std::vector<FileId> files;
      if (id_of) files.push_back(id_of(v[h].idx));
      for (size_t m = h + 1; m < b; m++) {
        Rec* r;
        if (readrec(&r, v[m].idx) || (r->attr & REC_SEEN)) continue;
        if (id_of) {
          FileId id = id_of(v[m].idx);
          if (id.known() && std::find(files.begin(), files.end(), id) != files.end()) {
            r->attr |= REC_SEEN;
            continue;
          }
          if (!same(v[h].idx, v[m].idx)) continue;
          files.push_back(id);
        } else if (!same(v[h].idx, v[m].idx)) {
          continue;
        }
        if (group.empty()) group.push_back(v[h].idx);
        group.push_back(v[m].idx);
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

void dff() {
  dos_printf(dos_stderr(), "\xFE Duplicate file finder ...\n");
  uint32_t count = 0;
  uint64_t loss = 0;
  uint32_t n = reccount();
  pending_checksums(n);
  Stream* out = dos_stdout();
  for (const std::vector<uint32_t>& g : dff_groups(same_contents, file_id)) {
    Rec* head;
    readrec(&head, g[0]);
    char name[13];
    buildname(name, g[0]);
    dos_printf(out, "\nFile: %s %lu byte(s) %d.%d.%d crc=%lX\n", name,
               static_cast<unsigned long>(head->size), head->date & 0x1F,
               (head->date >> 5) & 0x0F, 1980 + (head->date >> 9),
               static_cast<unsigned long>(head->crc32));
    for (uint32_t idx : g) {
      char rel[PATH_BUF];
      rel[0] = '\0';
      buildpath(rel, idx, sizeof rel);
      dos_printf(out, "      %s%s \n", path_target, rel);
      count++;
      if (idx != g[0]) loss += head->size;
    }
  }
  dos_printf(out, "\nWas found %lu diplicate file(s).\n", static_cast<unsigned long>(count));
  dos_printf(out, "Loss %llu byte(s) in duplicate file(s).\n", static_cast<unsigned long long>(loss));
}

void dff_mode() {
  // Only files whose size another file shares need their checksum.
  tree_checksums = false;
  bool complete = tree(fileattr) == 0;
  dff();
  if (!complete) report_incomplete();
}
