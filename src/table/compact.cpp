// Removal of the records marked deleted, in place.
#include <new>
#include <vector>

#include "platform/platform.h"
#include "table/table.h"

namespace talven {

namespace {

bool deleted(const RecordTable& t, uint32_t i) {
  Rec* r;
  return t.readrec(&r, i) == 0 && (r->attr & REC_DELETED);
}

// Drops deleted records from the end.
void trim(const RecordTable& t, uint32_t* n) {
  while (*n > 0 && deleted(t, *n - 1)) (*n)--;
}

}  // namespace

// Each hole takes the last live record.  A moved directory's children
// must then name its new place; instead of a pass over the table for
// every moved directory, the moves are remembered and every parent link
// is renumbered once at the end, which gives the same links.
int RecordTable::compacttab() {
  dos_printf(dos_stderr(), "\xFE Compacting table...\n");
  uint32_t n = reccount();
  if (n == 0) return 0;
  std::vector<uint32_t> moved_to;  // new index of each old index
  try {
    moved_to.resize(n);
  } catch (const std::bad_alloc&) {
    dos_error(dos_stdout(), "*** Error: compacttab() - insufficient memory.\n");
    return 1;
  }
  for (uint32_t i = 0; i < n; i++) moved_to[i] = i;
  const uint32_t total = n;
  trim(*this, &n);
  for (uint32_t i = 0; i < n; i++) {
    if (!deleted(*this, i)) continue;
    Rec* last;
    readrec(&last, n - 1);
    move_record(n - 1, i);
    moved_to[n - 1] = i;
    last->attr |= REC_DELETED;
    trim(*this, &n);
  }
  // Only links to live directories are renumbered: a link to a deleted
  // or non-directory record keeps its number.
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    readrec(&r, i);
    if (r->updir == 0 || r->updir > total) continue;
    uint32_t p = r->updir - 1;
    uint32_t np = moved_to[p];
    Rec* parent;
    if (np == p && p >= n) continue;  // the parent was dropped
    readrec(&parent, np);
    if ((parent->attr & REC_DELETED) || !(parent->attr & FA_DIREC)) continue;
    r->updir = np + 1;
  }
  recount_blocks();
  return 0;
}

}  // namespace talven
