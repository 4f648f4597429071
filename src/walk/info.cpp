// Info mode: the start directory, and under /s every directory below it,
// listed through the report slots.
#include <cstring>

#include "paths/paths.h"
#include "platform/platform.h"
#include "report/dir_listing.h"
#include "report/report.h"
#include "shell/settings.h"
#include "walk/walk.h"
#include "walkdir/walk_service.h"

namespace talven {

namespace {

// Prints each entry handed over, with its checksum.
class InfoVisitor : public WalkVisitor {
 public:
  InfoVisitor(DirListing* l, bool host) : listing_(l), host_(host) {}
  bool visit(WalkSums& sums, const WalkEntry& e) override {
    uint32_t crc = 0;
    bool ok = true;
    listing_->open();
    if (!(e.f.attr & FA_DIREC)) ok = sums.checked(e, &crc) == 0;
    const std::string host = host_ && e.f.host ? e.f.host : "";
    listing_->entry(++number_, rec_of(e.f, crc, 0), ok, host_ ? &host : nullptr);
    return true;
  }

 private:
  DirListing* listing_;
  bool host_;
  uint32_t number_ = 0;
};

}  // namespace

int list_dir(const Settings& s, const char* path, const std::string& hostdir, uint16_t filter,
             const std::vector<std::string>& next, KeptDir* kept, uint32_t* files, uint32_t* shown,
             uint64_t* bytes) {
  const bool host = report_wants_host();
  if (host) report_set_host_dir(hostdir);
  const std::string mask = search_mask(s);
  DirListing listing(path, (s.cmd & CMD_EMPTY) && !std::strcmp(s.filemask, "*.*"));
  WalkOptions o;
  o.mask = mask.c_str();
  o.filter = filter;
  o.keep_long_dirs = true;
  o.next = next;
  // Under /s the tree builder has said so already.
  o.quiet_unreadable = (s.cmd & CMD_SUBDIRS) != 0;
  InfoVisitor v(&listing, host);
  if (kept) walk_service().walk_kept(*kept, o, v);
  else walk_service().walk_dir(path, o, v);
  *shown = listing.finish() ? 1 : 0;
  *files = listing.files;
  *bytes = listing.bytes;
  return 0;
}

void info_mode(const Settings& s) {
  const bool all = (s.cmd & CMD_SUBDIRS) != 0;
  // Where the listing's search is the tree's, and there are readers, each
  // directory is searched once, and its files are read while the tree is
  // built.  On one thread that gains nothing: the second search finds its
  // listing kept by the host layer, and keeping the whole tree's entries
  // costs more.
  KeptDirs kept;
  const bool keeping = all && search_mask(s) == "*.*" && walk_service().threads() > 1;
  auto kept_dir = [&](size_t k) { return k < kept.size() ? kept[k].get() : nullptr; };
  bool complete = !all || (keeping ? dir_tree_keeping(s.path_target, s.fileattr, &kept)
                                   : tree(s.path_target, "*.*", FA_DIREC, true)) == 0;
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
  list_dir(s, s.path_target, start_host, s.fileattr,
           all ? next_dir_paths(s.path_target, 0) : std::vector<std::string>(), kept_dir(0), &f, &shown, &b);
  files += f;
  bytes += b;
  if (s.cmd & CMD_SUBDIRS) {
    for (uint32_t i = 0; i < reccount(); i++) {
      char path[PATH_BUF];
      if (!dir_path_of(path, s.path_target, i)) continue;
      list_dir(s, path, report_wants_host() ? host_path_of(start_host, i) : std::string(),
               s.fileattr, next_dir_paths(s.path_target, i + 1), kept_dir(i + 1), &f, &shown,
               &b);
      files += f;
      dirs += shown;
      bytes += b;
    }
  }
  PrintReportTotalCRC(files, dirs, bytes);
  if (!complete) report_incomplete();
}

}  // namespace talven
