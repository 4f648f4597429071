// What a run changes: its snapshot of the disk, its record table, the
// lookup index over it, its report, the start path in use, and the walk
// service that reads it.
#ifndef TALVEN_RUN_H
#define TALVEN_RUN_H

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "report/report.h"
#include "run/options.h"
#include "table/table.h"
#include "walkdir/walk_service.h"

namespace talven {

// The host file behind each record the walk saved, where a run asks for
// it (DFF): taken from the walk's own entries, so that no name is looked
// up again by its DOS path to learn it.
struct RecordFiles {
  struct Id {
    uint64_t dev, ino;  // both 0 where the host does not tell
  };
  // By record; past its end, records the walk did not save.  A deque, as
  // a million of them must not be copied whole as they grow.
  std::deque<Id> ids;
  // The records whose names are links to their files, in order.
  std::vector<uint32_t> links;
  bool link(uint32_t idx) const { return std::binary_search(links.begin(), links.end(), idx); }
};

// One run's changing state, made by talven_main (or a test) from the
// options and handed to the mode with them.  The modes pass on what each
// service needs: the table, the index, the report, the walk service.
struct RunContext {
  // The table empty, the report set the options ask for installed, the
  // start path the command line's.
  explicit RunContext(const Options& o);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // What the host layer keeps of the disk for this run: begun with the
  // run, or shared with the snapshot talven_main began before it read the
  // command line; dropped at the run's end.  First, so that it ends after
  // the walk service's readers.
  DiskSnapshot disk;
  // The records: the tree read from disk, or the catalogue loaded.
  RecordTable table;
  // The report set in the slots and the facts of what is being printed.
  Report report;
  // The start path in use (drive, directories, closing backslash): the
  // command line's, or the catalogue's once one is loaded.
  char start_path[NAME_CHARS + 1] = "";
  // Every directory the run reads, and the readers of its files; the
  // shell names the start directory on it and stops it after the mode.
  WalkService walk;
  // Where not null, the walk's tree() fills it (DFF sets it).
  std::unique_ptr<RecordFiles> record_files;
  // Whether the run has said that standard output could not be written.
  bool stdout_failure_told = false;
};

// Puts the report set o.report in rp's slots, and has rp name entries by
// host names under /u or where the set always does (the SFV list).
void install_report(const Options& o, Report& rp);

// Loads the catalogue o.fn_data into the run's (empty) table; its stored
// start path is then the one in use.  Returns readtab's result; after
// anything but TAB_LOADED the start path is as it was.
// *start_host (when given) gets the host path the catalogue stores for
// its start directory, empty when it stores no host names.
int load_catalogue(const Options& o, RunContext& run, std::string* start_host = nullptr);
// Scan mode going on with the command line's start path after all.
void use_command_line_path(const Options& o, RunContext& run);
// Hands standard output to the system.  False when a write to it failed,
// after `** Error: Cannot write standard output: <reason>` on standard
// error, said once in the run.
bool stdout_written(RunContext& run);

}  // namespace talven

#endif
