// The table list: record index, columns, parent index and path.
#include <cstring>

#include "platform/platform.h"
#include "report/report.h"
#include "shell/settings.h"

static void separator_table() {
  char line[86];
  std::memset(line, 0xC4, 77);
  line[77] = ' ';
  std::memset(line + 78, 0xC4, 6);
  line[84] = '\n';
  dos_fwrite(dos_stdout(), line, 85);
}

void PrintReportHeaderTestOL() {
  uint16_t n = reccount();
  dos_printf(dos_stdout(), "TABLE :         %s\n\n", fn_data);
  dos_printf(dos_stdout(), "Path target :   %s\n", path_target);
  print_clock_line("\n");
  dos_printf(dos_stdout(), "Rec counter :   %d\n\n", n);
  dos_printf(dos_stdout(),
             "#      File                   Size Date        Time     Attr  CRC32    UpDir  Path\n");
  separator_table();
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
  separator_table();
  dos_printf(dos_stdout(),
             "Total:               %13lu  bytes in %u file(s) in %d dir(s).\n",
             static_cast<unsigned long>(bytes), files, dirs);
}
