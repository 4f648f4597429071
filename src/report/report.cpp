// Report slots, record columns and the short Info list.
#include "report/report.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "shell/settings.h"

void (*PrintReportHeaderCRC)() = PrintReportHeaderCRCOS;
void (*PrintDirHeaderCRC)(const char*) = PrintDirHeaderCRCOS;
void (*PrintRecordCRC)(uint16_t, const Rec*, const char*) = PrintRecordCRCOS;
void (*PrintDirTotalCRC)(uint16_t, uint16_t, uint32_t) = PrintDirTotalCRCOS;
void (*PrintReportTotalCRC)(uint16_t, uint16_t, uint32_t) = PrintReportTotalCRCOS;

const char hex[17] = "0123456789ABCDEF";
const char* const month[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char* month_name(int m) { return m >= 1 && m <= 12 ? month[m - 1] : "???"; }

void install_short_set() {
  PrintReportHeaderCRC = PrintReportHeaderCRCOS;
  PrintDirHeaderCRC = PrintDirHeaderCRCOS;
  PrintRecordCRC = PrintRecordCRCOS;
  PrintDirTotalCRC = PrintDirTotalCRCOS;
  PrintReportTotalCRC = PrintReportTotalCRCOS;
}

void install_long_set() {
  PrintReportHeaderCRC = PrintReportHeaderCRCOL;
  PrintDirHeaderCRC = PrintDirHeaderCRCOL;
  PrintRecordCRC = PrintRecordCRCOL;
  PrintDirTotalCRC = PrintDirTotalCRCOL;
  PrintReportTotalCRC = PrintReportTotalCRCOL;
}

void install_table_set() {
  PrintReportHeaderCRC = PrintReportHeaderTestOL;
  PrintDirHeaderCRC = PrintDirHeaderTestOL;
  PrintRecordCRC = PrintRecordTestOL;
  PrintDirTotalCRC = PrintDirTotalTestOL;
  PrintReportTotalCRC = PrintReportTotalTestOL;
}

void record_columns(const Rec* r, RecordColumns* c) {
  strname(c->name, r);
  std::strcpy(c->attr, "-----");
  if (r->attr & FA_ARCH) c->attr[0] = 'A';
  if (r->attr & FA_LABEL) c->attr[1] = 'V';
  if (r->attr & FA_SYSTEM) c->attr[2] = 'S';
  if (r->attr & FA_HIDDEN) c->attr[3] = 'H';
  if (r->attr & FA_RDONLY) c->attr[4] = 'R';
  if (r->attr & FA_DIREC) {
    std::strcpy(c->size, "    -Directory");
    std::strcpy(c->crc, "        ");
  } else {
    std::snprintf(c->size, sizeof c->size, "%14lu", static_cast<unsigned long>(r->size));
    uint32_t v = r->crc32;
    for (int i = 7; i >= 0; i--, v >>= 4) c->crc[i] = hex[v & 0xF];
    c->crc[8] = '\0';
  }
  int h = r->time >> 11, m = (r->time >> 5) & 0x3F, s = (r->time & 0x1F) * 2;
  std::snprintf(c->time, sizeof c->time, "%2d:%2d:%2d", h, m, s);
  if (m < 10) c->time[3] = '0';
  if (s < 10) c->time[6] = '0';
  int day = r->date & 0x1F, mon = (r->date >> 5) & 0x0F, year = 1980 + (r->date >> 9);
  std::snprintf(c->date, sizeof c->date, "%2d-%s-%4d", day, month_name(mon), year);
}

// The clock line; `tail` ends it.
void print_clock_line(const char* tail) {
  int h, m, s, hund, day, mon, year;
  dos_gettime(&h, &m, &s, &hund);
  dos_getdate(&day, &mon, &year);
  dos_printf(dos_stdout(), "System clock:   %d/%02d/%4d ", day, mon, year);
  dos_printf(dos_stdout(), "%2d:%02d:%02d.%02d%s", h, m, s, hund, tail);
}

static void separator(int n) {
  char line[80];
  std::memset(line, 0xC4, static_cast<size_t>(n));
  line[n] = '\n';
  dos_fwrite(dos_stdout(), line, static_cast<size_t>(n) + 1);
}

void PrintReportHeaderCRCOS() {
  dos_printf(dos_stdout(), "File mask:      %s\n", filemask);
  print_clock_line("\n\n");
}

void PrintDirHeaderCRCOS(const char* path) {
  dos_printf(dos_stdout(), "\n%s\n\n", path);
  dos_printf(dos_stdout(),
             "File                    Size         Date      Time   Attr     CRC32\n");
  separator(68);
}

void PrintRecordCRCOS(uint16_t, const Rec* rec, const char*) {
  RecordColumns c;
  record_columns(rec, &c);
  dos_printf(dos_stdout(), "%-12s  %s  %s  %s  %s  %s\n", c.name, c.size, c.date,
             c.time, c.attr, c.crc);
}

void PrintDirTotalCRCOS(uint16_t files, uint16_t, uint32_t bytes) {
  separator(68);
  dos_printf(dos_stdout(), "Total:            %10lu  bytes in %u file(s).\n",
             static_cast<unsigned long>(bytes), files);
}

void PrintReportTotalCRCOS(uint16_t files, uint16_t dirs, uint32_t bytes) {
  dos_printf(dos_stdout(),
             "\nReport total:     %10lu  bytes in %u file(s) in %u directory.\n",
             static_cast<unsigned long>(bytes), files, dirs);
}
