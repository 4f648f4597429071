// Info mode.
#ifndef TALVEN_WALK_H
#define TALVEN_WALK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/run.h"
#include "table/table.h"
#include "info/tree.h"
#include "walkdir/walk_service.h"

namespace talven {

void info_mode(const Options& o, RunContext& run);
// Lists one directory of Info mode; its sums go to *files, *shown (1 when
// it was shown) and *bytes.  `hostdir` is the directory's host path, which
// the reports show under /u; `next` the directories listed after it;
// `kept`, where not null, its entries as the tree builder's search kept them.
void list_dir(const Options& o, RunContext& run, const char* path, const std::string& hostdir,
              uint16_t filter, const std::vector<std::string>& next, KeptListing* kept,
              uint32_t* files, uint32_t* shown, uint64_t* bytes);

}  // namespace talven

#endif
