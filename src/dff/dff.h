// The duplicate file finder.
#ifndef TALVEN_DFF_H
#define TALVEN_DFF_H

#include <cstdint>
#include <vector>

// DFF mode: the tree read (checksums only where needed), then dff, and
// the note that the listing is incomplete when the tree did not fit.
void dff_mode();
// Prints the groups of files with equal size, CRC-32 and contents among
// the records the tree builder stored, and the count and the loss.
void dff();

// The host file behind a record: device and inode, both 0 when unknown.
struct FileId {
  uint64_t dev = 0, ino = 0;
  bool known() const { return dev != 0 || ino != 0; }
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

// Sets (*equal)[k] to whether the file of record members[k] has the
// contents of the file of record head.
using SameAsHead = void (*)(uint32_t head, const std::vector<uint32_t>& members,
                            std::vector<bool>* equal);

// The groups in report order: each group's indices, head first, then the
// further members in index order.  `same` compares contents; `id_of`,
// when given, names the host file of a record, and a record of a host
// file already in the group is left out.
std::vector<std::vector<uint32_t>> dff_groups(SameAsHead same, FileId (*id_of)(uint32_t) = nullptr);

#endif
