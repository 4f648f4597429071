// The check of the CRC-32 that released files carry in their names
// ("Show - 01 [1A2B3C4D].mkv"): the tree walked as Info mode walks it,
// the files whose names hold one gathered, then checked as a list is.
#include <string>
#include <vector>

#include "check/check.h"
#include "check/verdicts.h"
#include "info/tree.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "sfv/sfv.h"
#include "walkdir/walk_service.h"

namespace talven {

namespace {

// Gathers the entries of one directory whose names hold a CRC-32.
class NamedCrcs : public WalkVisitor {
 public:
  // `rel` and `host`: the directory's path below the start directory and
  // its host path.
  NamedCrcs(std::vector<Listed>* out, const std::string& rel, const std::string& host)
      : out_(out), rel_(rel), host_(host) {}
  bool visit(WalkSums&, const WalkEntry& e) override {
    const std::string name = dos_entry_name(e.f);
    uint32_t crc;
    if ((e.f.attr & FA_DIREC) || !name_crc(name, &crc)) return true;
    Listed f;
    f.name = rel_.empty() ? name : dos_host_join(rel_, name);
    f.has_host = true;
    f.host = dos_host_join(host_, name);
    f.crc = crc;
    f.kind = e.f.special ? DOS_ENTRY_SPECIAL : DOS_ENTRY_FILE;
    f.dos = e.path;
    f.size = e.f.hostsize;
    out_->push_back(std::move(f));
    return true;
  }

 private:
  std::vector<Listed>* out_;
  std::string rel_, host_;
};

// The part of the host path `path` below `start`, which it begins with.
std::string below(const std::string& path, const std::string& start) {
  size_t from = start.size();
  if (from < path.size() && path[from] == dos_host_separator()) from++;
  return path.substr(from);
}

}  // namespace

int embedded_mode(const Options& o, RunContext& run) {
  const bool all = (o.cmd & CMD_SUBDIRS) != 0;
  // The directories first, as Info mode finds them; their files are
  // searched in turn.
  if (all) tree(run, run.start_path, "*.*", FA_DIREC, false);
  std::string start_host;
  dos_host_dir(run.start_path, &start_host);
  const std::string mask = search_mask(o);
  WalkOptions w;
  w.mask = mask.c_str();
  w.filter = o.fileattr;
  w.sums = false;  // read later, in the list's order, only those that name a CRC
  // Under /s the tree builder has said so already.
  w.quiet_unreadable = all;
  std::vector<Listed> list;
  NamedCrcs first(&list, "", start_host);
  run.walk.walk_dir(run.start_path, w, first);
  for (uint32_t i = 0; all && i < run.table.reccount(); i++) {
    char path[PATH_BUF];
    if (!dir_path_of(run.table, path, run.start_path, i)) continue;
    // A directory of another file system (/d) is not entered.
    if (o.one_device && !run.walk.may_enter(path)) continue;
    const std::string host = host_path_of(run.table, start_host, i);
    NamedCrcs v(&list, below(host, start_host), host);
    run.walk.walk_dir(path, w, v);
  }
  return report_verdicts(list, run);
}

}  // namespace talven
