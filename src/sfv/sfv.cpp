#include "sfv/sfv.h"

#include <cstring>

#include "crccore/crc32.h"
#include "platform/platform.h"

namespace talven {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The value of the 8 hex digits at p, when they are that.
bool hex8(const char* p, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 8; i++) {
    const int d = HexDigit(p[i]);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

// Whether `digits` hex digits at `at` of the line, then "  " or " *",
// stand before `end`.
bool hash_then_mark(const std::string& line, size_t at, size_t end, size_t digits) {
  if (end - at < digits + 2) return false;
  for (size_t i = at; i < at + digits; i++)
    if (HexDigit(line[i]) < 0) return false;
  const char mark = line[at + digits + 1];
  return line[at + digits] == ' ' && (mark == ' ' || mark == '*');
}

// The line from `first` to `end` (no blanks at either end) read hash first
// into *l: 8 hex digits (a CRC-32) or 64 (a SHA-256), then "  " or " *",
// then the name.  False when it does not begin so, and it is to be read as
// an SFV line.
bool hash_first(const std::string& line, size_t first, size_t end, SfvLine* l) {
  size_t digits = 8;
  if (!hash_then_mark(line, first, end, digits)) {
    digits = 64;
    if (!hash_then_mark(line, first, end, digits)) return false;
  }
  size_t name = first + digits + 2;
  while (name < end && blank(line[name])) name++;
  if (name == end) return true;  // no name: kBad
  l->kind = SfvLine::kEntry;
  l->name = line.substr(name, end - name);
  l->hash_first = true;
  l->sha = digits == 64;
  if (l->sha) Sha256FromHex(&line[first], &l->sha256);
  else hex8(&line[first], &l->crc);
  return true;
}

}  // namespace

SfvLine parse_sfv_line(const std::string& line) {
  SfvLine l;
  size_t first = 0;
  while (first < line.size() && blank(line[first])) first++;
  if (first == line.size()) return l;
  if (line[first] == ';') {
    l.kind = SfvLine::kComment;
    return l;
  }
  l.kind = SfvLine::kBad;
  if (line.find('\0') != std::string::npos) return l;
  size_t end = line.size();
  while (end > first && blank(line[end - 1])) end--;
  if (hash_first(line, first, end, &l)) return l;
  // The CRC, then at least one blank before it, then a name.
  if (end - first < 10) return l;
  size_t crc_at = end - 8;
  uint32_t crc;
  if (!blank(line[crc_at - 1]) || !hex8(&line[crc_at], &crc)) return l;
  size_t name_end = crc_at - 1;
  while (name_end > first && blank(line[name_end - 1])) name_end--;
  if (name_end == first) return l;
  l.kind = SfvLine::kEntry;
  l.name = line.substr(first, name_end - first);
  l.crc = crc;
  return l;
}

size_t sfv_line_max() { return dos_host_path_max() + 67; }

SfvReader::SfvReader(Stream* f) : f_(f), buf_(1 << 16) {}

bool SfvReader::fill() {
  len_ = dos_fread(f_, buf_.data(), buf_.size());
  pos_ = 0;
  return len_ > 0;
}

SfvReader::Result SfvReader::next(std::string* line) {
  line->clear();
  while (skipping_) {  // the rest of a line too long to keep
    if (pos_ == len_ && !fill()) return kEnd;
    const char* at = buf_.data() + pos_;
    const void* nl = std::memchr(at, '\n', len_ - pos_);
    skipping_ = nl == nullptr;
    pos_ = nl ? static_cast<size_t>(static_cast<const char*>(nl) - buf_.data()) + 1 : len_;
  }
  if (first_) {
    first_ = false;
    // A byte-order mark, which some Windows tools write first.
    if (fill() && len_ >= 3 && std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
  }
  for (bool any = false;;) {
    if (pos_ == len_ && !fill()) {
      if (!any) return kEnd;
      break;
    }
    any = true;
    const char* at = buf_.data() + pos_;
    const char* nl = static_cast<const char*>(std::memchr(at, '\n', len_ - pos_));
    const size_t take = nl ? static_cast<size_t>(nl - at) : len_ - pos_;
    pos_ += take + (nl ? 1 : 0);
    if (line->size() + take > sfv_line_max()) {
      line->clear();
      skipping_ = nl == nullptr;
      return kTooLong;
    }
    line->append(at, take);
    if (nl) break;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return kLine;
}

bool sfv_components(const std::string& name, std::vector<std::string>* out) {
  out->clear();
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  // "C:x" is on drive C where the host has drives; elsewhere it is a name.
  if (dos_host_drives() && name.size() >= 2 && name[1] == ':') return false;
  PathComponents comps(name, "/\\");
  std::string comp;
  while (comps.next(&comp)) {
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") return false;
    out->push_back(comp);
  }
  return !out->empty();
}

bool sfv_writable(const std::string& rel, char sep) {
  if (rel.empty() || rel[0] == ';' || blank(rel[0]) || blank(rel.back())) return false;
  // A line end would cut the line; other control characters make readers
  // take the whole list for binary (a tab they read as part of the name).
  for (char c : rel)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
  // "12345678  x 1A2B3C4D" would be read as the CRC 12345678 of "x 1A2B3C4D".
  if (hash_then_mark(rel, 0, rel.size(), 8) || hash_then_mark(rel, 0, rel.size(), 64)) return false;
  return sep == '\\' || rel.find('\\') == std::string::npos;
}

bool name_crc(const std::string& name, uint32_t* crc) {
  for (size_t at = name.size(); at >= 10; at--) {
    const char open = name[at - 10], close = name[at - 1];
    if (((open == '[' && close == ']') || (open == '(' && close == ')')) &&
        hex8(&name[at - 9], crc))
      return true;
  }
  return false;
}

}  // namespace talven
