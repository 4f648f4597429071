// Paths of the run: a directory path and a name composed within the
// bounded buffers, the path of a record below a start path, and the
// message for a directory that cannot be listed.
#ifndef TALVEN_PATHS_H
#define TALVEN_PATHS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "table/table.h"

namespace talven {

// Appends src to the text in dst (a buffer of cap bytes): false, with dst
// unchanged, when it does not fit.
bool strlcat_ok(char* dst, const char* src, size_t cap);
// Reports a path that does not fit (start followed by rest) on standard
// error, whole.
void path_too_long(const char* start, const char* rest = "");

// Composes dir path + name into buf (PATH_BUF bytes); reports and
// returns false when it does not fit.
bool compose(char* buf, const char* dirpath, const char* name);

// The path of a record below a start path: the start path, the record's
// relative path (RecordTable::buildpath) and, for a directory's path, a
// closing backslash.  Nothing is said when it falls short: each caller
// tells, or not, in its own words.
struct RecordPath {
  // As far as it could be composed: with the relative path cut where it
  // is not whole.
  std::string text;
  // The relative path is whole: no record on the way is missing and it
  // fits the bound.
  bool whole = false;
  // text fits a PATH_BUF buffer, with its NUL.
  bool fits = false;
  bool ok() const { return whole && fits; }
};
RecordPath record_path(const RecordTable& t, const char* start, uint32_t idx, bool dir = false);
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
