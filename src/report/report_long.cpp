// The long Info list: one table for the whole report, full paths.
#include "platform/platform.h"
#include "report/report.h"

namespace talven {

namespace {

void PrintReportHeaderCRCOL(Report& rp, const ReportHeading& h) {
  dos_printf(dos_stdout(), "File mask:      ");
  rp.put(rp.host_names() ? rp.host_heading().filemask.c_str() : h.filemask);
  dos_printf(dos_stdout(), "\n");
  print_clock_line("\n\n");
  dos_printf(dos_stdout(),
             "CRC32      Attr            Size         Date      Time  File\n");
  // PrintReportTotalCRCOL passes the same two arguments, so the rules above and below the list
  // match; change both calls together.
  print_separator(55, 8);
}

void PrintRecordCRCOL(Report& rp, uint32_t, const Rec* rec, const char* path) {
  RecordColumns c;
  record_columns(rec, rp.shown_size(rec), &c);
  if (rp.host_names()) {
    dos_printf(dos_stdout(), "%s  %s  %s  %s  %s  ", c.crc, c.attr, c.size, c.date, c.time);
    // The host path is UTF-8 and has its own writer, so this line is put together from three
    // calls, the newline last.
    dos_write_utf8(dos_stdout(), dos_host_join(rp.host_dir(), rp.host_name(rec)));
    dos_printf(dos_stdout(), "\n");
    return;
  }
  // Path and name are printed with nothing between them, so the path must bring its own closing
  // backslash.
  dos_printf(dos_stdout(), "%s  %s  %s  %s  %s  %s%s\n", c.crc, c.attr, c.size,
             c.date, c.time, path, c.name);
}

void PrintReportTotalCRCOL(Report&, uint32_t files, uint32_t dirs, uint64_t bytes) {
  print_separator(55, 8);
  // The width of 10 is a minimum: a longer byte total widens the line and is not cut.
  dos_printf(dos_stdout(),
             "Total:               %10llu  bytes in %lu file(s) in %lu directory.\n",
             static_cast<unsigned long long>(bytes), static_cast<unsigned long>(files),
             static_cast<unsigned long>(dirs));
}

}  // namespace

// The slots are filled by position, so the order must follow ReportSet's fields.
const ReportSet kLongSet = {PrintReportHeaderCRCOL, nullptr, PrintRecordCRCOL, nullptr,
                            PrintReportTotalCRCOL, nullptr};

}  // namespace talven
