// Checksums ahead of the walk: worker threads compute the CRC-32 of the
// files a walk is about to ask for, each with its own buffer; the walk
// takes the results in its own order, so that what it prints and the
// order it prints it in stay those of one thread.
#ifndef TALVEN_CRC_AHEAD_H
#define TALVEN_CRC_AHEAD_H

#include <cstdint>
#include <string>
#include <vector>

// Queues files (DOS paths) the walk will ask for next, in that order.
// Does nothing when the run uses one thread.
void crc_ahead(const std::vector<std::string>& paths);
// CRCFile's status and result for path: taken from the workers when the
// path was queued (waiting for it if need be), else computed here.
int CRCFileAhead(const char* path, uint32_t* result);
// Names the start directory, whose disk decides how many threads read;
// called before the first queue.
void crc_ahead_start(const char* start_path);
// CRCFileAhead, and on standard error the reason a file yields no
// checksum.  Returns CRCFileAhead's status.
int checked_crc(const char* path, uint32_t* crc);
// The number of threads that read: TALVEN_THREADS when set (1: none but
// the walk's own), else one per core up to 16; one on a rotational disk
// where the host cannot tell data in its page cache from data on the disk.
int crc_threads();
// Stops the workers; queued files not yet taken are dropped.
void crc_ahead_stop();

#endif
