// The DOS rules that do not depend on the host: name split and its limits,
// path components, the 8.3 shape, 8+3 keys, wildcard templates, upper
// case, packed times, code page 866 and the DOS names of host files.
// Each rule is here once; the searches, the record lookup, the command
// line and the tests all call these.
#include "platform/platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "crccore/crc32.h"
#include "platform/host.h"

namespace talven {

namespace {

// Unicode of the code page 866 bytes 0x80..0xFF.
const uint16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

int cp866_of(uint32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int i = 0; i < 128; i++)
    if (kCp866High[i] == cp) return 0x80 + i;
  return -1;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at s (0 when it is not valid) and
// its code point.
int utf8_seq(const unsigned char* s, size_t left, uint32_t* cp) {
  unsigned char c = s[0];
  int n;
  uint32_t v, min;
  if (c < 0x80) { *cp = c; return 1; }
  if ((c & 0xE0) == 0xC0) { n = 2; v = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 3; v = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 4; v = c & 0x07; min = 0x10000; }
  else return 0;
  if (left < static_cast<size_t>(n)) return 0;
  for (int i = 1; i < n; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (s[i] & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// Upper-casing of one byte: ASCII and the code page 866 Cyrillic letters.
// upcase and dos_upcase are this rule applied to a whole text.
unsigned char up866(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xA0 && c <= 0xAF) return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xEF) return static_cast<unsigned char>(c - 0x50);
  return c;
}

// The characters a DOS name may hold, by byte: asked for every character
// of every name listed.
struct ValidChars {
  bool ok[256] = {};
  ValidChars() {
    for (int c = 0; c < 256; c++)
      ok[c] = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c >= 0x80 && c <= 0xAF) ||
              (c >= 0xE0 && c <= 0xF7) || (c && std::strchr("!#$%&'()-@^_`{}~", c));
  }
};
const ValidChars kValidChars;

bool valid_char(unsigned char c) { return kValidChars.ok[c]; }

// The 8.3 shape of n characters at s (dos_83_shape).
bool shape83(const char* s, size_t n, bool bare_dot) {
  const char* dot = static_cast<const char*>(std::memchr(s, '.', n));
  size_t base = dot ? static_cast<size_t>(dot - s) : n;
  if (base < 1 || base > 8) return false;
  if (!dot) return true;
  size_t ext = n - base - 1;
  if (std::memchr(dot + 1, '.', ext)) return false;
  return ext <= 3 && (ext >= 1 || bare_dot);
}

// Whether a mapped host name may be its own DOS name: of the 8.3 shape
// ("A." is not: DOS would show it as "A") and every character valid.
bool is_clean(const std::string& m) {
  if (!shape83(m.data(), m.size(), false)) return false;
  for (unsigned char c : m)
    if (c != '.' && !valid_char(c)) return false;
  return true;
}

// CRC-32 of a host name, by the CRC core (which needs no read buffer).
uint32_t name_crc(const std::string& s) { return CRCOf(s.data(), s.size()); }

// The parts of a host name's alias that do not depend on N.
struct AliasParts {
  std::string bb, hex, ext;
};

// The dot of a mapped host name (dos_upcase of utf8_to_cp866) that
// splits base and extension: the last, unless it is a leading one.  The
// mapped form has the host name's dots, in their order, as a dot is never
// part of a longer UTF-8 sequence.
size_t ext_dot(const std::string& mapped) {
  size_t dot = mapped.rfind('.');
  return dot == 0 ? std::string::npos : dot;
}

// The first `max` valid characters of mapped[from, to).
std::string valid_of(const std::string& mapped, size_t from, size_t to, size_t max) {
  std::string m;
  for (size_t i = from; i < to && m.size() < max; i++) {
    unsigned char u = up866(static_cast<unsigned char>(mapped[i]));
    if (valid_char(u)) m += static_cast<char>(u);
  }
  return m;
}

std::string ext_of_mapped(const std::string& mapped) {
  const size_t dot = ext_dot(mapped);
  return dot == std::string::npos ? std::string() : valid_of(mapped, dot + 1, mapped.size(), 3);
}

// The parts of the alias of `host`, whose mapped form is `mapped`.
AliasParts alias_parts(const std::string& host, const std::string& mapped) {
  const size_t dot = ext_dot(mapped);
  AliasParts a;
  a.bb = valid_of(mapped, 0, dot == std::string::npos ? mapped.size() : dot, 2);
  a.ext = ext_of_mapped(mapped);
  const uint32_t h = name_crc(host) & 0xFFFFu;
  const char digits[] = "0123456789ABCDEF";
  a.hex = {digits[h >> 12], digits[(h >> 8) & 15], digits[(h >> 4) & 15], digits[h & 15]};
  return a;
}

AliasParts alias_parts(const std::string& host) {
  return alias_parts(host, dos_upcase(utf8_to_cp866(host, 0x7F)));
}

// Largest N an alias can carry: "~9999999" fills the 8 places alone.
const unsigned kMaxAliasNumber = 9999999;

// The alias BB + HHHH + ~N + .EXT.  A longer number takes its room from
// BB first, then from the end of HHHH, so the base stays within 8.
std::string alias_of(const AliasParts& a, unsigned n) {
  char num[12];  // "~" and up to ten digits
  size_t len = sizeof num;
  do {
    num[--len] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n && len > 1);
  num[--len] = '~';
  const size_t nlen = sizeof num - len;
  size_t left = nlen < 8 ? 8 - nlen : 0;
  const size_t hex = std::min(left, a.hex.size());
  left -= hex;
  std::string out;
  out.reserve(12);
  out.append(a.bb, 0, std::min(left, a.bb.size())).append(a.hex, 0, hex).append(num + len, nlen);
  if (!a.ext.empty()) out.append(1, '.').append(a.ext);
  return out;
}

}  // namespace

size_t utf8_char(const char* s, size_t left, uint32_t* cp) {
  uint32_t v;
  const int n = utf8_seq(reinterpret_cast<const unsigned char*>(s), left, &v);
  if (n && cp) *cp = v;
  return static_cast<size_t>(n);
}

bool utf8_valid(const std::string& s) {
  for (size_t i = 0, len; i < s.size(); i += len)
    if ((len = utf8_char(s.data() + i, s.size() - i)) == 0) return false;
  return true;
}

std::string utf8_to_cp866(const std::string& s, char bad) {
  std::string out;
  out.reserve(s.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0, n = s.size();
  while (i < n && p[i] < 0x80) i++;
  out.assign(s, 0, i);  // the ASCII that leads, most often the whole name
  while (i < n) {
    if (p[i] < 0x80) {
      out += static_cast<char>(p[i++]);
      continue;
    }
    uint32_t cp;
    int len = utf8_seq(p + i, n - i, &cp);
    if (len == 0) {
      out += bad;
      i++;
      continue;
    }
    int b = cp866_of(cp);
    out += b < 0 ? bad : static_cast<char>(b);
    i += len;
  }
  return out;
}

namespace {

// The characters of UTF-8 text, with `fold` letters case folded
// (simple_case_fold); a byte that is not valid UTF-8 stands for itself
// (0xDC00 + byte), so that it equals only itself.
std::vector<uint32_t> chars_of(const std::string& s, bool fold) {
  std::vector<uint32_t> out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0, n = s.size(); i < n;) {
    uint32_t cp;
    int len = utf8_seq(p + i, n - i, &cp);
    if (len == 0) {
      out.push_back(0xDC00 + p[i++]);
      continue;
    }
    i += static_cast<size_t>(len);
    out.push_back(fold ? simple_case_fold(cp) : cp);
  }
  return out;
}

// "*" takes any run of characters, "?" one; with `any_7f` so does 0x7F,
// which stands where the command line's code page lacked a character.
bool wild_match(const std::vector<uint32_t>& m, const std::vector<uint32_t>& n, bool any_7f) {
  size_t i = 0, j = 0, star = SIZE_MAX, from = 0;
  while (j < n.size()) {
    if (i < m.size() && (m[i] == '?' || (any_7f && m[i] == 0x7F) || m[i] == n[j])) {
      i++;
      j++;
    } else if (i < m.size() && m[i] == '*') {
      star = i++;
      from = j;
    } else if (star != SIZE_MAX) {
      i = star + 1;
      j = ++from;
    } else {
      return false;
    }
  }
  while (i < m.size() && m[i] == '*') i++;
  return i == m.size();
}

}  // namespace

bool dos_has_wildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool dos_host_match(const std::string& mask, const std::string& name) {
  return wild_match(chars_of(mask, true), chars_of(name, true), true);
}

bool dos_name_match(const std::string& pattern, const std::string& name) {
  return wild_match(chars_of(pattern, hostos::kCaseBlind), chars_of(name, hostos::kCaseBlind), false);
}

void upcase(char* s) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(s); *p; p++) *p = up866(*p);
}

std::string dos_upcase(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(up866(static_cast<unsigned char>(c)));
  return out;
}

std::string cp866_to_utf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) out += static_cast<char>(c);
    else append_utf8(out, kCp866High[c - 0x80]);
  }
  return out;
}

std::string dos_entry_name(const DosFind& f) { return f.host ? std::string(f.host) : cp866_to_utf8(f.name); }

std::string dos_name_ext(const std::string& host) {
  return ext_of_mapped(dos_upcase(utf8_to_cp866(host, 0x7F)));
}

namespace {

// The DOS names taken in one directory: open addressing over names of up
// to 15 bytes (every DOS name is), a set for any longer one a host gives.
class TakenNames {
 public:
  explicit TakenNames(size_t n) {
    size_t cap = 16;
    while (cap < 2 * n + 2) cap <<= 1;
    slots_.assign(cap, Key{});
  }
  // False when the name was taken already.
  bool insert(const std::string& name) {
    if (name.size() > 15) return longer_.insert(name).second;
    Key k;
    std::memcpy(k.b, name.data(), name.size());
    k.b[15] = static_cast<char>(name.size() + 1);  // 0: an empty slot
    if (2 * (used_ + 1) > slots_.size()) grow();
    size_t i = slot_of(k);
    for (; slots_[i].b[15]; i = (i + 1) & (slots_.size() - 1))
      if (!std::memcmp(slots_[i].b, k.b, sizeof k.b)) return false;
    slots_[i] = k;
    used_++;
    return true;
  }

 private:
  struct Key {
    char b[16] = {};
  };
  size_t slot_of(const Key& k) const {
    uint64_t a, b;
    std::memcpy(&a, k.b, 8);
    std::memcpy(&b, k.b + 8, 8);
    uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b + 0x632BE59BD9B4E019ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<size_t>(h) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<Key> old(slots_.size() * 2, Key{});
    old.swap(slots_);
    for (const Key& k : old) {
      if (!k.b[15]) continue;
      size_t i = slot_of(k);
      while (slots_[i].b[15]) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = k;
    }
  }
  std::vector<Key> slots_;
  size_t used_ = 0;
  std::unordered_set<std::string> longer_;
};

// dos_upcase(utf8_to_cp866(s, 0x7F)), in one pass.
std::string mapped_upper(const std::string& s) {
  std::string out = utf8_to_cp866(s, 0x7F);
  for (char& c : out) c = static_cast<char>(up866(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::vector<std::string> dos_names(const std::vector<std::string>& host) {
  return dos_names(host, std::vector<std::string>(host.size()));
}

std::vector<std::string> dos_names(const std::vector<std::string>& host,
                                   const std::vector<std::string>& fixed) {
  size_t n = host.size();
  std::vector<std::string> mapped(n), out(n);
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; i++) {
    mapped[i] = mapped_upper(host[i]);
    order[i] = i;
  }
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return host[a] < host[b]; });
  TakenNames taken(n);
  for (size_t i = 0; i < n; i++)
    if (i < fixed.size() && !fixed[i].empty()) taken.insert(out[i] = fixed[i]);
  std::vector<size_t> need;
  for (size_t i : order) {
    if (!out[i].empty()) continue;
    if (is_clean(mapped[i]) && taken.insert(mapped[i]))
      out[i] = mapped[i];
    else
      need.push_back(i);
  }
  // Names with the same BB, HHHH and EXT try the same aliases in the same
  // order; each such group resumes where its last name stopped, since
  // every alias it passed is still taken.  So thousands of names sharing
  // prefix and hash cost one probe each, not one per name before them.
  std::unordered_map<std::string, unsigned> next;
  for (size_t i : need) {
    AliasParts parts = alias_parts(host[i], mapped[i]);
    unsigned& k = next.emplace(parts.bb + '.' + parts.hex + '.' + parts.ext, 1).first->second;
    std::string a = alias_of(parts, k);
    while (!taken.insert(a) && k < kMaxAliasNumber) a = alias_of(parts, ++k);
    // Past ~9999999 (ten million names of one extension in a directory)
    // no alias is left; the last one is repeated rather than looping.
    out[i] = a;
    if (k < kMaxAliasNumber) k++;
  }
  return out;
}

static DosSplit split_looking_at(const char* path, size_t look) {
  DosSplit out;
  while (*path == ' ') path++;
  std::string s(path, strnlen(path, look));
  out.whole = path[s.size()] == '\0';
  size_t p = 0;
  if (s.size() >= 2 && s[1] == ':') {
    out.drive = s.substr(0, 2);
    p = 2;
  }
  size_t last = s.find_last_of("\\/");
  size_t comp = (last == std::string::npos || last < p) ? p : last + 1;
  out.dir = s.substr(p, comp - p);
  std::string rest = s.substr(comp);
  if (rest == "." || rest == "..") {
    out.dir += rest;
    rest.clear();
  }
  size_t dot = rest.rfind('.');
  out.name = dot == std::string::npos ? rest : rest.substr(0, dot);
  out.ext = dot == std::string::npos ? "" : rest.substr(dot);
  return out;
}

DosSplit dos_split(const char* path) { return split_looking_at(path, kDosSplitLook); }

DosSplit dos_split_whole(const char* path) { return split_looking_at(path, SIZE_MAX); }

bool dos_split_fits(const char* path) {
  DosSplit sp = dos_split(path);
  return sp.whole && sp.dir.size() < MAXDIR;
}

void dos_fnsplit(const char* path, char* drive, char* dir, char* name,
                 char* ext) {
  DosSplit sp = dos_split(path);
  std::snprintf(drive, MAXDRIVE, "%s", sp.drive.c_str());
  std::snprintf(dir, MAXDIR, "%s", sp.dir.c_str());
  std::snprintf(name, MAXFILE, "%s", sp.name.c_str());
  std::snprintf(ext, MAXEXT, "%s", sp.ext.c_str());
}

PathComponents::PathComponents(std::string path, const char* seps)
    : path_(std::move(path)), seps_(seps) {}

bool PathComponents::next(std::string* comp, char* sep) {
  if (at_ > path_.size()) return false;
  size_t j = path_.find_first_of(seps_, at_);
  if (j == std::string::npos) j = path_.size();
  *comp = path_.substr(at_, j - at_);
  if (sep) *sep = j < path_.size() ? path_[j] : '\0';
  at_ = j + 1;
  return true;
}

PathStep path_step(const std::string& comp) {
  if (comp.empty() || comp == ".") return PATH_STAY;
  return comp == ".." ? PATH_UP : PATH_NAME;
}

void dos_pack_time(int year, int mon, int day, int hour, int min, int sec,
                   uint16_t* time, uint16_t* date) {
  long long stamp = ((((year * 100LL + mon) * 100 + day) * 100 + hour) * 100 +
                     min) * 100 + sec;
  if (stamp < 19800101000000LL) {
    year = 1980, mon = 1, day = 1, hour = 0, min = 0, sec = 0;
  } else if (stamp > 21071231235958LL) {
    year = 2107, mon = 12, day = 31, hour = 23, min = 59, sec = 58;
  }
  *time = static_cast<uint16_t>((hour << 11) | (min << 5) | (sec / 2));
  *date = static_cast<uint16_t>(((year - 1980) << 9) | (mon << 5) | day);
}

DosDate dos_date_of(uint16_t date) { return {1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F}; }

DosTime dos_time_of(uint16_t time) { return {time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2}; }

void dos_template(const char* pat, char tmpl[11]) {
  std::memset(tmpl, ' ', 11);
  const char* dot = std::strchr(pat, '.');
  size_t nlen = dot ? static_cast<size_t>(dot - pat) : std::strlen(pat);
  auto fill = [&](const char* s, size_t len, int off, int width) {
    for (size_t i = 0, k = 0; i < len && k < static_cast<size_t>(width);
         i++, k++) {
      if (s[i] == '*') {
        for (; k < static_cast<size_t>(width); k++) tmpl[off + k] = '?';
        break;
      }
      tmpl[off + k] = static_cast<char>(up866(static_cast<unsigned char>(s[i])));
    }
  };
  fill(pat, nlen, 0, 8);
  if (dot) fill(dot + 1, std::strlen(dot + 1), 8, 3);
}

bool dos_key(const char* dosname, char key[11]) {
  std::memset(key, ' ', 11);
  if (!std::strcmp(dosname, ".") || !std::strcmp(dosname, "..")) {
    std::memcpy(key, dosname, std::strlen(dosname));
    return true;
  }
  size_t len = std::strlen(dosname);
  const char* dot = std::strchr(dosname, '.');
  size_t nlen = dot ? static_cast<size_t>(dot - dosname) : len;
  size_t elen = dot ? len - nlen - 1 : 0;
  std::memcpy(key, dosname, std::min<size_t>(nlen, 8));
  if (dot) std::memcpy(key + 8, dot + 1, std::min<size_t>(elen, 3));
  // Exact when nothing was cut and the name is the key's own: "A." has the
  // key of "A" but is not that name.
  return shape83(dosname, len, false);
}

bool dos_83_shape(const std::string& name, bool bare_dot) {
  return shape83(name.data(), name.size(), bare_dot);
}

bool dos_template_match(const char tmpl[11], const char key[11]) {
  for (int i = 0; i < 11; i++)
    if (tmpl[i] != '?' && tmpl[i] != key[i]) return false;
  return true;
}

bool dos_name_char(unsigned char c) { return valid_char(c); }

bool dos_name_fits_host(const std::string& dos, const std::string& host) {
  const std::string mapped = dos_upcase(utf8_to_cp866(host, 0x7F));
  if (!is_clean(mapped)) return true;
  const std::string d = dos_upcase(dos);
  if (d == mapped) return true;
  // An alias: some "~N" in it, N as alias_of writes it.
  const AliasParts parts = alias_parts(host);
  for (size_t at = d.find('~'); at != std::string::npos; at = d.find('~', at + 1)) {
    size_t end = d.find('.', at);
    if (end == std::string::npos) end = d.size();
    const std::string num = d.substr(at + 1, end - at - 1);
    if (num.empty() || num.size() > 7 || num[0] == '0' ||
        num.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (alias_of(parts, static_cast<unsigned>(std::stoul(num))) == d) return true;
  }
  return false;
}

void dos_split_last(const char* path, std::string* dir, std::string* comp) {
  std::string s(path);
  size_t p = s.find_last_of("\\/");
  size_t start = (s.size() >= 2 && s[1] == ':') ? 2 : 0;
  if (p == std::string::npos || p < start) {
    *dir = s.substr(0, start);
    *comp = s.substr(start);
  } else {
    *dir = s.substr(0, p + 1);
    *comp = s.substr(p + 1);
  }
}

}  // namespace talven
