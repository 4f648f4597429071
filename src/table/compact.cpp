// Removal of the records marked deleted, in place.
#include "platform/platform.h"
#include "table/table.h"

static bool deleted(uint16_t i) {
  Rec* r;
  return readrec(&r, i) == 0 && (r->attr & REC_DELETED);
}

// Drops deleted records from the end; false when a fetch failed.
static void trim(uint32_t* n) {
  while (*n > 0) {
    Rec* r;
    if (readrec(&r, static_cast<uint16_t>(*n - 1))) return;
    if (!(r->attr & REC_DELETED)) return;
    (*n)--;
  }
}

int compacttab() {
  dos_printf(dos_stderr(), "\xFE Compacting table...\n");
  uint32_t n = reccount();
  if (n == 0) return 0;
  trim(&n);
  for (uint32_t i = 0; i < n; i++) {
    if (!deleted(static_cast<uint16_t>(i))) continue;
    Rec* last;
    if (readrec(&last, static_cast<uint16_t>(n - 1))) break;
    if (last->attr & FA_DIREC) {
      for (uint32_t s = 0; s < n; s++) {
        Rec* c;
        if (readrec(&c, static_cast<uint16_t>(s)) == 0 && c->updir == n)
          c->updir = static_cast<uint16_t>(i + 1);
      }
    }
    Rec moved = *last;
    copyrec(&moved, static_cast<uint16_t>(i));
    last->attr |= REC_DELETED;
    trim(&n);
  }
  for (TableBlock* b = Head; b; b = b->next) {
    uint16_t live = 0;
    for (uint16_t k = 0; k < b->count; k++)
      if (!(b->records[k].attr & REC_DELETED)) live++;
    b->count = live;
  }
  return 0;
}
