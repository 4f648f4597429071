// Scan mode: the catalogue compared with the disk.
#ifndef TALVEN_SCAN_H
#define TALVEN_SCAN_H

#include <cstdint>

#include "platform/platform.h"
#include "table/table.h"

// Changed, deleted and new files and directories of this scan.
extern uint32_t ncfile, ndfile, nnfile, ncdir, nddir, nndir;

// Scan mode.
void scan();
// Compares directory dir (0: start directory, k: record k-1) with the
// table, reporting changes to `report` and appending new entries.  False
// when an entry could not be appended (memory is out): the table then
// lacks entries that are on disk.
bool scandir(uint32_t dir, Stream* report);
// The record of lowest index whose relative path equals the relative
// path `path` (upper-cased in place); its index in *idx.  Null, with
// *idx 0, when none matches.
Rec* findname(char* path, uint32_t* idx);
// Forgets the lookup index (it also notices a changed table by itself).
void findname_reset();

#endif
