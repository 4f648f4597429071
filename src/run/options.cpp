// The masks of the options.
#include "run/options.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "table/table.h"

namespace talven {

std::string search_mask(const Options& o) {
  // The kHostMask prefix marks a host mask within the one string that the walk is given.
  return o.hostmask.empty() ? std::string(o.filemask) : kHostMask + o.hostmask;
}

std::string shown_mask(const Options& o) {
  return o.hostmask.empty() ? cp866_to_utf8(o.filemask) : o.hostmask;
}

RecordMask::RecordMask(const Options& o) : leave_(o.exclude), host_(o.hostmask) {
  dos_template(o.filemask, tmpl_);
}

// The host name comes as a callable so that a run with a DOS mask never builds it.
bool RecordMask::matches(const char key[11], const std::function<std::string()>& host) const {
  return host_.empty() ? dos_template_match(tmpl_, key) : dos_host_match(host_, host());
}

bool RecordMask::admits(const RecordTable& t, uint32_t idx) const {
  Rec* r;
  // The read comes first: a record that cannot be read is not admitted, and r is used only after
  // it succeeded.
  if (t.readrec(&r, idx) || leave_.hides_record(t, idx)) return false;
  char key[11];
  std::memcpy(key, r->name, 8);
  std::memcpy(key + 8, r->ext, 3);
  return matches(key, [&] { return t.shown_name(idx); });
}

// The /x patterns are not applied here, unlike in admits.
bool RecordMask::admits_entry(const char* dosname, const std::string& host) const {
  char key[11];
  dos_key(dosname, key);
  return matches(key, [&] { return host; });
}

}  // namespace talven
