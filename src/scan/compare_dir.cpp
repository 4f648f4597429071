// One directory on disk compared with its stored records.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crc/crc32shr.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "report/json.h"
#include "report/report.h"
#include "scan/scan.h"
#include "info/tree.h"
#include "walkdir/walk_service.h"

namespace talven {

namespace {

// The value texts of one comparison: the design's five, and the host's
// mode and owner.
struct Changes {
  char size[48], time[28], date[28], crc[28], attr[28], mode[28], owner[48];
  char sha[2 * 64 + 8];
  int count;
  // The stored hash and the new one, where `sha` says they differ.
  FileHash had_sha, has_sha;
};

void attr_text(uint8_t stored, uint8_t disk, char* out) {
  static const struct { uint8_t bit; char letter; } kBits[] = {
      {FA_ARCH, 'A'}, {FA_LABEL, 'V'}, {FA_SYSTEM, 'S'},
      {FA_HIDDEN, 'H'}, {FA_RDONLY, 'R'}, {FA_DIREC, 'D'}};
  out[0] = '\0';
  for (const auto& b : kBits) {
    bool had = stored & b.bit, has = disk & b.bit;
    if (had == has) continue;
    char t[4] = {b.letter, had ? '-' : '+', ' ', '\0'};
    std::strcat(out, t);
  }
}

void time_text(uint16_t a, uint16_t b, char* out) {
  const DosTime x = dos_time_of(a), y = dos_time_of(b);
  std::snprintf(out, 28, "%2d:%2d:%2d    -> %2d:%2d:%2d", x.hour, x.min, x.sec, y.hour, y.min, y.sec);
  for (int p : {0, 3, 6, 15, 18, 21})
    if (out[p] == ' ') out[p] = '0';
}

void date_text(uint16_t a, uint16_t b, char* out) {
  const DosDate x = dos_date_of(a), y = dos_date_of(b);
  std::snprintf(out, 28, "%2d-%s-%4d -> %2d-%s-%4d", x.day, month_name(x.mon), x.year, y.day,
                month_name(y.mon), y.year);
  for (int p : {0, 15})
    if (out[p] == ' ') out[p] = '0';
}

void crc_text(uint32_t a, uint32_t b, char* out) {
  std::snprintf(out, 28, "%s    -> %s", CRCHex(a).c_str(), CRCHex(b).c_str());
}

// The attributes, time and date of the entry against its record, which
// takes the entry's values; what differs is written into *c.
void compare_stamps(const Options& o, Rec* r, const DosFind& f, Changes* c) {
  if (!(o.cmd & CMD_NOATTR)) {
    if ((r->attr & 0x3F) != f.attr) {
      c->count++;
      attr_text(r->attr & 0x3F, f.attr, c->attr);
    }
    r->attr = f.attr;
  }
  if (o.cmd & CMD_NOTIME) return;
  if (r->time != f.time) {
    c->count++;
    time_text(r->time, f.time, c->time);
    r->time = f.time;
  }
  if (r->date != f.date) {
    c->count++;
    date_text(r->date, f.date, c->date);
    r->date = f.date;
  }
}

// The record's hash where the catalogue keeps hashes, which follows its
// checksum: the new one where the checksum was read (none for an entry
// without contents), none where the file could not be read.  A stored
// hash that differs from the one read is a change, reported when the
// size is the same (`compare`); a record that had none takes it silently.
struct HashCompare {
  RecordTable& t;
  uint32_t idx;
  bool on;  // the catalogue keeps hashes
  FileHash now;
  uint32_t* learned;

  FileHash* want() { return on ? &now : nullptr; }
  void settle(int st, bool compare, Changes* c) {
    if (!on) return;
    FileHash had;
    const bool known = t.rec_hash(idx, &had);
    if (st == 0) {
      if (known && had != now && compare) {
        c->count++;
        std::snprintf(c->sha, sizeof c->sha, "%s -> %s", Sha256Hex(had).c_str(),
                      Sha256Hex(now).c_str());
        c->had_sha = had;
        c->has_sha = now;
      } else if (!known) {
        (*learned)++;
      }
      t.set_rec_hash(idx, &now);
    } else if (known && st == CRC_NOCONTENT) {
      t.set_rec_hash(idx, nullptr);
      (*learned)++;
    }
  }
  // A file unreadable now whose stored checksum is dropped.
  void drop() {
    if (on && t.rec_hash(idx, &now)) {
      t.set_rec_hash(idx, nullptr);
      (*learned)++;
    }
  }
};

// The size and the contents: a file of another size is reported by its
// size, and takes its new checksum; else a checksum that differs is
// reported, and a hash that differs.  `was` and `now` are the sizes
// compared: the fields, or where host facts are shown the whole sizes.
void compare_contents(Rec* r, uint64_t was, uint64_t now, WalkSums& sums, const WalkEntry& e,
                      HashCompare& hash, Changes* c) {
  const DosFind& f = e.f;
  uint32_t crc = 0;
  if (was != now) {
    c->count++;
    std::snprintf(c->size, sizeof c->size, "%llu (%c%llu)", static_cast<unsigned long long>(now),
                  was > now ? '-' : '+', static_cast<unsigned long long>(was > now ? was - now : now - was));
    int st = sums.checked(e, &crc, hash.want());
    if (st == 0 || st == CRC_NOCONTENT) {
      r->crc32 = crc;
      hash.settle(st, false, c);
    } else if (st != CRC_CHANGED && st != -1) {
      r->crc32 = 0;  // unreadable
      hash.drop();
    }
    // A file still changing keeps its stored checksum, and its hash.
    r->size = f.size;
    return;
  }
  int st = sums.checked(e, &crc, hash.want());
  if ((st == 0 || st == CRC_NOCONTENT) && crc != r->crc32) {
    c->count++;
    crc_text(r->crc32, crc, c->crc);
    r->crc32 = crc;
  }
  hash.settle(st, true, c);
}

// The host's mode and owner of the entry against the stored ones, which
// take the entry's; a record that had none known takes them silently.
void compare_owner(const HostFacts& was, const DosFind& f, Changes* c) {
  if (!was.owner_known || !f.has_owner) return;
  if (was.mode != f.mode) {
    c->count++;
    std::snprintf(c->mode, sizeof c->mode, "%04o -> %04o", static_cast<unsigned>(was.mode),
                  static_cast<unsigned>(f.mode));
  }
  if (was.uid != f.uid || was.gid != f.gid) {
    c->count++;
    std::snprintf(c->owner, sizeof c->owner, "%lu:%lu -> %lu:%lu",
                  static_cast<unsigned long>(was.uid), static_cast<unsigned long>(was.gid),
                  static_cast<unsigned long>(f.uid), static_cast<unsigned long>(f.gid));
  }
}

// One changed entry in the report (and as JSON): its path, then a line
// for each value that changed.  `was` is the record before the compare,
// `had` and `has` its host facts before and after.
void report_change(const Options& o, const Report& rp, const Rec& was, const Rec& now,
                   const HostFacts& had, const HostFacts& has, const Changes& c,
                   const WalkEntry& e, const std::string& shown, Stream* report) {
  const char* full = e.path.c_str();
  if (o.hostnames) {
    dos_printf(report, "# %s\n", dos_host_text(shown).c_str());
  } else {
    dos_printf(report, "# %s\n", full);
  }
  if (c.size[0]) dos_printf(report, "    Size  %s byte(s)\n", c.size);
  if (c.time[0]) dos_printf(report, "    Time  %s\n", c.time);
  if (c.date[0]) dos_printf(report, "    Date  %s\n", c.date);
  if (c.crc[0]) dos_printf(report, "    CRC   %s\n", c.crc);
  if (c.sha[0]) dos_printf(report, "    SHA256  %s\n", c.sha);
  if (c.attr[0]) dos_printf(report, "    Attr  %s\n", c.attr);
  if (c.mode[0]) dos_printf(report, "    Mode  %s\n", c.mode);
  if (c.owner[0]) dos_printf(report, "    Owner  %s\n", c.owner);
  dos_printf(report, "\n");
  if (!rp.json()) return;
  JsonChange jc;
  jc.was = was;
  jc.now = now;
  jc.had = had;
  jc.has = has;
  jc.mode = c.mode[0];
  jc.owner = c.owner[0];
  jc.size = c.size[0];
  jc.crc = c.crc[0];
  jc.sha256 = c.sha[0];
  jc.had_sha = c.had_sha;
  jc.has_sha = c.has_sha;
  jc.mtime = c.time[0] || c.date[0];
  jc.attr = c.attr[0];
  JsonPlace at;
  at.dos = full;
  at.has_host = e.f.host != nullptr;
  at.host = shown;
  json_scan_entry("changed", at, now.attr & FA_DIREC, &jc);
}

// Compares the entry (shown: its host path under /u) with its record
// idx, which takes the entry's values, and reports what changed.  Where
// host facts are shown (/u, /oj) the whole sizes are compared, and the
// mode and owner unless /na; else the design's fields alone.
void compare(const Options& o, const Report& rp, RecordTable& t, uint32_t idx, Rec* r,
             WalkSums& sums, const WalkEntry& e, const std::string& shown, Stream* report,
             ScanCounts* counts) {
  Changes c = {};
  const Rec was = *r;
  const HostFacts had = t.rec_facts(idx);
  HostFacts has = facts_of(e.f);
  const bool facts = o.hostnames || rp.json();
  compare_stamps(o, r, e.f, &c);
  if (facts && !(o.cmd & CMD_NOATTR)) compare_owner(had, e.f, &c);
  else if (had.owner_known) {
    // Not compared: the stored ones stay for a run that compares them.
    has.owner_known = true;
    has.mode = had.mode;
    has.uid = had.uid;
    has.gid = had.gid;
  }
  if (!(o.cmd & CMD_NOSIZE)) {
    HashCompare hash{t, idx, t.keeps_hashes(), {}, &counts->learned};
    // A record of the design's catalogue at the field's limit has no
    // whole size known: its field is compared.
    if (facts && (had.size_known || was.size != UINT32_MAX))
      compare_contents(r, true_size(was, had), has.size, sums, e, hash, &c);
    else
      compare_contents(r, was.size, e.f.size, sums, e, hash, &c);
  } else if (had.size_known) {
    has.size = had.size;
  } else {
    has.size_known = false;
  }
  // Facts the catalogue did not keep are learned, and saved, unreported.
  if ((facts && !had.owner_known && has.owner_known) ||
      (has.size_known && has.size != r->size && !(had.size_known && had.size == has.size)))
    counts->learned++;
  t.set_rec_facts(idx, has);
  if (c.count) {
    dos_progress_clear();
    if (r->attr & FA_DIREC) counts->ncdir++;
    else counts->ncfile++;
    report_change(o, rp, was, *r, had, has, c, e, shown, report);
  }
  r->attr &= static_cast<uint8_t>(~REC_DELETED);
}

// Appends the entry as a new record; false when the table cannot take it.
bool add_new(RecordTable& t, WalkSums& sums, const WalkEntry& e, uint32_t dir) {
  const DosFind& f = e.f;
  uint32_t crc = 0;
  FileHash sha;
  const bool hashed = sums.checked(e, &crc, t.keeps_hashes() ? &sha : nullptr) == 0;
  if (!hashed) crc = 0;
  Rec r = rec_of(f, crc, dir);
  r.attr |= REC_NEW;
  const HostFacts h = facts_of(f);
  if (t.saverec(&r, 0, f.host, &h) != 0) return false;
  if (hashed) t.set_rec_hash(t.reccount() - 1, &sha);
  return true;
}

}  // namespace

void keep_below(const RecordTable& t, uint32_t dir) {
  const uint32_t n = t.reccount();
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    t.readrec(&r, i);
    Rec* a = r;
    bool below = dir == 0;
    for (uint32_t steps = 0; !below && a->updir != 0 && steps < n; steps++) {
      below = a->updir == dir;
      if (t.readrec(&a, a->updir - 1)) break;
    }
    if (below) r->attr &= static_cast<uint8_t>(~REC_DELETED);
  }
}

namespace {

std::string key_of(const Rec* r) { return std::string(r->name, 11); }

std::string key_of(const char* dosname) {
  char key[11];
  dos_key(dosname, key);
  return std::string(key, 11);
}

}  // namespace

StoredDirs stored_dirs(const RecordTable& t) {
  StoredDirs c;
  static_cast<DirChildren&>(c) = t.children_by_dir();
  return c;
}

namespace {

// Compares each entry handed over with its stored record, or appends it.
// Only records stored in this directory are candidates: a record of
// another directory of the same DOS path (one replaced by a namesake) is
// another entry.
class CompareVisitor : public WalkVisitor {
 public:
  CompareVisitor(const Options& o, RunContext& run, uint32_t dir, const char* prefix,
                 Stream* report, ScanCounts* counts, const StoredDirs& stored)
      : o_(o), run_(run), dir_(dir), prefix_(prefix), report_(report), counts_(counts),
        host_(o.hostnames || run.report.json()) {
    if (host_)
      hostdir_ =
          dir == 0 ? stored.start_host : host_path_of(run.table, stored.start_host, dir - 1);
    if (dir + 1 < stored.first.size())
      mine_.assign(stored.order.begin() + stored.first[dir],
                   stored.order.begin() + stored.first[dir + 1]);
    met_.assign(mine_.size(), 0);
  }

  bool visit(WalkSums& sums, const WalkEntry& e) override {
    const DosFind& f = e.f;
    if (!maps_made_) make_maps();
    const std::string key = key_of(f.name);
    taken_.push_back(key);
    uint32_t idx, at;
    Rec* rec = stored_record(f, key, &at, &idx);
    if (rec && ((rec->attr & FA_DIREC) != (f.attr & FA_DIREC))) {
      // A file where a directory was, or the other way round: the stored
      // entry is gone (and all below it), the one on disk is new.
      rec->attr |= REC_DELETED;
      rec = nullptr;
    }
    if (!rec) return add_new(run_.table, sums, e, dir_);
    met_[at] = 1;
    if (key != key_of(rec)) {
      // The same file under another alias: the catalogue follows it.
      set_rec_name(rec, f.name);
      counts_->renamed++;
    }
    // Known from now on, also where the catalogue did not know it; a
    // name already known is not stored again.
    std::string known;
    if (f.host && !(run_.table.rec_host(idx, &known) && known == f.host))
      run_.table.set_rec_host(idx, f.host);
    compare(o_, run_.report, run_.table, idx, rec, sums, e,
            host_ ? dos_host_join(hostdir_, dos_entry_name(f))
                  : std::string(),
            report_, counts_);
    return true;
  }

  void unreadable() override {
    unreadable_ = true;
    keep_below(run_.table, dir_);
  }

  // After the directory's entries: the stored records that were not met.
  // One the mask kept back, or one that a DOS mask no longer admits as
  // its alias changed, takes the DOS name its host name has now; one kept
  // back whose file is gone is dropped where another entry now has its
  // name, so that no two records of the directory share a name.
  void settle_unmet() {
    if (unreadable_) return;
    const RecordMask mask(o_);
    std::vector<uint32_t> gone;  // kept back, no file of that host name
    for (size_t at = 0; at < mine_.size(); at++) {
      const uint32_t i = mine_[at];
      Rec* r;
      if (met_[at] || run_.table.readrec(&r, i)) continue;
      const bool marked = r->attr & REC_DELETED;
      std::string host, name;
      int kind = DOS_ENTRY_NONE;
      if (run_.table.rec_host(i, &host)) kind = dos_entry_named(prefix_, host, &name);
      const bool same_kind =
          kind != DOS_ENTRY_NONE && (kind == DOS_ENTRY_DIR) == ((r->attr & FA_DIREC) != 0);
      if (!same_kind) {
        if (!marked) gone.push_back(i);
        continue;
      }
      const std::string now = key_of(name.c_str());
      if (now == key_of(r)) {
        if (!marked) taken_.push_back(now);
        continue;
      }
      // A record the mask admits whose file the mask still admits under
      // its new name was passed by for another reason: it stays unmet.
      if (marked && mask.admits_entry(name.c_str(), host)) continue;
      set_rec_name(r, name.c_str());
      r->attr &= static_cast<uint8_t>(~REC_DELETED);
      counts_->renamed++;
      taken_.push_back(now);
    }
    if (gone.empty()) return;
    const std::unordered_set<std::string> taken(taken_.begin(), taken_.end());
    for (uint32_t i : gone) {
      Rec* r;
      if (run_.table.readrec(&r, i) == 0 && taken.count(key_of(r))) r->attr |= REC_DELETED;
    }
  }

 private:
  // The records of the directory by host name and by DOS name: their
  // places in mine_.
  void make_maps() {
    std::string name;
    by_key_.reserve(mine_.size());
    for (uint32_t at = 0; at < mine_.size(); at++) {
      Rec* r;
      if (run_.table.readrec(&r, mine_[at])) continue;
      if (run_.table.rec_host(mine_[at], &name)) by_host_.emplace(name, at);
      by_key_.emplace(key_of(r), at);
    }
    maps_made_ = true;
  }

  // The stored record of an entry not met yet in this run: by its host
  // name where the catalogue has the names, else by its DOS name.  A
  // record found by its DOS name that is known by another host name is
  // another file.
  Rec* stored_record(const DosFind& f, const std::string& key, uint32_t* at, uint32_t* idx) {
    auto pick = [&](uint32_t p) -> Rec* {
      Rec* r;
      if (met_[p] || run_.table.readrec(&r, mine_[p])) return nullptr;
      *at = p;
      *idx = mine_[p];
      return r;
    };
    if (f.host) {
      auto it = by_host_.find(f.host);
      if (it != by_host_.end()) return pick(it->second);
    }
    auto it = by_key_.find(key);
    if (it == by_key_.end()) return nullptr;
    std::string known;
    if (f.host && run_.table.rec_host(mine_[it->second], &known) && known != f.host) return nullptr;
    return pick(it->second);
  }

  const Options& o_;
  RunContext& run_;
  uint32_t dir_;
  const char* prefix_;
  Stream* report_;
  ScanCounts* counts_;
  const bool host_;
  std::string hostdir_;
  std::vector<uint32_t> mine_;  // the records stored in this directory
  std::unordered_map<std::string, uint32_t> by_host_, by_key_;
  bool maps_made_ = false;
  std::vector<uint8_t> met_;         // per record of mine_: met in this run
  std::vector<std::string> taken_;  // DOS names the directory's entries have now
  bool unreadable_ = false;
};

}  // namespace

bool compare_dir(const Options& o, RunContext& run, uint32_t dir, Stream* report,
                 ScanCounts* counts, const StoredDirs& stored, const OwnFiles* own) {
  char prefix[PATH_BUF];
  if (dir == 0) std::snprintf(prefix, sizeof prefix, "%s", run.start_path);
  else if (!dir_path_of(run.table, prefix, run.start_path, dir - 1)) return true;
  const std::string mask = search_mask(o);
  WalkOptions w;
  w.mask = mask.c_str();
  w.own = own;
  // Every file met is checksummed, unless sizes and contents are not
  // compared: then only new ones are, and they are few.
  w.sums = !(o.cmd & CMD_NOSIZE);
  w.progress = WalkProgress::kBefore;
  if (o.cmd & CMD_SUBDIRS) w.next = run.walk.next_dir_paths(run.table, run.start_path, dir);
  CompareVisitor v(o, run, dir, prefix, report, counts, stored);
  if (run.walk.walk_dir(prefix, w, v) == WalkEnd::kStopped) return false;
  v.settle_unmet();
  return true;
}

}  // namespace talven
