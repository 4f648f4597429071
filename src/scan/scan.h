// Scan mode: the catalogue compared with the disk.
#ifndef TALVEN_SCAN_H
#define TALVEN_SCAN_H

#include <cstdint>

#include "platform/platform.h"
#include "shell/settings.h"
#include "table/table.h"
#include "walk/walk.h"

// Changed, deleted and new files and directories of one scan.
struct ScanCounts {
  uint32_t ncfile = 0, ndfile = 0, nnfile = 0, ncdir = 0, nddir = 0, nndir = 0;
};

// Scan mode.  The one mode that changes the settings: the start path
// becomes the catalogue's, and may go back to the command line's (see
// load_catalogue).
void scan(Settings& s);
// Compares directory dir (0: start directory, k: record k-1) with the
// table, reporting changes to `report`, counting them in *counts and
// appending new entries; the entries in `own` are passed by.  False when
// an entry could not be appended (memory is out): the table then lacks
// entries that are on disk.
bool scandir(const Settings& s, uint32_t dir, Stream* report, ScanCounts* counts,
             const OwnFiles* own = nullptr);
// The record of lowest index whose relative path equals the relative
// path `path` (upper-cased in place); its index in *idx.  Null, with
// *idx 0, when none matches.
Rec* findname(char* path, uint32_t* idx);
// Forgets the lookup index (it also notices a changed table by itself).
void findname_reset();

#endif
