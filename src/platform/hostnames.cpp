// Host paths named in DOS form: the DOS path of a host directory (the
// current one, a host path typed as the path argument), and the entry an
// SFV list names by host names below its directory.
//
// How it works: the components of the host path are walked from its root
// (walk_host), each looked up by its host name (find_by_host) in its
// directory's listing where one is kept, else in the directory's names
// alone (dos_name_in), which reads no entry but those whose DOS names
// compete with it.  The directories so named are remembered
// (HostCache::named_dirs), so that a DOS path through one resolves from it
// and the directories above are never listed.
//
// What it keeps: nothing of its own; every call takes the lock of the
// cache (Held) and may run on several threads.
#include <string>
#include <vector>

#include "platform/dosfs_internal.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace talven {

using namespace dosfs;

namespace {

// The DOS name of the entry `comp` of the host directory h by its
// listing (find_by_host), and its host name.  False when the listing has
// no such entry.
bool listed_name(HostCache& c, const std::string& h, const std::string& comp, std::string* dos,
                 std::string* host, bool* is_dir) {
  const Entry* e = find_by_host(*listing(c, h), comp);
  if (!e) return false;
  *dos = e->name;
  *host = e->host;
  *is_dir = (e->attr & FA_DIREC) != 0;
  return true;
}

}  // namespace

std::string dos_names_of(const std::string& abs) {
  Held c;
  size_t root = hostos::root_len(abs);
  std::string dos, h = abs.substr(0, root), below = abs.substr(root);
  // From the deepest directory named before, when the path goes through one.
  for (const auto& d : c->named_dirs)
    if (d.first.size() > h.size() && abs.compare(0, d.first.size(), d.first) == 0 &&
        (abs.size() == d.first.size() || abs[d.first.size()] == hostos::kSep)) {
      h = d.first;
      dos = d.second.substr(1);
      below = abs.substr(d.first.size());
    }
  const char sep[] = {hostos::kSep, '\0'};
  // Whether every component so far is a directory that its name leads to.
  bool named = true;
  walk_host(below, sep, &h, [&](const std::string& comp, char) {
    std::string name, host = comp;
    bool is_dir = false;
    // A listing read already names it; else the names alone do, but for
    // a name spelt in another case where the host ignores case.
    bool found;
    if (c->dirs.count(h))
      found = listed_name(*c, h, comp, &name, &host, &is_dir);
    else
      found = dos_name_in(h, comp, &name, &is_dir) ||
              (hostos::kCaseBlind && listed_name(*c, h, comp, &name, &host, &is_dir));
    if (!found) name = dos_upcase(utf8_to_cp866(comp, 0x7F));
    if (!dos.empty()) dos += '\\';
    dos += name;
    h = host_join(h, host);
    named = named && found && is_dir;
    if (named) c->named_dirs.emplace_back(h, "\\" + dos);
    return true;
  });
  return dos;
}

namespace {

// The part of the real path `path` below the real directory `base`,
// without a leading separator ("" for base itself); false when the path
// lies elsewhere.
bool below(const std::string& base, const std::string& path, std::string* rel) {
  auto same = [](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
      char x = a[i], y = b[i];
      if (hostos::kCaseBlind && x >= 'a' && x <= 'z') x = static_cast<char>(x - 0x20);
      if (hostos::kCaseBlind && y >= 'a' && y <= 'z') y = static_cast<char>(y - 0x20);
      if (x != y) return false;
    }
    return true;
  };
  std::string b = base;
  if (b.empty() || b.back() != hostos::kSep) b += hostos::kSep;
  if (same(path + hostos::kSep, b)) {
    rel->clear();
    return true;
  }
  if (path.size() <= b.size() || !same(path.substr(0, b.size()), b)) return false;
  *rel = path.substr(b.size());
  return true;
}

}  // namespace

int dos_entry_named(const std::string& dosdir, const std::string& name, std::string* dosname) {
  Held c;
  std::string h;
  if (!resolve_dir(*c, dosdir, &h)) return DOS_ENTRY_NONE;
  std::shared_ptr<const DirCache> d = listing(*c, h);
  const Entry* e = find_by_host(*d, name);
  if (!e) return DOS_ENTRY_NONE;
  *dosname = e->name;
  return (e->attr & FA_DIREC) ? DOS_ENTRY_DIR
         : e->special         ? DOS_ENTRY_SPECIAL
                                   : DOS_ENTRY_FILE;
}

int dos_entry_by_host_names(const std::string& dosdir, const std::vector<std::string>& names,
                            std::string* dospath, uint64_t* size) {
  Held c;
  std::string base;
  if (names.empty() || !resolve_dir(*c, dosdir, &base)) return DOS_ENTRY_NONE;
  std::string base_dos = dosdir;
  if (!base_dos.empty() && !is_sep(base_dos.back()) && base_dos.back() != ':') base_dos += '\\';
  std::string h = base, dos = base_dos;
  std::string real_base;  // taken when a link is met
  // The names still to look up, the next one last.
  std::vector<std::string> left(names.rbegin(), names.rend());
  // A link's target is a real path, whose components are no links; the
  // bound only stops a tree that keeps changing.
  size_t links = 0;
  while (!left.empty()) {
    const std::string name = std::move(left.back());
    left.pop_back();
    std::shared_ptr<const DirCache> d = listing(*c, h);
    const Entry* e = find_by_host(*d, name);
    if (!e || e->link) {
      // A link to a directory is in no listing, one to a file is listed
      // as that file: each is followed to where it leads, when that is
      // below the base, by the real directories there.
      std::string target, rel;
      if (!hostos::link_target(h, e ? e->host : name, &target) || ++links > names.size() + 8)
        return DOS_ENTRY_NONE;
      if (real_base.empty() && !hostos::real_path(base, &real_base)) return DOS_ENTRY_NONE;
      if (!below(real_base, target, &rel)) return DOS_ENTRY_OUTSIDE;
      const char sep[] = {hostos::kSep, '\0'};
      std::vector<std::string> comps;
      walk_path(rel, sep, [&](const std::string& comp, char, PathStep step) {
        if (step == PATH_NAME) comps.push_back(comp);
        return true;
      });
      left.insert(left.end(), comps.rbegin(), comps.rend());
      h = base;
      dos = base_dos;
      if (left.empty()) {
        // The base itself.
        *dospath = base_dos;
        *size = 0;
        return DOS_ENTRY_DIR;
      }
      continue;
    }
    dos += e->name;
    if (left.empty()) {
      *dospath = dos;
      *size = e->hostsize;
      return (e->attr & FA_DIREC) ? DOS_ENTRY_DIR
             : e->special         ? DOS_ENTRY_SPECIAL
                                       : DOS_ENTRY_FILE;
    }
    if (!(e->attr & FA_DIREC)) return DOS_ENTRY_NONE;
    dos += '\\';
    h = host_join(h, e->host);
  }
  return DOS_ENTRY_NONE;
}

}  // namespace talven
