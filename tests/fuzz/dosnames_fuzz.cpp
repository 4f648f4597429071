// The DOS names of one directory's host names (also beside short names the
// host gives), the wildcard matcher on them, and the code page 866
// conversions.  The input, split at NUL and
// "/" (the bytes no host name holds), is the directory's names; its first
// part is also a wildcard pattern.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

// A DOS name of the 8.3 shape: 1 to 8 name characters, then optionally a
// dot and 1 to 3 more.
bool dos_shape(const std::string& s) {
  size_t dot = s.find('.');
  size_t base = dot == std::string::npos ? s.size() : dot;
  if (base < 1 || base > 8) return false;
  if (dot != std::string::npos && (s.size() - dot - 1 < 1 || s.size() - dot - 1 > 3)) return false;
  for (size_t i = 0; i < s.size(); i++)
    if (i != dot && !dos_name_char(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

void check_codepage(const std::string& host) {
  // Every code page 866 byte has its character: there and back is exact.
  FUZZ_CHECK(utf8_to_cp866(cp866_to_utf8(host), '?') == host);
  // Valid UTF-8 of code page 866 characters only comes back as it was.
  std::string cp = utf8_to_cp866(host, 0x7F);
  if (host.find('\x7F') == std::string::npos && cp.find('\x7F') == std::string::npos)
    FUZZ_CHECK(cp866_to_utf8(cp) == host);
  FUZZ_CHECK(cp.size() <= host.size());
  std::string up = dos_upcase(cp);
  FUZZ_CHECK(up.size() == cp.size());
  FUZZ_CHECK(dos_upcase(up) == up);
}

// The search's match: the pattern's template against the name's key.
bool dos_match(const char* pattern, const char* name) {
  char t[11], k[11];
  dos_template(pattern, t);
  dos_key(name, k);
  return dos_template_match(t, k);
}

void check_match(const std::string& pattern, const std::string& name) {
  // Whatever the pattern, the match is the same as on its upper case.
  const std::string up = dos_upcase(pattern);
  const bool m = dos_match(pattern.c_str(), name.c_str());
  FUZZ_CHECK(m == dos_match(up.c_str(), name.c_str()));
  // A pattern without wildcards that is a DOS name matches that name only.
  if (up.find_first_of("*?") == std::string::npos && dos_shape(up)) FUZZ_CHECK(m == (up == name));
  // A name matches itself, "*.*", and itself with its base as "*".
  FUZZ_CHECK(dos_match(name.c_str(), name.c_str()));
  FUZZ_CHECK(dos_match("*.*", name.c_str()));
  size_t dot = name.find('.');
  std::string star = "*" + (dot == std::string::npos ? std::string() : name.substr(dot));
  FUZZ_CHECK(dos_match(star.c_str(), name.c_str()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\0' || data[i] == '/') parts.emplace_back();
    else parts.back() += static_cast<char>(data[i]);
  }
  const std::string pattern = parts[0];
  // One directory: no name twice, none empty, no "." or "..".
  std::vector<std::string> host;
  std::set<std::string> seen;
  for (const std::string& p : parts)
    if (!p.empty() && p != "." && p != ".." && seen.insert(p).second) host.push_back(p);
  for (const std::string& h : host) check_codepage(h);

  const std::vector<std::string> names = dos_names(host);
  FUZZ_CHECK(names.size() == host.size());
  std::set<std::string> unique;
  for (const std::string& n : names) {
    FUZZ_CHECK(n.size() >= 1 && n.size() <= 12);
    FUZZ_CHECK(dos_shape(n));
    FUZZ_CHECK(dos_upcase(n) == n);
    FUZZ_CHECK(unique.insert(n).second);
    check_match(pattern, n);
  }
  // The same directory, listed again or in another order, gets the same
  // names: a catalogue compares them across runs.
  FUZZ_CHECK(dos_names(host) == names);
  std::vector<std::string> rev(host.rbegin(), host.rend());
  std::vector<std::string> rnames = dos_names(rev);
  for (size_t i = 0; i < host.size(); i++) FUZZ_CHECK(rnames[host.size() - 1 - i] == names[i]);
  // A host name whose upper case is a clean DOS name keeps it, unless a
  // name before it (in byte order) has the same upper case.
  std::map<std::string, std::string> first_with;  // upper case -> first host name
  for (const std::string& h : host) {
    std::string up = dos_upcase(utf8_to_cp866(h, 0x7F));
    auto it = first_with.find(up);
    if (it == first_with.end() || h < it->second) first_with[up] = h;
  }
  for (size_t i = 0; i < host.size(); i++) {
    std::string up = dos_upcase(utf8_to_cp866(host[i], 0x7F));
    if (dos_shape(up) && first_with[up] == host[i]) FUZZ_CHECK(names[i] == up);
  }

  // Some entries with a short name of the host's own, here the clean
  // upper case of the next name: each keeps it, the rest get other names.
  std::vector<std::string> fixed(host.size());
  std::set<std::string> fixed_taken;
  for (size_t i = 0; i + 1 < host.size(); i += 2) {
    std::string up = dos_upcase(utf8_to_cp866(host[i + 1], 0x7F));
    if (dos_shape(up) && fixed_taken.insert(up).second) fixed[i] = up;
  }
  const std::vector<std::string> with_fixed = dos_names(host, fixed);
  FUZZ_CHECK(with_fixed.size() == host.size());
  std::set<std::string> unique_fixed;
  for (size_t i = 0; i < host.size(); i++) {
    if (!fixed[i].empty()) FUZZ_CHECK(with_fixed[i] == fixed[i]);
    FUZZ_CHECK(dos_shape(with_fixed[i]));
    FUZZ_CHECK(unique_fixed.insert(with_fixed[i]).second);
  }
  return 0;
}
