// The DOS file system over any host: directory listings read once per run
// and kept (within a bound), DOS paths resolved to host paths by DOS names
// (and long names typed in full), searches, lookups for opens, and the
// current directories in DOS form.  The host twin lists and opens.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/hooks.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace talven {

// Test seams (platform/hooks.h).
void (*g_after_read)(int handle) = nullptr;
void (*g_on_read)(int handle, const void* buf, long got) = nullptr;
void (*g_before_open)(const std::string& host) = nullptr;
int (*g_cache_probe)(int handle) = nullptr;
bool g_no_cache_stat = false;
bool (*g_file_device)(int handle, uint64_t* dev, bool* rotational) = nullptr;
void (*g_after_temp_create)(const char* tmp_host) = nullptr;
int g_fail_buffer_after = 0;

namespace {

struct Entry {
  DosFind info;
  char key[11];
  bool link = false;  // a link to a file, listed as that file
  std::string host;   // host name within the directory
};

// The entry with this 11-byte key among entries whose first `dots` are
// "." and ".." and the rest sorted by key, or null.
template <class E>
const E* find_key(const std::vector<E>& entries, size_t dots, const char key[11]) {
  for (size_t i = 0; i < dots; i++)
    if (!std::memcmp(entries[i].key, key, 11)) return &entries[i];
  auto it = std::lower_bound(entries.begin() + static_cast<long>(dots), entries.end(), key,
                             [](const E& e, const char* k) { return std::memcmp(e.key, k, 11) < 0; });
  return it != entries.end() && !std::memcmp(it->key, key, 11) ? &*it : nullptr;
}

}  // namespace

// A directory's listing.  Its entries are never changed once it is made,
// so that a search may go on reading them without the lock; its two name
// indexes are built on first use, under the lock (every caller of
// find_long and find_host holds it).
struct DirCache {
  std::string host;                 // host path of the directory
  std::vector<Entry> entries;       // "." and ".." first, then by key
  size_t dots = 0;                  // how many of "." and ".." lead
  bool unreadable = false;          // exists, but could not be listed
  // The entry with this 11-byte key, or null.
  const Entry* find(const char key[11]) const { return find_key(entries, dots, key); }
  // The first entry, in bytewise order of host names, whose host name in
  // code page 866 and upper case is `upper`, or null.  The index is built
  // on the first such lookup: most directories never need it.
  const Entry* find_long(const std::string& upper) const {
    if (!long_built) {
      long_built = true;
      for (size_t i = dots; i < entries.size(); i++)
        by_long.emplace_back(dos_upcase(utf8_to_cp866(entries[i].host, 0x7F)), i);
      std::sort(by_long.begin(), by_long.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first
                                  : entries[a.second].host < entries[b.second].host;
      });
    }
    auto it = std::lower_bound(by_long.begin(), by_long.end(), upper,
                               [](const auto& e, const std::string& u) { return e.first < u; });
    return it != by_long.end() && it->first == upper ? &entries[it->second] : nullptr;
  }
  // The entry whose host name is `name`, byte for byte, or null; its
  // index too is built on the first lookup.
  const Entry* find_host(const std::string& name) const {
    if (!host_built) {
      host_built = true;
      for (size_t i = dots; i < entries.size(); i++) by_host.push_back(i);
      std::sort(by_host.begin(), by_host.end(),
                [&](size_t a, size_t b) { return entries[a].host < entries[b].host; });
    }
    auto it = std::lower_bound(by_host.begin(), by_host.end(), name,
                               [&](size_t e, const std::string& n) { return entries[e].host < n; });
    return it != by_host.end() && entries[*it].host == name ? &entries[*it] : nullptr;
  }

 private:
  mutable bool long_built = false;
  mutable std::vector<std::pair<std::string, size_t>> by_long;
  mutable bool host_built = false;
  mutable std::vector<size_t> by_host;
};

namespace {

// What a lookup needs of an entry: its name key, host name and kind.
struct NameEntry {
  char key[11];
  uint8_t attr;   // FA_DIREC for a directory; 0 otherwise
  bool special;   // FIFO, socket or device
  bool link;      // a link to a file
  uint32_t host;  // offset of the host name in its NameDir's names
};

// The names of a directory whose listing may have been dropped: many more
// of these are kept than listings, so that opening files across more
// directories than the listings hold (the duplicate finder does) reads no
// directory again.
struct NameDir {
  std::vector<NameEntry> entries;  // "." and ".." first, then by key
  std::string names;               // the host names, each ending with a NUL
  size_t dots = 0;
  const char* host(const NameEntry* e) const { return names.c_str() + e->host; }
  const NameEntry* find(const char key[11]) const { return find_key(entries, dots, key); }
  const NameEntry* find_host(const std::string& name) const {
    for (size_t i = dots; i < entries.size(); i++)
      if (name == host(&entries[i])) return &entries[i];
    return nullptr;
  }
  const NameEntry* find_long(const std::string& upper) const {
    const NameEntry* best = nullptr;
    for (size_t i = dots; i < entries.size(); i++)
      if ((!best || std::strcmp(host(&entries[i]), host(best)) < 0) &&
          dos_upcase(utf8_to_cp866(host(&entries[i]), 0x7F)) == upper)
        best = &entries[i];
    return best;
  }
};

}  // namespace

struct DosSearch {
  std::shared_ptr<const DirCache> dir;  // kept alive while searched
  size_t pos = 0;
  char tmpl[11] = {};
  int literal = 0;  // 1: "." searched, 2: ".." searched
  std::string host_mask;  // matched against host names when not empty
};

// Listings read in this run, by host path.  Each directory is read once
// per search; past g_max_cached entries in all the listings are dropped
// and read afresh when needed, so that memory stays bounded on any tree
// (a search in progress keeps its own listing alive).  Tests lower it.
size_t g_max_cached = 250000;

namespace {

// The bound of the names kept, in entries (about 27 bytes each).
const size_t kMaxNames = 1500000;

// What the host layer keeps between calls: one value for the process, as
// the host's directories are (a DOS program sees one file system), and
// dropped whole by dos_forget_all.
struct HostCache {
  // Listings by host path, and how many entries they hold.
  std::unordered_map<std::string, std::shared_ptr<DirCache>> dirs;
  size_t cached = 0;
  // Names of directories by host path, and how many entries they hold.
  std::unordered_map<std::string, std::shared_ptr<const NameDir>> names;
  size_t named = 0;
  // Directory parts of DOS paths: whether each names a directory, and its
  // host path.
  std::unordered_map<std::string, std::pair<bool, std::string>> resolved;
  // Current directories by drive: host path, and DOS form once asked for.
  std::map<int, std::string> cwd;
  std::map<int, std::string> dos_cwd;
  // The directories dos_names_of named (the current one, those of host
  // paths, and their parents): host path and DOS path below the root
  // ("\\USR\\LIB"), so that a DOS path through one is resolved from it,
  // and its parents are never listed for it.
  std::vector<std::pair<std::string, std::string>> named_dirs;
};

// The cache and the lock that guards it, so that searches and opens may
// come from several threads.
struct HostLayer {
  std::recursive_mutex lock;
  HostCache cache;
};

HostLayer& host_layer() {
  static HostLayer layer;
  return layer;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// The cache, reached only with the lock held: for as long as this lives.
class Held {
 public:
  Held() : g_(host_layer().lock) {}
  HostCache& operator*() const { return host_layer().cache; }
  HostCache* operator->() const { return &host_layer().cache; }

 private:
  Guard g_;
};

Entry entry_of(const hostos::Entry& h) {
  Entry e;
  e.info = h.info;
  e.link = h.link;
  e.host = h.name;
  return e;
}

// Keeps the names of a listing.
std::shared_ptr<const NameDir> keep_names(HostCache& c, const std::string& host,
                                          const DirCache& d) {
  auto names = std::make_shared<NameDir>();
  names->dots = d.dots;
  names->entries.reserve(d.entries.size());
  size_t total = 0;
  for (const Entry& e : d.entries) total += e.host.size() + 1;
  names->names.reserve(total);
  for (const Entry& e : d.entries) {
    NameEntry n;
    std::memcpy(n.key, e.key, 11);
    n.attr = e.info.attr & FA_DIREC;
    n.special = e.info.special;
    n.link = e.link;
    n.host = static_cast<uint32_t>(names->names.size());
    names->names.append(e.host.c_str(), e.host.size() + 1);
    names->entries.push_back(n);
  }
  if (c.named + names->entries.size() > kMaxNames) {
    c.names.clear();
    c.named = 0;
  }
  c.named += names->entries.size();
  c.names[host] = names;
  return names;
}

std::shared_ptr<const DirCache> listing(HostCache& c, const std::string& host) {
  auto it = c.dirs.find(host);
  if (it != c.dirs.end()) return it->second;
  auto d = std::make_shared<DirCache>();
  d->host = host;
  hostos::Listing l;
  if (g_before_open) g_before_open(host);
  hostos::list_dir(host, &l);
  d->unreadable = l.unreadable;
  const char* dot_names[] = {".", ".."};
  for (size_t i = 0; i < l.dots.size() && i < 2; i++) {
    Entry e = entry_of(l.dots[i]);
    std::snprintf(e.info.name, sizeof e.info.name, "%s", dot_names[i]);
    dos_key(dot_names[i], e.key);
    e.host = dot_names[i];
    d->entries.push_back(e);
  }
  d->dots = d->entries.size();
  std::vector<std::string> names, fixed;
  for (const hostos::Entry& h : l.entries) {
    names.push_back(h.name);
    fixed.push_back(h.short_name.empty() ? "" : dos_upcase(utf8_to_cp866(h.short_name, 0x7F)));
  }
  std::vector<std::string> dn = dos_names(names, fixed);
  std::vector<Entry> found;
  found.reserve(l.entries.size());
  for (size_t i = 0; i < l.entries.size(); i++) {
    Entry e = entry_of(l.entries[i]);
    std::snprintf(e.info.name, sizeof e.info.name, "%s", dn[i].c_str());
    dos_key(dn[i].c_str(), e.key);
    found.push_back(std::move(e));
  }
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
    return std::memcmp(a.key, b.key, 11) < 0;
  });
  for (Entry& e : found) d->entries.push_back(std::move(e));
  keep_names(c, host, *d);
  if (c.cached + d->entries.size() > g_max_cached) {
    c.dirs.clear();
    c.cached = 0;
    hostos::release_memory();
  }
  c.cached += d->entries.size();
  c.dirs.emplace(host, d);
  return d;
}

void forget_listing(HostCache& c, const std::string& host) {
  auto n = c.names.find(host);
  if (n != c.names.end()) {
    c.named -= n->second->entries.size();
    c.names.erase(n);
  }
  auto it = c.dirs.find(host);
  if (it == c.dirs.end()) return;
  c.cached -= it->second->entries.size();
  c.dirs.erase(it);
}

// The names of a directory: kept, or taken from its listing (read if
// need be).
std::shared_ptr<const NameDir> names_of(HostCache& c, const std::string& host) {
  auto it = c.names.find(host);
  if (it != c.names.end()) return it->second;
  std::shared_ptr<const DirCache> d = listing(c, host);
  it = c.names.find(host);
  return it != c.names.end() ? it->second : keep_names(c, host, *d);
}

const std::string& drive_cwd(HostCache& c, int drive) {
  auto it = c.cwd.find(drive);
  if (it == c.cwd.end()) it = c.cwd.emplace(drive, hostos::drive_cwd(drive)).first;
  return it->second;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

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

// The separators of DOS paths.
const char kDosSeps[] = "\\/";

// The entry a component without wildcards names: the one with that DOS
// name; else the first whose host name, mapped and upper-cased, is that
// text; else, as DOS cuts a long name to 8+3, the one with the cut name.
// A long name typed in full thus wins over a DOS name it was cut to.
template <class Dir>
auto find_component(const Dir& d, const std::string& comp, bool host_first)
    -> decltype(d.find(nullptr)) {
  // In a host path (one holding a "/": a catalogue or log named so) a
  // component with a small letter, which no DOS name has, is typed as the
  // host spells it, and names the entry of that host name first.
  if (host_first &&
      std::any_of(comp.begin(), comp.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }))
    if (auto e = d.find_host(comp)) return e;
  char tmpl[11];
  dos_template(comp.c_str(), tmpl);
  // Of the 8.3 shape, "A." as typed included, its template stands for it
  // exactly and does not cut it.
  bool shaped = dos_83_shape(comp, true);
  if (shaped)
    if (auto e = d.find(tmpl)) return e;
  if (auto e = d.find_long(dos_upcase(comp))) return e;
  return shaped ? nullptr : d.find(tmpl);
}

// Resolves the directory part of a DOS path (drive and directories, the
// last component excluded) to a host directory.
bool resolve_dir(HostCache& c, const std::string& dospart, std::string* host) {
  auto memo = c.resolved.find(dospart);
  if (memo != c.resolved.end()) {
    *host = memo->second.second;
    return memo->second.first;
  }
  std::string s, h;
  bool ok = walk_start(c, dospart, &s, &h);
  if (ok) s.erase(0, skip_named(c, s, &h));
  const bool host_first = dospart.find('/') != std::string::npos;
  PathComponents comps(ok ? s : std::string(), kDosSeps);
  std::string comp;
  while (ok && comps.next(&comp)) {
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      h = host_parent(h);
      continue;
    }
    if (comp.find_first_of("*?") != std::string::npos) {
      ok = false;
      break;
    }
    std::shared_ptr<const NameDir> d = names_of(c, h);
    const NameEntry* e = d ? find_component(*d, comp, host_first) : nullptr;
    if (!e || !(e->attr & FA_DIREC)) {
      ok = false;
      break;
    }
    h = host_join(h, d->host(e));
  }
  c.resolved[dospart] = {ok, h};
  *host = h;
  return ok;
}


// What a lookup finds: the entry's host name and kind.
struct Found {
  std::string host;
  uint8_t attr = 0;
  bool special = false;
  bool link = false;
};

// The entry a DOS path names exactly, or null; names only, so that no
// directory is read again for it while its names are kept.  It stays
// valid until the next listing is read; *in is its NameDir.
const NameEntry* lookup_in(HostCache& c, const char* path, std::string* hostdir,
                           const NameDir** in) {
  std::string dir, comp;
  dos_split_last(path, &dir, &comp);
  if (!resolve_dir(c, dir, hostdir)) return nullptr;
  if (comp.empty() || comp.find_first_of("*?") != std::string::npos)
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

// The entry a DOS path names exactly: false when there is none.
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

// Host path for a DOS path; for files to be created, a name that no entry
// has is taken as given, but for the name of a dangling link.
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

bool next_match(DosFind* f) {
  DosSearch* q = f->search_.get();
  const DirCache* d = q ? q->dir.get() : nullptr;
  while (d && q->pos < d->entries.size()) {
    const Entry& e = d->entries[q->pos++];
    bool m;
    if (q->literal) {
      m = std::strcmp(e.info.name, q->literal == 1 ? "." : "..") == 0;
    } else if (!q->host_mask.empty()) {
      m = q->pos > d->dots && dos_host_match(q->host_mask, e.host);
    } else {
      m = dos_template_match(q->tmpl, e.key);
    }
    if (m) {
      std::shared_ptr<DosSearch> keep = std::move(f->search_);
      *f = e.info;
      f->host = e.host.c_str();
      f->link = e.link;
      f->search_ = std::move(keep);
      return true;
    }
  }
  return false;
}

}  // namespace

std::recursive_mutex& dos_lock() { return host_layer().lock; }

std::string host_join(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == hostos::kSep ? dir + name : dir + hostos::kSep + name;
}

std::string host_parent(const std::string& dir) {
  size_t root = hostos::root_len(dir);
  size_t p = dir.rfind(hostos::kSep);
  if (p == std::string::npos || p < root) return dir.substr(0, root);
  return dir.substr(0, p);
}

unsigned long temp_owner(const char* name) {
  const char prefix[] = ".talven-";
  if (std::strncmp(name, prefix, sizeof prefix - 1) != 0) return 0;
  const char* p = name + sizeof prefix - 1;
  unsigned long pid = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9' && digits < 10; p++, digits++)
    pid = pid * 10 + static_cast<unsigned long>(*p - '0');
  if (digits == 0 || *p != '-' || pid > 0x7FFFFFFFul) return 0;
  p++;
  for (int i = 0; i < 6; i++, p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 0;
  }
  return *p == '\0' ? pid : 0;
}

namespace {

// The DOS name of the entry `comp` of the host directory h by its
// listing, and its host name; on a host that compares names without
// case, else the first whose name is comp in upper case.  False when the
// listing has no such entry.
bool listed_name(HostCache& c, const std::string& h, const std::string& comp, std::string* dos,
                 std::string* host, bool* is_dir) {
  std::shared_ptr<const DirCache> d = listing(c, h);
  auto first = d->entries.begin() + static_cast<long>(d->dots);
  auto it = std::find_if(first, d->entries.end(), [&](const Entry& e) { return e.host == comp; });
  if (it == d->entries.end() && hostos::kCaseBlind) {
    const std::string mapped = dos_upcase(utf8_to_cp866(comp, 0x7F));
    it = std::find_if(first, d->entries.end(), [&](const Entry& e) {
      return dos_upcase(utf8_to_cp866(e.host, 0x7F)) == mapped;
    });
  }
  if (it == d->entries.end()) return false;
  *dos = it->info.name;
  *host = it->host;
  *is_dir = (it->info.attr & FA_DIREC) != 0;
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
  PathComponents comps(below, sep);
  std::string comp;
  // Whether every component so far is a directory that its name leads to.
  bool named = true;
  while (comps.next(&comp)) {
    if (comp.empty()) continue;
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
  }
  return dos;
}

int dos_findfirst(const char* pattern, DosFind* f) {
  Held c;
  std::string dir, comp, host;
  dos_split_last(pattern, &dir, &comp);
  *f = DosFind();
  if (comp.empty() || !resolve_dir(*c, dir, &host)) return DOS_FIND_NONE;
  std::shared_ptr<const DirCache> d = listing(*c, host);
  if (d->unreadable) return DOS_FIND_UNREADABLE;
  auto q = std::make_shared<DosSearch>();
  q->dir = d;
  if (comp == "." || comp == "..") {
    q->literal = comp == "." ? 1 : 2;
  } else if (comp[0] == kHostMask) {
    q->host_mask = comp.substr(1);
  } else if (comp.find_first_of("*?") == std::string::npos) {
    // A plain name: one probe instead of a pass over the listing.
    const Entry* e = find_component(*d, comp, std::strchr(pattern, '/') != nullptr);
    if (!e) return DOS_FIND_NONE;
    *f = e->info;
    f->host = e->host.c_str();
    f->link = e->link;
    q->pos = d->entries.size();  // nothing follows a plain name
    f->search_ = std::move(q);
    return 0;
  } else {
    dos_template(comp.c_str(), q->tmpl);
  }
  f->search_ = std::move(q);
  return next_match(f) ? 0 : DOS_FIND_NONE;
}

int dos_findnext(DosFind* f) { return next_match(f) ? 0 : -1; }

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

int dos_open_file(const char* path, int* kind) {
  std::string hostdir;
  Found e;
  {
    Held c;
    if (!lookup(*c, path, &hostdir, &e)) {
      *kind = DOS_ENTRY_NONE;
      return -1;
    }
    *kind = (e.attr & FA_DIREC) ? DOS_ENTRY_DIR : e.special ? DOS_ENTRY_SPECIAL : DOS_ENTRY_FILE;
    if (*kind != DOS_ENTRY_FILE) return -1;
  }
  if (g_before_open) g_before_open(host_join(hostdir, e.host));
  return hostos::open_in_dir(hostdir, e.host, e.link);
}

int dos_open_read(const char* path) {
  int kind;
  return dos_open_file(path, &kind);
}

long dos_read(int h, void* buf, size_t n) {
  long r = hostos::read_file(h, buf, n);
  if (g_on_read) g_on_read(h, buf, r);
  if (g_after_read) g_after_read(h);
  return r;
}

long dos_read_cached(int h, void* buf, size_t n) {
  long r;
  if (g_cache_probe) {
    int p = g_cache_probe(h);
    r = p > 0 ? hostos::read_file(h, buf, n) : p == 0 ? long{DOS_READ_WAITS} : long{DOS_READ_UNTOLD};
  } else {
    r = hostos::read_cached(h, buf, n);
  }
  // Nothing was read when the probe could not read.
  if (r == DOS_READ_WAITS || r == DOS_READ_UNTOLD) return r;
  if (g_on_read) g_on_read(h, buf, r);
  if (g_after_read) g_after_read(h);
  return r;
}

int dos_cached(int h, uint64_t bytes) {
  if (g_no_cache_stat) return -1;
  if (g_cache_probe) {
    int p = g_cache_probe(h);
    return p > 0 ? 1 : p == 0 ? 0 : -1;
  }
  return hostos::cached(h, bytes);
}

void dos_will_need(int h) {
  if (!g_cache_probe) hostos::will_need(h);
}

bool dos_cache_probe() { return g_cache_probe || hostos::cache_probe(); }

bool dos_file_device(int h, uint64_t* dev, bool* rotational) {
  if (g_file_device) return g_file_device(h, dev, rotational);
  return hostos::file_device(h, dev, rotational);
}

void dos_close(int h) { hostos::close_file(h); }

bool dos_fstat(int h, uint64_t* size, int64_t* mtime_ns) {
  return hostos::stat_open_file(h, size, mtime_ns);
}

void DosBufferFree::operator()(unsigned char* p) const { hostos::free_pages(p); }

DosBuffer dos_alloc_buffer(size_t n) {
  if (g_fail_buffer_after > 0 && --g_fail_buffer_after == 0) return nullptr;
  return DosBuffer(static_cast<unsigned char*>(hostos::alloc_pages(n ? n : 1)));
}

Stream* dos_fopen(const char* path, const char* mode) {
  Held c;
  bool create = mode[0] != 'r';
  std::string host, hostdir;
  if (!host_path(*c, path, create, &host, &hostdir)) return nullptr;
  FILE* f = hostos::open_stream(host, mode);
  if (!f) return nullptr;
  if (create) forget_listing(*c, hostdir);
  Stream* s = new Stream;
  s->f = f;
  s->text = mode[0] == 'a';  // the log
  return s;
}

Stream* dos_create_temp(const char* path, std::string* why) {
  std::string host, hostdir, tmp, reason;
  Stream* s = nullptr;
  {
    Held c;
    if (!host_path(*c, path, true, &host, &hostdir)) {
      reason = hostos::reason(ENOENT);
    } else if (FILE* f = hostos::temp_create(&host, &hostdir, &tmp, &reason)) {
      s = new Stream;
      s->f = f;
      s->tmp_host = tmp;
      s->target_host = host;
      s->target_dir = hostdir;
    }
  }
  if (!s && why) *why = reason;
  if (s && g_after_temp_create) g_after_temp_create(tmp.c_str());
  return s;
}

Stream* dos_temp_read_back(Stream* s) {
  if (std::fflush(s->f) != 0) {
    if (s->ok || !s->err) s->err = errno;
    s->ok = false;
    return nullptr;
  }
  FILE* f = hostos::open_stream(s->tmp_host, "rb");
  if (!f) return nullptr;
  Stream* r = new Stream;
  r->f = f;
  return r;
}

bool dos_commit_temp(Stream* s, bool keep, std::string* why) {
  // Asked before the close: a write that failed is the reason first.
  const std::string write_why = dos_write_reason(s);
  int err = 0;
  bool ok = hostos::temp_commit(s->f, s->tmp_host, s->target_host, s->target_dir,
                                write_why.empty() && keep, &err);
  if (!ok && why) *why = !write_why.empty() ? write_why : hostos::reason(err ? err : EIO);
  {
    Held c;
    forget_listing(*c, s->target_dir);
  }
  delete s;
  return ok;
}

int dos_hold(const char* path, bool readonly, int* handle, std::string* why) {
  *handle = -1;
  std::string host, hostdir, dir, comp;
  {
    Held c;
    dos_split_last(path, &dir, &comp);
    // A closing separator, "." or "..": a directory, if anything.
    bool dir_named = comp.empty() || comp == "." || comp == "..";
    if (dir_named && dos_isdir(path)) {
      *why = hostos::reason(EISDIR);
      return DOS_HOLD_REFUSED;
    }
    if (dir_named || !host_path(*c, path, true, &host, &hostdir)) {
      // Where nothing is saved, a place that is not there is no fault.
      if (readonly) return DOS_HOLD_NEW;
      *why = hostos::reason(ENOENT);
      return DOS_HOLD_REFUSED;
    }
  }
  return hostos::hold_file(host, hostdir, readonly, handle, why);
}

void dos_release(int handle) {
  if (handle >= 0) hostos::release_file(handle);
}

namespace {

// The host path a DOS path names or, where nothing has its name, would
// be made at; false when it names a directory by its form (a closing
// separator, "." or "..") or its directory is not there.
bool host_file_path(const char* path, std::string* host) {
  std::string dir, comp, hostdir;
  dos_split_last(path, &dir, &comp);
  if (comp.empty() || comp == "." || comp == "..") return false;
  Held c;
  return host_path(*c, path, true, host, &hostdir);
}

}  // namespace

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

bool dos_appendable(const char* path, std::string* why) {
  std::string host;
  if (!host_file_path(path, &host)) {
    if (!dos_isdir(path)) return true;  // the open says what is missing
    *why = hostos::reason(EISDIR);
    return false;
  }
  uint64_t dev, ino;
  switch (hostos::file_kind(host, &dev, &ino)) {
    case hostos::HOST_DIR: *why = hostos::reason(EISDIR); return false;
    case hostos::HOST_OTHER: *why = hostos::kNotRegular; return false;
    default: return true;
  }
}

bool dos_same_file(const char* a, const char* b) {
  std::string ha, hb;
  if (!host_file_path(a, &ha) || !host_file_path(b, &hb)) return false;
  uint64_t da, ia, db, ib;
  const int ka = hostos::file_kind(ha, &da, &ia), kb = hostos::file_kind(hb, &db, &ib);
  if (ka != hostos::HOST_NONE && kb != hostos::HOST_NONE) {
    if ((da || ia) && (db || ib)) return da == db && ia == ib;
    return hostos::same_path(hostos::write_target(ha), hostos::write_target(hb));
  }
  return ka == kb && hostos::same_path(hostos::write_target(ha), hostos::write_target(hb));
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
  bool resolving = true;
  PathComponents comps(s, kDosSeps);
  std::string comp;
  char sep;
  while (comps.next(&comp, &sep)) {
    if (resolving && comp == "..") {
      h = host_parent(h);
    } else if (resolving && !comp.empty() && comp != "." &&
               comp.find_first_of("*?") == std::string::npos) {
      std::shared_ptr<const DirCache> d = listing(*c, h);
      const Entry* e = find_component(*d, comp, path.find('/') != std::string::npos);
      if (e) {
        comp = e->info.name;
        h = host_join(h, e->host);
      }
      resolving = e && (e->info.attr & FA_DIREC);
    }
    out += comp;
    if (sep) out += sep;
  }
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

std::string dos_host_join(const std::string& dir, const std::string& name) {
  return host_join(dir, name);
}

char dos_host_separator() { return hostos::kSep; }

bool dos_host_drives() { return hostos::kDrives; }

std::string dos_host_root(int drive) { return hostos::root_of(drive); }

size_t dos_host_name_max() { return hostos::kNameMax; }

size_t dos_host_path_max() { return hostos::kPathMax; }

bool dos_host_is_stdout(const std::string& host_path) { return hostos::is_stdout_file(host_path); }

// The entry of a listing that a host name names: the one of that name;
// on a host that compares names without case, else the first whose name
// equals it in upper case.  Only names that code page 866 holds whole are
// compared so: two names that map to the same invalid characters are not
// one name.
static const Entry* find_by_host(const DirCache& d, const std::string& name) {
  if (const Entry* e = d.find_host(name)) return e;
  if (!hostos::kCaseBlind) return nullptr;
  std::string mapped = utf8_to_cp866(name, 0x7F);
  if (mapped.find('\x7F') != std::string::npos) return nullptr;
  return d.find_long(dos_upcase(mapped));
}

// The part of the real path `path` below the real directory `base`,
// without a leading separator ("" for base itself); false when the path
// lies elsewhere.
static bool below(const std::string& base, const std::string& path, std::string* rel) {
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

int dos_entry_named(const std::string& dosdir, const std::string& name, std::string* dosname) {
  Held c;
  std::string h;
  if (!resolve_dir(*c, dosdir, &h)) return DOS_ENTRY_NONE;
  std::shared_ptr<const DirCache> d = listing(*c, h);
  const Entry* e = find_by_host(*d, name);
  if (!e) return DOS_ENTRY_NONE;
  *dosname = e->info.name;
  return (e->info.attr & FA_DIREC) ? DOS_ENTRY_DIR
         : e->info.special         ? DOS_ENTRY_SPECIAL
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
      PathComponents pc(rel, sep);
      for (std::string comp; pc.next(&comp);)
        if (!comp.empty()) comps.push_back(comp);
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
    dos += e->info.name;
    if (left.empty()) {
      *dospath = dos;
      *size = e->info.hostsize;
      return (e->info.attr & FA_DIREC) ? DOS_ENTRY_DIR
             : e->info.special         ? DOS_ENTRY_SPECIAL
                                       : DOS_ENTRY_FILE;
    }
    if (!(e->info.attr & FA_DIREC)) return DOS_ENTRY_NONE;
    dos += '\\';
    h = host_join(h, e->host);
  }
  return DOS_ENTRY_NONE;
}

void dos_forget_all() {
  Held c;
  *c = HostCache();
}

}  // namespace talven
