// JSON Lines (/oj): one object a line on standard output, for programs.
// docs/json.md is the schema.
#ifndef TALVEN_JSON_H
#define TALVEN_JSON_H

#include <cstdint>
#include <string>
#include <vector>

#include "crccore/sha256.h"
#include "report/report.h"
#include "table/table.h"

namespace talven {

// "YYYY-MM-DDTHH:MM:SS" of a packed DOS date and time (local time, as
// the DOS stamp is).
std::string json_time(uint16_t date, uint16_t time);
// The attribute letters as the reports show them ("A----").
std::string json_attr(uint8_t attr);
// The permission bits as four octal digits ("0644"), and an owner as
// "uid:gid".
std::string json_mode(uint16_t mode);
std::string json_owner(const HostFacts& h);

// Where an entry is: its DOS path (code page 866) and, when known, its
// host path (UTF-8).
struct JsonPlace {
  std::string dos;
  bool has_host = false;
  std::string host;
};

// An "entry" object (Info and Test mode): its kind, and its checksum, or
// why a file has none, as `facts` say.
void json_entry(const Rec* r, const JsonPlace& at, const EntryFacts& facts);
// The "total" object of a listing.
void json_total(uint32_t files, uint32_t dirs, uint64_t bytes);

// What a Scan found changed in one entry: each field that differs, with
// its stored and its new value.
struct JsonChange {
  bool size = false, crc = false, mtime = false, attr = false, mode = false, owner = false;
  bool sha256 = false;
  Rec was, now;
  HostFacts had, has;  // the host facts before and after
  FileHash had_sha{}, has_sha{};  // the hashes before and after, where sha256
};
// A "new", "deleted" or "changed" object (Scan mode); `change` only for
// "changed".
void json_scan_entry(const char* type, const JsonPlace& at, bool dir,
                     const JsonChange* change = nullptr);
// Scan's "summary" object: the six counters, and whether this run made
// the catalogue.
void json_scan_summary(uint32_t ncfile, uint32_t ndfile, uint32_t nnfile, uint32_t ncdir,
                       uint32_t nddir, uint32_t nndir, bool created);

// What check mode found of one file an SFV list lists.
struct JsonCheck {
  const char* type = "ok";  // "ok", "failed" or "missing"
  std::string name;         // as the list writes it
  bool has_host = false;
  std::string host;         // its host path, by the list's directory
  bool computed = false;    // a checksum was computed: `crc`
  uint32_t crc = 0, expected = 0;
  bool has_sha256 = false;  // a CRC line's SHA-256, computed with `crc` (/c)
  // A SHA-256 list's line: the hashes instead of crc and expected, the
  // one computed as `sha256`.
  bool sha = false;
  Sha256Digest sha256, expected_sha256;
  std::string why;          // why it failed, where no checksum says it
};
// An "ok", "failed" or "missing" object, and check mode's "summary".
void json_check(const JsonCheck& c);
void json_check_summary(unsigned long files, unsigned long ok, unsigned long failed,
                        unsigned long missing);

// A member of a duplicate group, and the other names of its host file
// ("links", left out when it has none).
struct JsonMember {
  JsonPlace at;
  std::vector<JsonPlace> links;
  bool has_sha256 = false;  // its SHA-256 was read (/c)
  Sha256Digest sha256;
};
// A duplicate "group" object and the finder's "summary".
void json_group(uint64_t size, uint32_t crc, const std::vector<JsonMember>& members);
void json_dff_summary(uint32_t count, uint64_t loss);

}  // namespace talven

#endif
