// Lookup of stored records by relative path, over one record table.
#ifndef TALVEN_NAME_INDEX_H
#define TALVEN_NAME_INDEX_H

#include <cstdint>
#include <vector>

#include "table/table.h"

namespace talven {

// The result is that of a linear search in record order for the lowest
// index whose relative path matches.  A record's path is its parents'
// names and its own, so the records of a path are found component by
// component through a hash of (parent link, 11-byte name key), with no
// path ever composed.  The index follows the table by itself: it is
// extended by the records appended since it was used, and rebuilt when
// the table's generation changed.
class NameIndex {
 public:
  explicit NameIndex(const RecordTable& table) : table_(table) {}
  // The record of lowest index whose relative path equals the relative
  // path `path` (upper-cased in place); its index in *idx.  Null, with
  // *idx 0, when none matches.
  Rec* findname(char* path, uint32_t* idx);
  // Forgets what it holds (it also notices a changed table by itself).
  void reset();

 private:
  size_t probe(uint32_t updir, const char key[11]) const;
  void insert(uint32_t i);
  void sync();
  void records_of(const std::vector<uint32_t>& parents, const char key[11],
                  std::vector<uint32_t>* out) const;

  const RecordTable& table_;
  uint64_t generation_ = UINT64_MAX;  // of the table it was built over
  uint32_t built_ = 0;                // records 0 .. built_-1 are in it
  std::vector<uint32_t> slots_;       // 1 + newest index of a (parent, key), or 0
  std::vector<uint32_t> older_;       // the next older record of the same (parent, key)
};

}  // namespace talven

#endif
