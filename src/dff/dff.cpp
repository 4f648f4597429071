// Duplicates: records grouped by size and CRC-32 through a map, each
// member's contents compared with its group's head before it joins.
#include "dff/dff.h"

#include <cstring>
#include <unordered_map>

#include "crc/crc32shr.h"
#include "platform/platform.h"
#include "shell/settings.h"
#include "table/table.h"
#include "walk/walk.h"

namespace {

uint8_t flags_of(uint32_t i) { return i < rec_flags.size() ? rec_flags[i] : 0; }

bool takes_part(const Rec* r, uint32_t i) {
  return !(r->attr & (FA_DIREC | REC_SEEN)) && !(flags_of(i) & RF_NOCRC);
}

bool full_path(uint16_t idx, char* buf) {
  char rel[PATH_BUF];
  if (buildpath(rel, idx, sizeof rel) != 0) return false;
  return compose(buf, path_target, rel);
}

// Checksums the files the tree builder left without one, but only those
// whose size another file shares.
void pending_checksums(uint16_t n) {
  std::unordered_map<uint32_t, uint32_t> sizes;
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (readrec(&r, static_cast<uint16_t>(i)) == 0 && takes_part(r, i)) sizes[uint32_t{r->size}]++;
  }
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (!(flags_of(i) & RF_PENDING) || readrec(&r, static_cast<uint16_t>(i))) continue;
    rec_flags[i] &= static_cast<uint8_t>(~RF_PENDING);
    if (sizes[uint32_t{r->size}] < 2) continue;
    char path[PATH_BUF];
    uint32_t crc = 0;
    if (!full_path(static_cast<uint16_t>(i), path) || checked_crc(path, &crc) != 0) {
      crc = 0;
      rec_flags[i] |= RF_NOCRC;
    }
    r->crc32 = crc;
  }
}

bool same_contents(uint16_t a, uint16_t b) {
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

}  // namespace

std::vector<std::vector<uint16_t>> dff_groups(bool (*same)(uint16_t, uint16_t)) {
  uint16_t n = reccount();
  std::unordered_map<uint64_t, std::vector<uint16_t>> buckets;
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (readrec(&r, static_cast<uint16_t>(i)) == 0 && takes_part(r, i))
      buckets[(static_cast<uint64_t>(r->size) << 32) | r->crc32].push_back(
          static_cast<uint16_t>(i));
  }
  std::vector<std::vector<uint16_t>> groups;
  for (uint32_t i = 0; i + 1 < n; i++) {
    Rec* c;
    if (readrec(&c, static_cast<uint16_t>(i)) || !takes_part(c, i)) continue;
    const std::vector<uint16_t>& b =
        buckets[(static_cast<uint64_t>(c->size) << 32) | c->crc32];
    if (b.size() < 2) continue;
    std::vector<uint16_t> group;
    for (uint16_t j : b) {
      Rec* r;
      if (j <= i || readrec(&r, j) || (r->attr & REC_SEEN)) continue;
      if (!same(static_cast<uint16_t>(i), j)) continue;
      if (group.empty()) group.push_back(static_cast<uint16_t>(i));
      group.push_back(j);
      r->attr |= REC_SEEN;
    }
    if (!group.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

void dff() {
  dos_printf(dos_stderr(), "\xFE Duplicate file finder ...\n");
  uint16_t count = 0;
  uint32_t loss = 0;
  uint16_t n = reccount();
  pending_checksums(n);
  Stream* out = dos_stdout();
  for (const std::vector<uint16_t>& g : dff_groups(same_contents)) {
    Rec* head;
    readrec(&head, g[0]);
    char name[13];
    buildname(name, g[0]);
    dos_printf(out, "\nFile: %s %lu byte(s) %d.%d.%d crc=%lX\n", name,
               static_cast<unsigned long>(head->size), head->date & 0x1F,
               (head->date >> 5) & 0x0F, 1980 + (head->date >> 9),
               static_cast<unsigned long>(head->crc32));
    for (uint16_t idx : g) {
      char rel[PATH_BUF];
      rel[0] = '\0';
      buildpath(rel, idx, sizeof rel);
      dos_printf(out, "      %s%s \n", path_target, rel);
      count++;
      if (idx != g[0]) loss += head->size;
    }
  }
  dos_printf(out, "\nWas found %d diplicate file(s).\n", count);
  dos_printf(out, "Loss %lu byte(s) in duplicate file(s).\n", static_cast<unsigned long>(loss));
}
