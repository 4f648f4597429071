// The record table, its records' names and paths.
#ifndef TALVEN_TABLE_H
#define TALVEN_TABLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crccore/sha256.h"

namespace talven {

// One file or directory.  The fields are those of the catalogue's record
// image; only the parent link is wider here than in the 1.05a file, so
// that a table may hold more than 65,535 records.
struct Rec {
  char name[8];      // base name, blank padded
  char ext[3];       // extension without the dot, blank padded
  uint8_t attr;      // DOS attributes and the two marks
  uint16_t time;     // DOS packed time
  uint16_t date;     // DOS packed date
  uint32_t size;
  uint32_t crc32;
  uint32_t updir;    // 0: in the start directory; k: in the dir of index k-1
};
static_assert(sizeof(Rec) == 28, "a record is 28 bytes in memory");

struct DosFind;

// What the host tells of an entry beyond the record's fields: its whole
// size (the field stops at 4,294,967,295) and, where the host has them,
// its permission bits (with setuid, setgid and sticky: mode & 07777), its
// owner and its group.
struct HostFacts {
  uint64_t size = 0;
  bool size_known = false;
  bool owner_known = false;  // mode, uid and gid
  uint16_t mode = 0;
  uint32_t uid = 0, gid = 0;
};
// The facts of a search entry.
HostFacts facts_of(const DosFind& f);
// The whole size of record *r with facts h: h's where known, else the
// field.
inline uint64_t true_size(const Rec& r, const HostFacts& h) {
  return h.size_known ? h.size : r.size;
}

// A file's SHA-256, as a catalogue with hashes keeps it.
using FileHash = Sha256Digest;

// The two attribute bits above the DOS ones mark records in memory; a
// catalogue holds neither (its reader refuses them).
const uint8_t REC_DELETED = 0x80;  // Scan: not met on disk yet
// One bit, which each mode that uses it names for what it means there; no
// run uses both meanings.
const uint8_t REC_MODE_MARK = 0x40;
const uint8_t REC_NEW = REC_MODE_MARK;   // Scan: added by this scan
const uint8_t REC_SEEN = REC_MODE_MARK;  // DFF: listed as a further copy

// Per-record facts the catalogue has no room for, kept beside each record
// in its block; they move with the record when the table is compacted.
enum : uint8_t {
  RF_NOCRC = 0x01,    // no checksum: unreadable, changing or no contents
  RF_PENDING = 0x02,  // checksum not computed yet (deferred)
  RF_UNIQUE = 0x04,   // can have no copy: left without its checksum
};

const uint16_t RECS_PER_BLOCK = 2520;

struct TableBlock {
  uint16_t count;
  Rec records[RECS_PER_BLOCK];
  uint8_t flags[RECS_PER_BLOCK];  // the RF_ bits of each record
  // Each record's host name: kHostUnknown, kHostIsDos, or 1 + its offset
  // among the table's host names.
  uint32_t host[RECS_PER_BLOCK];
  // Each record's host facts (HostFacts): the FACT_ bits say which are
  // known.
  uint8_t facts[RECS_PER_BLOCK];
  uint16_t mode[RECS_PER_BLOCK];
  uint32_t uid[RECS_PER_BLOCK], gid[RECS_PER_BLOCK];
  uint64_t tsize[RECS_PER_BLOCK];
};
enum : uint8_t { FACT_SIZE = 0x01, FACT_OWNER = 0x02 };

// A record whose host name is not known (a catalogue without names).
const uint32_t kHostUnknown = 0;
// A record whose host name is its DOS name as displayed.
const uint32_t kHostIsDos = UINT32_MAX;

// The directories of a table and the records of each, in index order: the
// indices of the records of directory k (0: the start directory, k: record
// k-1) are order[first[k]] .. order[first[k + 1] - 1].  (The loaded
// table's links are sound; a link past the table would be left out.)
struct DirChildren {
  std::vector<uint32_t> first, order;
};

// The record table: the in-memory catalogue of one run, blocks of 2520
// records addressed by a 0-based index.  A record's address stays valid
// while records are appended; removal (compaction) and del_table move them.
class RecordTable {
 public:
  RecordTable() = default;
  ~RecordTable() { del_table(); }
  RecordTable(const RecordTable&) = delete;
  RecordTable& operator=(const RecordTable&) = delete;

  // The number of records in the table.
  uint32_t reccount() const { return count_; }
  // Appends an empty block: 0, or 1 with a message when memory is out.
  int add_table();
  // Frees every block.  Returns 0.
  int del_table();
  // Appends a copy of *r with the side flags `flags` and its host name
  // (null: not known): 0, or 1 (with messages) when memory is out; the
  // table is then as it was.
  int saverec(const Rec* r, uint8_t flags = 0, const char* host = nullptr,
              const HostFacts* facts = nullptr);
  // Points *r at record idx: 0, or 1 (pointer unchanged) when there is none.
  int readrec(Rec** r, uint32_t idx) const;
  // The side flags of record idx (0 when there is none), and setting them.
  uint8_t recflags(uint32_t idx) const;
  void set_recflags(uint32_t idx, uint8_t flags);
  // The host name of record idx into *out: false when it is not known.
  bool rec_host(uint32_t idx, std::string* out) const;
  // The name record idx is shown by in UTF-8: its host name, else its
  // DOS name (empty when there is no record).
  std::string shown_name(uint32_t idx) const;
  // Whether record idx has a host name that is not its DOS name as
  // displayed (a catalogue then needs its names).
  bool rec_host_differs(uint32_t idx) const;
  // Sets the host name of record idx (null: not known).
  void set_rec_host(uint32_t idx, const char* host);
  // The host facts of record idx (none known when there is no record),
  // and setting them.
  HostFacts rec_facts(uint32_t idx) const;
  void set_rec_facts(uint32_t idx, const HostFacts& h);
  // The whole size of record idx: its known size, else its field.
  uint64_t rec_size(uint32_t idx) const;

  // Whether the table keeps a SHA-256 per record (a catalogue with
  // hashes): only then do the hashes take memory.  Turning it on gives
  // every record none; false when memory is out.
  bool keeps_hashes() const { return keeps_hashes_; }
  bool set_keeps_hashes(bool on);
  // The hash of record idx into *out: false when it has none (a
  // directory, a file that could not be read, a table without hashes).
  bool rec_hash(uint32_t idx, FileHash* out) const;
  // Sets the hash of record idx (null: none); nothing in a table without
  // hashes.
  void set_rec_hash(uint32_t idx, const FileHash* h);

  // A number that changes whenever records are removed, moved or the
  // table is freed, so that an index over the table can tell it is stale.
  uint64_t generation() const { return generation_; }
  // Whether the catalogue the table came from keeps host facts (modes
  // and owners), so that every save keeps them.
  bool keeps_facts() const { return keeps_facts_; }
  void set_keeps_facts(bool on) { keeps_facts_ = on; }

  // Display name of record idx: 0, or 1 (buf untouched) when there is none.
  int buildname(char* buf, uint32_t idx) const;
  // Path of record idx relative to the start directory into dst, a buffer
  // of dstsize bytes.  1 when a record on the way is missing, the chain is
  // longer than the table (a cycle) or the path does not fit; else 0.
  int buildpath(char* dst, uint32_t idx, size_t dstsize) const;
  // The records of each directory.
  DirChildren children_by_dir() const;
  // Removes the REC_DELETED records in place, keeping parent links right.
  int compacttab();

  // The blocks, read-only, for the tests.
  size_t blocks() const { return blocks_.size(); }
  const TableBlock& block(size_t b) const { return *blocks_[b]; }

 private:
  Rec* locate(uint32_t idx, uint8_t** flags = nullptr, uint32_t** host = nullptr,
              TableBlock** blk = nullptr, uint32_t* at = nullptr) const;
  uint32_t host_ref(const Rec* r, const char* host);
  // Copies record `from` and its side flags over record `to`.
  void move_record(uint32_t from, uint32_t to);
  // Sets every block's count to its records without REC_DELETED, and the
  // total to their sum.
  void recount_blocks();

  // The blocks in order, so that record i is found in one step (block
  // i / 2520) on tables of any size.
  std::vector<TableBlock*> blocks_;
  uint32_t count_ = 0;
  uint64_t generation_ = 0;
  bool keeps_facts_ = false;
  // Beside the blocks, one slot per record where keeps_hashes_: the hash,
  // and whether it has one.
  bool keeps_hashes_ = false;
  std::vector<FileHash> hashes_;
  std::vector<uint8_t> hashed_;
  // The host names of the records, each ending with a NUL; names of
  // records since removed stay until the table is freed.
  std::string hostnames_;
};

// Test seam: when > 0, the block allocation that brings it to 0 fails.
extern int g_fail_alloc_after;

// ---- Names and paths ----

// Display name of *r (name, and a dot and ext when ext is not blank) into
// buf, which holds at least 13 bytes.  Returns 0.
int strname(char* buf, const Rec* r);
// The name *r is shown by in UTF-8: `host` where not empty, else its DOS
// name.
std::string shown_name(const Rec* r, const std::string& host = std::string());
// Fills name and ext of r with the 8+3 key of a DOS name.
void set_rec_name(Rec* r, const char* dosname);
// A record of a search entry: its name, attributes, time, date and size,
// with the given checksum and parent.
Rec rec_of(const DosFind& f, uint32_t crc, uint32_t updir);

}  // namespace talven

#endif
