// The table list: record index, columns, parent index and path.
#include "platform/platform.h"
#include "report/report.h"
#include "shell/settings.h"

void PrintReportHeaderTestOL() {
  uint16_t n = reccount();
  dos_printf(dos_stdout(), "TABLE :         %s\n\n", fn_data);
  dos_printf(dos_stdout(), "Path target :   %s\n", path_target);
  print_clock_line("\n");
  dos_printf(dos_stdout(), "Rec counter :   %d\n\n", n);
  dos_printf(dos_stdout(),
             "#      File                   Size Date        Time     Attr  CRC32    UpDir  Path\n");
  print_separator(77, 6);
}

void PrintDirHeaderTestOL(const char*) {}

void PrintRecordTestOL(uint16_t number, const Rec* rec, const char* path) {
  RecordColumns c;
  record_columns(rec, &c);
  int parent = rec->updir >= 1 ? rec->updir - 1 : 0;
  dos_printf(dos_stdout(), "%-6d %-12s %s %s %s %s %s %-6d %s\n", number, c.name,
             c.size, c.date, c.time, c.attr, c.crc, parent, path);
}

void PrintDirTotalTestOL(uint16_t, uint16_t, uint32_t) {}

void PrintReportTotalTestOL(uint16_t files, uint16_t dirs, uint32_t bytes) {
  print_separator(77, 6);
  dos_printf(dos_stdout(),
             "Total:               %13lu  bytes in %u file(s) in %d dir(s).\n",
             static_cast<unsigned long>(bytes), files, dirs);
}
