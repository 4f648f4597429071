// Check mode (/mc): the files an SFV file lists, checked against the
// CRC-32 it lists for each.
#ifndef TALVEN_CHECK_H
#define TALVEN_CHECK_H

#include "run/run.h"

namespace talven {

// Reads the SFV file o.sfv and checks every file it lists, below the SFV
// file's own directory, by host names (through a symbolic link only where
// it leads below that directory): on standard output one line per file,
// "OK", "FAILED" (and why) or "MISSING" and its name, then the counts; or
// the same as JSON Lines (/oj).  A line that is no SFV line and a name
// that would leave the directory are reported on standard error and
// skipped; so is an SFV file that cannot be read.  3 when a file FAILED
// or is MISSING, else 0.
int check_mode(const Options& o, RunContext& run);

}  // namespace talven

#endif
