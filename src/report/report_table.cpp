// The table list: record index, columns, parent index and path.
#include "platform/platform.h"
#include "report/report.h"

namespace talven {

namespace {

void PrintReportHeaderTestOL(Report& rp, const ReportHeading& h) {
  const uint32_t n = h.records;
  // The text is a temporary string that lives until the end of this statement, long enough for the
  // call to print it.
  dos_printf(dos_stdout(), "TABLE :         %s\n\n", dos_file_text(h.fn_data).c_str());
  dos_printf(dos_stdout(), "Path target :   ");
  rp.put(rp.host_names() ? rp.host_heading().start.c_str() : h.path_target);
  dos_printf(dos_stdout(), "\n");
  print_clock_line("\n");
  dos_printf(dos_stdout(), "Rec counter :   %lu\n\n", static_cast<unsigned long>(n));
  dos_printf(dos_stdout(),
             "#      File                   Size Date        Time     Attr  CRC32    UpDir  Path\n");
  print_separator(77, 6);
}

void PrintRecordTestOL(Report& rp, uint32_t number, const Rec* rec, const char* path) {
  RecordColumns c;
  record_columns(rec, rp.shown_size(rec), &c);
  // updir counts from 1, with 0 for the start directory, while the first column counts from 0. An
  // updir of 5 is shown as 4; 0 stays 0, as subtracting would wrap to a huge number.
  unsigned long parent = rec->updir >= 1 ? rec->updir - 1ul : 0;
  dos_printf(dos_stdout(), "%-6lu %-12s %s %s %s %s %s %-6lu ",
             static_cast<unsigned long>(number), c.name, c.size, c.date, c.time, c.attr, c.crc,
             parent);
  // Under host names the last column is the whole host path, name included. Otherwise it is the
  // directory alone, as the DOS name already stands in the second column.
  if (rp.host_names())
    dos_write_utf8(dos_stdout(), dos_host_join(rp.host_dir(), rp.host_name(rec)));
  else
    dos_printf(dos_stdout(), "%s", path);
  dos_printf(dos_stdout(), "\n");
}

void PrintReportTotalTestOL(Report&, uint32_t files, uint32_t dirs, uint64_t bytes) {
  // Must keep the arguments of the header's rule.
  print_separator(77, 6);
  dos_printf(dos_stdout(),
             "Total:               %13llu  bytes in %lu file(s) in %lu dir(s).\n",
             static_cast<unsigned long long>(bytes), static_cast<unsigned long>(files),
             static_cast<unsigned long>(dirs));
}

}  // namespace

const ReportSet kTableSet = {PrintReportHeaderTestOL, nullptr, PrintRecordTestOL, nullptr,
                             PrintReportTotalTestOL, nullptr};

}  // namespace talven
