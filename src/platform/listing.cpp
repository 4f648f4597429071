// The listing cache: every directory of the run read once and kept, within
// a bound, with the names of its entries beside it; the searches over the
// listings (dos_findfirst, dos_findnext).
//
// How it works: a directory is read whole (hostos::list_dir) and its
// entries get their DOS names (dos_names), sorted by their 11-byte keys so
// that a name is found by one probe.  The names (host name, key, kind, and
// where the run asks, the file's identity) are a part of the listing of
// their own, its NameDir, whose one buffer of host names the entries point
// into; they outlive the listings: past g_max_cached entries the listings
// are dropped whole, past kMaxNames the names are.
//
// What it keeps: HostCache (dosfs_internal.h), one for the process, with
// the recursive lock that guards it (dos_lock, Held), empty when a run's
// snapshot of the disk (DiskSnapshot) begins and dropped when it ends.
// A listing's entries never change once made, so that a search reads them
// without the lock; dos_findfirst reads a directory not listed yet with
// the lock released.  Every function here may run on several threads.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/dosfs_internal.h"
#include "platform/hooks.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace talven {

// Listings read in this run, by host path.  Each directory is read once
// per search; past g_max_cached entries in all the listings are dropped
// and read afresh when needed, so that memory stays bounded on any tree
// (a search in progress keeps its own listing alive).  Tests lower it.
size_t g_max_cached = 250000;

namespace dosfs {

HostLayer& host_layer() {
  static HostLayer layer;
  return layer;
}

namespace {

// The bound of the names kept, in entries (about 27 bytes each).
const size_t kMaxNames = 1500000;

// The names of a listing kept, where a run keeps them: the listing's own,
// with the files' identities added when the run keeps those (DFF) and
// no one else can see the listing yet (`fresh`); a copy with them else.
std::shared_ptr<const NameDir> keep_names(HostCache& c, const std::string& host,
                                          const DirCache& d, bool fresh) {
  std::shared_ptr<NameDir> names = d.names;
  if (c.keep_ids && names->ids.empty()) {
    if (!fresh) names = std::make_shared<NameDir>(*d.names);
    names->ids.reserve(d.entries.size());
    for (const Entry& e : d.entries) names->ids.push_back({e.file_dev, e.file_ino});
  }
  if (c.named + names->entries.size() > kMaxNames) {
    c.names.clear();
    c.named = 0;
  }
  c.named += names->entries.size();
  c.names[host] = names;
  return names;
}

// A DOS name into a listed entry's name, cut to fit as snprintf cuts it.
void copy_name(char (&to)[sizeof(Entry::name)], const std::string& name) {
  const size_t len = std::min(name.size(), sizeof to - 1);
  std::memcpy(to, name.data(), len);
  to[len] = '\0';
}

// Adds an entry with its DOS name (its key, its 8.3 form) and host name
// to a listing whose names buffer holds room for every host name.
void add_entry(DirCache* d, const hostos::Entry& h, const char key[11], const std::string& dos,
               const std::string& host) {
  NameDir& names = *d->names;
  Entry e = entry_of(h.info, h.link);
  copy_name(e.name, dos);
  std::memcpy(e.key, key, 11);
  NameEntry n;
  std::memcpy(n.key, key, 11);
  n.attr = e.attr & FA_DIREC;
  n.special = e.special;
  n.link = e.link;
  n.host = static_cast<uint32_t>(names.names.size());
  names.names.append(host.c_str(), host.size() + 1);
  e.host = names.names.data() + n.host;
  d->entries.push_back(e);
  names.entries.push_back(n);
}

// Reads a directory's listing and gives its entries their DOS names;
// touches no cache, so that it needs no lock.
std::shared_ptr<DirCache> read_listing(const std::string& host) {
  auto d = std::make_shared<DirCache>();
  d->host = host;
  d->names = std::make_shared<NameDir>();
  hostos::Listing l;
  if (g_before_open) g_before_open(host);
  hostos::list_dir(host, &l);
  d->unreadable = l.unreadable;
  const size_t n = l.entries.size();
  const size_t dots = std::min<size_t>(l.dots.size(), 2);
  // The host names' buffer is never reallocated once the entries point
  // into it: its room is taken first.
  size_t room = 3 + 2;  // ".", ".."
  for (const hostos::Entry& h : l.entries) room += h.name.size() + 1;
  d->names->names.reserve(room);
  d->entries.reserve(dots + n);
  d->names->entries.reserve(dots + n);
  const char* dot_names[] = {".", ".."};
  for (size_t i = 0; i < dots; i++) {
    char key[11];
    dos_key(dot_names[i], key);
    add_entry(d.get(), l.dots[i], key, dot_names[i], dot_names[i]);
  }
  d->dots = d->names->dots = dots;
  std::vector<std::string> names, fixed;
  names.reserve(n);
  fixed.reserve(n);
  for (hostos::Entry& h : l.entries) {
    names.push_back(std::move(h.name));
    fixed.push_back(h.short_name.empty() ? "" : dos_upcase(utf8_to_cp866(h.short_name, 0x7F)));
  }
  std::vector<std::string> dn = dos_names(names, fixed);
  // The entries by key: their indexes sorted, not the entries themselves.
  std::vector<char> keys(n * 11);
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; i++) {
    dos_key(dn[i].c_str(), &keys[i * 11]);
    order[i] = static_cast<uint32_t>(i);
  }
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const int c = std::memcmp(&keys[a * 11], &keys[b * 11], 11);
    return c != 0 ? c < 0 : a < b;
  });
  for (uint32_t i : order) add_entry(d.get(), l.entries[i], &keys[i * 11], dn[i], names[i]);
  return d;
}

// Keeps a listing just read, and its names; the listings kept are
// dropped first when it would take them past their bound.
std::shared_ptr<const DirCache> keep_listing(HostCache& c, const std::string& host,
                                             std::shared_ptr<DirCache> d) {
  keep_names(c, host, *d, true);
  if (c.cached + d->entries.size() > g_max_cached) {
    c.dirs.clear();
    c.cached = 0;
    hostos::release_memory();
  }
  c.cached += d->entries.size();
  c.dirs.emplace(host, d);
  return d;
}

}  // namespace

std::shared_ptr<const DirCache> listing(HostCache& c, const std::string& host) {
  auto it = c.dirs.find(host);
  if (it != c.dirs.end()) return it->second;
  return keep_listing(c, host, read_listing(host));
}

std::shared_ptr<const DirCache> listing_unlocked(std::unique_ptr<Held>* held,
                                                 const std::string& host) {
  HostCache& c = **held->get();
  auto it = c.dirs.find(host);
  if (it != c.dirs.end()) return it->second;
  const uint64_t forgotten = c.forgotten;
  held->reset();
  std::shared_ptr<DirCache> d = read_listing(host);
  held->reset(new Held);
  HostCache& now = **held->get();
  it = now.dirs.find(host);
  if (it != now.dirs.end()) return it->second;  // read meanwhile by another thread
  // A listing forgotten meanwhile (a file made in it) may be older than
  // the change: it serves this search, but is not kept.
  if (now.forgotten != forgotten) return d;
  return keep_listing(now, host, d);
}

void forget_listing(HostCache& c, const std::string& host) {
  c.forgotten++;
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
  return it != c.names.end() ? it->second : keep_names(c, host, *d, false);
}

Entry entry_of(const DosFind& f, bool link) {
  Entry e;
  e.hostsize = f.hostsize;
  e.mtime_ns = f.mtime_ns;
  e.file_dev = f.file_dev;
  e.file_ino = f.file_ino;
  e.size = f.size;
  e.uid = f.uid;
  e.gid = f.gid;
  e.mode = f.mode;
  e.time = f.time;
  e.date = f.date;
  e.attr = f.attr;
  e.kind = f.kind;
  e.has_owner = f.has_owner;
  e.special = f.special;
  e.link = link;
  return e;
}

void fill_find(const Entry& e, DosFind* f) {
  f->hostsize = e.hostsize;
  f->mtime_ns = e.mtime_ns;
  f->file_dev = e.file_dev;
  f->file_ino = e.file_ino;
  f->host = e.host;
  f->size = e.size;
  f->uid = e.uid;
  f->gid = e.gid;
  f->mode = e.mode;
  f->time = e.time;
  f->date = e.date;
  f->attr = e.attr;
  f->kind = e.kind;
  f->has_owner = e.has_owner;
  f->special = e.special;
  f->link = e.link;
  std::memcpy(f->name, e.name, sizeof e.name);
}

const Entry* find_by_host(const DirCache& d, const std::string& name, bool case_blind) {
  if (const Entry* e = d.find_host(name)) return e;
  if (!case_blind) return nullptr;
  std::string mapped = utf8_to_cp866(name, 0x7F);
  if (mapped.find('\x7F') != std::string::npos) return nullptr;
  return d.find_long(dos_upcase(mapped));
}

namespace {

bool next_match(DosFind* f) {
  DosSearch* q = f->search_.get();
  const DirCache* d = q ? q->dir.get() : nullptr;
  while (d && q->pos < d->entries.size()) {
    const Entry& e = d->entries[q->pos++];
    bool m;
    if (q->literal) {
      m = std::strcmp(e.name, q->literal == 1 ? "." : "..") == 0;
    } else if (!q->host_mask.empty()) {
      m = q->pos > d->dots && dos_host_match(q->host_mask, e.host);
    } else {
      m = dos_template_match(q->tmpl, e.key);
    }
    if (m) {
      fill_find(e, f);
      return true;
    }
  }
  return false;
}

}  // namespace

}  // namespace dosfs

using namespace dosfs;

std::recursive_mutex& dos_lock() { return host_layer().lock; }

int dos_findfirst(const char* pattern, DosFind* f) {
  std::unique_ptr<Held> held(new Held);
  HostCache& c = **held;
  std::string dir, comp, host;
  dos_split_last(pattern, &dir, &comp);
  *f = DosFind();
  if (comp.empty() || !resolve_dir(c, dir, &host)) return DOS_FIND_NONE;
  std::shared_ptr<const DirCache> d = listing_unlocked(&held, host);
  if (d->unreadable) return DOS_FIND_UNREADABLE;
  auto q = std::make_shared<DosSearch>();
  q->dir = d;
  if (comp == "." || comp == "..") {
    q->literal = comp == "." ? 1 : 2;
  } else if (comp[0] == kHostMask) {
    q->host_mask = comp.substr(1);
  } else if (!dos_has_wildcards(comp)) {
    // A plain name: one probe instead of a pass over the listing.
    const Entry* e = find_component(*d, comp, std::strchr(pattern, '/') != nullptr);
    if (!e) return DOS_FIND_NONE;
    fill_find(*e, f);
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

bool dos_file_id(const char* path, uint64_t* dev, uint64_t* ino, bool* link) {
  Held c;
  std::string hostdir;
  const NameDir* d = nullptr;
  const NameEntry* e = lookup_in(*c, path, &hostdir, &d);
  if (!e || (e->attr & FA_DIREC)) return false;
  if (d->ids.empty()) {
    // Names kept before the identities were: the directory's listing.
    DosFind f;
    if (dos_findfirst(path, &f) != 0) return false;
    *dev = f.file_dev;
    *ino = f.file_ino;
    *link = f.link;
    return true;
  }
  const FileKey& k = d->ids[static_cast<size_t>(e - d->entries.data())];
  *dev = k.dev;
  *ino = k.ino;
  *link = e->link;
  return true;
}

void dos_keep_file_ids() {
  Held c;
  c->keep_ids = true;
}

void dos_drop_listings() {
  Held c;
  c->dirs.clear();
  c->cached = 0;
  hostos::release_memory();
}

namespace {

// Drops all the cache keeps, and the threads' directory handles; the
// names then keep their files' identities as keep_ids says.  `forgotten`
// goes on counting, so that a listing being read meanwhile is not kept.
void forget_all(HostCache& c, bool keep_ids) {
  const uint64_t forgotten = c.forgotten + 1;
  c = HostCache();
  c.forgotten = forgotten;
  c.keep_ids = keep_ids;
  hostos::forget_dirs();
}

}  // namespace

void dos_forget_all() {
  Held c;
  forget_all(*c, c->keep_ids);
}

DiskSnapshot::DiskSnapshot() {
  Held c;
  if (host_layer().snapshots++ == 0) forget_all(*c, false);
}

DiskSnapshot::~DiskSnapshot() {
  Held c;
  if (--host_layer().snapshots == 0) forget_all(*c, false);
}

}  // namespace talven
