// The changes a mode makes to the run settings.
#include "shell/settings.h"

#include <cstdio>
#include <cstring>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "table/table.h"

// The command line's path is saved before the stored one replaces it; on a status other than
// TAB_LOADED both paths stay as they were.
int load_catalogue(Settings& s, std::string* start_host) {
  char stored[START_PATH_BUF];
  int st = readtab(s.fn_data, stored, start_host);
  if (st == TAB_LOADED) {
    std::snprintf(s.path_target2, sizeof s.path_target2, "%s", s.path_target);
    std::snprintf(s.path_target, sizeof s.path_target, "%s", stored);
  }
  return st;
}

std::string search_mask(const Settings& s) {
  return s.hostmask.empty() ? std::string(s.filemask) : kHostMask + s.hostmask;
}

std::string shown_mask(const Settings& s) {
  return s.hostmask.empty() ? cp866_to_utf8(s.filemask) : s.hostmask;
}

// The DOS mask is turned into a template once, so that admits only has to compare.
RecordMask::RecordMask(const Settings& s) : host_(s.hostmask) { dos_template(s.filemask, tmpl_); }

// An unreadable record is not admitted. Under a host mask, a record without a host name is matched
// by its DOS name in UTF-8.
bool RecordMask::admits(uint32_t idx) const {
  Rec* r;
  if (readrec(&r, idx)) return false;
  if (!host_.empty()) {
    std::string name;
    if (!rec_host(idx, &name)) {
      char dos[13];
      strname(dos, r);
      name = cp866_to_utf8(dos);
    }
    return dos_host_match(host_, name);
  }
  char key[11];
  std::memcpy(key, r->name, 8);
  std::memcpy(key + 8, r->ext, 3);
  return dos_template_match(tmpl_, key);
}

// Meaningful only after load_catalogue returned TAB_LOADED, which fills path_target2.
void use_command_line_path(Settings& s) {
  std::snprintf(s.path_target, sizeof s.path_target, "%s", s.path_target2);
}
