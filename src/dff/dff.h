// The duplicate file finder.
#ifndef TALVEN_DFF_H
#define TALVEN_DFF_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "run/run.h"
#include "table/table.h"

namespace talven {

// DFF mode: the tree read (checksums only where needed), then dff, and
// the note that the listing is incomplete when the tree did not fit.
void dff_mode(const Options& o, RunContext& run);
// Prints the groups of files with equal size, CRC-32 and contents among
// the records the tree builder stored in run.table below run.start_path,
// and the count and the loss.
// Under /u the groups name the files by their host paths below
// start_host.
void dff(RunContext& run, const std::string& start_host = std::string());

// Sets (*equal)[k] to whether the file of record members[k] has the
// contents of the file of record head.
using SameAsHead = std::function<void(uint32_t head, const std::vector<uint32_t>& members,
                                      std::vector<bool>* equal)>;

// The groups of the records of t in report order: each group's indices, head first, then the
// further members in index order.  `same` compares contents; `same_file`,
// when given, holds for each record the first record of the same host
// file (UINT32_MAX: none earlier), and a record of a host file already in
// the group is left out.
std::vector<std::vector<uint32_t>> dff_groups(RecordTable& t, const SameAsHead& same,
                                              const std::vector<uint32_t>* same_file = nullptr);

}  // namespace talven

#endif
