// SFV lines from outside: any bytes are one of the four kinds, an entry's
// name has no blank at either end and comes back from the line of its own
// form (SFV, or hash first) it makes,
// and no name is taken apart into a component that climbs, is empty or
// holds a separator.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sfv/sfv.h"

using namespace talven;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  SfvLine l = parse_sfv_line(line);
  if (l.kind != SfvLine::kEntry) {
    FUZZ_CHECK(l.name.empty());
  } else {
    FUZZ_CHECK(!l.name.empty());
    FUZZ_CHECK(l.name.find('\0') == std::string::npos);
    FUZZ_CHECK(l.name.front() != ' ' && l.name.front() != '\t');
    FUZZ_CHECK(l.name.back() != ' ' && l.name.back() != '\t');
    FUZZ_CHECK(!l.sha || l.hash_first);
    char crc[10];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(l.crc));
    // A name after its checksum may begin with ";", which starts a
    // comment where the name comes first.
    if (!l.hash_first) FUZZ_CHECK(l.name.front() != ';');
    const std::string sum = l.sha ? Sha256Hex(l.sha256) : std::string(crc);
    SfvLine again = parse_sfv_line(l.hash_first ? sum + " *" + l.name : l.name + " " + sum);
    FUZZ_CHECK(again.kind == SfvLine::kEntry && again.name == l.name && again.crc == l.crc &&
               again.sha == l.sha && again.sha256 == l.sha256 && again.hash_first == l.hash_first);
  }
  std::vector<std::string> parts;
  if (sfv_components(line, &parts)) {
    FUZZ_CHECK(!parts.empty());
    FUZZ_CHECK(line[0] != '/' && line[0] != '\\');
    for (const std::string& p : parts)
      FUZZ_CHECK(!p.empty() && p != "." && p != ".." && p.find_first_of("/\\") == std::string::npos);
  }
  // What may be written, a reader takes back as the same name.
  if (sfv_writable(line, '/') && line.find('\0') == std::string::npos) {
    SfvLine w = parse_sfv_line(line + " 1A2B3C4D");
    FUZZ_CHECK(w.kind == SfvLine::kEntry && w.name == line);
  }
  return 0;
}
