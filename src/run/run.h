// What a run changes: the start path in use, loaded from a catalogue.
#ifndef TALVEN_RUN_H
#define TALVEN_RUN_H

#include <string>

#include "run/options.h"

namespace talven {

// The one change a mode makes to the settings, in one place: loading the
// catalogue fn_data into the (empty) record table, whose stored start
// path then stands in path_target, the command line's kept in
// path_target2.  Returns readtab's result; after anything but TAB_LOADED
// the settings are as they were.
// *start_host (when given) gets the host path the catalogue stores for
// its start directory, empty when it stores no host names.
int load_catalogue(Settings& s, std::string* start_host = nullptr);
// Scan mode going on with the command line's start path after all: it
// goes back from path_target2 to path_target.
void use_command_line_path(Settings& s);

}  // namespace talven

#endif
