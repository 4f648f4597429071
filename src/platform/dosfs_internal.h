// Inside the DOS file system (listing.cpp, dospath.cpp, hostnames.cpp,
// fileio.cpp): what those files share.  Nothing outside them includes it.
//
// The listings and the names kept beside them, the cache that holds them
// with the lock that guards it (HostCache, Held), the lookups of one
// component in a listing, and the walk along a path's components from a
// host directory.  Every function here that takes a HostCache& is called
// with the lock held.
#ifndef TALVEN_PLATFORM_DOSFS_INTERNAL_H
#define TALVEN_PLATFORM_DOSFS_INTERNAL_H

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/platform.h"

namespace talven {

namespace dosfs {

// One entry of a listing: what it keeps of the entry's DosFind (all but
// the search it came from) and its DOS name's key.  A listing of 250,000
// entries is the largest thing a run keeps, so the host names are kept
// apart, in one buffer per listing (its NameDir's), and the members are
// ordered to leave no padding (88 bytes).
struct Entry {
  uint64_t hostsize = 0;
  int64_t mtime_ns = 0;
  uint64_t file_dev = 0, file_ino = 0;
  const char* host = nullptr;  // host name within the directory, in its NameDir's names
  uint32_t size = 0;
  uint32_t uid = 0, gid = 0;
  uint16_t mode = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint8_t attr = 0;
  uint8_t kind = DOS_KIND_FILE;
  bool has_owner = false;
  bool special = false;
  bool link = false;  // a link to a file, listed as that file
  char name[13] = {};
  char key[11] = {};
};

// An entry of a host listing as a listing keeps it, but for its host
// name, DOS name and key.
Entry entry_of(const DosFind& f, bool link);
// Every field of *f, but for search_, from e.
void fill_find(const Entry& e, DosFind* f);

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

// What a lookup needs of an entry: its name key, host name and kind.
struct NameEntry {
  char key[11];
  uint8_t attr;   // FA_DIREC for a directory; 0 otherwise
  bool special;   // FIFO, socket or device
  bool link;      // a link to a file
  uint32_t host;  // offset of the host name in its NameDir's names
};

// The host file behind a name (DosFind::file_dev, file_ino).
struct FileKey {
  uint64_t dev, ino;
};

// The names of a directory whose listing may have been dropped: many more
// of these are kept than listings, so that opening files across more
// directories than the listings hold (the duplicate finder does) reads no
// directory again.
struct NameDir {
  std::vector<NameEntry> entries;  // "." and ".." first, then by key
  std::string names;               // the host names, each ending with a NUL
  std::vector<FileKey> ids;        // by entry, where the run keeps them (dos_keep_file_ids)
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

// A directory's listing.  Its entries are never changed once it is made,
// so that a search may go on reading them without the lock; its two name
// indexes are built on first use, under the lock (every caller of
// find_long and find_host holds it).
struct DirCache {
  std::string host;                 // host path of the directory
  std::vector<Entry> entries;       // "." and ".." first, then by key
  // The names of the entries, in the same order: the host names the
  // entries point into, and what is kept of them once the listing goes.
  std::shared_ptr<NameDir> names;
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
                                  : std::strcmp(entries[a.second].host, entries[b.second].host) < 0;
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
      std::sort(by_host.begin(), by_host.end(), [&](size_t a, size_t b) {
        return std::strcmp(entries[a].host, entries[b].host) < 0;
      });
    }
    auto it = std::lower_bound(by_host.begin(), by_host.end(), name, [&](size_t e, const std::string& n) {
      return std::strcmp(entries[e].host, n.c_str()) < 0;
    });
    return it != by_host.end() && entries[*it].host == name ? &entries[*it] : nullptr;
  }

 private:
  mutable bool long_built = false;
  mutable std::vector<std::pair<std::string, size_t>> by_long;
  mutable bool host_built = false;
  mutable std::vector<size_t> by_host;
};

// What the host layer keeps between calls: one value for the process, as
// the host's directories are (a DOS program sees one file system); the
// run's snapshot of the disk (DiskSnapshot) begins and ends with it
// empty, and dos_forget_all drops it whole.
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
  // Counts the listings forgotten: a listing read without the lock is
  // kept only when none was forgotten while it was read.
  uint64_t forgotten = 0;
  // Whether the names kept hold the identities of their files.
  bool keep_ids = false;
};

// The cache and the lock that guards it, so that searches and opens may
// come from several threads.
struct HostLayer {
  std::recursive_mutex lock;
  HostCache cache;
  // How many DiskSnapshot values live: the cache is dropped when the
  // first begins and when the last ends.
  int snapshots = 0;
};

HostLayer& host_layer();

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

// listing.cpp: the listings and the names kept.

// The listing of a host directory: kept, else read and kept.
std::shared_ptr<const DirCache> listing(HostCache& c, const std::string& host);
// listing, for a caller that holds no lock of its own: the directory is
// read with the lock released, so that searches of other directories
// (those made ahead of the walk) go on meanwhile.  The lock is held again
// on return, by *held.
std::shared_ptr<const DirCache> listing_unlocked(std::unique_ptr<Held>* held,
                                                 const std::string& host);
// Drops what is kept of a directory in which a file was made.
void forget_listing(HostCache& c, const std::string& host);
// The names of a directory: kept, or taken from its listing (read if
// need be).
std::shared_ptr<const NameDir> names_of(HostCache& c, const std::string& host);
// The entry of a listing that a host name names: the one of that name;
// where names are compared without case (on such a host), else the first
// whose name equals it in upper case.  Only names that code page 866
// holds whole are compared so: two names that map to the same invalid
// characters are not one name.
const Entry* find_by_host(const DirCache& d, const std::string& name,
                          bool case_blind = hostos::kCaseBlind);

// dospath.cpp: DOS paths resolved to host paths.

// The separators of DOS paths.
extern const char kDosSeps[];
inline bool is_sep(char c) { return c == '\\' || c == '/'; }
// The current directory of a drive as a host path, asked of the host once.
const std::string& drive_cwd(HostCache& c, int drive);
// Resolves the directory part of a DOS path (drive and directories, the
// last component excluded) to a host directory.
bool resolve_dir(HostCache& c, const std::string& dospart, std::string* host);
// The entry a DOS path names exactly, or null; names only, so that no
// directory is read again for it while its names are kept.  It stays
// valid until the next listing is read; *in is its NameDir.
const NameEntry* lookup_in(HostCache& c, const char* path, std::string* hostdir,
                           const NameDir** in);
// What a lookup finds: the entry's host name and kind.
struct Found {
  std::string host;
  uint8_t attr = 0;
  bool special = false;
  bool link = false;
};
// The entry a DOS path names exactly: false when there is none.
bool lookup(HostCache& c, const char* path, std::string* hostdir, Found* found);
// Host path for a DOS path; for files to be created, a name that no entry
// has is taken as given, but for the name of a dangling link.
bool host_path(HostCache& c, const char* path, bool create, std::string* host,
               std::string* hostdir);
// The host path a DOS path names or, where nothing has its name, would
// be made at; false when it names a directory by its form (a closing
// separator, "." or "..") or its directory is not there.
bool host_file_path(const char* path, std::string* host);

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

// The walk along a path's components (walk_path) from the host directory
// *h: ".." takes *h to its parent, "" and "." leave it, and each component
// that names an entry goes to step(comp, sep), which moves *h on and
// returns false to end the walk there; false then.
template <class Step>
bool walk_host(const std::string& path, const char* seps, std::string* h, Step step) {
  return walk_path(path, seps, [&](const std::string& comp, char sep, PathStep kind) {
    if (kind == PATH_UP) *h = host_parent(*h);
    return kind != PATH_NAME || step(comp, sep);
  });
}

}  // namespace dosfs

// A search in progress (DosFind::search_).
struct DosSearch {
  std::shared_ptr<const dosfs::DirCache> dir;  // kept alive while searched
  size_t pos = 0;
  char tmpl[11] = {};
  int literal = 0;  // 1: "." searched, 2: ".." searched
  std::string host_mask;  // matched against host names when not empty
};

}  // namespace talven

#endif
