// What a run changes.
#include "run/run.h"

#include <cstdio>

#include "catalogue/catalogue.h"
#include "table/table.h"

namespace talven {

int load_catalogue(Settings& s, std::string* start_host) {
  char stored[START_PATH_BUF];
  int st = readtab(s.fn_data, stored, start_host);
  if (st == TAB_LOADED) {
    std::snprintf(s.path_target2, sizeof s.path_target2, "%s", s.path_target);
    std::snprintf(s.path_target, sizeof s.path_target, "%s", stored);
  }
  return st;
}

void use_command_line_path(Settings& s) {
  std::snprintf(s.path_target, sizeof s.path_target, "%s", s.path_target2);
}

}  // namespace talven
