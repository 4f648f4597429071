// SFV files, the exchange format of CRC-32 lists: one line per file, its
// name and then its CRC-32 in 8 hex digits, lines beginning with ";" for
// comments; and the hash-first lines of the same lists as rhash --simple
// writes them, and of sha256sum's lists.  How a line is read, how its name
// is taken apart, and the CRC-32 a file's own name may carry.
#ifndef TALVEN_SFV_H
#define TALVEN_SFV_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crccore/sha256.h"

namespace talven {

struct Stream;

struct SfvLine {
  enum Kind { kBlank, kComment, kEntry, kBad };
  Kind kind = kBlank;
  std::string name;  // kEntry: the name as written, blanks around it dropped
  uint32_t crc = 0;  // kEntry: the CRC-32 it lists, where not sha
  bool sha = false;  // kEntry: a SHA-256 it lists instead, sha256
  Sha256Digest sha256;
  bool hash_first = false;  // kEntry: the checksum came first (always for sha)
};

// Reads one line, its line end (LF, CR LF) already taken off.  An entry
// is a name, one or more blanks (spaces, tabs) and 8 hex digits in either
// case, the last field of the line; or, hash first, 8 hex digits (a
// CRC-32) or 64 (a SHA-256, as sha256sum writes it), two blanks or a
// blank and "*", and the name: a line that begins so is read so, whatever
// it ends with.  A line of blanks is kBlank, one beginning with ";" a
// comment, anything else kBad (also a NUL byte).
SfvLine parse_sfv_line(const std::string& line);

// The longest line an SFV file may hold, its line end aside: a SHA-256's
// 64 hex digits, two blanks, the host's longest path and a CR.
size_t sfv_line_max();

// Reads an SFV file line by line, in pieces: a line longer than
// sfv_line_max() is never held whole.
class SfvReader {
 public:
  explicit SfvReader(Stream* f);
  enum Result { kEnd, kLine, kTooLong };
  // The next line, its line end (LF, CR LF) taken off, and at the start
  // of the file a UTF-8 byte-order mark: kLine.  kTooLong as soon as a
  // line passes sfv_line_max(), with *line empty; the next call reads on
  // after that line.  kEnd at the end of the file.
  Result next(std::string* line);

 private:
  bool fill();
  Stream* f_;
  std::vector<char> buf_;
  size_t pos_ = 0, len_ = 0;
  bool first_ = true, skipping_ = false;
};

// The components of an entry's name, split at "/" and "\" (both separate
// in SFV files, whichever host wrote them), empty components and "."
// dropped.  False when the name would reach beyond the SFV file's
// directory: a leading separator, a drive ("C:", on a host that has
// drives), or a ".." component.
bool sfv_components(const std::string& name, std::vector<std::string>* out);

// Whether a path relative to the listed directory (UTF-8, components
// separated by `sep`) can stand in an SFV line as it is, so that every
// reader finds the file again: no control character in it (a tab in the
// middle aside), no "\" in a name where "\" is no separator, no blank at
// either end, no ";" at its start, and no start that reads as a hash-first
// line's (8 or 64 hex digits, then two blanks or a blank and "*").
bool sfv_writable(const std::string& rel, char sep);

// The CRC-32 a file's name holds, as released files are named
// ("Show - 01 [1A2B3C4D].mkv", "(1a2b3c4d)"): 8 hex digits in brackets or
// in parentheses, the last such group of the name, into *crc.  False when
// the name holds none.
bool name_crc(const std::string& name, uint32_t* crc);

}  // namespace talven

#endif
