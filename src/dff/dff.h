// The duplicate file finder.
#ifndef TALVEN_DFF_H
#define TALVEN_DFF_H

#include <cstdint>
#include <vector>

// Prints the groups of files with equal size, CRC-32 and contents among
// the records the tree builder stored, and the count and the loss.
void dff();

// The groups in report order: each group's indices, head first, then the
// further members in index order.  `same` tells whether two records'
// files have equal contents.
std::vector<std::vector<uint16_t>> dff_groups(bool (*same)(uint16_t, uint16_t));

#endif
