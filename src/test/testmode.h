// Test mode: a catalogue file printed through the report slots.
#ifndef TALVEN_TESTMODE_H
#define TALVEN_TESTMODE_H

#include <cstdint>

// The catalogue directory by directory.
void test_std();
// The catalogue record by record.
void test_table();
// Lists the records of directory dirno (0: start directory, k: record
// k-1) that have every bit of attrmask; sums into *files, *dirs, *bytes.
int testdir(uint16_t dirno, uint16_t attrmask, uint16_t* files, uint16_t* dirs,
            uint32_t* bytes);

#endif
