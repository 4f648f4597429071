#include "testmode/testmode.h"

#include <cstring>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "report/report.h"
#include "shell/settings.h"
#include "paths/paths.h"

namespace {

// The records of each directory, in index order: the indices of the
// records of directory k (0: the start directory) are
// order[first[k]] .. order[first[k + 1] - 1].
struct Children {
  std::vector<uint32_t> first, order;
};

Children children_of_each(uint32_t n) {
  Children c;
  c.first.assign(static_cast<size_t>(n) + 2, 0);
  c.order.resize(n);
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    readrec(&r, i);
    c.first[r->updir + 1]++;
  }
  for (size_t k = 1; k < c.first.size(); k++) c.first[k] += c.first[k - 1];
  std::vector<uint32_t> next(c.first.begin(), c.first.end() - 1);
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    readrec(&r, i);
    c.order[next[r->updir]++] = i;
  }
  return c;
}

}  // namespace

// Under /u (and in the SFV list) without host names in the catalogue
// there is nothing but DOS names to show.
static HostView host_view(const Settings& s, const std::string& start_host) {
  HostView v;
  v.on = (s.hostnames || report_set_uses_host_names()) && !start_host.empty();
  v.start = start_host;
  report_use_host_names(v.on);
  return v;
}

int testdir(const Settings& s, uint32_t dirno, const uint32_t* children, size_t nchildren,
            uint16_t attrmask, uint32_t* files, uint32_t* dirs, uint64_t* bytes,
            const HostView& hv) {
  *files = 0;
  *dirs = 0;
  *bytes = 0;
  bool heading = false;
  char path[PATH_BUF];
  if (dirno == 0) std::snprintf(path, sizeof path, "%s", s.path_target);
  else if (!dir_path_of(path, s.path_target, dirno - 1)) return 0;
  if (hv.on) {
    std::string h = dirno == 0 ? hv.start : host_path_of(hv.start, dirno - 1);
    std::snprintf(path, sizeof path, "%s", h.c_str());
  }
  if ((s.cmd & CMD_EMPTY) && !std::strcmp(s.filemask, "*.*")) {
    heading = true;
    PrintDirHeaderCRC(path);
  }
  for (size_t k = 0; k < nchildren; k++) {
    uint32_t i = children[k];
    Rec* r;
    if (readrec(&r, i)) continue;
    if ((r->attr & attrmask) != attrmask) continue;
    if (!heading) {
      heading = true;
      PrintDirHeaderCRC(path);
    }
    if (r->attr & FA_DIREC) {
      (*dirs)++;
    } else {
      if (!(r->attr & FA_LABEL)) (*files)++;
      *bytes += r->size;
    }
    // A catalogue keeps an entry without contents as a system entry of
    // size 0 and checksum 0.
    report_set_checksum_ok(!(r->attr & FA_SYSTEM) || r->size != 0 || r->crc32 != 0);
    if (hv.on) {
      std::string name;
      if (!rec_host(i, &name)) {
        char dos[13];
        strname(dos, r);
        name = cp866_to_utf8(dos);
      }
      report_set_host_name(name);
    }
    PrintRecordCRC(i, r, path);
  }
  if (heading) PrintDirTotalCRC(*files, *dirs, *bytes);
  return 0;
}

void test_std(Settings& s) {
  std::string start_host;
  bool complete = load_catalogue(s, &start_host) != TAB_NOMEMORY;
  const HostView hv = host_view(s, start_host);
  uint32_t n = reccount();
  Children c = children_of_each(n);
  uint32_t files = 0, dirs = 1;
  uint64_t bytes = 0;
  PrintReportHeaderCRC({hv.on ? shown_mask(s) : s.filemask, s.fn_data,
                        hv.on ? hv.start.c_str() : s.path_target});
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
  PrintReportHeaderCRC({hv.on ? shown_mask(s) : s.filemask, s.fn_data,
                        hv.on ? hv.start.c_str() : s.path_target});
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (readrec(&r, i)) continue;
    char rel[PATH_BUF], path[PATH_BUF];
    // A broken parent chain still lists the record, with the path that
    // could be composed.
    rel[0] = '\0';
    buildpath(rel, i, sizeof rel);
    if (!compose(path, s.path_target, rel)) continue;
    if (hv.on) std::snprintf(path, sizeof path, "%s", host_path_of(hv.start, i).c_str());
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
