// JSON Lines through nlohmann's library; keys in a fixed order, so that
// the lines read well and compare as text.
#include "report/json.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "crccore/crc32.h"
#include "crccore/sha256.h"
#include "platform/platform.h"
#include "report/report.h"

namespace talven {

namespace {

using Json = nlohmann::ordered_json;

// A host path as JSON: the text itself when it is valid UTF-8; else the
// text with U+FFFD for each byte that is not, and beside it
// "<key>_hex", the path's bytes in hex, from which it is rebuilt exactly.
void put_host(Json& j, const char* key, const std::string& host) {
  if (utf8_valid(host)) {
    j[key] = host;
    return;
  }
  std::string shown, hex;
  for (size_t i = 0; i < host.size();) {
    const size_t len = utf8_char(host.data() + i, host.size() - i);
    if (len) {
      shown.append(host, i, len);
      i += len;
    } else {
      shown += "\xEF\xBF\xBD";
      i++;
    }
  }
  for (unsigned char c : host) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  j[key] = shown;
  j[std::string(key) + "_hex"] = hex;
}

void put_place(Json& j, const JsonPlace& at) {
  if (at.has_host) put_host(j, "path", at.host);
  j["dos"] = cp866_to_utf8(at.dos);
}

void emit(const Json& j) {
  // Every string is valid UTF-8 by now (put_host); should one not be,
  // it is written with U+FFFD rather than stop the run.
  dos_write_data(dos_stdout(), j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

// The closing object of a run (a total, a summary) says that the run did
// its job: after an error message there is none.
void emit_closing(const Json& j) {
  if (!dos_error_seen()) emit(j);
}

}  // namespace

std::string json_time(uint16_t date, uint16_t time) {
  const DosDate d = dos_date_of(date);
  const DosTime t = dos_time_of(time);
  char b[24];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.mon, d.day, t.hour, t.min, t.sec);
  return b;
}

std::string json_attr(uint8_t attr) {
  Rec r = {};
  r.attr = attr;
  RecordColumns c;
  record_columns(&r, &c);
  return c.attr;
}

std::string json_mode(uint16_t mode) {
  char b[8];
  std::snprintf(b, sizeof b, "%04o", static_cast<unsigned>(mode & 07777));
  return b;
}

std::string json_owner(const HostFacts& h) {
  return std::to_string(h.uid) + ":" + std::to_string(h.gid);
}

void json_entry(const Rec* r, const JsonPlace& at, const EntryFacts& facts) {
  static const char* const kKinds[] = {"file", "dir", "fifo", "device", "other"};
  Json j;
  j["type"] = "entry";
  put_place(j, at);
  const bool dir = r->attr & FA_DIREC;
  j["dir"] = dir;
  j["kind"] = dir ? "dir" : facts.kind < 5 ? kKinds[facts.kind] : "other";
  j["size"] = true_size(*r, facts.host);
  j["mtime"] = json_time(r->date, r->time);
  j["attr"] = json_attr(r->attr);
  if (facts.host.owner_known) {
    j["mode"] = json_mode(facts.host.mode);
    j["uid"] = facts.host.uid;
    j["gid"] = facts.host.gid;
  }
  if (!dir && facts.checksum) j["crc"] = CRCHex(r->crc32);
  if (!dir && facts.checksum && facts.has_sha256) j["sha256"] = Sha256Hex(facts.sha256);
  if (!dir && !facts.error.empty()) j["error"] = facts.error;
  emit(j);
}

void json_total(uint32_t files, uint32_t dirs, uint64_t bytes) {
  Json j;
  j["type"] = "total";
  j["files"] = files;
  j["dirs"] = dirs;
  j["bytes"] = bytes;
  emit_closing(j);
}

void json_scan_entry(const char* type, const JsonPlace& at, bool dir, const JsonChange* c) {
  Json j;
  j["type"] = type;
  put_place(j, at);
  j["dir"] = dir;
  if (c) {
    if (c->size) j["size"] = {true_size(c->was, c->had), true_size(c->now, c->has)};
    if (c->crc) j["crc"] = {CRCHex(c->was.crc32), CRCHex(c->now.crc32)};
    if (c->sha256) j["sha256"] = {Sha256Hex(c->had_sha), Sha256Hex(c->has_sha)};
    if (c->mtime)
      j["mtime"] = {json_time(c->was.date, c->was.time), json_time(c->now.date, c->now.time)};
    if (c->attr) j["attr"] = {json_attr(c->was.attr), json_attr(c->now.attr)};
    if (c->mode) j["mode"] = {json_mode(c->had.mode), json_mode(c->has.mode)};
    if (c->owner) j["owner"] = {json_owner(c->had), json_owner(c->has)};
  }
  emit(j);
}

void json_scan_summary(uint32_t ncfile, uint32_t ndfile, uint32_t nnfile, uint32_t ncdir,
                       uint32_t nddir, uint32_t nndir, bool created) {
  Json j;
  j["type"] = "summary";
  j["changed_files"] = ncfile;
  j["deleted_files"] = ndfile;
  j["new_files"] = nnfile;
  j["changed_dirs"] = ncdir;
  j["deleted_dirs"] = nddir;
  j["new_dirs"] = nndir;
  j["created"] = created;
  emit_closing(j);
}

void json_check(const JsonCheck& c) {
  Json j;
  j["type"] = c.type;
  put_host(j, "name", c.name);
  if (c.has_host) put_host(j, "path", c.host);
  if (c.sha) {
    if (c.computed) j["sha256"] = Sha256Hex(c.sha256);
    j["expected"] = Sha256Hex(c.expected_sha256);
  } else {
    if (c.computed) j["crc"] = CRCHex(c.crc);
    if (c.has_sha256) j["sha256"] = Sha256Hex(c.sha256);
    j["expected"] = CRCHex(c.expected);
  }
  if (!c.why.empty()) j["why"] = c.why;
  emit(j);
}

void json_check_summary(unsigned long files, unsigned long ok, unsigned long failed,
                        unsigned long missing) {
  Json j;
  j["type"] = "summary";
  j["files"] = files;
  j["ok"] = ok;
  j["failed"] = failed;
  j["missing"] = missing;
  emit_closing(j);
}

void json_group(uint64_t size, uint32_t crc, const std::vector<JsonMember>& members) {
  Json j;
  j["type"] = "group";
  j["size"] = size;
  j["crc"] = CRCHex(crc);
  Json list = Json::array();
  for (const JsonMember& m : members) {
    Json one;
    put_place(one, m.at);
    if (m.has_sha256) one["sha256"] = Sha256Hex(m.sha256);
    if (!m.links.empty()) {
      Json links = Json::array();
      for (const JsonPlace& l : m.links) {
        Json place;
        put_place(place, l);
        links.push_back(place);
      }
      one["links"] = links;
    }
    list.push_back(one);
  }
  j["members"] = list;
  emit(j);
}

void json_dff_summary(uint32_t count, uint64_t loss) {
  Json j;
  j["type"] = "summary";
  j["duplicates"] = count;
  j["loss"] = loss;
  emit_closing(j);
}

namespace {

// The report set: an "entry" object per record, a "total" object last;
// the headers print nothing.

void PrintRecordJSON(Report& rp, uint32_t, const Rec* rec, const char* path) {
  JsonPlace at;
  char name[13];
  strname(name, rec);
  at.dos = std::string(path) + name;
  at.has_host = rp.host_name_known();
  if (at.has_host) at.host = dos_host_join(rp.host_dir(), rp.host_name(rec));
  json_entry(rec, at, rp.entry_facts());
}

void PrintReportTotalJSON(Report&, uint32_t files, uint32_t dirs, uint64_t bytes) {
  json_total(files, dirs, bytes);
}

}  // namespace

const ReportSet kJsonSet = {nullptr, nullptr, PrintRecordJSON, nullptr, PrintReportTotalJSON,
                            nullptr};

}  // namespace talven
