// Scan mode: the catalogue compared with the disk.
#ifndef TALVEN_SCAN_H
#define TALVEN_SCAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/run.h"
#include "table/table.h"
#include "info/tree.h"

namespace talven {

// Changed, deleted and new files and directories of one scan, and the
// records whose DOS names changed with nothing else (an alias shift),
// which the catalogue takes without a report.
struct ScanCounts {
  uint32_t ncfile = 0, ndfile = 0, nnfile = 0, ncdir = 0, nddir = 0, nndir = 0;
  uint32_t renamed = 0;
  // Records whose host facts were learned (a catalogue that did not keep
  // them): saved without a report.
  uint32_t learned = 0;
};

// The stored records of each directory, so that an entry is found by its
// host name where the catalogue has host names: its DOS name may have
// changed since (an alias given to another file).
struct StoredDirs : DirChildren {
  // The start directory's host path, for the reports under /u.
  std::string start_host;
};
// The records t holds now, by directory.
StoredDirs stored_dirs(const RecordTable& t);

// Scan mode.  The start path in use becomes the catalogue's, and may go
// back to the command line's (see load_catalogue).
// 3 when it reported a change (new, deleted or changed entries), else 0.
int scan(const Options& o, RunContext& run);
// Compares directory dir (0: start directory, k: record k-1) with the
// run's table, reporting changes to `report`, counting them in *counts and
// appending new entries; the entries in `own` are passed by.  False when
// an entry could not be appended (memory is out): the table then lacks
// entries that are on disk.
// Unmarks every record below directory `dir` (0: the start directory, k:
// record k-1): a directory that cannot be read, or is not entered, is no
// empty one, and what it held is kept as it was.
void keep_below(const RecordTable& t, uint32_t dir);
bool compare_dir(const Options& o, RunContext& run, uint32_t dir, Stream* report,
                 ScanCounts* counts, const StoredDirs& stored, const OwnFiles* own = nullptr);

}  // namespace talven

#endif
