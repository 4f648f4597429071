// What compaction needs of the table beyond its public operations.
#ifndef TALVEN_TABLE_INTERNAL_H
#define TALVEN_TABLE_INTERNAL_H

#include <cstdint>

// Copies record `from` and its side flags over record `to`.
void move_record(uint32_t from, uint32_t to);
// Sets every block's count to its records without REC_DELETED, and the
// total to their sum.
void recount_blocks();

#endif
