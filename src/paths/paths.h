// Paths of the run: a directory path and a name composed within the
// bounded buffers, the path of a directory record below a start path, and
// the message for a directory that cannot be listed.
#ifndef TALVEN_PATHS_H
#define TALVEN_PATHS_H

#include <cstdint>
#include <string>

#include "table/table.h"

namespace talven {

// Composes dir path + name into buf (PATH_BUF bytes); reports and
// returns false when it does not fit.
bool compose(char* buf, const char* dirpath, const char* name);
// start + relative path of record idx + "\\" into buf (PATH_BUF bytes);
// reports and returns false when it does not fit.
bool dir_path_of(const RecordTable& t, char* buf, const char* start, uint32_t idx);
// The message for a directory that exists but cannot be listed (path
// ends with a backslash).
void cannot_read_dir(const char* path);
// The host path (UTF-8) of record idx below the start directory's host
// path: the records' host names, or their DOS names where the host name
// is not known.
std::string host_path_of(const RecordTable& t, const std::string& start_host, uint32_t idx);

}  // namespace talven

#endif
