// Check mode (/mc): the files an SFV file lists, checked against the
// CRC-32 it lists for each; and the check of the CRC-32 that files' own
// names hold (/me).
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

// Walks the start directory (under /s the tree, with the mask, /a, /x and
// /d as every walk) and checks each file whose host name holds a CRC-32
// (name_crc) against it, with check mode's lines and counts; a name
// without one is passed by.  Each is named by its path below the start
// directory, host names joined by the host's separator.  3 when a file
// FAILED, else 0.
int embedded_mode(const Options& o, RunContext& run);

}  // namespace talven

#endif
