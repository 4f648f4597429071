#include "paths/paths.h"

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "table/table.h"

namespace talven {

bool strlcat_ok(char* dst, const char* src, size_t cap) {
  size_t a = std::strlen(dst), b = std::strlen(src);
  if (a + b + 1 > cap) return false;
  std::memcpy(dst + a, src, b + 1);
  return true;
}

void path_too_long(const char* start, const char* rest) {
  dos_error(dos_stderr(), "** Error: Path too long: %s%s\n", start, rest);
}

bool compose(char* buf, const char* dirpath, const char* name) {
  buf[0] = '\0';
  if (strlcat_ok(buf, dirpath, PATH_BUF) && strlcat_ok(buf, name, PATH_BUF))
    return true;
  path_too_long(dirpath, name);
  return false;
}

// The relative path of record idx however long, for the message about
// one that does not fit: the records' DOS names, as far as the chain
// of parents goes.
static std::string whole_rel_path(const RecordTable& t, uint32_t idx) {
  std::string path;
  char name[13];
  // A chain longer than the table can only be a cycle.
  for (uint32_t steps = 0, n = t.reccount(); steps <= n; steps++) {
    Rec* r;
    if (t.readrec(&r, idx)) break;
    strname(name, r);
    path = path.empty() ? std::string(name) : std::string(name) + "\\" + path;
    if (r->updir == 0) break;
    idx = r->updir - 1;
  }
  return path;
}

RecordPath record_path(const RecordTable& t, const char* start, uint32_t idx, bool dir) {
  char rel[PATH_BUF];
  rel[0] = '\0';
  RecordPath p;
  p.whole = t.buildpath(rel, idx, sizeof rel) == 0;
  p.text = std::string(start) + rel + (dir ? "\\" : "");
  p.fits = p.text.size() < PATH_BUF;
  return p;
}

bool dir_path_of(const RecordTable& t, char* buf, const char* start, uint32_t idx) {
  const RecordPath p = record_path(t, start, idx, true);
  if (p.ok()) {
    std::memcpy(buf, p.text.c_str(), p.text.size() + 1);
    return true;
  }
  path_too_long(start, (whole_rel_path(t, idx) + "\\").c_str());
  return false;
}

void cannot_read_dir(const char* path) {
  dos_error(dos_stderr(), "** Error: Cannot read directory %s\n", dos_path_text(path).c_str());
}

std::string host_path_of(const RecordTable& t, const std::string& start_host, uint32_t idx) {
  std::vector<std::string> names;
  // A chain longer than the table can only be a cycle; the table is
  // checked for them when loaded, so this bound only guards.
  for (uint32_t steps = 0, n = t.reccount(); steps <= n; steps++) {
    Rec* r;
    if (t.readrec(&r, idx)) break;
    names.push_back(t.shown_name(idx));
    if (r->updir == 0) break;
    idx = r->updir - 1;
  }
  std::string path = start_host;
  for (size_t k = names.size(); k-- > 0;) path = dos_host_join(path, names[k]);
  return path;
}

}  // namespace talven
