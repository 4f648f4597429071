// The masks of the options.
#include "run/options.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "table/table.h"

namespace talven {

std::string search_mask(const Settings& s) {
  return s.hostmask.empty() ? std::string(s.filemask) : kHostMask + s.hostmask;
}

std::string shown_mask(const Settings& s) {
  return s.hostmask.empty() ? cp866_to_utf8(s.filemask) : s.hostmask;
}

RecordMask::RecordMask(const Settings& s) : host_(s.hostmask) { dos_template(s.filemask, tmpl_); }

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

}  // namespace talven
