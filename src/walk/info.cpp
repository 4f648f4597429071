// Info mode: the start directory, and under /s every directory below it,
// listed through the report slots.
#include <cstring>

#include "crc/crc_ahead.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "report/report.h"
#include "shell/settings.h"
#include "walk/walk.h"

int talven(const Settings& s, const char* path, const std::string& hostdir, uint16_t filter,
           uint32_t* files, uint32_t* shown, uint64_t* bytes) {
  const bool host = report_wants_host();
  if (host) report_set_host_dir(hostdir);
  const std::string mask = search_mask(s);
  *files = 0;
  *shown = 0;
  *bytes = 0;
  uint32_t number = 0, subdirs = 0;
  bool heading = false;
  if ((s.cmd & CMD_EMPTY) && !std::strcmp(s.filemask, "*.*")) {
    heading = true;
    *shown = 1;
    PrintDirHeaderCRC(path);
  }
  char buf[PATH_BUF];
  if (compose(buf, path, mask.c_str())) {
    FilesAhead ahead(path, mask.c_str(), filter);
    DosFind f;
    int r = dos_findfirst(buf, &f);
    // Under /s the tree builder has said so already.
    if (r == DOS_FIND_UNREADABLE && !(s.cmd & CMD_SUBDIRS)) cannot_read_dir(path);
    for (; r == 0; r = dos_findnext(&f), ahead.step()) {
      if (!std::strcmp(f.name, ".") || !std::strcmp(f.name, "..")) continue;
      if ((f.attr & filter) != filter) continue;
      uint32_t crc = 0;
      bool crc_ok = true;
      if (!(f.attr & FA_DIREC) && !compose(buf, path, f.name)) continue;
      number++;
      if (!heading) {
        heading = true;
        *shown = 1;
        PrintDirHeaderCRC(path);
      }
      if (f.attr & FA_DIREC) {
        subdirs++;
      } else {
        crc_ok = checked_crc(buf, &crc) == 0;
        if (!(f.attr & FA_LABEL)) (*files)++;
        *bytes += f.size;
      }
      Rec rec = rec_of(f, crc, 0);  // updir has no meaning here
      if (host) report_set_host_name(f.host ? f.host : "");
      report_set_checksum_ok(crc_ok);
      PrintRecordCRC(number, &rec, path);
    }
  }
  if (heading) PrintDirTotalCRC(*files, subdirs, *bytes);
  return 0;
}

void crc(const Settings& s) {
  bool complete = !(s.cmd & CMD_SUBDIRS) || tree(s.path_target, "*.*", FA_DIREC, true) == 0;
  uint32_t files = 0, dirs = 1;
  uint64_t bytes = 0;
  std::string start_host;
  if (report_wants_host()) {
    dos_host_dir(s.path_target, &start_host);
    report_set_host_heading({shown_mask(s), start_host});
  }
  PrintReportHeaderCRC({s.filemask, s.fn_data, s.path_target});
  uint32_t f, shown;
  uint64_t b;
  talven(s, s.path_target, start_host, s.fileattr, &f, &shown, &b);
  files += f;
  bytes += b;
  if (s.cmd & CMD_SUBDIRS) {
    for (uint32_t i = 0; i < reccount(); i++) {
      char path[PATH_BUF];
      if (!dir_path_of(path, s.path_target, i)) continue;
      talven(s, path, report_wants_host() ? host_path_of(start_host, i) : std::string(),
             s.fileattr, &f, &shown, &b);
      files += f;
      dirs += shown;
      bytes += b;
    }
  }
  PrintReportTotalCRC(files, dirs, bytes);
  if (!complete) report_incomplete();
}
