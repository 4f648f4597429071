// What the duplicate finder's phases hand each other: the record keys they
// sort by, the runs the candidates phase gives the comparison, and what
// the comparison learnt of each file.  Used by src/dff only.
#ifndef TALVEN_DFF_INTERNAL_H
#define TALVEN_DFF_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dff/dff.h"
#include "platform/platform.h"
#include "report/report.h"
#include "run/run.h"
#include "table/table.h"

namespace talven {

namespace dff_internal {

// The first block of a file: its checksum sorts the files of one size.
const uint32_t kPrefix = 4096;
// The most files one run compares side by side, and the largest chunk a
// file is read in.
const size_t kBatch = 128, kChunk = 256 * 1024;

// A whole size and a checksum, ordered by size first.
struct SizeKey {
  uint64_t size;
  uint32_t crc;
  bool operator==(const SizeKey& o) const { return size == o.size && crc == o.crc; }
  bool operator!=(const SizeKey& o) const { return !(*this == o); }
  bool operator<(const SizeKey& o) const { return size != o.size ? size < o.size : crc < o.crc; }
};
// Records sorted by their key, index order within equal keys (16 bytes
// each: the key's parts are held side by side with the index).
struct Keyed {
  Keyed(SizeKey k, uint32_t i) : size(k.size), crc(k.crc), idx(i) {}
  uint64_t size;
  uint32_t crc;
  uint32_t idx;
  SizeKey key() const { return {size, crc}; }
  bool operator<(const Keyed& o) const { return key() != o.key() ? key() < o.key() : idx < o.idx; }
};
inline SizeKey size_key(uint64_t size, uint32_t crc) { return {size, crc}; }
// The end of the run of equal keys that begins at a, in sorted v.
size_t run_end(const std::vector<Keyed>& v, size_t a);

// Whether record i (r) is a file that may be in a group: not a directory,
// not listed already, with a checksum or one to come.
bool takes_part(const RecordTable& t, const Rec* r, uint32_t i);
// Record i's checksum is settled: RF_PENDING off, `flags` (RF_NOCRC,
// RF_UNIQUE) on.
void settle(RecordTable& t, uint32_t i, uint8_t flags = 0);
// start + the relative path of record idx into buf (PATH_BUF bytes):
// false when it does not fit, said on standard error unless `quiet` (a
// reader thread, which leaves that file to the walk's thread).
bool full_path(const RecordTable& t, const char* start, uint32_t idx, char* buf,
               bool quiet = false);
// A page-aligned buffer of n bytes; no memory throws std::bad_alloc, as
// for any other buffer.
DosBuffer read_buffer(size_t n);
// Runs `work` on the walk's thread and on up to n - 1 threads more, as many
// as the host starts, and returns once all have ended.  A std::bad_alloc
// on any of them is thrown again here, on the walk's thread.
void on_threads(size_t n, const std::function<void()>& work);

// Files of one size and one first-block checksum (key), in index order,
// compared side by side in one run; paths composed beforehand, as the
// record table is the walk thread's.
struct Run {
  SizeKey key = {0, 0};
  uint32_t batch = 0;  // the run's number
  std::vector<uint32_t> idx;
  std::vector<std::string> paths;
  uint64_t size() const { return key.size; }
  uint32_t first_block_crc() const { return key.crc; }
  uint64_t bytes() const { return static_cast<uint64_t>(size()) * idx.size(); }
};

// What the candidates phase decided.
struct Candidates {
  // For each record the first record of the same host file (hard links,
  // a link and its target), UINT32_MAX when none comes earlier.
  std::vector<uint32_t> same_file;
  // The records whose name is a symbolic link to their host file.
  std::vector<bool> link;
  // The records whose first block another host file shares: they get
  // their checksum from the runs (or from their file's first name).
  std::vector<bool> shared_start;
  std::vector<Run> runs;
};
// Settles the records left without a checksum that can have no copy (a
// size or a first block of their own), with RF_UNIQUE, and those whose
// first block cannot be read, with RF_NOCRC and a message; the others
// form the runs.  Where there are many first blocks to read, up to
// `threads` threads read them ahead; what they found is taken, and every
// message printed, on the calling thread in index order.
// `files`, where given, tells the host file behind the records the walk
// saved; the others are looked up by their DOS paths.
Candidates find_candidates(RecordTable& t, const char* start, uint32_t n, int threads = 1,
                           const RecordFiles* files = nullptr);

// What the runs learnt of each record: its checksum, and which files hold
// the same contents (equal batch and class; batch UINT32_MAX: not
// compared).  A record the runs did not take is read alone.  Where the
// run wants hashes (/c), each file's SHA-256 too, from the same reads
// (hashed: it has one).
struct Contents {
  std::vector<uint32_t> crc, batch, cls;
  std::vector<uint8_t> read_alone;
  std::vector<Sha256Digest> sha;  // empty without /c
  std::vector<uint8_t> hashed;
  Contents(uint32_t n, bool hashes)
      : crc(n, 0), batch(n, UINT32_MAX), cls(n, 0), read_alone(n, 1),
        sha(hashes ? n : 0), hashed(hashes ? n : 0, 0) {}
  bool hashes() const { return !hashed.empty(); }
};
// Reads the runs, on up to threads_at_most threads (the run's number of
// reading threads) when there is enough to share; with their hashes where
// `hashes`.
Contents read_runs(const std::vector<Run>& runs, uint32_t n, int threads_at_most,
                   bool hashes = false);
// Fills the checksums of the candidates' records from c, in index order,
// reading alone (with its messages) each file the runs did not take,
// through buf (the run's read buffer, WalkService::read_buffer); the later
// names of a host file take their first name's checksum and class.
void take_checksums(RecordTable& t, const char* start, const Candidates& cand, Contents* c,
                    unsigned char* buf);

// Whether members hold their head's contents: from the runs where they
// were compared with it, else read side by side with it.  Owns the read
// buffers of that comparison.
class SameContents {
 public:
  SameContents(const RecordTable& t, const char* start, const Contents& c)
      : t_(t), start_(start), c_(c) {}
  void operator()(uint32_t head, const std::vector<uint32_t>& members, std::vector<bool>* equal);

 private:
  void read_with_head(uint32_t head, const std::vector<uint32_t>& members, std::vector<bool>* same);
  const RecordTable& t_;
  const char* start_;
  const Contents& c_;
  DosBuffer head_buf_, member_buf_;
};

// The names of the host files that have several (hard links, a link and
// its target): a group shows each of its files by the file's first name
// in the walk's order that is no link (by the name it has when every one
// is), and the file's other names go with it.
class FileNames {
 public:
  FileNames(const std::vector<uint32_t>& same_file, const std::vector<bool>& link);
  // The name that shows record i's host file.
  uint32_t shown(uint32_t i) const;
  // The other names of the host file that record i shows, in the walk's
  // order.
  std::vector<uint32_t> others(uint32_t i) const;
  // Every member of the groups replaced by the name that shows its file.
  void show_files(std::vector<std::vector<uint32_t>>* groups) const;

 private:
  const std::vector<uint32_t>* names_of(uint32_t i) const;
  const std::vector<bool>& link_;
  std::vector<std::vector<uint32_t>> names_;  // of each file with several
  std::vector<uint32_t> file_;  // per record: its file's index in names_, or UINT32_MAX
};

// Prints the groups (text or JSON Lines, as the report set says), then the
// count of their files and the loss; in JSON each member with its file's
// other names, and its SHA-256 where c has it.
void print_groups(const RecordTable& t, const Report& rp,
                  const std::vector<std::vector<uint32_t>>& groups, const FileNames& names,
                  const char* path_target, const std::string& start_host, const Contents& c);

}  // namespace dff_internal

}  // namespace talven

#endif
