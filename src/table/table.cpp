#include "table/table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

TableBlock* Head = nullptr;
uint16_t _reccount = 0;
int g_fail_alloc_after = 0;

uint16_t reccount() {
  uint32_t n = 0;
  for (TableBlock* b = Head; b; b = b->next) n += b->count;
  _reccount = static_cast<uint16_t>(n);
  return _reccount;
}

int add_table() {
  bool fail = g_fail_alloc_after > 0 && --g_fail_alloc_after == 0;
  TableBlock* b = fail ? nullptr : static_cast<TableBlock*>(std::malloc(sizeof(TableBlock)));
  if (!b) {
    dos_printf(dos_stdout(), "*** Error: add_table() - insufficient memory.\n");
    return 1;
  }
  b->next = nullptr;
  b->count = 0;
  if (!Head) {
    Head = b;
  } else {
    TableBlock* last = Head;
    while (last->next) last = last->next;
    last->next = b;
  }
  return 0;
}

int del_table() {
  TableBlock* b = Head;
  while (b) {
    TableBlock* next = b->next;
    std::free(b);
    b = next;
  }
  Head = nullptr;
  return 0;
}

int saverec(const Rec* r) {
  _reccount = 0;
  if (!Head && add_table()) {
    dos_printf(dos_stdout(), "*** Error: saverec() - insufficient memory.\n");
    return 1;
  }
  uint32_t total = 0;
  TableBlock* last = Head;
  for (TableBlock* b = Head; b; b = b->next) {
    total += b->count;
    last = b;
  }
  _reccount = static_cast<uint16_t>(total);
  if (total >= MAX_RECORDS) {
    dos_printf(dos_stdout(), "*** Error: saverec() - table is full.\n");
    return 1;
  }
  if (last->count >= RECS_PER_BLOCK) {
    if (add_table()) {
      dos_printf(dos_stdout(), "*** Error: saverec() - insufficient memory.\n");
      return 1;
    }
    last = last->next;
  }
  std::memcpy(&last->records[last->count], r, sizeof(Rec));
  last->count++;
  _reccount++;
  return 0;
}

static Rec* locate(uint16_t idx) {
  TableBlock* b = Head;
  if (!b) return nullptr;
  uint32_t i = idx;
  while (i >= RECS_PER_BLOCK && b->next) {
    i -= RECS_PER_BLOCK;
    b = b->next;
  }
  return i < b->count ? &b->records[i] : nullptr;
}

int copyrec(const Rec* r, uint16_t idx) {
  Rec* p = locate(idx);
  if (!p) return 1;
  std::memcpy(p, r, sizeof(Rec));
  return 0;
}

int readrec(Rec** r, uint16_t idx) {
  Rec* p = locate(idx);
  if (!p) return 1;
  *r = p;
  return 0;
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
  dos_printf(dos_stderr(), "** Error: Path too long: %s\n", shown);
}
