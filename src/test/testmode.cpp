/*
 * Loads a catalogue with readtab and prints it through the report functions in one of two orders.
 * test_std goes directory by directory, calling testdir for the start directory and then for each
 * directory record, and adds up the sums it returns. test_table goes through the records in index
 * order and composes a path for each. The table, the settings and the start path are globals
 * shared by all of them.
 */
#include "test/testmode.h"

#include <cstring>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "report/report.h"
#include "shell/settings.h"
#include "walk/walk.h"

// Scans the whole table for records whose parent link is dirno. The sums are zeroed first, so a
// directory whose path cannot be composed adds nothing to the caller's totals.
int testdir(uint16_t dirno, uint16_t attrmask, uint16_t* files, uint16_t* dirs,
            uint32_t* bytes) {
  *files = 0;
  *dirs = 0;
  *bytes = 0;
  bool heading = false;
  char path[PATH_BUF];
  if (dirno == 0) std::snprintf(path, sizeof path, "%s", path_target);
  else if (!dir_path_of(path, static_cast<uint16_t>(dirno - 1))) return 0;
  // With this switch and mask the heading is printed at once, so an empty directory appears too.
  // Otherwise it waits for the first matching record.
  if ((cmd & CMD_EMPTY) && !std::strcmp(filemask, "*.*")) {
    heading = true;
    PrintDirHeaderCRC(path);
  }
  uint16_t n = reccount();
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (readrec(&r, static_cast<uint16_t>(i))) continue;
    // All bits of the mask must be set: 0x12 needs both of them, and 0 lets every record through.
    if (r->updir != dirno || (r->attr & attrmask) != attrmask) continue;
    if (!heading) {
      heading = true;
      PrintDirHeaderCRC(path);
    }
    if (r->attr & FA_DIREC) {
      (*dirs)++;
    } else {
      // A label is printed and its size added, but it is not counted as a file.
      if (!(r->attr & FA_LABEL)) (*files)++;
      *bytes += r->size;
    }
    PrintRecordCRC(static_cast<uint16_t>(i), r, path);
  }
  if (heading) PrintDirTotalCRC(*files, *dirs, *bytes);
  return 0;
}

void test_std() {
  readtab();
  uint16_t n = reccount();
  // The start directory has no record of its own, so the count begins at 1.
  uint16_t files = 0, dirs = 1;
  uint32_t bytes = 0;
  PrintReportHeaderCRC();
  uint16_t f, d;
  uint32_t b;
  testdir(0, fileattr, &f, &d, &b);
  files += f, dirs += d, bytes += b;
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (readrec(&r, static_cast<uint16_t>(i)) || !(r->attr & FA_DIREC)) continue;
    testdir(static_cast<uint16_t>(i + 1), fileattr, &f, &d, &b);
    files += f, dirs += d, bytes += b;
  }
  PrintReportTotalCRC(files, dirs, bytes);
}

void test_table() {
  readtab();
  uint16_t n = reccount();
  uint16_t files = 0, dirs = 1;
  uint32_t bytes = 0;
  PrintReportHeaderCRC();
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (readrec(&r, static_cast<uint16_t>(i))) continue;
    char rel[PATH_BUF], path[PATH_BUF];
    // A broken parent chain still lists the record, with the path that
    // could be composed.
    rel[0] = '\0';
    buildpath(rel, static_cast<uint16_t>(i), sizeof rel);
    if (!compose(path, path_target, rel)) continue;
    if (r->attr & FA_DIREC) {
      dirs++;
    } else {
      files++;
      bytes += r->size;
    }
    PrintRecordCRC(static_cast<uint16_t>(i), r, path);
  }
  PrintReportTotalCRC(files, dirs, bytes);
}
