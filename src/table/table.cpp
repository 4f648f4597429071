/*
 * Stores records in fixed-size blocks, with flags, host names and host facts in parallel arrays
 * beside them and optional hashes in vectors indexed across the whole table. Access by index goes
 * through locate, which turns the index into a block and a slot. Appending fills the last block
 * and adds another when it is full. Moving records, recounting them or freeing the table changes
 * the generation number, by which an index built over the table learns that it is stale.
 */
#include "table/table.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/platform.h"

namespace talven {

// With 1 the next add_table call fails, with 2 the one after it; at 0 the countdown is off.
int g_fail_alloc_after = 0;

// Relies on records being packed from index 0 without gaps. Index 5041 is slot 1 of block 2; with
// only two blocks it becomes slot 2521 of block 1, which no count reaches, so the result is null.
// The optional outputs are set only on success.
Rec* RecordTable::locate(uint32_t idx, uint8_t** flags, uint32_t** host, TableBlock** block,
                         uint32_t* at) const {
  if (blocks_.empty()) return nullptr;
  // Past the last block an index stays there, as a walk along the chain
  // would leave it.
  size_t b = idx / RECS_PER_BLOCK;
  if (b >= blocks_.size()) b = blocks_.size() - 1;
  uint32_t i = idx - static_cast<uint32_t>(b) * RECS_PER_BLOCK;
  TableBlock* blk = blocks_[b];
  if (i >= blk->count) return nullptr;
  if (flags) *flags = &blk->flags[i];
  if (host) *host = &blk->host[i];
  if (block) *block = blk;
  if (at) *at = i;
  return &blk->records[i];
}

// The host-name slot value of `host` for record r.
uint32_t RecordTable::host_ref(const Rec* r, const char* host) {
  // A null name and a failed allocation both end as kHostUnknown, so running out of memory here
  // loses the name but not the record.
  if (!host) return kHostUnknown;
  char dos[13];
  strname(dos, r);
  if (!std::strcmp(dos, host)) return kHostIsDos;
  // Offsets past 32 bits would need more memory than any tree of names.
  if (hostnames_.size() >= kHostIsDos - 1) return kHostUnknown;
  try {
    uint32_t at = static_cast<uint32_t>(hostnames_.size());
    hostnames_.append(host);
    hostnames_.push_back('\0');
    // The 1 added keeps offset 0 apart from kHostUnknown, and the size limit above keeps the sum
    // below kHostIsDos.
    return at + 1;
  } catch (const std::bad_alloc&) {
    return kHostUnknown;
  }
}

int RecordTable::add_table() {
  bool fail = g_fail_alloc_after > 0 && --g_fail_alloc_after == 0;
  TableBlock* b = nullptr;
  if (!fail) {
    try {
      // Room for the pointer is reserved before the block is allocated, so push_back cannot throw
      // and leak the block.
      blocks_.reserve(blocks_.size() + 1);
      b = static_cast<TableBlock*>(std::malloc(sizeof(TableBlock)));
    } catch (const std::bad_alloc&) {
      b = nullptr;
    }
  }
  if (!b) {
    dos_error(dos_stdout(), "*** Error: add_table() - insufficient memory.\n");
    return 1;
  }
  // Only the count is set; the arrays hold indeterminate bytes until saverec fills a slot.
  b->count = 0;
  blocks_.push_back(b);
  return 0;
}

int RecordTable::del_table() {
  for (TableBlock* b : blocks_) std::free(b);
  blocks_.clear();
  blocks_.shrink_to_fit();
  count_ = 0;
  generation_++;
  keeps_facts_ = false;
  keeps_hashes_ = false;
  // Swapping with an empty vector releases the memory, which clear() alone would keep.
  std::vector<FileHash>().swap(hashes_);
  std::vector<uint8_t>().swap(hashed_);
  std::string().swap(hostnames_);
  return 0;
}

// Everything that can fail and must be undone comes before the record is written. If the hash
// slots cannot grow, the fresh empty block may remain, and the next call uses it.
int RecordTable::saverec(const Rec* r, uint8_t flags, const char* host, const HostFacts* facts) {
  if (count_ == UINT32_MAX ||
      ((blocks_.empty() || blocks_.back()->count >= RECS_PER_BLOCK) && add_table())) {
    dos_error(dos_stdout(), "*** Error: saverec() - insufficient memory.\n");
    return 1;
  }
  if (keeps_hashes_) {
    try {
      hashes_.emplace_back();
      hashed_.push_back(0);
    } catch (const std::bad_alloc&) {
      // hashes_ may already have grown when hashed_ fails; cutting it back keeps both at one slot
      // per record.
      hashes_.resize(count_);
      dos_error(dos_stdout(), "*** Error: saverec() - insufficient memory.\n");
      return 1;
    }
  }
  TableBlock* last = blocks_.back();
  std::memcpy(&last->records[last->count], r, sizeof(Rec));
  last->flags[last->count] = flags;
  last->host[last->count] = host_ref(r, host);
  last->count++;
  count_++;
  // Must follow the count updates, since locate refuses a slot at or past the block's count. Null
  // facts are written as unknown, because the slot is not initialised.
  set_rec_facts(count_ - 1, facts ? *facts : HostFacts());
  return 0;
}

HostFacts RecordTable::rec_facts(uint32_t idx) const {
  HostFacts h;
  TableBlock* b;
  uint32_t i;
  if (!locate(idx, nullptr, nullptr, &b, &i)) return h;
  h.size_known = b->facts[i] & FACT_SIZE;
  h.owner_known = b->facts[i] & FACT_OWNER;
  if (h.size_known) h.size = b->tsize[i];
  if (h.owner_known) {
    h.mode = b->mode[i];
    h.uid = b->uid[i];
    h.gid = b->gid[i];
  }
  return h;
}

// Unknown values are stored as zeros, so nothing of a slot's former record remains.
void RecordTable::set_rec_facts(uint32_t idx, const HostFacts& h) {
  TableBlock* b;
  uint32_t i;
  if (!locate(idx, nullptr, nullptr, &b, &i)) return;
  b->facts[i] = static_cast<uint8_t>((h.size_known ? FACT_SIZE : 0) | (h.owner_known ? FACT_OWNER : 0));
  b->tsize[i] = h.size_known ? h.size : 0;
  b->mode[i] = h.owner_known ? h.mode : 0;
  b->uid[i] = h.owner_known ? h.uid : 0;
  b->gid[i] = h.owner_known ? h.gid : 0;
}

uint64_t RecordTable::rec_size(uint32_t idx) const {
  TableBlock* b;
  uint32_t i;
  Rec* r = locate(idx, nullptr, nullptr, &b, &i);
  if (!r) return 0;
  return (b->facts[i] & FACT_SIZE) ? b->tsize[i] : r->size;
}

// Existing hashes are dropped even when the table already keeps them. The flag is raised only
// after both vectors have their full size, as the other methods index them on its word.
bool RecordTable::set_keeps_hashes(bool on) {
  keeps_hashes_ = false;
  hashes_.clear();
  hashed_.clear();
  if (!on) return true;
  try {
    hashes_.resize(count_);
    hashed_.assign(count_, 0);
  } catch (const std::bad_alloc&) {
    std::vector<FileHash>().swap(hashes_);
    std::vector<uint8_t>().swap(hashed_);
    return false;
  }
  keeps_hashes_ = true;
  return true;
}

bool RecordTable::rec_hash(uint32_t idx, FileHash* out) const {
  if (!keeps_hashes_ || idx >= count_ || !hashed_[idx]) return false;
  *out = hashes_[idx];
  return true;
}

void RecordTable::set_rec_hash(uint32_t idx, const FileHash* h) {
  if (!keeps_hashes_ || idx >= count_) return;
  hashed_[idx] = h != nullptr;
  hashes_[idx] = h ? *h : FileHash();
}

int RecordTable::readrec(Rec** r, uint32_t idx) const {
  Rec* p = locate(idx);
  if (!p) return 1;
  *r = p;
  return 0;
}

uint8_t RecordTable::recflags(uint32_t idx) const {
  uint8_t* f = nullptr;
  return locate(idx, &f) ? *f : 0;
}

void RecordTable::set_recflags(uint32_t idx, uint8_t flags) {
  uint8_t* f = nullptr;
  if (locate(idx, &f)) *f = flags;
}

bool RecordTable::rec_host(uint32_t idx, std::string* out) const {
  uint32_t* h = nullptr;
  Rec* r = locate(idx, nullptr, &h);
  if (!r || *h == kHostUnknown) return false;
  if (*h == kHostIsDos) {
    char dos[13];
    strname(dos, r);
    *out = dos;
  } else {
    *out = hostnames_.c_str() + (*h - 1);
  }
  return true;
}

bool RecordTable::rec_host_differs(uint32_t idx) const {
  uint32_t* h = nullptr;
  return locate(idx, nullptr, &h) && *h != kHostUnknown && *h != kHostIsDos;
}

// The name is compared with the record's present DOS name. A former host name keeps its bytes in
// hostnames_.
void RecordTable::set_rec_host(uint32_t idx, const char* host) {
  uint32_t* h = nullptr;
  Rec* r = locate(idx, nullptr, &h);
  if (r) *h = host_ref(r, host);
}

// The source stays as it was, so the caller must mark it deleted. The host slot is copied as a
// number, and both records then share one stored name.
void RecordTable::move_record(uint32_t from, uint32_t to) {
  uint8_t *ff, *tf;
  uint32_t *fh, *th;
  Rec* src = locate(from, &ff, &fh);
  Rec* dst = locate(to, &tf, &th);
  if (!src || !dst) return;
  std::memcpy(dst, src, sizeof(Rec));
  *tf = *ff;
  *th = *fh;
  set_rec_facts(to, rec_facts(from));
  if (keeps_hashes_ && from < count_ && to < count_) {
    hashes_[to] = hashes_[from];
    hashed_[to] = hashed_[from];
  }
  generation_++;
}

// Lowering a count cuts off the end of a block, so live records must already come first. With 2520
// and 10 records and the last 3 marked, the counts become 2520 and 7, the total 2527.
void RecordTable::recount_blocks() {
  count_ = 0;
  for (TableBlock* b : blocks_) {
    uint16_t live = 0;
    for (uint16_t k = 0; k < b->count; k++)
      if (!(b->records[k].attr & REC_DELETED)) live++;
    b->count = live;
    count_ += live;
  }
  // The live records are the first count_ (compaction filled each hole
  // from the end).
  if (keeps_hashes_) {
    hashes_.resize(count_);
    hashed_.resize(count_);
  }
  generation_++;
}

}  // namespace talven
