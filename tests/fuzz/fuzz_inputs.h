// What the names and check-list fuzz targets make of their bytes, shared
// with the test that replays their seeds in every build: a catalogue
// whose names section is the bytes (with its checksum computed, so that
// the parser behind it is reached), and the tree a check list is checked
// in, with entries outside the list's directory that no list may reach.
#ifndef TALVEN_FUZZ_INPUTS_H
#define TALVEN_FUZZ_INPUTS_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "crccore/crc32.h"

namespace fuzz_inputs {

inline std::string le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; i++) s += static_cast<char>(v >> (8 * i));
  return s;
}

// The start paths a names input may stand behind, chosen by its first
// byte: the root, one component, three, and a clean name's alias ("docs"
// beside "DOCS").
inline const std::vector<std::string>& names_starts() {
  static const std::vector<std::string> starts = {"C:\\", "C:\\DATA\\", "C:\\HOME\\ME\\DOCS\\",
                                                  "C:\\HOME\\DO2BB7~1\\"};
  return starts;
}

// The records every names input follows, 1.05a format: SUB, A.TXT, SUB\B.TXT,
// SUB\DEEP and SUB\DEEP\C.DOC.
const uint32_t kNamesRecords = 5;

inline std::string names_record(const char* key11, uint8_t attr, uint32_t size, uint16_t updir) {
  return std::string(key11, 11) + static_cast<char>(attr) + le(0x4824, 2) + le(0x2A29, 2) +
         le(size, 4) + le(size * 2654435761u, 4) + le(updir, 2);
}

// Line 1, the start path `pick` chooses and the records.
inline std::string names_prefix(uint8_t pick) {
  const std::vector<std::string>& starts = names_starts();
  return "VOK CRC Ver. 1.05a \n" + starts[pick % starts.size()] + "\n" + le(kNamesRecords, 2) +
         names_record("SUB        ", 0x10, 0, 0) + names_record("A       TXT", 0x20, 1, 0) +
         names_record("B       TXT", 0x20, 2, 1) + names_record("DEEP       ", 0x10, 0, 1) +
         names_record("C       DOC", 0x20, 3, 4);
}

// A catalogue: the prefix data[0] picks, then the rest of the bytes as a
// names section and the CRC-32 of them.  No bytes: the records alone.
inline std::string names_catalogue(const uint8_t* data, size_t size) {
  if (size == 0) return names_prefix(0);
  const std::string section(reinterpret_cast<const char*>(data + 1), size - 1);
  return names_prefix(data[0]) + section + le(talven::CRCOf(section.data(), section.size()), 4);
}

// The bytes a save writes of a catalogue names_catalogue made (its
// records `prefix` bytes long) once loaded: a version 1 names section
// comes back as version 2, with no host facts known of its records.
inline std::string names_saved(const std::string& cat, size_t prefix) {
  const std::string v1 = "TALVEN NAMES 1\n";
  if (cat.size() < prefix + v1.size() + 4 || cat.compare(prefix, v1.size(), v1) != 0) return cat;
  const std::string s = "TALVEN NAMES 2\n" +
                        cat.substr(prefix + v1.size(), cat.size() - prefix - v1.size() - 4) +
                        std::string(kNamesRecords, '\0');
  return cat.substr(0, prefix) + s + le(talven::CRCOf(s.data(), s.size()), 4);
}

// A host path below `dir`, or `dir` itself: component by component, so
// that /x/L2 is not below /x/L.
inline bool within(const std::string& host, const std::string& dir) {
  return host == dir || (host.size() > dir.size() && host.compare(0, dir.size(), dir) == 0 &&
                         (host[dir.size()] == '/' || dir.back() == '/'));
}

// The tree of the check-list target, made in `base` (the working
// directory): the list's directory L with files, a directory, a FIFO and
// links inside it and out of it, and beside it OUT and L2 (a name L is
// the start of), whose files no list below L may open.
inline void make_check_tree(const std::string& base) {
  auto file = [&](const std::string& rel, const std::string& text) {
    if (FILE* f = std::fopen((base + "/" + rel).c_str(), "wb")) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
  };
  for (const char* d : {"L", "L/sub", "L/Sub", "L/sub/deep", "L/My Dir", "OUT", "L2"})
    mkdir((base + "/" + d).c_str(), 0755);
  file("L/a.txt", "alpha");
  file("L/B.TXT", "bravo");
  file("L/b c.txt", "blank");
  file("L/sub/d.txt", "delta");
  file("L/sub/deep/e.txt", "echo");
  file("L/My Dir/caf\xC3\xA9.txt", "cafe");
  file("OUT/secret.txt", "secret");
  file("L2/x.txt", "beside");
  mkfifo((base + "/L/fifo").c_str(), 0644);
  // Links: in the list's directory and out of it, to files and to
  // directories.
  const char* links[][2] = {{"sub", "L/in"},           {"../OUT", "L/out"},
                            {"../OUT/secret.txt", "L/fout"}, {"sub/d.txt", "L/fin"},
                            {"/", "L/root"},           {"nowhere", "L/dangling"}};
  for (const auto& l : links) {
    if (symlink(l[0], (base + "/" + l[1]).c_str()) != 0) std::perror(l[1]);
  }
}

}  // namespace fuzz_inputs

#endif
