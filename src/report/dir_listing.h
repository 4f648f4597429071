// The listing of one directory through the report slots, as Info mode
// prints the entries it finds on disk and Test mode the records of a
// catalogue: the directory's heading before its first entry (or at once,
// where empty directories are shown), the entries, and its totals.
#ifndef TALVEN_DIR_LISTING_H
#define TALVEN_DIR_LISTING_H

#include <cstdint>
#include <string>

#include "report/report.h"
#include "table/table.h"

namespace talven {

class DirListing {
 public:
  // rp: the report it prints through; path: the directory's DOS path;
  // heading_now: the heading is printed even when no entry follows.
  DirListing(Report& rp, const char* path, bool heading_now);
  // Prints the heading, if not yet printed (before what an entry's
  // checksum may print on standard error).
  void open();
  // Prints one entry: `number` fills the report's number column, `facts`
  // tell whether it has a checksum, its kind and why it has none; host,
  // where not null, is its host name ("" when not known), for the
  // reports that show host names.
  void entry(uint32_t number, const Rec& r, const EntryFacts& facts, const std::string* host);
  // Prints the totals where a heading was printed; true when it was.
  bool finish();

  uint32_t files = 0, dirs = 0;
  uint64_t bytes = 0;

 private:
  Report& rp_;
  const char* path_;
  bool heading_ = false;
};

}  // namespace talven

#endif
