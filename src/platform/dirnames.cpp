// The DOS name of one entry of a host directory from the directory's names
// alone: naming the current directory, or a host path's, then costs one
// read of each parent's names, not a look at every entry of every parent.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/platform.h"

namespace talven {

namespace {

// The extension of a DOS name of the 8.3 form, without the dot.
std::string ext_of(const std::string& dos) {
  size_t dot = dos.find('.');
  return dot == std::string::npos ? std::string() : dos.substr(dot + 1);
}

// The host's short name of an entry as dos_names takes it, "" for none.
std::string fixed_of(const hostos::Name& n) {
  return n.short_name.empty() ? std::string() : dos_upcase(utf8_to_cp866(n.short_name, 0x7F));
}

// False where the host name cannot map to `mapped` (a character is 1 to 4
// bytes of UTF-8; an ASCII letter maps to its upper case): most names of
// a directory are passed over without being mapped.
bool may_map_to(const std::string& host, const std::string& mapped) {
  if (host.size() < mapped.size() || host.size() > 4 * mapped.size()) return false;
  const unsigned char h = static_cast<unsigned char>(host[0]);
  const unsigned char m = static_cast<unsigned char>(mapped[0]);
  if (h >= 0x80 || m >= 0x80) return true;
  return (h >= 'a' && h <= 'z' ? h - 0x20 : h) == m;
}

// The DOS name of *self as dos_names gives it among the entries that
// `rivals` picks (by the entry and its short name); of those, only the
// links and the entries of untold kind are looked at, to leave out what
// a listing leaves out.
template <class Pick>
std::string named_among(const std::string& dir, std::vector<hostos::Name>* names,
                        const hostos::Name* self, Pick rivals) {
  std::vector<std::string> host, fixed;
  size_t at = 0;
  for (hostos::Name& n : *names) {
    std::string f = fixed_of(n);
    if (&n != self && !rivals(n, f)) continue;
    if (n.kind == hostos::NAME_ASK) n.kind = hostos::name_kind(dir, n.name);
    if (n.kind == hostos::NAME_OUT) continue;
    if (&n == self) at = host.size();
    host.push_back(n.name);
    fixed.push_back(f);
  }
  return dos_names(host, fixed)[at];
}

}  // namespace

bool dos_name_in(const std::string& dir, const std::string& name, std::string* dos,
                 bool* is_dir) {
  std::vector<hostos::Name> names;
  if (!hostos::list_names(dir, &names)) return false;
  auto self = std::find_if(names.begin(), names.end(),
                           [&](const hostos::Name& n) { return n.name == name; });
  if (self == names.end()) return false;
  if (self->kind == hostos::NAME_ASK) self->kind = hostos::name_kind(dir, name);
  if (self->kind == hostos::NAME_OUT) return false;
  *is_dir = self->kind == hostos::NAME_DIR;
  const std::string own = fixed_of(*self);
  if (!own.empty()) {
    *dos = own;
    return true;
  }
  // A clean name is its own DOS name unless an entry of the same name in
  // upper case takes it: those alone are looked at first.
  const std::string mine = dos_upcase(utf8_to_cp866(name, 0x7F));
  std::string got = named_among(dir, &names, &*self, [&](const hostos::Name& n, const std::string& f) {
    return f.empty() ? may_map_to(n.name, mine) && dos_upcase(utf8_to_cp866(n.name, 0x7F)) == mine
                     : f == mine;
  });
  // Else an alias.  Every DOS name an entry may get carries the extension
  // of its own (dos_name_ext), and a short name of the host's its own: only
  // the entries of this one compete with it.
  if (got != mine) {
    const std::string ext = dos_name_ext(name);
    got = named_among(dir, &names, &*self, [&](const hostos::Name& n, const std::string& f) {
      return (f.empty() ? dos_name_ext(n.name) : ext_of(f)) == ext;
    });
  }
  *dos = got;
  return true;
}

}  // namespace talven
