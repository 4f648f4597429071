// buildpath over a table of records with arbitrary names and parent
// links: loops, links past the table, links to files, chains too long for
// the buffer.  For every record and several buffer sizes it must stay
// within the buffer, end, leave the text terminated, and give exactly the
// path found by following the parents, or fail when there is none that
// fits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

// The path of record idx by following its parents; false on a link past
// the table or a loop.
bool expected_path(const RecordTable& t, uint32_t idx, std::string* out) {
  const uint32_t n = t.reccount();
  Rec* r;
  if (t.readrec(&r, idx)) return false;
  char name[13];
  strname(name, r);
  *out = name;
  std::vector<bool> on_chain(n, false);
  on_chain[idx] = true;
  while (r->updir != 0) {
    uint32_t j = r->updir - 1;
    if (j >= n || on_chain[j]) return false;
    on_chain[j] = true;
    t.readrec(&r, j);
    strname(name, r);
    *out = std::string(name) + "\\" + *out;
  }
  return true;
}

// Past the least that buildpath takes, what its callers pass, and the
// edges of its own scratch buffer.
const size_t kSizes[] = {1, 12, 13, 14, 40, 83, PATH_BUF - 1, PATH_BUF, PATH_BUF + 64};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  RecordTable t;
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(0, 120);
  for (uint32_t i = 0; i < n && in.remaining_bytes() > 0; i++) {
    Rec r;
    std::memset(&r, 0, sizeof r);
    // Names are mostly short and blank padded, as stored; any byte may
    // appear, NUL and backslash too.
    std::string name = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 8));
    std::string ext = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 3));
    std::memset(r.name, ' ', 8);
    std::memset(r.ext, ' ', 3);
    std::memcpy(r.name, name.data(), name.size());
    std::memcpy(r.ext, ext.data(), ext.size());
    r.attr = in.ConsumeIntegral<uint8_t>();
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: r.updir = 0; break;
      case 1: r.updir = i; break;  // the record before: a deep chain
      case 2: r.updir = in.ConsumeIntegralInRange<uint32_t>(0, n + 2); break;
      default: r.updir = in.ConsumeIntegral<uint32_t>(); break;
    }
    FUZZ_CHECK(t.saverec(&r) == 0);
  }
  const uint32_t count = t.reccount();
  for (uint32_t i = 0; i <= count; i++) {  // one past the last: no record
    std::string expect;
    const bool exists = expected_path(t, i, &expect);
    for (size_t cap : kSizes) {
      // Exactly cap bytes on the heap, so that a write past them is seen.
      std::unique_ptr<char[]> buf(new char[cap]);
      std::memset(buf.get(), 'x', cap);
      int rc = t.buildpath(buf.get(), i, cap);
      FUZZ_CHECK(rc == 0 || rc == 1);
      if (cap < 13 || i == count) {
        FUZZ_CHECK(rc == 1);
        FUZZ_CHECK(buf[0] == 'x');  // untouched
        continue;
      }
      FUZZ_CHECK(terminated(buf.get(), cap));
      const bool fits = exists && expect.size() < cap && expect.size() < PATH_BUF;
      FUZZ_CHECK(rc == (fits ? 0 : 1));
      if (fits) FUZZ_CHECK(expect == buf.get());
    }
  }
  return 0;
}
