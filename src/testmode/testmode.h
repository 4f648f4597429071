// Test mode: a catalogue file printed through the report slots.
#ifndef TALVEN_TESTMODE_H
#define TALVEN_TESTMODE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "run/run.h"
#include "walkdir/leave_out.h"

namespace talven {

// The names the reports show under /u: the catalogue's host names below
// its start directory's host path; off where the catalogue has none.
struct HostView {
  bool on = false;
  std::string start;
};

// The catalogue directory by directory.
void test_std(const Options& o, RunContext& run);
// The catalogue record by record.
void test_table(const Options& o, RunContext& run);
// Lists the records of run.table in directory dirno (0: start directory, k: record
// k-1) that have every bit of attrmask; `children` holds the indices of
// the directory's records in index order; those `leave` hides are not
// listed.  Sums into *files, *dirs, *bytes.
void testdir(const Options& o, RunContext& run, uint32_t dirno, const uint32_t* children,
             size_t nchildren, uint16_t attrmask, uint32_t* files, uint32_t* dirs, uint64_t* bytes,
             const HostView& hv = HostView(), const LeaveOut* leave = nullptr);

}  // namespace talven

#endif
