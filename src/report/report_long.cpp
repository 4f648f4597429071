// The long Info list: one table for the whole report, full paths.
#include "platform/platform.h"
#include "report/report.h"
#include "shell/settings.h"

void PrintReportHeaderCRCOL() {
  dos_printf(dos_stdout(), "File mask:      %s\n", filemask);
  print_clock_line("\n\n");
  dos_printf(dos_stdout(),
             "CRC32      Attr            Size         Date      Time  File\n");
  print_separator(55, 8);
}

void PrintDirHeaderCRCOL(const char*) {}

void PrintRecordCRCOL(uint16_t, const Rec* rec, const char* path) {
  RecordColumns c;
  record_columns(rec, &c);
  dos_printf(dos_stdout(), "%s  %s  %s  %s  %s  %s%s\n", c.crc, c.attr, c.size,
             c.date, c.time, path, c.name);
}

void PrintDirTotalCRCOL(uint16_t, uint16_t, uint32_t) {}

void PrintReportTotalCRCOL(uint16_t files, uint16_t dirs, uint32_t bytes) {
  print_separator(55, 8);
  dos_printf(dos_stdout(),
             "Total:               %10lu  bytes in %u file(s) in %u directory.\n",
             static_cast<unsigned long>(bytes), files, dirs);
}
