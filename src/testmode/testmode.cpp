#include "testmode/testmode.h"

#include <cstring>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "report/dir_listing.h"
#include "report/report.h"
#include "shell/settings.h"
#include "paths/paths.h"

namespace talven {

// Under /u without host names in the catalogue there is nothing but DOS
// names to show (also in the SFV list); JSON Lines leave the host paths
// out.
static HostView host_view(const Settings& s, const std::string& start_host) {
  HostView v;
  v.on = (report_wants_host() || report_set_uses_host_names()) && !start_host.empty();
  v.start = start_host;
  if (start_host.empty()) report_use_host_names(false);
  report_set_host_heading({shown_mask(s), start_host});
  return v;
}

int testdir(const Settings& s, uint32_t dirno, const uint32_t* children, size_t nchildren,
            uint16_t attrmask, uint32_t* files, uint32_t* dirs, uint64_t* bytes,
            const HostView& hv) {
  *files = 0;
  *dirs = 0;
  *bytes = 0;
  char path[PATH_BUF];
  if (dirno == 0) std::snprintf(path, sizeof path, "%s", s.path_target);
  else if (!dir_path_of(path, s.path_target, dirno - 1)) return 0;
  if (hv.on) report_set_host_dir(dirno == 0 ? hv.start : host_path_of(hv.start, dirno - 1));
  DirListing listing(path, (s.cmd & CMD_EMPTY) && !std::strcmp(s.filemask, "*.*"));
  for (size_t k = 0; k < nchildren; k++) {
    uint32_t i = children[k];
    Rec* r;
    if (readrec(&r, i)) continue;
    if ((r->attr & attrmask) != attrmask) continue;
    // A catalogue keeps an entry without contents as a system entry of
    // size 0 and checksum 0.
    const bool ok = !(r->attr & FA_SYSTEM) || r->size != 0 || r->crc32 != 0;
    std::string name;
    if (hv.on && !rec_host(i, &name)) name.clear();
    listing.entry(i, *r, ok, hv.on ? &name : nullptr);
  }
  listing.finish();
  *files = listing.files;
  *dirs = listing.dirs;
  *bytes = listing.bytes;
  return 0;
}

void test_std(Settings& s) {
  std::string start_host;
  bool complete = load_catalogue(s, &start_host) != TAB_NOMEMORY;
  const HostView hv = host_view(s, start_host);
  uint32_t n = reccount();
  DirChildren c = children_by_dir();
  uint32_t files = 0, dirs = 1;
  uint64_t bytes = 0;
  PrintReportHeaderCRC({s.filemask, s.fn_data, s.path_target});
  uint32_t f, d;
  uint64_t b;
  auto list = [&](uint32_t dirno) {
    testdir(s, dirno, c.order.data() + c.first[dirno], c.first[dirno + 1] - c.first[dirno],
            s.fileattr, &f, &d, &b, hv);
    files += f, dirs += d, bytes += b;
  };
  list(0);
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (readrec(&r, i) || !(r->attr & FA_DIREC)) continue;
    list(i + 1);
  }
  PrintReportTotalCRC(files, dirs, bytes);
  if (!complete) report_incomplete();
}

void test_table(Settings& s) {
  std::string start_host;
  bool complete = load_catalogue(s, &start_host) != TAB_NOMEMORY;
  const HostView hv = host_view(s, start_host);
  uint32_t n = reccount();
  uint32_t files = 0, dirs = 1;
  uint64_t bytes = 0;
  PrintReportHeaderCRC({s.filemask, s.fn_data, s.path_target});
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (readrec(&r, i)) continue;
    char rel[PATH_BUF], path[PATH_BUF];
    // A broken parent chain still lists the record, with the path that
    // could be composed.
    rel[0] = '\0';
    buildpath(rel, i, sizeof rel);
    if (!compose(path, s.path_target, rel)) continue;
    if (hv.on) {
      std::string name;
      report_set_host_name(rec_host(i, &name) ? name : "");
      report_set_host_dir(r->updir ? host_path_of(hv.start, r->updir - 1) : hv.start);
    }
    if (r->attr & FA_DIREC) {
      dirs++;
    } else {
      files++;
      bytes += r->size;
    }
    PrintRecordCRC(i, r, path);
  }
  PrintReportTotalCRC(files, dirs, bytes);
  if (!complete) report_incomplete();
}

}  // namespace talven
