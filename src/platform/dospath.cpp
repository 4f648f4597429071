// DOS paths resolved to host paths: by the DOS names the listings give
// (and long names typed in full), from the drive's root or its current
// directory, for the searches, the opens and the saves; and the DOS form
// of the current directories.
//
// How it works: a path's directory part is walked component by component
// (walk_host) over the names kept of each directory, and remembered
// (HostCache::resolved), so that the paths of one directory resolve once,
// and a directory just below a resolved one in one step.  A path through
// a directory dos_names_of named starts from there rather than from the
// root, so that the directories above it are never listed.
//
// What it keeps: nothing of its own; every call takes the lock of the
// cache (Held) and may run on several threads.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/dosfs_internal.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace talven {

namespace dosfs {

const char kDosSeps[] = "\\/";

const std::string& drive_cwd(HostCache& c, int drive) {
  auto it = c.cwd.find(drive);
  if (it == c.cwd.end()) it = c.cwd.emplace(drive, hostos::drive_cwd(drive)).first;
  return it->second;
}

namespace {

// The drive a DOS path names (its letter, else the current drive) and the
// rest of the path; false when that drive does not exist.
bool drive_of(const std::string& path, int* drive, std::string* rest, std::string* root) {
  *rest = path;
  *drive = hostos::current_drive();
  if (path.size() >= 2 && path[1] == ':') {
    unsigned char c = static_cast<unsigned char>(path[0]);
    *drive = (c >= 'a' && c <= 'z') ? c - 'a' : c - 'A';
    *rest = path.substr(2);
  }
  return *drive >= 0 && *drive < 26 && hostos::drive_root(*drive, root);
}

// Whether `path` begins with the components of `dos` (separators of
// either kind), at a component's end.
bool begins_with_dirs(const std::string& path, const std::string& dos) {
  if (path.size() < dos.size() || (path.size() > dos.size() && !is_sep(path[dos.size()])))
    return false;
  for (size_t i = 0; i < dos.size(); i++)
    if (path[i] != dos[i] && !(is_sep(path[i]) && is_sep(dos[i]))) return false;
  return true;
}

// A DOS path from the root (`rest`, below the drive whose root is *host)
// through a directory dos_names_of named: *host becomes the deepest such
// one, and the length of its part of rest is returned (0 for none).  Its
// components name those very directories, by the DOS names a listing
// gives them.
size_t skip_named(const HostCache& c, const std::string& rest, std::string* host) {
  const std::pair<std::string, std::string>* best = nullptr;
  if (rest.empty() || !is_sep(rest[0])) return 0;
  for (const auto& d : c.named_dirs)
    if (hostos::root_len(d.first) == host->size() && d.first.compare(0, host->size(), *host) == 0 &&
        (!best || d.second.size() > best->second.size()) && begins_with_dirs(rest, d.second))
      best = &d;
  if (!best) return 0;
  *host = best->first;
  return best->second.size();
}

// Where the walk along a DOS path starts: the host path of its drive's
// root when the rest begins with a separator, else of the drive's current
// directory; false when the drive does not exist.
bool walk_start(HostCache& c, const std::string& path, std::string* rest, std::string* host) {
  int drive;
  if (!drive_of(path, &drive, rest, host)) return false;
  if (rest->empty() || !is_sep((*rest)[0])) *host = drive_cwd(c, drive);
  return !host->empty();
}

// For a directory part "...\NAME\" whose parent part "...\" is resolved
// already (the walk resolves each directory just after its parent), the
// one step from there, in *ok and *host; false when it does not apply: a
// part with a "/" (whose components may name host names first), with "."
// or "..", an empty component or wildcards is resolved in full.
bool resolve_below_known(HostCache& c, const std::string& dospart, bool* ok, std::string* host) {
  if (dospart.size() < 3 || dospart.back() != '\\' || dospart.find('/') != std::string::npos)
    return false;
  const size_t cut = dospart.rfind('\\', dospart.size() - 2);
  if (cut == std::string::npos || cut + 2 >= dospart.size()) return false;
  auto parent = c.resolved.find(dospart.substr(0, cut + 1));
  if (parent == c.resolved.end()) return false;
  const std::string comp = dospart.substr(cut + 1, dospart.size() - cut - 2);
  if (comp == "." || comp == ".." || dos_has_wildcards(comp)) return false;
  *host = parent->second.second;
  *ok = parent->second.first;
  if (!*ok) return true;
  std::shared_ptr<const NameDir> d = names_of(c, *host);
  const NameEntry* e = d ? find_component(*d, comp, false) : nullptr;
  *ok = e && (e->attr & FA_DIREC);
  if (*ok) *host = host_join(*host, d->host(e));
  return true;
}

}  // namespace

bool resolve_dir(HostCache& c, const std::string& dospart, std::string* host) {
  auto memo = c.resolved.find(dospart);
  if (memo != c.resolved.end()) {
    *host = memo->second.second;
    return memo->second.first;
  }
  bool below_ok;
  std::string below;
  if (resolve_below_known(c, dospart, &below_ok, &below)) {
    c.resolved[dospart] = {below_ok, below};
    *host = below;
    return below_ok;
  }
  std::string s, h;
  bool ok = walk_start(c, dospart, &s, &h);
  if (ok) {
    s.erase(0, skip_named(c, s, &h));
    const bool host_first = dospart.find('/') != std::string::npos;
    ok = walk_host(s, kDosSeps, &h, [&](const std::string& comp, char) {
      if (dos_has_wildcards(comp)) return false;
      std::shared_ptr<const NameDir> d = names_of(c, h);
      const NameEntry* e = d ? find_component(*d, comp, host_first) : nullptr;
      if (!e || !(e->attr & FA_DIREC)) return false;
      h = host_join(h, d->host(e));
      return true;
    });
  }
  c.resolved[dospart] = {ok, h};
  *host = h;
  return ok;
}

const NameEntry* lookup_in(HostCache& c, const char* path, std::string* hostdir,
                           const NameDir** in) {
  std::string dir, comp;
  dos_split_last(path, &dir, &comp);
  if (!resolve_dir(c, dir, hostdir)) return nullptr;
  if (comp.empty() || dos_has_wildcards(comp))
    return nullptr;
  const NameDir* d = names_of(c, *hostdir).get();  // c.names holds it
  *in = d;
  if (!d) return nullptr;
  if (comp == "." || comp == "..") {
    char key[11];
    dos_key(comp.c_str(), key);
    return d->find(key);
  }
  return find_component(*d, comp, std::strchr(path, '/') != nullptr);
}

bool lookup(HostCache& c, const char* path, std::string* hostdir, Found* found) {
  const NameDir* d = nullptr;
  const NameEntry* e = lookup_in(c, path, hostdir, &d);
  if (!e) return false;
  found->host = d->host(e);
  found->attr = e->attr;
  found->special = e->special;
  found->link = e->link;
  return true;
}

bool host_path(HostCache& c, const char* path, bool create, std::string* host,
               std::string* hostdir) {
  Found e;
  if (lookup(c, path, hostdir, &e)) {
    *host = host_join(*hostdir, e.host);
    return true;
  }
  if (!create) return false;
  std::string dir, comp;
  dos_split_last(path, &dir, &comp);
  if (comp.empty() || comp == "." || comp == ".." ||
      !resolve_dir(c, dir, hostdir))
    return false;
  // A dangling link is found by its name as a long name is: writing
  // through it makes what it points to.
  std::string name = hostos::dangling_link(*hostdir, dos_upcase(comp));
  *host = host_join(*hostdir, name.empty() ? cp866_to_utf8(comp) : name);
  return true;
}

bool host_file_path(const char* path, std::string* host) {
  std::string dir, comp, hostdir;
  dos_split_last(path, &dir, &comp);
  if (comp.empty() || comp == "." || comp == "..") return false;
  Held c;
  return host_path(*c, path, true, host, &hostdir);
}

}  // namespace dosfs

using namespace dosfs;

std::string host_join(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == hostos::kSep ? dir + name : dir + hostos::kSep + name;
}

std::string host_parent(const std::string& dir) {
  size_t root = hostos::root_len(dir);
  size_t p = dir.rfind(hostos::kSep);
  if (p == std::string::npos || p < root) return dir.substr(0, root);
  return dir.substr(0, p);
}

bool dos_isdir(const char* path) {
  std::string host;
  return dos_host_dir(path, &host);
}

bool dos_dir_device(const char* path, uint64_t* dev) {
  std::string host;
  if (!dos_host_dir(path, &host)) return false;
  uint64_t ino;
  return hostos::file_kind(host, dev, &ino) == hostos::HOST_DIR;
}

bool dos_rotational(const char* path) {
  std::string host;
  {
    Held c;
    std::string s(path);
    if (s.empty() || (s.back() != '\\' && s.back() != '/')) s += '\\';
    if (!resolve_dir(*c, s, &host)) return false;
  }
  return hostos::rotational(host);
}

namespace {

// The host path a DOS path names, or where nothing has its name would be
// made at: a file, else a directory; false when its directory is not
// there.
bool host_of(const char* path, std::string* host) {
  return host_file_path(path, host) || dos_host_dir(path, host);
}

// Whether a relative DOS path goes only down from the current directory.
bool only_down(const std::string& path) {
  PathComponents comps(path, kDosSeps);
  std::string comp;
  while (comps.next(&comp))
    if (comp == "." || comp == "..") return false;
  return true;
}

}  // namespace

std::string dos_path_text(const char* path) {
  std::string host;
  if (!dos_utf8() || !host_of(path, &host)) return path;
  return dos_host_text(host);
}

std::string dos_file_text(const char* path) {
  if (dos_utf8()) return dos_path_text(path);
  // Where the host compares names without case, the spelling typed names
  // the file; so does a path with a drive or a backslash first, the DOS
  // form of a path.
  const std::string typed(path);
  if (hostos::kCaseBlind || typed.empty() || typed[0] == '\\' ||
      (typed.size() >= 2 && typed[1] == ':'))
    return typed;
  std::string host;
  if (!host_of(path, &host)) return typed;
  if (typed[0] != '/' && only_down(typed)) {
    std::string cwd;
    {
      Held c;
      cwd = drive_cwd(*c, hostos::current_drive());
    }
    if (!cwd.empty() && cwd.back() != hostos::kSep) cwd += hostos::kSep;
    if (!cwd.empty() && host.compare(0, cwd.size(), cwd) == 0) host.erase(0, cwd.size());
  }
  return dos_host_text(host);
}

int dos_getdisk() { return hostos::current_drive(); }

bool dos_getcurdir(int drive, std::string* dir) {
  Held c;
  dir->clear();
  int d = drive == 0 ? hostos::current_drive() : drive - 1;
  std::string root;
  if (d < 0 || d >= 26 || !hostos::drive_root(d, &root)) return false;
  auto it = c->dos_cwd.find(d);
  if (drive_cwd(*c, d).empty()) return false;
  if (it == c->dos_cwd.end())
    it = c->dos_cwd.emplace(d, dos_names_of(drive_cwd(*c, d))).first;
  *dir = it->second;
  return true;
}

bool dos_getcurdir(int drive, char* buf, size_t n) {
  std::string dir;
  bool ok = dos_getcurdir(drive, &dir);
  if (n) std::snprintf(buf, n, "%s", dir.c_str());
  return ok;
}

std::string dos_path_names(const std::string& path) {
  Held c;
  std::string out, s, h;
  if (path.size() >= 2 && path[1] == ':') {
    out = path.substr(0, 2);
    if (path.size() == 2) return path;
  }
  if (!walk_start(*c, path, &s, &h)) return path;
  // Directories named already are written as they are named.
  const size_t named = skip_named(*c, s, &h);
  out += s.substr(0, named);
  s.erase(0, named);
  const bool host_first = path.find('/') != std::string::npos;
  // Components past one that names nothing, or no directory, are written
  // as typed.
  bool resolving = true;
  walk_path(s, kDosSeps, [&](std::string comp, char sep, PathStep step) {
    if (resolving && step == PATH_UP) {
      h = host_parent(h);
    } else if (resolving && step == PATH_NAME && !dos_has_wildcards(comp)) {
      std::shared_ptr<const DirCache> d = listing(*c, h);
      const Entry* e = find_component(*d, comp, host_first);
      if (e) {
        comp = e->name;
        h = host_join(h, e->host);
      }
      resolving = e && (e->attr & FA_DIREC);
    }
    out += comp;
    if (sep) out += sep;
    return true;
  });
  return out;
}

bool dos_host_dir(const char* dospath, std::string* host) {
  Held c;
  std::string s(dospath);
  if (s.empty()) return false;
  char last = s.back();
  if (last != '\\' && last != '/' && !(s.size() == 2 && s[1] == ':')) s += '\\';
  return resolve_dir(*c, s, host);
}

char dos_host_separator_of(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') return '\\';
  if (!path.empty() && path[0] == '/') return '/';
  return hostos::kSep;
}

std::string dos_host_join(const std::string& dir, const std::string& name) {
  return dos_host_join(dir, name, dos_host_separator_of(dir));
}

std::string dos_host_join(const std::string& dir, const std::string& name, char sep) {
  return !dir.empty() && dir.back() == sep ? dir + name : dir + sep + name;
}

char dos_host_separator() { return hostos::kSep; }

bool dos_host_drives() { return hostos::kDrives; }

std::string dos_host_root(int drive) { return hostos::root_of(drive); }

size_t dos_host_name_max() { return hostos::kNameMax; }

size_t dos_host_path_max() { return hostos::kPathMax; }

bool dos_host_is_stdout(const std::string& host_path) { return hostos::is_stdout_file(host_path); }

}  // namespace talven
