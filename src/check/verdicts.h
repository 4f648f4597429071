// What check mode and the check of the CRCs in names share: the files to
// check, read ahead on the walk service's readers, and a verdict line for
// each, then the counts.
#ifndef TALVEN_CHECK_VERDICTS_H
#define TALVEN_CHECK_VERDICTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crccore/sha256.h"
#include "platform/platform.h"
#include "run/run.h"

namespace talven {

// One file to check.
struct Listed {
  std::string name;   // as the report names it: as the list writes it
  bool has_host = false;
  std::string host;   // its host path (JSON's "path"), where has_host
  uint32_t crc = 0;   // the CRC-32 it should have, where not sha
  bool sha = false;   // listed by its SHA-256 instead: sha256
  Sha256Digest sha256;
  int kind = DOS_ENTRY_NONE;  // what is there (DOS_ENTRY_*)
  std::string dos;    // its DOS path, when it is there
  uint64_t size = 0;
};

// Reads the files of `list` that are there, ahead of the list's order on
// the run's readers, and prints on standard output, in the list's order,
// "OK", "FAILED" (and why) or "MISSING" and each name, then the counts;
// or the same as JSON Lines (/oj).  The files are hashed as they are
// read where one is listed by its SHA-256.  3 when a file FAILED or is
// MISSING, else 0.
int report_verdicts(const std::vector<Listed>& list, RunContext& run);

}  // namespace talven

#endif
