// The tree builder and Info mode.
#ifndef TALVEN_WALK_H
#define TALVEN_WALK_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/settings.h"
#include "table/table.h"

// Host files a walk leaves out, known by their host identity
// (DosFind::file_dev, file_ino): Scan's own catalogue and log, which are no
// entries of the user's tree even when they lie inside it.  On a host
// whose listings do not tell the identity nothing is left out.
class OwnFiles {
 public:
  // Adds the file a search found.
  void add(const DosFind& f);
  // True when the entry is one of them.
  bool has(const DosFind& f) const;

 private:
  uint64_t dev_[2] = {}, ino_[2] = {};
  int n_ = 0;
};

// Stores the entries of one directory (path ends with a backslash) that
// match mask and pass filter, with `parent` as their updir, but `own`.
// Files are checksummed when `checksums` is true; else they are stored
// without one and marked RF_PENDING, and the duplicate finder computes
// the few it needs.  0 when the directory was read to its end, 1 when a
// record could not be stored.
int add_dir(const char* path, const char* mask, uint32_t parent, uint16_t filter,
            bool checksums, const OwnFiles* own = nullptr);
// Stores the tree below `start`, breadth first: in each directory the
// entries that match the mask and pass filter (but `own`), and then the
// directories among them in turn.  The mask is "*.*" when filter asks for
// directories, else filemask.  0, or 1 when a record could not be stored.
int tree(const char* start, const char* filemask, uint16_t filter, bool checksums,
         const OwnFiles* own = nullptr);

// crc() is the inherited name of the Info mode entry.
void crc(const Settings& s);
// talven() is the inherited name of the lister of one directory; its sums
// go to *files, *shown and *bytes.  `hostdir` is the directory's host
// path, which the reports show under /u.
int talven(const Settings& s, const char* path, const std::string& hostdir, uint16_t filter,
           uint32_t* files, uint32_t* shown, uint64_t* bytes);

// Keeps the checksum workers a bounded number of files ahead of a walk
// over one directory: the files of `path` (ending with a backslash) that
// match mask and have every bit of filter, queued in listing order as the
// walk goes.  Does nothing when the run reads on one thread.
class FilesAhead {
 public:
  // `wanted` false: the walk will not checksum these files.
  FilesAhead(const char* path, const char* mask, uint16_t filter, bool wanted = true);
  // Called once for every entry the walk takes.
  void step();

 private:
  std::string dir_;
  uint16_t filter_;
  DosFind f_;
  int r_ = -1;
  size_t steps_ = 0, queued_ = 0;
};

#endif
