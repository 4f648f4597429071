// The tree builder and Info mode.
#ifndef TALVEN_WALK_H
#define TALVEN_WALK_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "table/table.h"

// When false, the tree builder stores files without their checksum and
// marks them RF_PENDING; the duplicate finder computes the few it needs.
extern bool tree_checksums;

// Stores the entries of one directory (path ends with a backslash) that
// match mask and pass filter, with `parent` as their updir.  0 when the
// directory was read to its end, 1 when a record could not be stored.
int add_dir(const char* path, const char* mask, uint32_t parent, uint16_t filter);
// Stores the whole tree below path_target, breadth first.  0, or 1 when a
// record could not be stored.
int tree(uint16_t filter);

// Info mode.
void crc();
// Lists one directory; its sums go to *files, *shown and *bytes.
int talven(const char* path, uint16_t filter, uint32_t* files, uint32_t* shown,
           uint64_t* bytes);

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
// The message for a directory that exists but cannot be listed (path
// ends with a backslash).
void cannot_read_dir(const char* path);
// CRCFile, and on standard error the reason a file yields no checksum.
// Returns CRCFile's status.
int checked_crc(const char* path, uint32_t* crc);
// Fills name and ext of r from a DOS name.
void set_rec_name(Rec* r, const char* dosname);
// A record of a search entry: its name, attributes, time, date and size,
// with the given checksum and parent.
Rec rec_of(const DosFind& f, uint32_t crc, uint32_t updir);
// Composes dir path + name into buf (PATH_BUF bytes); reports and
// returns false when it does not fit.
bool compose(char* buf, const char* dirpath, const char* name);
// path_target + relative path of record idx + "\\" into buf (PATH_BUF
// bytes); reports and returns false when it does not fit.
bool dir_path_of(char* buf, uint32_t idx);

#endif
