#include "paths/paths.h"

#include "platform/platform.h"
#include "table/table.h"

bool compose(char* buf, const char* dirpath, const char* name) {
  buf[0] = '\0';
  if (strlcat_ok(buf, dirpath, PATH_BUF) && strlcat_ok(buf, name, PATH_BUF))
    return true;
  path_too_long(dirpath, name);
  return false;
}

bool dir_path_of(char* buf, const char* start, uint32_t idx) {
  char rel[PATH_BUF];
  rel[0] = '\0';
  if (buildpath(rel, idx, sizeof rel) != 0) {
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
