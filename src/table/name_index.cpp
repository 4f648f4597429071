// Lookup of stored records by relative path.
#include "table/name_index.h"

#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace talven {

namespace {

const uint32_t kNone = UINT32_MAX;

uint64_t hash_of(uint32_t updir, const char key[11]) {
  uint64_t h = 1469598103934665603ull ^ updir;
  for (int i = 0; i < 11; i++) h = (h ^ static_cast<unsigned char>(key[i])) * 1099511628211ull;
  return h ^ (h >> 29);
}

bool same_place(const Rec* r, uint32_t updir, const char key[11]) {
  return r->updir == updir && std::memcmp(r->name, key, 11) == 0;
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

}  // namespace

// The slot of (updir, key): the one that holds it, or the empty one where
// it belongs.
size_t NameIndex::probe(uint32_t updir, const char key[11]) const {
  size_t mask = slots_.size() - 1;
  for (size_t s = hash_of(updir, key) & mask;; s = (s + 1) & mask) {
    uint32_t v = slots_[s];
    Rec* r;
    if (v == 0 || (table_.readrec(&r, v - 1) == 0 && same_place(r, updir, key))) return s;
  }
}

void NameIndex::insert(uint32_t i) {
  Rec* r;
  table_.readrec(&r, i);
  size_t s = probe(r->updir, r->name);
  older_[i] = slots_[s] ? slots_[s] - 1 : kNone;
  slots_[s] = i + 1;
}

// Brings the index up to the table: rebuilt after the table changed,
// extended by the records appended since.
void NameIndex::sync() {
  const uint32_t n = table_.reccount();
  if (generation_ != table_.generation() || n < built_) {
    reset();
    generation_ = table_.generation();
  }
  if (built_ == n) return;
  older_.resize(n, kNone);
  if (static_cast<size_t>(n) * 2 > slots_.size()) {
    size_t cap = 1024;
    while (cap < static_cast<size_t>(n) * 2) cap *= 2;
    slots_.assign(cap, 0);
    for (uint32_t i = 0; i < built_; i++) insert(i);
  }
  for (uint32_t i = built_; i < n; i++) insert(i);
  built_ = n;
}

// Every record of `key` in the directories whose parent links are in
// `parents`, into *out (newest first per directory).
void NameIndex::records_of(const std::vector<uint32_t>& parents, const char key[11],
                           std::vector<uint32_t>* out) const {
  out->clear();
  for (uint32_t updir : parents) {
    uint32_t v = slots_[probe(updir, key)];
    for (uint32_t i = v ? v - 1 : kNone; i != kNone; i = older_[i]) out->push_back(i);
  }
}

void NameIndex::reset() {
  generation_ = UINT64_MAX;
  built_ = 0;
  std::vector<uint32_t>().swap(slots_);
  std::vector<uint32_t>().swap(older_);
}

Rec* NameIndex::findname(char* path, uint32_t* idx) {
  *idx = 0;
  if (!path[0]) return nullptr;
  upcase(path);
  sync();
  if (slots_.empty()) return nullptr;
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
  if (table_.readrec(&r, best)) return nullptr;
  *idx = best;
  return r;
}

}  // namespace talven
