// Lookup of stored records by relative path.  The result is that of a
// linear search in record order; a map from the 11-byte name key to the
// record indices that carry it finds the candidates without one.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "scan/scan.h"

namespace {

struct NameIndex {
  std::unordered_map<std::string, std::vector<uint16_t>> by_key;
  std::unordered_map<uint16_t, std::string> dir_paths;  // of directory records
  uint32_t built = 0;
};

NameIndex g_index;

void sync_index(uint32_t n) {
  if (n < g_index.built) findname_reset();
  for (uint32_t i = g_index.built; i < n; i++) {
    Rec* r;
    if (readrec(&r, static_cast<uint16_t>(i))) break;
    g_index.by_key[std::string(r->name, 11)].push_back(static_cast<uint16_t>(i));
    g_index.built = i + 1;
  }
}

// Relative path of a directory record, composed once; false when it
// cannot be composed.
bool dir_path(uint16_t idx, std::string* out) {
  auto it = g_index.dir_paths.find(idx);
  if (it != g_index.dir_paths.end()) {
    *out = it->second;
    return true;
  }
  char buf[PATH_BUF];
  if (buildpath(buf, idx, sizeof buf) != 0) return false;
  *out = buf;
  g_index.dir_paths.emplace(idx, *out);
  return true;
}

bool name_equals(const Rec* r, const char* want) {
  char name[13];
  strname(name, r);
  return std::strcmp(name, want) == 0;
}

// The relative path of record idx equals want (a path whose directory
// part is the first dirlen characters).
bool path_matches(uint16_t idx, const Rec* r, const char* want, size_t dirlen) {
  Rec* parent = nullptr;
  if (r->updir == 0) return dirlen == 0 && name_equals(r, want);
  if (readrec(&parent, static_cast<uint16_t>(r->updir - 1)) == 0 &&
      (parent->attr & FA_DIREC)) {
    std::string dp;
    if (dir_path(static_cast<uint16_t>(r->updir - 1), &dp)) {
      if (dirlen != dp.size() + 1 || std::memcmp(want, dp.data(), dp.size()) ||
          want[dp.size()] != '\\')
        return false;
      return name_equals(r, want + dirlen);
    }
  }
  // A damaged chain: the full composition, with its messages.
  char buf[PATH_BUF];
  return buildpath(buf, idx, sizeof buf) == 0 && std::strcmp(buf, want) == 0;
}

}  // namespace

void findname_reset() { g_index = NameIndex(); }

Rec* findname(char* path, uint16_t* idx) {
  *idx = 0;
  if (!path[0]) return nullptr;
  upcase(path);
  const char* slash = std::strrchr(path, '\\');
  size_t dirlen = slash ? static_cast<size_t>(slash - path + 1) : 0;
  const char* file = path + dirlen;
  const char* dot = std::strrchr(file, '.');
  size_t nlen = dot ? static_cast<size_t>(dot - file) : std::strlen(file);
  char key[11];
  std::memset(key, ' ', 11);
  std::memcpy(key, file, nlen < 8 ? nlen : 8);
  if (dot && dot[1]) {
    size_t elen = std::strlen(dot + 1);
    std::memcpy(key + 8, dot + 1, elen < 3 ? elen : 3);
  }
  sync_index(reccount());
  auto it = g_index.by_key.find(std::string(key, 11));
  if (it == g_index.by_key.end()) return nullptr;
  for (uint16_t i : it->second) {
    Rec* r;
    if (readrec(&r, i)) continue;
    if (path_matches(i, r, path, dirlen)) {
      *idx = i;
      return r;
    }
  }
  return nullptr;
}
