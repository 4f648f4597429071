// Scan mode: the catalogue compared with the disk.
#ifndef TALVEN_SCAN_H
#define TALVEN_SCAN_H

#include <cstdint>

#include "platform/platform.h"
#include "table/table.h"

// Changed, deleted and new files and directories of this scan.
extern uint16_t ncfile, ndfile, nnfile, ncdir, nddir, nndir;

// Scan mode.
void scan();
// Compares directory dir (0: start directory, k: record k-1) with the
// table, reporting changes to `report` and appending new entries.
void scandir(uint16_t dir, Stream* report);
// The record of lowest index whose name key and relative path equal the
// relative path `path` (upper-cased in place); its index in *idx.  Null,
// with *idx 0, when none matches.
Rec* findname(char* path, uint16_t* idx);
// Forgets the lookup index; call after the table is freed.
void findname_reset();

#endif
