// Lookup of stored records by relative path.  The result is that of a
// linear search in record order for the lowest index whose relative path
// matches.  A record's path is its parents' names and its own, so the
// records of a path are found component by component through a hash of
// (parent link, 11-byte name key), with no path ever composed.
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "scan/scan.h"

namespace {

const uint32_t kNone = UINT32_MAX;

struct NameIndex {
  uint64_t generation = UINT64_MAX;  // of the table it was built over
  uint32_t built = 0;                // records 0 .. built-1 are in it
  std::vector<uint32_t> slots;       // 1 + newest index of a (parent, key), or 0
  std::vector<uint32_t> older;       // the next older record of the same (parent, key)
};

NameIndex g_index;

uint64_t hash_of(uint32_t updir, const char key[11]) {
  uint64_t h = 1469598103934665603ull ^ updir;
  for (int i = 0; i < 11; i++) h = (h ^ static_cast<unsigned char>(key[i])) * 1099511628211ull;
  return h ^ (h >> 29);
}

bool same_place(const Rec* r, uint32_t updir, const char key[11]) {
  return r->updir == updir && std::memcmp(r->name, key, 11) == 0;
}

// The slot of (updir, key): the one that holds it, or the empty one where
// it belongs.
size_t probe(uint32_t updir, const char key[11]) {
  size_t mask = g_index.slots.size() - 1;
  for (size_t s = hash_of(updir, key) & mask;; s = (s + 1) & mask) {
    uint32_t v = g_index.slots[s];
    Rec* r;
    if (v == 0 || (readrec(&r, v - 1) == 0 && same_place(r, updir, key))) return s;
  }
}

void insert(uint32_t i) {
  Rec* r;
  readrec(&r, i);
  size_t s = probe(r->updir, r->name);
  g_index.older[i] = g_index.slots[s] ? g_index.slots[s] - 1 : kNone;
  g_index.slots[s] = i + 1;
}

// Brings the index up to the table: rebuilt after the table changed,
// extended by the records appended since.
void sync_index() {
  const uint32_t n = reccount();
  if (g_index.generation != table_generation() || n < g_index.built) {
    g_index = NameIndex();
    g_index.generation = table_generation();
  }
  if (g_index.built == n) return;
  g_index.older.resize(n, kNone);
  if (static_cast<size_t>(n) * 2 > g_index.slots.size()) {
    size_t cap = 1024;
    while (cap < static_cast<size_t>(n) * 2) cap *= 2;
    g_index.slots.assign(cap, 0);
    for (uint32_t i = 0; i < g_index.built; i++) insert(i);
  }
  for (uint32_t i = g_index.built; i < n; i++) insert(i);
  g_index.built = n;
}

// The 11-byte key of a path component; false when no record's display
// name can equal the component (it does not survive the 8+3 form).
bool key_of(const char* comp, size_t len, char key[11]) {
  char name[13];
  if (len >= sizeof name) return false;  // longer than any 8+3 name
  std::memcpy(name, comp, len);
  name[len] = '\0';
  return dos_key(name, key);
}

// Every record of `key` in the directories whose parent links are in
// `parents`, into *out (newest first per directory).
void records_of(const std::vector<uint32_t>& parents, const char key[11],
                std::vector<uint32_t>* out) {
  out->clear();
  for (uint32_t updir : parents) {
    uint32_t v = g_index.slots[probe(updir, key)];
    for (uint32_t i = v ? v - 1 : kNone; i != kNone; i = g_index.older[i]) out->push_back(i);
  }
}

}  // namespace

void findname_reset() { g_index = NameIndex(); }

Rec* findname(char* path, uint32_t* idx) {
  *idx = 0;
  if (!path[0]) return nullptr;
  upcase(path);
  sync_index();
  if (g_index.slots.empty()) return nullptr;
  std::vector<uint32_t> parents = {0}, found;
  for (const char* p = path;;) {
    const char* end = std::strchr(p, '\\');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    char key[11];
    if (!key_of(p, len, key)) return nullptr;
    records_of(parents, key, &found);
    if (found.empty()) return nullptr;
    if (!end) break;
    parents.clear();
    for (uint32_t i : found) parents.push_back(i + 1);
    p = end + 1;
  }
  uint32_t best = found[0];
  for (uint32_t i : found)
    if (i < best) best = i;
  Rec* r;
  if (readrec(&r, best)) return nullptr;
  *idx = best;
  return r;
}
