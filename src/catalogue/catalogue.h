// The catalogue file: the record table and its start path on disk.
#ifndef TALVEN_CATALOGUE_H
#define TALVEN_CATALOGUE_H

// The version text, shown in the banner and written into every catalogue.
extern const char kVersion[];

// Results of readtab.
enum { TAB_LOADED = 0, TAB_CANNOT_OPEN = 1, TAB_REFUSED = 2 };

// Loads fn_data into the (empty) record table and sets path_target from
// it.  TAB_LOADED; TAB_CANNOT_OPEN; or TAB_REFUSED for another version, a
// file that is no catalogue or a damaged one (the table then stays empty
// and path_target unchanged).  Each outcome but the first prints its
// message.
int readtab();
// Writes the table and path_target to fn_data, replacing the file only
// when every write succeeded.  0 when written or under /r; 1 on failure
// (the old file left as it was).
int savetab();

#endif
