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

// The groups in report order: each group's indices, head first, then the
// further members in index order.  `same` tells whether two records'
// files have equal contents.
std::vector<std::vector<uint32_t>> dff_groups(bool (*same)(uint32_t, uint32_t));

#endif
