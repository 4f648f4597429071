// Scan mode: the catalogue compared with the disk.
#ifndef TALVEN_SCAN_H
#define TALVEN_SCAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/settings.h"
#include "table/table.h"
#include "walk/walk.h"

namespace talven {

// Changed, deleted and new files and directories of one scan, and the
// records whose DOS names changed with nothing else (an alias shift),
// which the catalogue takes without a report.
struct ScanCounts {
  uint32_t ncfile = 0, ndfile = 0, nnfile = 0, ncdir = 0, nddir = 0, nndir = 0;
  uint32_t renamed = 0;
};

// The stored records of each directory, so that an entry is found by its
// host name where the catalogue has host names: its DOS name may have
// changed since (an alias given to another file).
struct StoredDirs : DirChildren {
  // The start directory's host path, for the reports under /u.
  std::string start_host;
};
// The records the table holds now, by directory.
StoredDirs stored_dirs();

// Scan mode.  The one mode that changes the settings: the start path
// becomes the catalogue's, and may go back to the command line's (see
// load_catalogue).
// 3 when it reported a change (new, deleted or changed entries), else 0.
int scan(Settings& s);
// Compares directory dir (0: start directory, k: record k-1) with the
// table, reporting changes to `report`, counting them in *counts and
// appending new entries; the entries in `own` are passed by.  False when
// an entry could not be appended (memory is out): the table then lacks
// entries that are on disk.
bool compare_dir(const Settings& s, uint32_t dir, Stream* report, ScanCounts* counts,
                 const StoredDirs& stored, const OwnFiles* own = nullptr);
// The record of lowest index whose relative path equals the relative
// path `path` (upper-cased in place); its index in *idx.  Null, with
// *idx 0, when none matches.
Rec* findname(char* path, uint32_t* idx);
// Forgets the lookup index (it also notices a changed table by itself).
void findname_reset();

}  // namespace talven

#endif
