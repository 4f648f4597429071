#include "table/table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/platform.h"

int g_fail_alloc_after = 0;

namespace {

TableBlock* g_head = nullptr;
// The blocks of the chain in order, so that record i is found in one step
// (block i / 2520) on tables of any size, and the running total.
std::vector<TableBlock*> g_blocks;
uint32_t g_count = 0;
uint64_t g_generation = 0;
// The host names of the records, each ending with a NUL; names of records
// since removed stay until the table is freed.
std::string g_hostnames;

Rec* locate(uint32_t idx, uint8_t** flags = nullptr, uint32_t** host = nullptr) {
  if (g_blocks.empty()) return nullptr;
  // Past the last block an index stays there, as a walk along the chain
  // would leave it.
  size_t b = idx / RECS_PER_BLOCK;
  if (b >= g_blocks.size()) b = g_blocks.size() - 1;
  uint32_t i = idx - static_cast<uint32_t>(b) * RECS_PER_BLOCK;
  TableBlock* blk = g_blocks[b];
  if (i >= blk->count) return nullptr;
  if (flags) *flags = &blk->flags[i];
  if (host) *host = &blk->host[i];
  return &blk->records[i];
}

// The host-name slot value of `host` for record r.
uint32_t host_ref(const Rec* r, const char* host) {
  if (!host) return kHostUnknown;
  char dos[13];
  strname(dos, r);
  if (!std::strcmp(dos, host)) return kHostIsDos;
  // Offsets past 32 bits would need more memory than any tree of names.
  if (g_hostnames.size() >= kHostIsDos - 1) return kHostUnknown;
  try {
    uint32_t at = static_cast<uint32_t>(g_hostnames.size());
    g_hostnames.append(host);
    g_hostnames.push_back('\0');
    return at + 1;
  } catch (const std::bad_alloc&) {
    return kHostUnknown;
  }
}

}  // namespace

TableBlock* const& Head = g_head;

uint32_t reccount() { return g_count; }

uint64_t table_generation() { return g_generation; }

int add_table() {
  bool fail = g_fail_alloc_after > 0 && --g_fail_alloc_after == 0;
  TableBlock* b = nullptr;
  if (!fail) {
    try {
      g_blocks.reserve(g_blocks.size() + 1);
      b = static_cast<TableBlock*>(std::malloc(sizeof(TableBlock)));
    } catch (const std::bad_alloc&) {
      b = nullptr;
    }
  }
  if (!b) {
    dos_error(dos_stdout(), "*** Error: add_table() - insufficient memory.\n");
    return 1;
  }
  b->next = nullptr;
  b->count = 0;
  if (g_blocks.empty()) g_head = b;
  else g_blocks.back()->next = b;
  g_blocks.push_back(b);
  return 0;
}

int del_table() {
  for (TableBlock* b : g_blocks) std::free(b);
  g_blocks.clear();
  g_blocks.shrink_to_fit();
  g_head = nullptr;
  g_count = 0;
  g_generation++;
  std::string().swap(g_hostnames);
  return 0;
}

int saverec(const Rec* r, uint8_t flags, const char* host) {
  if (g_count == UINT32_MAX ||
      ((g_blocks.empty() || g_blocks.back()->count >= RECS_PER_BLOCK) && add_table())) {
    dos_error(dos_stdout(), "*** Error: saverec() - insufficient memory.\n");
    return 1;
  }
  TableBlock* last = g_blocks.back();
  std::memcpy(&last->records[last->count], r, sizeof(Rec));
  last->flags[last->count] = flags;
  last->host[last->count] = host_ref(r, host);
  last->count++;
  g_count++;
  return 0;
}

int copyrec(const Rec* r, uint32_t idx) {
  uint8_t* f;
  Rec* p = locate(idx, &f);
  if (!p) return 1;
  std::memcpy(p, r, sizeof(Rec));
  g_generation++;
  return 0;
}

int readrec(Rec** r, uint32_t idx) {
  Rec* p = locate(idx);
  if (!p) return 1;
  *r = p;
  return 0;
}

uint8_t recflags(uint32_t idx) {
  uint8_t* f = nullptr;
  return locate(idx, &f) ? *f : 0;
}

void set_recflags(uint32_t idx, uint8_t flags) {
  uint8_t* f = nullptr;
  if (locate(idx, &f)) *f = flags;
}

bool rec_host(uint32_t idx, std::string* out) {
  uint32_t* h = nullptr;
  Rec* r = locate(idx, nullptr, &h);
  if (!r || *h == kHostUnknown) return false;
  if (*h == kHostIsDos) {
    char dos[13];
    strname(dos, r);
    *out = dos;
  } else {
    *out = g_hostnames.c_str() + (*h - 1);
  }
  return true;
}

bool rec_host_differs(uint32_t idx) {
  uint32_t* h = nullptr;
  return locate(idx, nullptr, &h) && *h != kHostUnknown && *h != kHostIsDos;
}

void set_rec_host(uint32_t idx, const char* host) {
  uint32_t* h = nullptr;
  Rec* r = locate(idx, nullptr, &h);
  if (r) *h = host_ref(r, host);
}

// Moves record `from` with its flags over record `to`; used by compaction.
void move_record(uint32_t from, uint32_t to) {
  uint8_t *ff, *tf;
  uint32_t *fh, *th;
  Rec* src = locate(from, &ff, &fh);
  Rec* dst = locate(to, &tf, &th);
  if (!src || !dst) return;
  std::memcpy(dst, src, sizeof(Rec));
  *tf = *ff;
  *th = *fh;
  g_generation++;
}

// After compaction: every block's count and the total.
void recount_blocks() {
  g_count = 0;
  for (TableBlock* b : g_blocks) {
    uint16_t live = 0;
    for (uint16_t k = 0; k < b->count; k++)
      if (!(b->records[k].attr & REC_DELETED)) live++;
    b->count = live;
    g_count += live;
  }
  g_generation++;
}

bool strlcat_ok(char* dst, const char* src, size_t cap) {
  size_t a = std::strlen(dst), b = std::strlen(src);
  if (a + b + 1 > cap) return false;
  std::memcpy(dst + a, src, b + 1);
  return true;
}

void path_too_long(const char* start, const char* rest) {
  char shown[80];
  std::snprintf(shown, sizeof shown, "%s", start);
  size_t n = std::strlen(shown);
  std::snprintf(shown + n, sizeof shown - n, "%s", rest);
  dos_error(dos_stderr(), "** Error: Path too long: %s\n", shown);
}
