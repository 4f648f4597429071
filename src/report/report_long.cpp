// The long Info list: one table for the whole report, full paths.
#include <cstring>

#include "platform/platform.h"
#include "report/report.h"
#include "shell/settings.h"

static void separator_long() {
  char line[66];
  std::memset(line, 0xC4, 55);
  line[55] = ' ';
  std::memset(line + 56, 0xC4, 8);
  line[64] = '\n';
  dos_fwrite(dos_stdout(), line, 65);
}

void PrintReportHeaderCRCOL() {
  dos_printf(dos_stdout(), "File mask:      %s\n", filemask);
  print_clock_line("\n\n");
  dos_printf(dos_stdout(),
             "CRC32      Attr            Size         Date      Time  File\n");
  separator_long();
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
  separator_long();
  dos_printf(dos_stdout(),
             "Total:               %10lu  bytes in %u file(s) in %u directory.\n",
             static_cast<unsigned long>(bytes), files, dirs);
}
