/*
 * Builds DOS paths by appending to fixed buffers, where a piece that does not fit ends in a
 * message and false. Host paths grow as strings instead, by following parent links up the record
 * table.
 */
#include "paths/paths.h"

#include <vector>

#include "platform/platform.h"
#include "table/table.h"

namespace talven {

bool compose(char* buf, const char* dirpath, const char* name) {
  buf[0] = '\0';
  if (strlcat_ok(buf, dirpath, PATH_BUF) && strlcat_ok(buf, name, PATH_BUF))
    return true;
  path_too_long(dirpath, name);
  return false;
}

bool dir_path_of(const RecordTable& t, char* buf, const char* start, uint32_t idx) {
  char rel[PATH_BUF];
  // Keeps rel a valid string for the message below even if buildpath writes nothing.
  rel[0] = '\0';
  if (t.buildpath(rel, idx, sizeof rel) != 0) {
    path_too_long(start, rel);
    return false;
  }
  buf[0] = '\0';
  if (strlcat_ok(buf, start, PATH_BUF) && strlcat_ok(buf, rel, PATH_BUF) &&
      strlcat_ok(buf, "\\", PATH_BUF))
    return true;
  path_too_long(start, rel);
  return false;
}

void cannot_read_dir(const char* path) {
  dos_error(dos_stderr(), "** Error: Cannot read directory %s\n", path);
}

std::string host_path_of(const RecordTable& t, const std::string& start_host, uint32_t idx) {
  std::vector<std::string> names;
  std::string name;
  // A chain longer than the table can only be a cycle; the table is
  // checked for them when loaded, so this bound only guards.
  for (uint32_t steps = 0, n = t.reccount(); steps <= n; steps++) {
    Rec* r;
    if (t.readrec(&r, idx)) break;
    if (!t.rec_host(idx, &name)) {
      char dos[13];
      strname(dos, r);
      name = cp866_to_utf8(dos);
    }
    names.push_back(name);
    if (r->updir == 0) break;
    // updir is the parent's index plus one, leaving 0 for the top level: updir 3 leads to record
    // 2.
    idx = r->updir - 1;
  }
  std::string path = start_host;
  // Names were gathered from the record upwards, so they are joined last to first.
  for (size_t k = names.size(); k-- > 0;) path = dos_host_join(path, names[k]);
  return path;
}

}  // namespace talven
