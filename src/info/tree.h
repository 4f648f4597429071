// The tree builder: Info mode's, and the one use between modes (Scan and
// the duplicate finder store their trees with it).
#ifndef TALVEN_WALK_TREE_H
#define TALVEN_WALK_TREE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "run/run.h"
#include "walkdir/walk_service.h"

namespace talven {

// Stores in run.table the entries of one directory (path ends with a
// backslash) that match mask and pass filter, with `parent` as their
// updir, but `own`.
// Files are checksummed when `checksums` is true; else they are stored
// without one and marked RF_PENDING, and the duplicate finder computes
// the few it needs.  0 when the directory was read to its end, 1 when a
// record could not be stored.
int add_dir(RunContext& run, const char* path, const char* mask, uint32_t parent,
            uint16_t filter, bool checksums, const OwnFiles* own = nullptr);
// Stores in run.table the tree below `start`, breadth first: in each
// directory the entries that match the mask and pass filter (but `own`),
// and then the directories among them in turn.  The mask is "*.*" when
// filter asks for directories, else filemask.  0, or 1 when a record
// could not be stored.
int tree(RunContext& run, const char* start, const char* filemask, uint16_t filter,
         bool checksums, const OwnFiles* own = nullptr);

// The directories below `start`, as tree() stores them with FA_DIREC, each
// searched once: its entries with every bit of keep_filter are kept, and
// their checksums queued, in (*kept)[0] for the start directory and
// (*kept)[k] for record k-1, for Info mode's listing; until 100,000 entries
// are kept, after which a directory's entry in *kept is null and Info
// searches it again (a kept entry costs some 500 bytes).
using KeptListings = std::vector<std::unique_ptr<KeptListing>>;
int dir_tree_keeping(RunContext& run, const char* start, uint16_t keep_filter, KeptListings* kept);

}  // namespace talven

#endif
