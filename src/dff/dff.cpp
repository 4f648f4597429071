// The duplicate finder: groups of files of one size, CRC-32 and contents.
//
// How it works, phase by phase:
//  - The tree (walk): every file is listed without its checksum, pending
//    (RF_PENDING).
//  - The candidates (candidates.cpp): a pending file whose size no other
//    host file has (other names of its own file, hard links or a link and
//    its target, do not count), or whose first 4 KiB differ from those of
//    every other file of its size, can have no copy and is read no further
//    (RF_UNIQUE); so too one listed as 0 bytes that holds some (procfs,
//    sysfs: its size is unknown until it is read whole, and what it holds
//    is made as it is read).  The rest form runs of one size and first block, at most
//    128 files to a run, their paths composed beforehand.
//  - The comparison (compare.cpp): the files of each run are read side by
//    side, chunk by chunk, once past their first block; each file's
//    checksum, carried on from its first block's, and the classes of equal
//    contents come from the same chunks.  The records are then filled in
//    index order; a file the runs could not take (it failed, changed, or
//    its first block lost the checksum it was sorted by) is read alone.
//  - The report (groups.cpp): records of one size and CRC-32 grouped
//    behind the first of them, the members whose contents are the head's
//    (known from the runs, or read side by side with the head), printed in
//    the order of their heads as text or JSON Lines, then the totals.  A
//    host file of several names is shown by its first name that is no
//    symbolic link: "keep the first, delete the rest" then deletes files,
//    never a link whose file stays.
//
// Threads: the first blocks (when there are at least 256 to read) and the
// runs (when there are two runs or more and 1 MiB to read) are read on
// several threads, up to the run's number of reading threads,
// WalkService::threads(), each with its own buffers and handles (the runs
// within one bound of open files and buffer bytes, and the runs from a
// rotational disk as its ReadRule allows); each read writes only
// its own file's or run's entries of the results.  Everything else (the
// record table, the paths, the messages, the files read alone, the groups
// and their report) stays on the walk's thread.
//
// The output is the same with 1 and N threads: which runs there are, what
// a run learns (a checksum, a class numbered by the positions of its
// files) and every message depend on the table and the files' contents,
// never on which thread read a run or when; and all that is printed or
// stored comes after the threads are joined, in index order.
#include "dff/dff.h"

#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "dff/dff_internal.h"
#include "paths/paths.h"
#include "report/report.h"
#include "info/tree.h"

namespace talven {

using namespace dff_internal;

void dff(RunContext& run, const std::string& start_host) {
  dos_printf(dos_stderr(), "\xFE Duplicate file finder ...\n");
  RecordTable& t = run.table;
  const char* path_target = run.start_path;
  const uint32_t n = t.reccount();
  const Candidates cand = find_candidates(t, path_target, n, run.walk.threads(), run.record_files.get());
  Contents contents = read_runs(cand.runs, n, run.walk.threads(), run.walk.sha256());
  take_checksums(t, path_target, cand, &contents, run.walk.read_buffer());
  SameContents same(t, path_target, contents);
  std::vector<std::vector<uint32_t>> groups = dff_groups(t, std::ref(same), &cand.same_file);
  const FileNames names(cand.same_file, cand.link);
  names.show_files(&groups);
  print_groups(t, run.report, groups, names, path_target, start_host, contents);
}

void dff_mode(const Options& o, RunContext& run) {
  // The candidates ask which host file each name is: the walk tells.
  run.record_files.reset(new RecordFiles);
  // Only files whose size another file shares need their checksum.
  bool complete = tree(run, run.start_path, search_mask(o).c_str(), o.fileattr, false) == 0;
  // What follows opens files by name, and searches no directory: the
  // walk's readers go (DFF starts readers of its own where they pay).
  run.walk.stop();
  dos_drop_listings();
  std::string start_host;
  if (o.hostnames || run.report.json()) dos_host_dir(run.start_path, &start_host);
  try {
    dff(run, start_host);
  } catch (const std::bad_alloc&) {
    // As the record table says it: the run goes on to its end, and fails.
    dos_error(dos_stdout(), "*** Error: dff() - insufficient memory.\n");
  }
  if (!complete) run.report.incomplete();
}

namespace dff_internal {

size_t run_end(const std::vector<Keyed>& v, size_t a) {
  size_t b = a + 1;
  while (b < v.size() && v[b].key() == v[a].key()) b++;
  return b;
}

bool takes_part(const RecordTable& t, const Rec* r, uint32_t i) {
  return !(r->attr & (FA_DIREC | REC_SEEN)) && !(t.recflags(i) & (RF_NOCRC | RF_UNIQUE));
}

void settle(RecordTable& t, uint32_t i, uint8_t flags) {
  t.set_recflags(i, static_cast<uint8_t>((t.recflags(i) & ~RF_PENDING) | flags));
}

bool full_path(const RecordTable& t, const char* start, uint32_t idx, char* buf, bool quiet) {
  const RecordPath p = record_path(t, start, idx);
  if (!p.whole) return false;
  if (!p.fits) {
    if (!quiet) path_too_long(p.text.c_str());
    return false;
  }
  buf[p.text.copy(buf, PATH_BUF - 1)] = '\0';
  return true;
}

DosBuffer read_buffer(size_t n) {
  DosBuffer b = dos_alloc_buffer(n);
  if (!b) throw std::bad_alloc();
  return b;
}

void on_threads(size_t n, const std::function<void()>& work) {
  std::mutex m;
  std::exception_ptr failed;
  auto guarded = [&] {
    try {
      work();
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> g(m);
      if (!failed) failed = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  for (size_t k = 1; k < n; k++)
    if (!dos_start_thread(&pool, guarded)) break;
  guarded();
  for (std::thread& t : pool) t.join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace dff_internal

}  // namespace talven
