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
#include "walk/walk.h"
#include "walkdir/walk_service.h"

namespace talven {

namespace {

// The five value texts of one comparison.
struct Changes {
  char size[28], time[28], date[28], crc[28], attr[28];
  int count;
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
  std::snprintf(out, 28, "%2d:%2d:%2d    -> %2d:%2d:%2d", a >> 11, (a >> 5) & 0x3F,
                (a & 0x1F) * 2, b >> 11, (b >> 5) & 0x3F, (b & 0x1F) * 2);
  for (int p : {0, 3, 6, 15, 18, 21})
    if (out[p] == ' ') out[p] = '0';
}

void date_text(uint16_t a, uint16_t b, char* out) {
  std::snprintf(out, 28, "%2d-%s-%4d -> %2d-%s-%4d", a & 0x1F,
                month_name((a >> 5) & 0x0F), 1980 + (a >> 9), b & 0x1F,
                month_name((b >> 5) & 0x0F), 1980 + (b >> 9));
  for (int p : {0, 15})
    if (out[p] == ' ') out[p] = '0';
}

void crc_text(uint32_t a, uint32_t b, char* out) {
  std::snprintf(out, 28, "%08lX    -> %08lX", static_cast<unsigned long>(a),
                static_cast<unsigned long>(b));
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

// The size and the contents: a file of another size is reported by its
// size, and takes its new checksum; else a checksum that differs is
// reported.
void compare_contents(Rec* r, WalkSums& sums, const WalkEntry& e, Changes* c) {
  const DosFind& f = e.f;
  uint32_t crc = 0;
  if (r->size != f.size) {
    c->count++;
    if (r->size > f.size)
      std::snprintf(c->size, sizeof c->size, "%lu (-%lu)", static_cast<unsigned long>(f.size),
                    static_cast<unsigned long>(r->size - f.size));
    else
      std::snprintf(c->size, sizeof c->size, "%lu (+%lu)", static_cast<unsigned long>(f.size),
                    static_cast<unsigned long>(f.size - r->size));
    int st = sums.checked(e, &crc);
    if (st == 0 || st == CRC_NOCONTENT) r->crc32 = crc;
    else if (st != CRC_CHANGED && st != -1) r->crc32 = 0;  // unreadable
    // A file still changing keeps its stored checksum.
    r->size = f.size;
    return;
  }
  int st = sums.checked(e, &crc);
  if ((st == 0 || st == CRC_NOCONTENT) && crc != r->crc32) {
    c->count++;
    crc_text(r->crc32, crc, c->crc);
    r->crc32 = crc;
  }
}

// One changed entry in the report (and as JSON): its path, then a line
// for each value that changed.  `was` is the record before the compare.
void report_change(const Options& o, const Report& rp, const Rec& was, const Rec& now,
                   const Changes& c, const WalkEntry& e, const std::string& shown,
                   Stream* report) {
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
  if (c.attr[0]) dos_printf(report, "    Attr  %s\n", c.attr);
  dos_printf(report, "\n");
  if (!rp.json()) return;
  JsonChange jc;
  jc.was = was;
  jc.now = now;
  jc.size = c.size[0];
  jc.crc = c.crc[0];
  jc.mtime = c.time[0] || c.date[0];
  jc.attr = c.attr[0];
  JsonPlace at;
  at.dos = full;
  at.has_host = e.f.host != nullptr;
  at.host = shown;
  json_scan_entry("changed", at, now.attr & FA_DIREC, &jc);
}

// Compares the entry (shown: its host path under /u) with its record,
// which takes the entry's values, and reports what changed.
void compare(const Options& o, const Report& rp, Rec* r, WalkSums& sums, const WalkEntry& e,
             const std::string& shown, Stream* report, ScanCounts* counts) {
  Changes c = {};
  const Rec was = *r;
  compare_stamps(o, r, e.f, &c);
  if (!(o.cmd & CMD_NOSIZE)) compare_contents(r, sums, e, &c);
  if (c.count) {
    dos_progress_clear();
    if (r->attr & FA_DIREC) counts->ncdir++;
    else counts->ncfile++;
    report_change(o, rp, was, *r, c, e, shown, report);
  }
  r->attr &= static_cast<uint8_t>(~REC_DELETED);
}

// Appends the entry as a new record; false when the table cannot take it.
bool add_new(RecordTable& t, WalkSums& sums, const WalkEntry& e, uint32_t dir) {
  const DosFind& f = e.f;
  uint32_t crc = 0;
  if (sums.checked(e, &crc) != 0) crc = 0;
  Rec r = rec_of(f, crc, dir);
  r.attr |= REC_NEW;
  return t.saverec(&r, 0, f.host) == 0;
}

// Unmarks every record below directory `dir` (0: the start directory, k:
// record k-1): a directory that cannot be read is no empty one, and what
// it held is kept as it was.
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
        stored_(stored), host_(o.hostnames || run.report.json()) {
    if (host_)
      hostdir_ =
          dir == 0 ? stored.start_host : host_path_of(run.table, stored.start_host, dir - 1);
    if (dir + 1 < stored.first.size())
      mine_.assign(stored.order.begin() + stored.first[dir],
                   stored.order.begin() + stored.first[dir + 1]);
  }

  bool visit(WalkSums& sums, const WalkEntry& e) override {
    const DosFind& f = e.f;
    if (!maps_made_) make_maps();
    const std::string key = key_of(f.name);
    taken_.insert(key);
    uint32_t idx;
    Rec* rec = stored_record(f, key, &idx);
    if (rec && ((rec->attr & FA_DIREC) != (f.attr & FA_DIREC))) {
      // A file where a directory was, or the other way round: the stored
      // entry is gone (and all below it), the one on disk is new.
      rec->attr |= REC_DELETED;
      rec = nullptr;
    }
    if (!rec) return add_new(run_.table, sums, e, dir_);
    met_.insert(idx);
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
    compare(o_, run_.report, rec, sums, e,
            host_ ? dos_host_join(hostdir_, f.host ? f.host : cp866_to_utf8(f.name))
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
    for (uint32_t i : mine_) {
      Rec* r;
      if (met_.count(i) || run_.table.readrec(&r, i)) continue;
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
        if (!marked) taken_.insert(now);
        continue;
      }
      // A record the mask admits whose file the mask still admits under
      // its new name was passed by for another reason: it stays unmet.
      if (marked && mask.admits_entry(name.c_str(), host)) continue;
      set_rec_name(r, name.c_str());
      r->attr &= static_cast<uint8_t>(~REC_DELETED);
      counts_->renamed++;
      taken_.insert(now);
    }
    for (uint32_t i : gone) {
      Rec* r;
      if (run_.table.readrec(&r, i) == 0 && taken_.count(key_of(r))) r->attr |= REC_DELETED;
    }
  }

 private:
  void make_maps() {
    std::string name;
    for (uint32_t i : mine_) {
      Rec* r;
      if (run_.table.readrec(&r, i)) continue;
      if (run_.table.rec_host(i, &name)) by_host_.emplace(name, i);
      by_key_.emplace(key_of(r), i);
    }
    maps_made_ = true;
  }

  // The stored record of an entry not met yet in this run: by its host
  // name where the catalogue has the names, else by its DOS name.  A
  // record found by its DOS name that is known by another host name is
  // another file.
  Rec* stored_record(const DosFind& f, const std::string& key, uint32_t* idx) {
    auto pick = [&](uint32_t i) -> Rec* {
      Rec* r;
      if (met_.count(i) || run_.table.readrec(&r, i)) return nullptr;
      *idx = i;
      return r;
    };
    if (f.host) {
      auto it = by_host_.find(f.host);
      if (it != by_host_.end()) return pick(it->second);
    }
    auto it = by_key_.find(key);
    if (it == by_key_.end()) return nullptr;
    std::string known;
    if (f.host && run_.table.rec_host(it->second, &known) && known != f.host) return nullptr;
    return pick(it->second);
  }

  const Options& o_;
  RunContext& run_;
  uint32_t dir_;
  const char* prefix_;
  Stream* report_;
  ScanCounts* counts_;
  const StoredDirs& stored_;
  const bool host_;
  std::string hostdir_;
  std::vector<uint32_t> mine_;  // the records stored in this directory
  std::unordered_map<std::string, uint32_t> by_host_, by_key_;
  bool maps_made_ = false;
  std::unordered_set<uint32_t> met_;      // stored records met in this run
  std::unordered_set<std::string> taken_;  // DOS names the directory's entries have now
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
