/*
 * Sorts the patterns into bare names and split paths, then matches entries against both through
 * dos_name_match. A record is tested by climbing its updir links to collect its names, then trying
 * each level from the top down.
 */
#include "walkdir/leave_out.h"

#include "platform/platform.h"

namespace talven {

LeaveOut::LeaveOut(const std::vector<std::string>& patterns) {
  for (const std::string& p : patterns) {
    if (p.find('/') == std::string::npos) {
      names_.push_back(p);
      continue;
    }
    // Empty parts are dropped, so "/cache" becomes one component, and "/" alone adds no pattern.
    std::vector<std::string> comps;
    PathComponents pc(p, "/");
    for (std::string c; pc.next(&c);)
      if (!c.empty()) comps.push_back(c);
    if (!comps.empty()) paths_.push_back(comps);
  }
}

bool LeaveOut::hides(const std::vector<std::string>& dir, const std::string& name) const {
  for (const std::string& n : names_)
    if (dos_name_match(n, name)) return true;
  for (const std::vector<std::string>& p : paths_) {
    if (p.size() != dir.size() + 1 || !dos_name_match(p.back(), name)) continue;
    size_t k = 0;
    while (k < dir.size() && dos_name_match(p[k], dir[k])) k++;
    if (k == dir.size()) return true;
  }
  return false;
}

bool LeaveOut::hides_record(const RecordTable& t, uint32_t idx) const {
  if (empty()) return false;
  // The names from the start directory down to the record.
  std::vector<std::string> names;
  const uint32_t n = t.reccount();
  // The step count ends the climb even if updir links form a loop.
  for (uint32_t i = idx, steps = 0; steps <= n; steps++) {
    Rec* r;
    if (t.readrec(&r, i)) return false;
    names.insert(names.begin(), t.shown_name(i));
    if (r->updir == 0) break;
    i = r->updir - 1;
  }
  // Left out itself, or below a directory left out.
  std::vector<std::string> dir;
  for (const std::string& name : names) {
    if (hides(dir, name)) return true;
    dir.push_back(name);
  }
  return false;
}

}  // namespace talven
