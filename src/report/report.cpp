// Report slots, record columns and the short Info list.
#include "report/report.h"

#include <cstdio>
#include <cstring>

#include "crccore/crc32.h"
#include "platform/platform.h"

namespace talven {

namespace {
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

const char* month_name(int m) { return m >= 1 && m <= 12 ? kMonths[m - 1] : "???"; }

// Changes set_, in_use_ and state_ together, so that json() and set_state() answer for the set now
// in the slots. Before any call the short set stands there, which needs no state.
void Report::install(ReportChoice set) {
  switch (set) {
    case ReportChoice::kShort: set_ = &kShortSet; break;
    case ReportChoice::kLong: set_ = &kLongSet; break;
    case ReportChoice::kTable: set_ = &kTableSet; break;
    case ReportChoice::kJson: set_ = &kJsonSet; break;
    case ReportChoice::kSfv: set_ = &kSfvSet; break;
    case ReportChoice::kSha256: set_ = &kSha256Set; break;
  }
  in_use_ = set;
  // Comes after set_ is chosen, as the maker is the new set's; the assignment also frees the state
  // of the set before.
  state_ = set_->make_state ? set_->make_state() : nullptr;
}

std::string Report::host_name(const Rec* rec) const {
  return shown_name(rec, host_name_);
}

void Report::put(const char* text) const {
  if (host_names_) dos_write_utf8(dos_stdout(), text);
  else dos_printf(dos_stdout(), "%s", text);
}

void print_separator(int left, int right) {
  // Nothing checks the widths against this buffer: left, right, the blank and the line feed must
  // fit in 100 bytes. With 68 and 0, 69 bytes are written, by count and without a closing null.
  char line[100];
  std::memset(line, 0xC4, static_cast<size_t>(left));
  size_t n = static_cast<size_t>(left);
  if (right > 0) {
    line[n++] = ' ';
    std::memset(line + n, 0xC4, static_cast<size_t>(right));
    n += static_cast<size_t>(right);
  }
  line[n++] = '\n';
  dos_fwrite(dos_stdout(), line, n);
}

void record_columns(const Rec* r, RecordColumns* c) { record_columns(r, r->size, c); }

void record_columns(const Rec* r, uint64_t size, RecordColumns* c) {
  strname(c->name, r);
  // Each flag then overwrites its own position, so an archive, read-only file gives "A---R".
  std::strcpy(c->attr, "-----");
  if (r->attr & FA_ARCH) c->attr[0] = 'A';
  if (r->attr & FA_LABEL) c->attr[1] = 'V';
  if (r->attr & FA_SYSTEM) c->attr[2] = 'S';
  if (r->attr & FA_HIDDEN) c->attr[3] = 'H';
  if (r->attr & FA_RDONLY) c->attr[4] = 'R';
  if (r->attr & FA_DIREC) {
    // Both texts are as wide as the columns they replace, 14 and 8 characters, which keeps
    // directory rows aligned.
    std::strcpy(c->size, "    -Directory");
    std::strcpy(c->crc, "        ");
  } else {
    // Sizes over 14 digits widen the column; the largest 64-bit value has 20 digits and still fits
    // with its null.
    std::snprintf(c->size, sizeof c->size, "%14llu", static_cast<unsigned long long>(size));
    CRCHex(r->crc32, c->crc);
  }
  const DosTime t = dos_time_of(r->time);
  // "%2d" pads with blanks, so 9:05:07 first comes out as " 9: 5: 7"; the two lines below put
  // zeros at positions 3 and 6, and the hour keeps its blank.
  std::snprintf(c->time, sizeof c->time, "%2d:%2d:%2d", t.hour, t.min, t.sec);
  if (t.min < 10) c->time[3] = '0';
  if (t.sec < 10) c->time[6] = '0';
  const DosDate d = dos_date_of(r->date);
  std::snprintf(c->date, sizeof c->date, "%2d-%s-%4d", d.day, month_name(d.mon), d.year);
}

// The clock line; `tail` ends it.
void print_clock_line(const char* tail) {
  int h, m, s, hund, day, mon, year;
  dos_gettime(&h, &m, &s, &hund);
  dos_getdate(&day, &mon, &year);
  dos_printf(dos_stdout(), "System clock:   %d/%02d/%4d ", day, mon, year);
  dos_printf(dos_stdout(), "%2d:%02d:%02d.%02d%s", h, m, s, hund, tail);
}

namespace {

// The short Info list: a table per directory.

void PrintReportHeaderCRCOS(Report& rp, const ReportHeading& h) {
  dos_printf(dos_stdout(), "File mask:      ");
  // Under /u the mask comes from the host heading, which must be set before this header is
  // printed.
  rp.put(rp.host_names() ? rp.host_heading().filemask.c_str() : h.filemask);
  dos_printf(dos_stdout(), "\n");
  print_clock_line("\n\n");
}

// Under /u the short list has the name last, where a long one has room.
const int kHostShortWidth = 60;

void PrintDirHeaderCRCOS(Report& rp, const char* path) {
  dos_printf(dos_stdout(), "\n");
  rp.put(rp.host_names() ? rp.host_dir().c_str() : path);
  dos_printf(dos_stdout(), "\n\n");
  if (rp.host_names()) {
    dos_printf(dos_stdout(), "          Size         Date      Time   Attr     CRC32  File\n");
    // The fixed columns and their gaps take 56 characters, so each name starts right under "File",
    // and the rule ends with that word.
    print_separator(kHostShortWidth, 0);
    return;
  }
  dos_printf(dos_stdout(),
             "File                    Size         Date      Time   Attr     CRC32\n");
  // 68 is the full row: a 12-character name, the other five columns (14, 11, 8, 5 and 8) and five
  // gaps of two.
  print_separator(68, 0);
}

void PrintRecordCRCOS(Report& rp, uint32_t, const Rec* rec, const char*) {
  RecordColumns c;
  // The size depends on the entry facts held by the report, so these must be this record's before
  // the call.
  record_columns(rec, rp.shown_size(rec), &c);
  if (rp.host_names()) {
    dos_printf(dos_stdout(), "%s  %s  %s  %s  %s  ", c.size, c.date, c.time, c.attr, c.crc);
    dos_write_utf8(dos_stdout(), rp.host_name(rec));
    dos_printf(dos_stdout(), "\n");
    return;
  }
  dos_printf(dos_stdout(), "%-12s  %s  %s  %s  %s  %s\n", c.name, c.size, c.date,
             c.time, c.attr, c.crc);
}

void PrintDirTotalCRCOS(Report& rp, uint32_t files, uint32_t, uint64_t bytes) {
  // Repeats the width chosen in PrintDirHeaderCRCOS; the two must change together.
  print_separator(rp.host_names() ? kHostShortWidth : 68, 0);
  dos_printf(dos_stdout(), "Total:            %10llu  bytes in %lu file(s).\n",
             static_cast<unsigned long long>(bytes), static_cast<unsigned long>(files));
}

void PrintReportTotalCRCOS(Report&, uint32_t files, uint32_t dirs, uint64_t bytes) {
  dos_printf(dos_stdout(),
             "\nReport total:     %10llu  bytes in %lu file(s) in %lu directory.\n",
             static_cast<unsigned long long>(bytes), static_cast<unsigned long>(files),
             static_cast<unsigned long>(dirs));
}

}  // namespace

// The last null says that the set keeps no state, so install() leaves state_ null for it.
const ReportSet kShortSet = {PrintReportHeaderCRCOS, PrintDirHeaderCRCOS, PrintRecordCRCOS,
                             PrintDirTotalCRCOS, PrintReportTotalCRCOS, nullptr};

void Report::incomplete() const {
  static const char kText[] = "** Error: Listing incomplete: not enough memory for every entry.\n";
  dos_error(dos_stderr(), "%s", kText);
  // In an SFV list, as a comment its readers pass over; JSON Lines and
  // sha256sum lists hold nothing but objects and sums.
  if (json() || in_use_ == ReportChoice::kSha256) return;
  // kText brings its own line feed; the formats add only what goes before it, "; " in an SFV list
  // or an empty line elsewhere.
  dos_printf(dos_stdout(), in_use_ == ReportChoice::kSfv ? "; %s" : "\n%s", kText);
}

}  // namespace talven
