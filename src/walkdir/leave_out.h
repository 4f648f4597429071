// The entries a run leaves out (/x): by host name at any depth, or by
// path below the start directory.
#ifndef TALVEN_LEAVE_OUT_H
#define TALVEN_LEAVE_OUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "table/table.h"

namespace talven {

class LeaveOut {
 public:
  LeaveOut() = default;
  // Patterns in UTF-8: one without "/" is a host name at any depth
  // (".git", "*.tmp"), one with "/" a path below the start directory
  // ("/cache", "src/*.o"), a leading "/" the start directory itself.
  explicit LeaveOut(const std::vector<std::string>& patterns);
  bool empty() const { return names_.empty() && paths_.empty(); }
  // Whether some pattern is a path, so that a walk must know where each
  // entry lies.
  bool by_path() const { return !paths_.empty(); }
  // Whether the entry of host name `name` is left out; `dir` holds the
  // host names of the directories from the start directory down to it.
  bool hides(const std::vector<std::string>& dir, const std::string& name) const;
  // Whether record idx, or a directory above it, is left out (by its
  // host name where the table knows it, else by its DOS name).
  bool hides_record(const RecordTable& t, uint32_t idx) const;

 private:
  std::vector<std::string> names_;
  std::vector<std::vector<std::string>> paths_;  // each split at "/"
};

}  // namespace talven

#endif
