#include "catalogue/catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crccore/crc32.h"
#include "platform/platform.h"
#include "table/table.h"

namespace talven {

const char kVersion[] = "1.05a ";
const char kWideVersion[] = "1.05W ";

namespace {

// Record images: 26 bytes with a 16-bit parent link in the 1.05a format,
// 28 bytes with a 32-bit one in the wide format; little-endian.
const size_t NARROW_REC = 26, WIDE_REC = 28;

void put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
uint32_t get16(const unsigned char* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
uint32_t get32(const unsigned char* p) { return get16(p) | (get16(p + 2) << 16); }

void encode(const Rec& r, bool wide, unsigned char* p) {
  std::memcpy(p, r.name, 8);
  std::memcpy(p + 8, r.ext, 3);
  p[11] = r.attr;
  put16(p + 12, r.time);
  put16(p + 14, r.date);
  put32(p + 16, r.size);
  put32(p + 20, r.crc32);
  if (wide) put32(p + 24, r.updir);
  else put16(p + 24, r.updir);
}

Rec decode(const unsigned char* p, bool wide) {
  Rec r;
  std::memcpy(r.name, p, 8);
  std::memcpy(r.ext, p + 8, 3);
  r.attr = p[11];
  r.time = static_cast<uint16_t>(get16(p + 12));
  r.date = static_cast<uint16_t>(get16(p + 14));
  r.size = get32(p + 16);
  r.crc32 = get32(p + 20);
  r.updir = wide ? get32(p + 24) : get16(p + 24);
  return r;
}

int refuse_damaged(RecordTable& t, const char* fn_data) {
  t.del_table();
  dos_error(dos_stderr(), "\n** Error: Damaged data file %s\n", dos_file_text(fn_data).c_str());
  return TAB_REFUSED;
}

// A name field of `width` bytes: 1 (or, for an extension, 0) to `width`
// characters a DOS name may hold, then blanks only.
bool sound_field(const char* f, int width, bool may_be_empty) {
  int n = 0;
  while (n < width && f[n] != ' ') {
    if (!dos_name_char(static_cast<unsigned char>(f[n]))) return false;
    n++;
  }
  for (int k = n; k < width; k++)
    if (f[k] != ' ') return false;
  return n > 0 || may_be_empty;
}

// A start path as the program writes it: a drive letter, a colon, a
// backslash, and a closing backslash; no control bytes, which would reach
// the user's terminal when the path is shown.
bool sound_start_path(const char* p) {
  size_t n = std::strlen(p);
  if (n < 3 || !((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) || p[1] != ':' ||
      p[2] != '\\' || p[n - 1] != '\\')
    return false;
  for (size_t i = 0; i < n; i++)
    if (static_cast<unsigned char>(p[i]) < 0x20) return false;
  return true;
}

// The names section that may follow the records: the magic text, the
// start directory's host path, the count, each record's host name (empty
// when not known), each ending with a NUL, and a CRC-32 of all of it.
// Version 2 has each record's host facts between the names and the
// checksum: a byte of FACTS_ bits, then the whole size (8 bytes) where
// FACTS_SIZE, then mode (2), uid (4) and gid (4) where FACTS_OWNER.
// Version 3 is a catalogue that keeps hashes: a file's facts may end with
// its SHA-256 (32 bytes) where FACTS_HASH.
const char kNamesMagic1[] = "TALVEN NAMES 1\n";
const char kNamesMagic[] = "TALVEN NAMES 2\n";
const char kNamesMagic3[] = "TALVEN NAMES 3\n";
static_assert(sizeof kNamesMagic == sizeof kNamesMagic1, "one length of magic");
static_assert(sizeof kNamesMagic == sizeof kNamesMagic3, "one length of magic");
enum : unsigned char { FACTS_SIZE = 0x01, FACTS_OWNER = 0x02, FACTS_HASH = 0x04 };
const size_t kHashBytes = sizeof(FileHash);
static_assert(kHashBytes == 32, "a SHA-256 is 32 bytes");
const size_t kFactsMax = 1 + 8 + 2 + 4 + 4 + kHashBytes;

// The facts bytes of one record: the whole size only where the field
// does not hold it; the hash where `hash`.
std::string facts_bytes(const Rec& r, const HostFacts& h, const FileHash* hash) {
  unsigned char b[kFactsMax];
  size_t n = 1;
  b[0] = 0;
  if (h.size_known && h.size != r.size) {
    b[0] |= FACTS_SIZE;
    put32(b + n, static_cast<uint32_t>(h.size));
    put32(b + n + 4, static_cast<uint32_t>(h.size >> 32));
    n += 8;
  }
  if (h.owner_known) {
    b[0] |= FACTS_OWNER;
    put16(b + n, h.mode);
    put32(b + n + 2, h.uid);
    put32(b + n + 6, h.gid);
    n += 10;
  }
  if (hash) {
    b[0] |= FACTS_HASH;
    std::memcpy(b + n, hash->bytes, kHashBytes);
    n += kHashBytes;
  }
  return std::string(reinterpret_cast<char*>(b), n);
}

// The longest host names of each host, in bytes of UTF-8: NAME_MAX on
// POSIX; 255 UTF-16 units of at most 3 bytes each on Windows.
const size_t kPosixNameMax = 255, kWindowsNameMax = 765;

// Writes bytes of the section and folds them into its checksum.
struct SectionWriter {
  Stream* f;
  uint32_t crc;
  void put(const void* p, size_t n) {
    dos_fwrite(f, p, n);
    IncCRC(p, n, &crc);
  }
};

// `owners`: the modes and owners are written (else only whole sizes).
void write_names(const RecordTable& t, Stream* f, const char* start_host, bool owners) {
  SectionWriter w{f, 0};
  InitCRC(&w.crc);
  const bool hashes = t.keeps_hashes();
  w.put(hashes ? kNamesMagic3 : kNamesMagic, sizeof kNamesMagic - 1);
  w.put(start_host, std::strlen(start_host) + 1);
  const uint32_t n = t.reccount();
  unsigned char cnt[4];
  put32(cnt, n);
  w.put(cnt, 4);
  std::string chunk, name;
  for (uint32_t i = 0; i < n; i++) {
    if (!t.rec_host(i, &name)) name.clear();
    chunk += name;
    chunk += '\0';
    if (chunk.size() >= 1 << 16) {
      w.put(chunk.data(), chunk.size());
      chunk.clear();
    }
  }
  w.put(chunk.data(), chunk.size());
  chunk.clear();
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (t.readrec(&r, i)) continue;
    HostFacts h = t.rec_facts(i);
    h.owner_known = h.owner_known && owners;
    FileHash hash;
    chunk += facts_bytes(*r, h, hashes && t.rec_hash(i, &hash) ? &hash : nullptr);
    if (chunk.size() >= 1 << 16) {
      w.put(chunk.data(), chunk.size());
      chunk.clear();
    }
  }
  w.put(chunk.data(), chunk.size());
  FinishCRC(&w.crc);
  put32(cnt, w.crc);
  dos_fwrite(f, cnt, 4);
}

// How a host spells paths: its root of the start path's drive, its
// separator, its longest name in bytes of UTF-8.  A catalogue written on
// the other host keeps that host's spelling, and is read in it.
struct HostForm {
  std::string root;
  char sep;
  size_t name_max;
};

// This host's form, then the other host's.
std::vector<HostForm> host_forms(const char* start) {
  const int drive = (start[0] & ~0x20) - 'A';
  std::vector<HostForm> f = {{dos_host_root(drive), dos_host_separator(), dos_host_name_max()}};
  if (dos_host_separator() == '/')
    f.push_back({std::string(1, static_cast<char>('A' + drive)) + ":\\", '\\', kWindowsNameMax});
  else
    f.push_back({"/", '/', kPosixNameMax});
  return f;
}

// A host name a record may carry: not empty (that is "not known"), no
// separator, not "." or "..", within the host's name limit.
bool sound_host_name(std::string_view n, const HostForm& form) {
  return !n.empty() && n != "." && n != ".." && n.size() <= form.name_max &&
         n.find('/') == std::string_view::npos && n.find(form.sep) == std::string_view::npos;
}

// The components of a start path between "C:\" and its closing
// backslash, empty ones too: "C:\A\B\" gives A and B, "C:\" none.
std::vector<std::string> start_components(const char* start) {
  std::vector<std::string> out;
  std::string mid(start + 3);
  if (mid.empty()) return out;
  mid.pop_back();
  PathComponents comps(mid, "\\");
  std::string c;
  while (comps.next(&c)) out.push_back(c);
  if (out.empty()) out.push_back(std::string());
  return out;
}

// Whether `host` can be the host path of the start directory `start`
// (line 2) in the given form: the root of its drive, then as many
// components as it has, each a sound host name whose DOS name can be the
// start path's at that place.  So the path is absolute and normalised: no
// "." or "..", no empty component, no closing separator but the root's.
bool start_host_in(const std::string& host, const char* start, const HostForm& form) {
  if (host.compare(0, form.root.size(), form.root) != 0) return false;
  const std::vector<std::string> want = start_components(start);
  std::vector<std::string> got;
  if (host.size() > form.root.size()) {
    const char sep[] = {form.sep, '\0'};
    PathComponents comps(host.substr(form.root.size()), sep);
    std::string c;
    while (comps.next(&c) && got.size() <= want.size()) got.push_back(c);
  }
  if (got.size() != want.size()) return false;
  for (size_t i = 0; i < got.size(); i++)
    if (!sound_host_name(got[i], form) || !dos_name_fits_host(want[i], got[i])) return false;
  return true;
}

// The form `host` is the start directory's host path in (this host's
// first): false when it is in none.
bool start_host_form(const std::string& host, const char* start, HostForm* form) {
  if (!sound_start_path(start)) return false;
  for (const HostForm& f : host_forms(start))
    if (start_host_in(host, start, f)) {
      *form = f;
      return true;
    }
  return false;
}

bool sound_start_host(const std::string& host, const char* start) {
  HostForm form;
  return start_host_form(host, start, &form);
}

// The most bytes a names section after n records can take: the magic, a
// host path of the start path's drive root and components (each within
// the longest name of either host), the count, n names within it, their
// NULs and the checksum.  So a longer tail is refused before it is read.
uint64_t names_section_max(uint32_t n, const char* start) {
  uint64_t name = 0, root = 0;
  for (const HostForm& f : host_forms(start)) {
    name = std::max<uint64_t>(name, f.name_max + 1);
    root = std::max<uint64_t>(root, f.root.size());
  }
  return (sizeof kNamesMagic - 1) + root + start_components(start).size() * name + 1 + 4 +
         n * (name + kFactsMax) + 4;
}

// Reads the names section from `rest` (everything after the records)
// into the table: TAB_LOADED, or TAB_REFUSED when it is damaged.
int read_names(RecordTable& t, const std::string& rest, const char* start,
               std::string* start_host) {
  const size_t magic = sizeof kNamesMagic - 1;
  if (rest.size() < magic + 1 + 4 + 4) return TAB_REFUSED;
  const bool v3 = rest.compare(0, magic, kNamesMagic3) == 0;
  const bool v2 = v3 || rest.compare(0, magic, kNamesMagic) == 0;
  if (!v2 && rest.compare(0, magic, kNamesMagic1) != 0) return TAB_REFUSED;
  uint32_t crc;
  InitCRC(&crc);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(rest.data());
  const size_t body = rest.size() - 4;
  IncCRC(b, body, &crc);
  FinishCRC(&crc);
  if (crc != get32(b + body)) return TAB_REFUSED;
  size_t at = magic;
  size_t end = rest.find('\0', at);
  if (end == std::string::npos || end + 4 > body) return TAB_REFUSED;
  std::string host = rest.substr(at, end - at);
  HostForm form;
  if (!start_host_form(host, start, &form)) return TAB_REFUSED;
  at = end + 1;
  const uint32_t n = t.reccount();
  if (get32(b + at) != n) return TAB_REFUSED;
  at += 4;
  // Each known name with its directory, sorted afterwards: two alike in
  // one directory then stand side by side.
  std::vector<std::pair<uint32_t, std::string_view>> named;
  named.reserve(n);
  for (uint32_t i = 0; i < n; i++) {
    end = rest.find('\0', at);
    if (end == std::string::npos || end >= body) return TAB_REFUSED;
    const std::string_view name(rest.data() + at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    if (!sound_host_name(name, form)) return TAB_REFUSED;
    Rec* r;
    t.readrec(&r, i);
    named.emplace_back(r->updir, name);
    t.set_rec_host(i, name.data());  // ends with the section's NUL
  }
  bool owners = false;
  if (v3 && !t.set_keeps_hashes(true)) throw std::bad_alloc();
  const unsigned char kinds = FACTS_SIZE | FACTS_OWNER | (v3 ? FACTS_HASH : 0);
  for (uint32_t i = 0; v2 && i < n; i++) {
    if (at >= body) return TAB_REFUSED;
    const unsigned char what = b[at++];
    if (what & ~kinds) return TAB_REFUSED;
    const size_t need = ((what & FACTS_SIZE) ? 8 : 0) + ((what & FACTS_OWNER) ? 10 : 0) +
                        ((what & FACTS_HASH) ? kHashBytes : 0);
    if (body - at < need) return TAB_REFUSED;
    Rec* r;
    t.readrec(&r, i);
    HostFacts h;
    if (what & FACTS_SIZE) {
      h.size = get32(b + at) | (static_cast<uint64_t>(get32(b + at + 4)) << 32);
      // The writer stores only a size the field does not hold.
      if (h.size == r->size) return TAB_REFUSED;
      h.size_known = true;
      at += 8;
    } else if (r->size != UINT32_MAX) {
      h.size = r->size;
      h.size_known = true;
    }
    if (what & FACTS_OWNER) {
      h.mode = static_cast<uint16_t>(get16(b + at));
      if (h.mode & ~07777) return TAB_REFUSED;
      h.uid = get32(b + at + 2);
      h.gid = get32(b + at + 6);
      h.owner_known = owners = true;
      at += 10;
    }
    if (what & FACTS_HASH) {
      // Only a file has contents to hash.
      if (r->attr & FA_DIREC) return TAB_REFUSED;
      FileHash hash;
      std::memcpy(hash.bytes, b + at, kHashBytes);
      t.set_rec_hash(i, &hash);
      at += kHashBytes;
    }
    t.set_rec_facts(i, h);
  }
  if (at != body) return TAB_REFUSED;
  std::sort(named.begin(), named.end());
  if (std::adjacent_find(named.begin(), named.end()) != named.end()) return TAB_REFUSED;
  t.set_keeps_facts(owners);
  if (start_host) *start_host = host;
  return TAB_LOADED;
}

// Reads the records that follow the count, and the names section when
// one follows them (of at most `tail_max` bytes); nothing else may.
int read_records(RecordTable& t, Stream* f, uint32_t n, bool wide, const char* start,
                 uint64_t tail_max, std::string* start_host) {
  const size_t size = wide ? WIDE_REC : NARROW_REC;
  unsigned char buf[WIDE_REC * 512];
  const uint32_t per_chunk = sizeof buf / WIDE_REC;
  for (uint32_t done = 0; done < n;) {
    uint32_t k = n - done < per_chunk ? n - done : per_chunk;
    if (dos_fread(f, buf, k * size) != k * size) return TAB_REFUSED;
    for (uint32_t i = 0; i < k; i++) {
      Rec r = decode(buf + i * size, wide);
      if (t.saverec(&r)) return TAB_NOMEMORY;
    }
    done += k;
  }
  std::string rest;
  char more[1 << 16];
  for (size_t got; (got = dos_fread(f, more, sizeof more)) > 0;) {
    if (got > tail_max - rest.size()) return TAB_REFUSED;
    try {
      rest.append(more, got);
    } catch (const std::bad_alloc&) {
      return TAB_NOMEMORY;
    }
  }
  try {
    return rest.empty() ? TAB_LOADED : read_names(t, rest, start, start_host);
  } catch (const std::bad_alloc&) {
    return TAB_NOMEMORY;
  }
}

}  // namespace

bool table_is_sound(const RecordTable& t, std::string* why) {
  auto unsound = [why, &t](const char* what, uint32_t i) {
    if (why) {
      char name[13] = "";
      Rec* r;
      if (t.readrec(&r, i) == 0) strname(name, r);
      *why = std::string(what) + " (record " + std::to_string(i) + ", " + name + ")";
    }
    return false;
  };
  const uint32_t n = t.reccount();
  std::vector<uint8_t> state;  // 0 not yet seen, 1 on the chain being followed, 2 sound
  try {
    state.assign(n, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    t.readrec(&r, i);
    if (r->attr & (REC_DELETED | REC_NEW)) return unsound("a record still marked", i);
    if (!sound_field(r->name, 8, false) || !sound_field(r->ext, 3, true))
      return unsound("a name that is no DOS name", i);
    if (r->updir == 0) continue;
    Rec* parent;
    if (r->updir > n || t.readrec(&parent, r->updir - 1) || !(parent->attr & FA_DIREC))
      return unsound("a parent link to no directory", i);
  }
  // Two records of one name in one directory would be one entry on disk:
  // Scan would meet it as the first and report the second deleted.  The
  // records sorted by (directory, name) put such twins side by side, at
  // four bytes a record.
  std::vector<uint32_t> order;
  try {
    order.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t i = 0; i < n; i++) order[i] = i;
  auto before = [&t](uint32_t a, uint32_t b) {
    Rec *x, *y;
    t.readrec(&x, a);
    t.readrec(&y, b);
    if (x->updir != y->updir) return x->updir < y->updir;
    int c = std::memcmp(x->name, y->name, 8);
    return c != 0 ? c < 0 : std::memcmp(x->ext, y->ext, 3) < 0;
  };
  std::sort(order.begin(), order.end(), before);
  for (uint32_t k = 1; k < n; k++)
    if (!before(order[k - 1], order[k])) return unsound("two records of one name in one directory", order[k]);
  // Every link names a directory record; each chain of them must reach
  // the start directory without coming back to itself.
  for (uint32_t i = 0; i < n; i++) {
    for (uint32_t j = i; state[j] != 2;) {
      if (state[j] == 1) return unsound("a loop of parent links", j);
      state[j] = 1;
      Rec* r;
      t.readrec(&r, j);
      if (r->updir == 0) break;
      j = r->updir - 1;
    }
    for (uint32_t k = i; state[k] == 1;) {
      state[k] = 2;
      Rec* r;
      t.readrec(&r, k);
      if (r->updir == 0) break;
      k = r->updir - 1;
    }
  }
  return true;
}

namespace {

// Reads the open catalogue f (and closes it) into the empty table t, as
// readtab does; `quiet` leaves out the messages (the read-back of a
// save), and *why (when given) says what was refused.
int read_stream(RecordTable& t, Stream* f, const char* fn_data,
                char (&path_target)[START_PATH_BUF], std::string* start_host, bool quiet,
                std::string* why) {
  auto refuse_damaged = [&](RecordTable& table, const char* name) {
    if (!quiet) return talven::refuse_damaged(table, name);
    table.del_table();
    return static_cast<int>(TAB_REFUSED);
  };
  char expect[32], wide_expect[32], chunk[20];
  std::snprintf(expect, sizeof expect, "VOK CRC Ver. %s", kVersion);
  std::snprintf(wide_expect, sizeof wide_expect, "VOK CRC Ver. %s", kWideVersion);
  if (!dos_fgets(f, chunk, sizeof chunk)) chunk[0] = '\0';
  const bool wide = std::strcmp(chunk, wide_expect) == 0;
  if (!wide && std::strcmp(chunk, expect) != 0) {
    chunk[12] = expect[12] = '\0';  // chunk holds 20 bytes
    if (why) *why = "its first line";
    if (quiet) {
    } else if (std::strcmp(chunk, expect) == 0)
      dos_error(dos_stderr(),
                 "\n** Error: Different version of data file.\n          Requires ver. %s\n",
                 kVersion);
    else
      dos_error(dos_stderr(), "\n** Error: This is not data file.\n\n");
    dos_fclose(f);
    return TAB_REFUSED;
  }
  char skip[20];
  // Line 1 ends right after the version text: anything more is damage
  // (it would be dropped by the next save).
  if (!dos_fgets(f, skip, sizeof skip) || std::strcmp(skip, "\n") != 0) {
    if (why) *why = "its first line";
    dos_fclose(f);
    return refuse_damaged(t, fn_data);
  }
  // Line 2 must fit path_target with its line feed.
  char line[sizeof path_target + 1];
  if (why) *why = "its start path";
  if (!dos_fgets(f, line, sizeof line)) {
    dos_fclose(f);
    return refuse_damaged(t, fn_data);
  }
  // Every catalogue stores a start path: an empty line 2 is damage.
  size_t len = std::strlen(line);
  if (len < 2 || line[len - 1] != '\n') {
    dos_fclose(f);
    return refuse_damaged(t, fn_data);
  }
  line[len - 1] = '\0';
  if (!sound_start_path(line)) {
    if (why) *why = "its start path";
    dos_fclose(f);
    return refuse_damaged(t, fn_data);
  }
  unsigned char cnt[4];
  const size_t cntlen = wide ? 4 : 2;
  if (dos_fread(f, cnt, cntlen) != cntlen) {
    dos_fclose(f);
    return refuse_damaged(t, fn_data);
  }
  uint32_t n = wide ? get32(cnt) : get16(cnt);
  // The records and at most one names section: a file of another size
  // is refused before any of it is read into memory.
  const uint64_t tail_max = names_section_max(n, line);
  const uint64_t records =
      20 + len + cntlen + static_cast<uint64_t>(n) * (wide ? WIDE_REC : NARROW_REC);
  uint64_t file_size;
  if (dos_fsize(f, &file_size) && (file_size < records || file_size - records > tail_max)) {
    dos_fclose(f);
    return refuse_damaged(t, fn_data);
  }
  std::string host;
  int st = read_records(t, f, n, wide, line, tail_max, &host);
  dos_fclose(f);
  if (st == TAB_NOMEMORY) {
    t.del_table();
    return TAB_NOMEMORY;
  }
  if (st != TAB_LOADED) {
    if (why) *why = "its records or its names";
    return refuse_damaged(t, fn_data);
  }
  if (!table_is_sound(t, why)) return refuse_damaged(t, fn_data);
  // Line 2 ended with its line feed within the buffer, so the text fits.
  std::memcpy(path_target, line, std::min(len + 1, sizeof path_target));
  path_target[sizeof path_target - 1] = '\0';
  if (start_host) *start_host = host;
  return TAB_LOADED;
}

}  // namespace

int readtab(RecordTable& t, const char* fn_data, char (&path_target)[START_PATH_BUF],
            std::string* start_host) {
  if (start_host) start_host->clear();
  dos_printf(dos_stderr(), "\xFE Read CRC table\n");
  Stream* f = dos_fopen(fn_data, "rb");
  if (!f) {
    dos_error(dos_stdout(), "\n** Error: Cannot open file %s\n", dos_file_text(fn_data).c_str());
    return TAB_CANNOT_OPEN;
  }
  return read_stream(t, f, fn_data, path_target, start_host, false, nullptr);
}

namespace {

// Whether what the temporary stream f holds loads as a catalogue.  A
// write that failed is not this check's to report: true then.
bool reads_back(Stream* f, const char* fn_data, std::string* why) {
  if (!dos_ok(f)) return true;
  Stream* back = dos_temp_read_back(f);
  if (!back) {
    *why = "it cannot be read back";
    return !dos_ok(f);
  }
  RecordTable check;
  char start[START_PATH_BUF];
  int st = read_stream(check, back, fn_data, start, nullptr, true, why);
  if (st == TAB_NOMEMORY) *why = "memory is out";
  return st == TAB_LOADED;
}

}  // namespace

bool needs_names(const RecordTable& t) {
  for (uint32_t i = 0, n = t.reccount(); i < n; i++)
    if (t.rec_host_differs(i)) return true;
  return false;
}

bool sizes_past_fields(const RecordTable& t) {
  for (uint32_t i = 0, n = t.reccount(); i < n; i++) {
    Rec* r;
    if (t.readrec(&r, i) == 0 && t.rec_size(i) != r->size) return true;
  }
  return false;
}

bool needs_section(const RecordTable& t, bool facts) {
  return facts || t.keeps_facts() || t.keeps_hashes() || needs_names(t) || sizes_past_fields(t);
}

int savetab(const RecordTable& t, const char* fn_data, const char* path_target, bool readonly,
            const char* start_host, bool facts) {
  if (readonly) return 0;
  const uint32_t n = t.reccount();
  const bool wide = n > NARROW_MAX;
  std::string why;
  const bool section_fits = start_host && sound_start_host(start_host, path_target);
  // The hashes live in the section: a save without it would drop them,
  // and with them the protection the user asked for once.
  if (t.keeps_hashes() && !section_fits) {
    dos_error(dos_stderr(), "\n** Error: Cannot write output file: %s: %s\n",
              dos_file_text(fn_data).c_str(),
              "The start directory, whose section keeps the hashes, was not found");
    return 1;
  }
  Stream* f = dos_create_temp(fn_data, &why);
  if (!f) {
    dos_error(dos_stderr(), "\n** Error: Cannot open output file: %s: %s\n",
              dos_file_text(fn_data).c_str(), why.c_str());
    return 1;
  }
  dos_printf(f, "VOK CRC Ver. %s\n", wide ? kWideVersion : kVersion);
  dos_printf(f, "%s\n", path_target);
  unsigned char cnt[4];
  put32(cnt, n);
  dos_fwrite(f, cnt, wide ? 4 : 2);
  const size_t size = wide ? WIDE_REC : NARROW_REC;
  unsigned char buf[WIDE_REC * 512];
  size_t used = 0;
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (t.readrec(&r, i)) continue;
    encode(*r, wide, buf + used);
    used += size;
    if (used + size > sizeof buf) {
      dos_fwrite(f, buf, used);
      used = 0;
    }
  }
  if (used) dos_fwrite(f, buf, used);
  // A tree of clean upper-case 8.3 names under 4 GiB whose modes and
  // owners were not asked for gets the bytes it always got.  A start
  // directory whose host path is not known, or could not be read back as
  // that of path_target, gets no section: its records are matched by DOS
  // names until a Scan stores their names again.
  const bool owners = facts || t.keeps_facts();
  if (needs_section(t, facts) && section_fits) write_names(t, f, start_host, owners);
  // The file is put in place only when it would load: a table no reader
  // takes would cost the user every checksum it holds.
  if (!reads_back(f, fn_data, &why)) {
    dos_commit_temp(f, false);
    dos_error(dos_stderr(), "\n** Error: The data file to be saved would not load: %s\n", why.c_str());
    return SAVE_UNSOUND;
  }
  if (!dos_commit_temp(f, true, &why)) {
    dos_error(dos_stderr(), "\n** Error: Cannot write output file: %s: %s\n",
              dos_file_text(fn_data).c_str(), why.c_str());
    return 1;
  }
  dos_printf(dos_stderr(), "\xFE Saved %s with %lu element(s)\n", dos_file_text(fn_data).c_str(),
             static_cast<unsigned long>(n));
  return 0;
}

}  // namespace talven
