// Records' names: from search entries, for display, and as relative paths.
#include <cstring>

#include "platform/platform.h"
#include "table/table.h"

namespace talven {

// The key is 11 bytes: the first 8 fill the base name and the last 3 the extension.
void set_rec_name(Rec* r, const char* dosname) {
  char key[11];
  dos_key(dosname, key);
  std::memcpy(r->name, key, 8);
  std::memcpy(r->ext, key + 8, 3);
}

Rec rec_of(const DosFind& f, uint32_t crc, uint32_t updir) {
  Rec r;
  set_rec_name(&r, f.name);
  r.attr = f.attr;
  r.time = f.time;
  r.date = f.date;
  r.size = f.size;
  r.crc32 = crc;
  r.updir = updir;
  return r;
}

// Mode, uid and gid are copied even when has_owner is false; owner_known then tells set_rec_facts
// to store zeros instead.
HostFacts facts_of(const DosFind& f) {
  HostFacts h;
  h.size = f.hostsize;
  h.size_known = true;
  h.owner_known = f.has_owner;
  h.mode = f.mode;
  h.uid = f.uid;
  h.gid = f.gid;
  return h;
}

int strname(char* buf, const Rec* r) {
  char ext[4];
  std::memcpy(buf, r->name, 8);
  buf[8] = '\0';
  std::memcpy(ext, r->ext, 3);
  ext[3] = '\0';
  // Only trailing blanks are cut, so a blank inside a name stays. The longest result takes 8 + 1 +
  // 3 + 1 = 13 bytes.
  for (int i = 7; i >= 0 && buf[i] == ' '; i--) buf[i] = '\0';
  for (int i = 2; i >= 0 && ext[i] == ' '; i--) ext[i] = '\0';
  if (ext[0]) {
    std::strcat(buf, ".");
    std::strcat(buf, ext);
  }
  return 0;
}

std::string shown_name(const Rec* r, const std::string& host) {
  if (!host.empty()) return host;
  char dos[13];
  strname(dos, r);
  return cp866_to_utf8(dos);
}

std::string RecordTable::shown_name(uint32_t idx) const {
  Rec* r;
  if (readrec(&r, idx)) return std::string();
  std::string host;
  return rec_host(idx, &host) ? host : talven::shown_name(r);
}

int RecordTable::buildname(char* buf, uint32_t idx) const {
  Rec* r;
  if (readrec(&r, idx)) return 1;
  return strname(buf, r);
}

// Walks from the record up to the start directory, putting each parent's name in front. scratch
// holds the path so far, because dst cannot be both source and target of the join. When a later
// step fails, dst keeps the part composed until then.
int RecordTable::buildpath(char* dst, uint32_t idx, size_t dstsize) const {
  Rec* r;
  if (readrec(&r, idx) || dstsize < 13) return 1;
  char scratch[PATH_BUF];
  char name[13];
  strname(name, r);
  std::strcpy(scratch, name);
  std::strcpy(dst, name);
  // A chain longer than the table can only be a cycle.
  uint32_t steps = 0, limit = reccount();
  while (r->updir != 0) {
    uint32_t j = r->updir - 1;
    Rec* parent;
    if (readrec(&parent, j) || ++steps > limit) return 1;
    if (!(parent->attr & FA_DIREC))
      dos_error(dos_stdout(), "\n*** Error: table destroed. id:%ld, char *p:%s\n",
                 static_cast<long>(idx), dst);
    strname(name, parent);
    // Name, backslash, path so far and NUL: DOCS before A.TXT needs 4 + 1 + 5 + 1 = 11 bytes.
    size_t need = std::strlen(name) + 1 + std::strlen(scratch) + 1;
    if (need > dstsize || need > sizeof scratch) return 1;
    std::strcpy(dst, name);
    std::strcat(dst, "\\");
    std::strcat(dst, scratch);
    std::strcpy(scratch, dst);
    r = parent;
  }
  return 0;
}

// A counting sort by parent link, stable, so each directory's records stay in index order. Links
// 0, 1, 0 give first = 0, 2, 3, 3, 3 and order = 0, 2, 1.
DirChildren RecordTable::children_by_dir() const {
  const uint32_t n = reccount();
  DirChildren c;
  c.first.assign(static_cast<size_t>(n) + 2, 0);
  c.order.resize(n);
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    readrec(&r, i);
    // Counted one place to the right, so that the running sum below turns first[k] into the start
    // of directory k.
    if (r->updir <= n) c.first[r->updir + 1]++;
  }
  for (size_t k = 1; k < c.first.size(); k++) c.first[k] += c.first[k - 1];
  std::vector<uint32_t> next(c.first.begin(), c.first.end() - 1);
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    readrec(&r, i);
    if (r->updir <= n) c.order[next[r->updir]++] = i;
  }
  // Records with a link past the table were not counted, so the unused tail is cut off.
  c.order.resize(c.first[n + 1]);
  return c;
}

}  // namespace talven
