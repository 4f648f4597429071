// The catalogue file: the record table and its start path on disk.
#ifndef TALVEN_CATALOGUE_H
#define TALVEN_CATALOGUE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "table/table.h"

namespace talven {

// The version text, shown in the banner and written into every catalogue
// of at most 65,535 records.
extern const char kVersion[];
// The version text of the wide format, for larger catalogues.
extern const char kWideVersion[];
// The most records the 1.05a format holds.
const uint32_t NARROW_MAX = 65535;

// Results of readtab.
enum { TAB_LOADED = 0, TAB_CANNOT_OPEN = 1, TAB_REFUSED = 2, TAB_NOMEMORY = 3 };

// The start path a catalogue stores, with its terminator: at most 82
// characters.
const size_t START_PATH_BUF = 83;

// Loads fn_data into the (empty) record table and sets path_target to its
// stored start path.  TAB_LOADED; TAB_CANNOT_OPEN; TAB_REFUSED for another
// version, a file that is no catalogue or a damaged one; TAB_NOMEMORY when
// the records do not fit in memory.  After anything but TAB_LOADED the
// table is empty and path_target unchanged.  Each outcome but the first
// prints its message.
// A names section after the records gives each record its host name, and
// *start_host (when not null) the start directory's host path; without
// one, *start_host is empty and the records' host names are not known.
int readtab(RecordTable& t, const char* fn_data, char (&path_target)[START_PATH_BUF],
            std::string* start_host = nullptr);
// Writes the table and path_target to fn_data, in the 1.05a format up to
// 65,535 records and in the wide format beyond, replacing the file only
// when every write succeeded; nothing when `readonly` (/r).  When some
// record's host name is not its DOS name, the names section follows the
// records, with start_host (the start directory's host path).  0 when
// written or read-only; 1 on failure, SAVE_UNSOUND when the file written
// would not load again (the old file left as it was in both cases).
enum { SAVE_UNSOUND = 2 };
// The section keeps each record's whole size where its field does not
// hold it, and, when `facts` (a Scan under /u or /oj) or the catalogue
// read kept them, the modes and owners; it is written for those too.
int savetab(const RecordTable& t, const char* fn_data, const char* path_target, bool readonly,
            const char* start_host = nullptr, bool facts = false);
// Whether some record's host name is not its DOS name as displayed.
bool needs_names(const RecordTable& t);
// Whether a save of the table writes the names section (given a start
// directory's host path that fits): some name is not its DOS name, some
// whole size is not its field, or modes and owners are kept (`facts`, or
// the catalogue read kept them).
bool needs_section(const RecordTable& t, bool facts = false);

// Checks what a loaded table must hold before it is trusted: every parent
// link 0 or the position of a directory record, no chain of parents that
// loops, every name a DOS name and no two alike in one directory, no
// in-memory mark set.  True when sound; otherwise *why (when given) says
// what is wrong, and with which record.
bool table_is_sound(const RecordTable& t, std::string* why = nullptr);

}  // namespace talven

#endif
