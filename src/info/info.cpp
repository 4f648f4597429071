// Info mode: the start directory, and under /s every directory below it,
// listed through the report slots.
#include <cstring>

#include "crc/checked_crc.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "report/dir_listing.h"
#include "report/report.h"
#include "run/run.h"
#include "info/walk.h"
#include "walkdir/walk_service.h"

namespace talven {

namespace {

// Prints each entry handed over, with its checksum.
class InfoVisitor : public WalkVisitor {
 public:
  InfoVisitor(DirListing* l, bool host, bool sha256) : listing_(l), host_(host), sha256_(sha256) {}
  bool visit(WalkSums& sums, const WalkEntry& e) override {
    uint32_t crc = 0;
    EntryFacts facts;
    facts.kind = e.f.kind;
    facts.host = facts_of(e.f);
    listing_->open();
    if (!(e.f.attr & FA_DIREC)) {
      const int st = sums.checked(e, &crc, sha256_ ? &facts.sha256 : nullptr);
      facts.checksum = st == 0;
      facts.has_sha256 = sha256_ && st == 0;
      facts.error = crc_failure(st);
    }
    const std::string host = host_ && e.f.host ? e.f.host : "";
    listing_->entry(++number_, rec_of(e.f, crc, 0), facts, host_ ? &host : nullptr);
    return true;
  }

 private:
  DirListing* listing_;
  bool host_;
  bool sha256_;  // the hashes are read (/c, /oh)
  uint32_t number_ = 0;
};

}  // namespace

void list_dir(const Options& o, RunContext& run, const char* path, const std::string& hostdir,
              uint16_t filter, const std::vector<std::string>& next, KeptListing* kept,
              uint32_t* files, uint32_t* shown, uint64_t* bytes) {
  const bool host = run.report.wants_host();
  if (host) run.report.set_host_dir(hostdir);
  const std::string mask = search_mask(o);
  DirListing listing(run.report, path, (o.cmd & CMD_EMPTY) && !std::strcmp(o.filemask, "*.*"));
  WalkOptions w;
  w.mask = mask.c_str();
  w.filter = filter;
  w.keep_long_dirs = true;
  w.next = next;
  // Under /s the tree builder has said so already.
  w.quiet_unreadable = (o.cmd & CMD_SUBDIRS) != 0;
  InfoVisitor v(&listing, host, run.walk.sha256());
  if (kept) run.walk.walk_kept(*kept, w, v);
  else run.walk.walk_dir(path, w, v);
  *shown = listing.finish() ? 1 : 0;
  *files = listing.files;
  *bytes = listing.bytes;
}

void info_mode(const Options& o, RunContext& run) {
  const bool all = (o.cmd & CMD_SUBDIRS) != 0;
  // Where the listing's search is the tree's, and there are readers, each
  // directory is searched once, and its files are read while the tree is
  // built.  On one thread that gains nothing: the second search finds its
  // listing kept by the host layer, and keeping the whole tree's entries
  // costs more.
  KeptListings kept;
  const bool keeping = all && search_mask(o) == "*.*" && run.walk.threads() > 1;
  auto kept_dir = [&](size_t k) { return k < kept.size() ? kept[k].get() : nullptr; };
  bool complete = !all || (keeping ? dir_tree_keeping(run, run.start_path, o.fileattr, &kept)
                                   : tree(run, run.start_path, "*.*", FA_DIREC, true)) == 0;
  uint32_t files = 0, dirs = 1;
  uint64_t bytes = 0;
  std::string start_host;
  if (run.report.wants_host()) {
    dos_host_dir(run.start_path, &start_host);
    run.report.set_host_heading({shown_mask(o), start_host});
  }
  run.report.PrintReportHeaderCRC({o.filemask, o.fn_data, run.start_path, run.table.reccount()});
  uint32_t f, shown;
  uint64_t b;
  list_dir(o, run, run.start_path, start_host, o.fileattr,
           all ? run.walk.next_dir_paths(run.table, run.start_path, 0)
               : std::vector<std::string>(),
           kept_dir(0), &f, &shown, &b);
  files += f;
  bytes += b;
  if (o.cmd & CMD_SUBDIRS) {
    for (uint32_t i = 0; i < run.table.reccount(); i++) {
      char path[PATH_BUF];
      if (!dir_path_of(run.table, path, run.start_path, i)) continue;
      // A directory of another file system (/d) is an entry, not listed.
      if (o.one_device && !run.walk.may_enter(path)) continue;
      list_dir(o, run, path,
               run.report.wants_host() ? host_path_of(run.table, start_host, i) : std::string(),
               o.fileattr, run.walk.next_dir_paths(run.table, run.start_path, i + 1),
               kept_dir(i + 1), &f, &shown, &b);
      files += f;
      dirs += shown;
      bytes += b;
    }
  }
  run.report.PrintReportTotalCRC(files, dirs, bytes);
  if (!complete) run.report.incomplete();
}

}  // namespace talven
