// The five report slots, the record columns every printer forms, and the
// five report sets that can stand in the slots.
#ifndef TALVEN_REPORT_H
#define TALVEN_REPORT_H

#include <cstdint>
#include <memory>
#include <string>

#include "crccore/sha256.h"
#include "platform/platform.h"
#include "table/table.h"

namespace talven {

// The report sets by name: the one the command line asks for (/os /ol /ot
// /ott /oj /ov /oh), and the one in a report's slots.
enum class ReportChoice : uint8_t { kShort, kLong, kTable, kJson, kSfv, kSha256 };

// What a listing knows of an entry beside its record, for the reports
// that say it.
struct EntryFacts {
  bool checksum = true;          // it has one: false for an entry without
                                 // contents and a file that could not be read
  uint8_t kind = DOS_KIND_FILE;  // a DosKind
  std::string error;             // why a file that could not be read has none
  HostFacts host;                // its whole size, mode and owner, where known
  bool has_sha256 = false;       // its SHA-256 was read with its checksum (/c),
                                 // or a catalogue with hashes keeps it
  Sha256Digest sha256;
};

// What the report headers print of the run, handed to them by the mode
// that reports: the mask, and for the table list the catalogue, its start
// path and the number of its records.
struct ReportHeading {
  const char* filemask;
  const char* fn_data;
  const char* path_target;
  uint32_t records;
};

// The month's name, "???" for a month field outside 1 to 12.
const char* month_name(int m);

// The six column texts of one record.
struct RecordColumns {
  char name[13];
  char size[21];
  char date[12];
  char time[9];
  char attr[6];
  char crc[9];
};
// `size` is the size shown: the field, or the whole size under /u.
void record_columns(const Rec* r, RecordColumns* c);
void record_columns(const Rec* r, uint64_t size, RecordColumns* c);


// Prints the clock line of the report headers; `tail` ends it.
void print_clock_line(const char* tail);

class Report;

// What a report set keeps from one of its printers to the next, where it
// keeps anything (the SFV list its start directory): made when the set is
// installed, dropped when another is.
struct ReportSetState {
  virtual ~ReportSetState() = default;
};

// The five printers of one report set, in slot order, and the maker of
// its state.  Each printer is handed the report it prints for, whose facts
// it reads.  A slot the set prints nothing in is null, and skipped.
struct ReportSet {
  void (*report_header)(Report& rp, const ReportHeading& h);
  void (*dir_header)(Report& rp, const char* path);
  void (*record)(Report& rp, uint32_t number, const Rec* rec, const char* path);
  void (*dir_total)(Report& rp, uint32_t files, uint32_t dirs, uint64_t bytes);
  void (*report_total)(Report& rp, uint32_t files, uint32_t dirs, uint64_t bytes);
  std::unique_ptr<ReportSetState> (*make_state)();  // null: it keeps none
};

// The five sets, each defined beside its printers (the short Info list in
// report.cpp, the long one in report_long.cpp, the table list in
// report_table.cpp, JSON Lines in json.cpp, the SFV list in
// report_sfv.cpp); Report::install puts one in the slots.
extern const ReportSet kShortSet, kLongSet, kTableSet, kJsonSet, kSfvSet, kSha256Set;

// A separator line: `left` bytes 0xC4, then (when right > 0) a blank and
// `right` more, then a line feed.  At most 98 bytes in all.
void print_separator(int left, int right);

// The header's mask and start path under /u: the mask as typed and the
// start directory's host path.
struct HostHeading {
  std::string filemask, start;
};

// The report of one run: the set in its five slots, and the facts of what
// is being printed, which the modes set and the printers read.
//
// Under /u the reports name each entry by its host name and each path by
// its host path, written in UTF-8 as the host spells them (the rest stays
// code page 866); the JSON Lines set (/oj) gives both.  The printers are
// always handed DOS paths; where wants_host(), the callers also set the
// host path of the directory being listed before its header, and the
// host name of each record before it is printed ("" where not known).
class Report {
 public:
  // The slots.
  void PrintReportHeaderCRC(const ReportHeading& h) {
    if (set_->report_header) set_->report_header(*this, h);
  }
  void PrintDirHeaderCRC(const char* path) {
    if (set_->dir_header) set_->dir_header(*this, path);
  }
  void PrintRecordCRC(uint32_t number, const Rec* rec, const char* path) {
    if (set_->record) set_->record(*this, number, rec, path);
  }
  void PrintDirTotalCRC(uint32_t files, uint32_t dirs, uint64_t bytes) {
    if (set_->dir_total) set_->dir_total(*this, files, dirs, bytes);
  }
  void PrintReportTotalCRC(uint32_t files, uint32_t dirs, uint64_t bytes) {
    if (set_->report_total) set_->report_total(*this, files, dirs, bytes);
  }

  // Puts the named set in the slots, with a new state where it keeps one.
  void install(ReportChoice set);
  // The set in the slots.
  ReportChoice set_in_use() const { return in_use_; }
  bool json() const { return in_use_ == ReportChoice::kJson; }
  // Whether the set in the slots names entries by their host names with
  // or without /u (the SFV and sha256sum lists, which other programs read
  // on the host).
  bool set_uses_host_names() const {
    return in_use_ == ReportChoice::kSfv || in_use_ == ReportChoice::kSha256;
  }
  // The state of the set in the slots, null where it keeps none; only
  // that set's printers know its kind.
  ReportSetState* set_state() { return state_.get(); }

  void use_host_names(bool on) { host_names_ = on; }
  bool host_names() const { return host_names_; }
  bool wants_host() const { return host_names_ || json(); }
  void set_host_dir(const std::string& dir) { host_dir_ = dir; }
  const std::string& host_dir() const { return host_dir_; }
  void set_host_name(const std::string& name) { host_name_ = name; }
  // The host name of the record being printed; its DOS name, in UTF-8,
  // where the host name is not known.
  std::string host_name(const Rec* rec) const;
  // Whether the host name of the record being printed is known.
  bool host_name_known() const { return !host_name_.empty(); }
  void set_host_heading(const HostHeading& h) { host_heading_ = h; }
  const HostHeading& host_heading() const { return host_heading_; }
  // The facts of the record being printed: Info and Test mode say them
  // before each record.  The SFV list leaves out a record without a
  // checksum; JSON Lines give the kind and the error.
  void set_entry_facts(const EntryFacts& f) { facts_ = f; }
  const EntryFacts& entry_facts() const { return facts_; }
  bool checksum_ok() const { return facts_.checksum; }
  // The size the report shows of the record being printed: its whole
  // size where host facts are shown (/u, /oj), else the record's field.
  uint64_t shown_size(const Rec* rec) const {
    return wants_host() ? true_size(*rec, facts_.host) : rec->size;
  }
  // Writes UTF-8 text under /u, else code page 866 text.
  void put(const char* text) const;
  // The last line of a report whose records did not all fit in memory,
  // on standard error, and on standard output but in JSON Lines.
  void incomplete() const;

 private:
  ReportChoice in_use_ = ReportChoice::kShort;
  const ReportSet* set_ = &kShortSet;
  std::unique_ptr<ReportSetState> state_;
  bool host_names_ = false;
  std::string host_dir_, host_name_;
  HostHeading host_heading_;
  EntryFacts facts_;
};

}  // namespace talven

#endif
