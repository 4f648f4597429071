/*
 * Passes one directory's entries to the report slots while adding up its counts; both entry() and
 * open() print the heading at most once, and finish() prints totals only under a heading.
 */
#include "report/dir_listing.h"

#include "platform/platform.h"
#include "report/report.h"

namespace talven {

// Keeps the path pointer itself, so the caller's text must outlive the listing.
DirListing::DirListing(Report& rp, const char* path, bool heading_now) : rp_(rp), path_(path) {
  if (heading_now) open();
}

void DirListing::open() {
  if (heading_) return;
  heading_ = true;
  rp_.PrintDirHeaderCRC(path_);
}

void DirListing::entry(uint32_t number, const Rec& r, const EntryFacts& facts,
                       const std::string* host) {
  open();
  if (r.attr & FA_DIREC) {
    dirs++;
  } else {
    if (!(r.attr & FA_LABEL)) files++;
    bytes += rp_.wants_host() ? true_size(r, facts.host) : r.size;
  }
  rp_.set_entry_facts(facts);
  if (host) rp_.set_host_name(*host);
  rp_.PrintRecordCRC(number, &r, path_);
}

bool DirListing::finish() {
  if (heading_) rp_.PrintDirTotalCRC(files, dirs, bytes);
  return heading_;
}

}  // namespace talven
