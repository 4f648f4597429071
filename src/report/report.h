// The five report slots, the record columns every printer forms, and the
// three report sets that can stand in the slots.
#ifndef TALVEN_REPORT_H
#define TALVEN_REPORT_H

#include <cstdint>
#include <string>

#include "table/table.h"

// What the report headers print of the run settings, handed to them by
// the mode that reports: the mask, and for the table list the catalogue
// and its start path.
struct ReportHeading {
  const char* filemask;
  const char* fn_data;
  const char* path_target;
};

// The month's name, "???" for a month field outside 1 to 12.
const char* month_name(int m);

// The six column texts of one record.
struct RecordColumns {
  char name[13];
  char size[15];
  char date[12];
  char time[9];
  char attr[6];
  char crc[9];
};
void record_columns(const Rec* r, RecordColumns* c);

// The last line of a report whose records did not all fit in memory, on
// standard output and standard error.
void report_incomplete();

// Prints the clock line of the report headers; `tail` ends it.
void print_clock_line(const char* tail);

// The five printers of one report set, in slot order.
struct ReportSet {
  void (*report_header)(const ReportHeading& h);
  void (*dir_header)(const char* path);
  void (*record)(uint32_t number, const Rec* rec, const char* path);
  void (*dir_total)(uint32_t files, uint32_t dirs, uint64_t bytes);
  void (*report_total)(uint32_t files, uint32_t dirs, uint64_t bytes);
};

// A separator line: `left` bytes 0xC4, then (when right > 0) a blank and
// `right` more, then a line feed.  At most 98 bytes in all.
void print_separator(int left, int right);

// The slots: the report set init installed, read-only to everyone else.
extern void (*const& PrintReportHeaderCRC)(const ReportHeading& h);
extern void (*const& PrintDirHeaderCRC)(const char* path);
extern void (*const& PrintRecordCRC)(uint32_t number, const Rec* rec, const char* path);
extern void (*const& PrintDirTotalCRC)(uint32_t files, uint32_t dirs, uint64_t bytes);
extern void (*const& PrintReportTotalCRC)(uint32_t files, uint32_t dirs, uint64_t bytes);

// Under /u the reports name each entry by its host name and each path by
// its host path, written in UTF-8 as the host spells them (the rest stays
// code page 866); the JSON Lines set (/oj) gives both.  The printers are
// always handed DOS paths; where report_wants_host(), the callers also set
// the host path of the directory being listed before its header, and the
// host name of each record before it is printed ("" where not known).
void report_use_host_names(bool on);
bool report_host_names();
bool report_wants_host();
void report_set_host_dir(const std::string& dir);
void report_set_host_name(const std::string& name);
const std::string& report_host_dir();
// The host name of the record being printed; its DOS name, in UTF-8,
// where the host name is not known.
std::string report_host_name(const Rec* rec);
// Whether the host name of the record being printed is known.
bool report_host_name_known();
// Writes UTF-8 text under /u, else code page 866 text.
void report_put(const char* text);
// The header's mask and start path under /u: the mask as typed and the
// start directory's host path.
struct HostHeading {
  std::string filemask, start;
};
void report_set_host_heading(const HostHeading& h);
const HostHeading& report_host_heading();

// Whether the record being printed has a checksum: false for an entry
// without contents (a FIFO, a device) and a file that could not be read.
// Info and Test mode say it before each record; the SFV list leaves such
// records out.
void report_set_checksum_ok(bool ok);
bool report_checksum_ok();

// Put one report set in the slots.
void install_short_set();
void install_long_set();
void install_table_set();
void install_json_set();
// Whether the JSON Lines set stands in the slots.
bool report_json();
void install_sfv_set();
// Whether the set in the slots names entries by their host names with or
// without /u (the SFV list, which other programs read on the host).
bool report_set_uses_host_names();

// The short Info list.
void PrintReportHeaderCRCOS(const ReportHeading& h);
void PrintDirHeaderCRCOS(const char* path);
void PrintRecordCRCOS(uint32_t number, const Rec* rec, const char* path);
void PrintDirTotalCRCOS(uint32_t files, uint32_t dirs, uint64_t bytes);
void PrintReportTotalCRCOS(uint32_t files, uint32_t dirs, uint64_t bytes);
// The long Info list.
void PrintReportHeaderCRCOL(const ReportHeading& h);
void PrintDirHeaderCRCOL(const char* path);
void PrintRecordCRCOL(uint32_t number, const Rec* rec, const char* path);
void PrintDirTotalCRCOL(uint32_t files, uint32_t dirs, uint64_t bytes);
void PrintReportTotalCRCOL(uint32_t files, uint32_t dirs, uint64_t bytes);
// JSON Lines: an "entry" object per record, a "total" object last.
void PrintReportHeaderJSON(const ReportHeading& h);
void PrintDirHeaderJSON(const char* path);
void PrintRecordJSON(uint32_t number, const Rec* rec, const char* path);
void PrintDirTotalJSON(uint32_t files, uint32_t dirs, uint64_t bytes);
void PrintReportTotalJSON(uint32_t files, uint32_t dirs, uint64_t bytes);
// The table list.
void PrintReportHeaderTestOL(const ReportHeading& h);
void PrintDirHeaderTestOL(const char* path);
void PrintRecordTestOL(uint32_t number, const Rec* rec, const char* path);
void PrintDirTotalTestOL(uint32_t files, uint32_t dirs, uint64_t bytes);
void PrintReportTotalTestOL(uint32_t files, uint32_t dirs, uint64_t bytes);
// The SFV list (/ov): a comment naming the program and the time, then
// each file's path relative to the start directory (heading.path_target)
// and its CRC-32.
void PrintReportHeaderSFV(const ReportHeading& h);
void PrintDirHeaderSFV(const char* path);
void PrintRecordSFV(uint32_t number, const Rec* rec, const char* path);
void PrintDirTotalSFV(uint32_t files, uint32_t dirs, uint64_t bytes);
void PrintReportTotalSFV(uint32_t files, uint32_t dirs, uint64_t bytes);

#endif
