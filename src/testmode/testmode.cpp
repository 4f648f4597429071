/*
 * Prints a loaded catalogue through the report, either directory by directory or as one flat run
 * in index order. Both ways load the table first, since the host view depends on the start path
 * the load returns, then print the header, the entries and the totals. Entries hidden by the
 * exclusion list are neither printed nor counted. When loading ran out of memory, what was loaded
 * is still printed and the report is marked incomplete at the end.
 */
#include "testmode/testmode.h"

#include <cstring>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "report/dir_listing.h"
#include "report/report.h"
#include "run/run.h"
#include "paths/paths.h"
#include "walkdir/leave_out.h"

namespace talven {

// Under /u without host names in the catalogue there is nothing but DOS
// names to show (also in the SFV list); JSON Lines leave the host paths
// out.
static HostView host_view(const Options& o, Report& rp, const std::string& start_host) {
  // Host names are on only if the report or its set uses them and the catalogue gave a host start
  // path. Without that path they are also switched off in the report itself.
  HostView v;
  v.on = (rp.wants_host() || rp.set_uses_host_names()) && !start_host.empty();
  v.start = start_host;
  if (start_host.empty()) rp.use_host_names(false);
  rp.set_host_heading({shown_mask(o), start_host});
  return v;
}

// What a record says of its entry: a catalogue keeps an entry without
// contents (a FIFO, a device: it does not say which) as a system entry of
// size 0 and checksum 0.
static EntryFacts facts_of(const Rec& r) {
  EntryFacts f;
  // The directory test comes first, so a directory with the system bit and zero size and checksum
  // remains a directory.
  if (r.attr & FA_DIREC) {
    f.kind = DOS_KIND_DIR;
  } else if ((r.attr & FA_SYSTEM) && r.size == 0 && r.crc32 == 0) {
    f.kind = DOS_KIND_OTHER;
    f.checksum = false;
  } else if (r.attr & FA_LABEL) {
    f.kind = DOS_KIND_OTHER;
  }
  return f;
}

// Lists one directory from the slice of child indices the caller passes. The sums are zeroed
// first, so a directory whose path cannot be composed adds nothing to the caller's totals.
void testdir(const Options& o, RunContext& run, uint32_t dirno, const uint32_t* children,
             size_t nchildren, uint16_t attrmask, uint32_t* files, uint32_t* dirs, uint64_t* bytes,
             const HostView& hv, const LeaveOut* leave) {
  *files = 0;
  *dirs = 0;
  *bytes = 0;
  char path[PATH_BUF];
  if (dirno == 0) std::snprintf(path, sizeof path, "%s", run.start_path);
  else if (!dir_path_of(run.table, path, run.start_path, dirno - 1)) return;
  if (hv.on)
    run.report.set_host_dir(dirno == 0 ? hv.start : host_path_of(run.table, hv.start, dirno - 1));
  DirListing listing(run.report, path, (o.cmd & CMD_EMPTY) && !std::strcmp(o.filemask, "*.*"));
  for (size_t k = 0; k < nchildren; k++) {
    uint32_t i = children[k];
    Rec* r;
    if (run.table.readrec(&r, i)) continue;
    // Every bit of attrmask must be set: attributes 0x01 fail mask 0x03, while mask 0 lets all
    // records through.
    if ((r->attr & attrmask) != attrmask || (leave && leave->hides_record(run.table, i))) continue;
    std::string name;
    // An empty name means that host names are shown but this one is not known; a null pointer
    // below means that they are not shown.
    if (hv.on && !run.table.rec_host(i, &name)) name.clear();
    EntryFacts facts = facts_of(*r);
    facts.host = run.table.rec_facts(i);
    facts.has_sha256 = run.table.rec_hash(i, &facts.sha256);
    listing.entry(i, *r, facts, hv.on ? &name : nullptr);
  }
  listing.finish();
  *files = listing.files;
  *dirs = listing.dirs;
  *bytes = listing.bytes;
}

// The attribute mask applies to the entries listed, not to the directories visited: a directory
// that fails it is left out of its parent's listing, yet its own contents are still listed.
void test_std(const Options& o, RunContext& run) {
  std::string start_host;
  bool complete = load_catalogue(o, run, &start_host) != TAB_NOMEMORY;
  const HostView hv = host_view(o, run.report, start_host);
  uint32_t n = run.table.reccount();
  DirChildren c = run.table.children_by_dir();
  // Starts at 1 for the start directory, which has no record of its own; the others are counted as
  // entries of their parents.
  uint32_t files = 0, dirs = 1;
  uint64_t bytes = 0;
  run.report.PrintReportHeaderCRC({o.filemask, o.fn_data, run.start_path, n});
  uint32_t f, d;
  uint64_t b;
  // The stored entries /x leaves out are not listed, nor what is below them.
  const LeaveOut leave(o.exclude);
  // The children of dirno lie between first[dirno] and first[dirno + 1] in order, so the
  // difference is their number.
  auto list = [&](uint32_t dirno) {
    testdir(o, run, dirno, c.order.data() + c.first[dirno], c.first[dirno + 1] - c.first[dirno],
            o.fileattr, &f, &d, &b, hv, &leave);
    files += f, dirs += d, bytes += b;
  };
  list(0);
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (run.table.readrec(&r, i) || !(r->attr & FA_DIREC) || leave.hides_record(run.table, i)) continue;
    // Directory numbers are one above the record index, as 0 is the start directory.
    list(i + 1);
  }
  run.report.PrintReportTotalCRC(files, dirs, bytes);
  if (!complete) run.report.incomplete();
}

// Takes the records in index order and, unlike test_std, applies no attribute mask.
void test_table(const Options& o, RunContext& run) {
  std::string start_host;
  bool complete = load_catalogue(o, run, &start_host) != TAB_NOMEMORY;
  const HostView hv = host_view(o, run.report, start_host);
  uint32_t n = run.table.reccount();
  uint32_t files = 0, dirs = 1;
  uint64_t bytes = 0;
  run.report.PrintReportHeaderCRC({o.filemask, o.fn_data, run.start_path, n});
  const LeaveOut leave(o.exclude);
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (run.table.readrec(&r, i) || leave.hides_record(run.table, i)) continue;
    // A broken parent chain still lists the record, with the path that
    // could be composed.
    const RecordPath path = record_path(run.table, run.start_path, i);
    // A record whose path does not fit is reported and skipped before the counting, so the totals
    // leave it out.
    if (!path.fits) {
      path_too_long(path.text.c_str());
      continue;
    }
    if (hv.on) {
      // Name and directory are set anew for each record before it is printed; an unknown name is
      // passed as empty, so the previous record's name does not linger.
      std::string name;
      run.report.set_host_name(run.table.rec_host(i, &name) ? name : "");
      run.report.set_host_dir(r->updir ? host_path_of(run.table, hv.start, r->updir - 1) : hv.start);
    }
    if (r->attr & FA_DIREC) {
      dirs++;
    } else {
      files++;
      // With host names wanted, a file of known size 5,000,000,000 adds all of it; otherwise only
      // its 32-bit field is added. Directories add no bytes.
      bytes += run.report.wants_host() ? run.table.rec_size(i) : r->size;
    }
    EntryFacts facts = facts_of(*r);
    facts.host = run.table.rec_facts(i);
    facts.has_sha256 = run.table.rec_hash(i, &facts.sha256);
    run.report.set_entry_facts(facts);
    run.report.PrintRecordCRC(i, r, path.text.c_str());
  }
  run.report.PrintReportTotalCRC(files, dirs, bytes);
  if (!complete) run.report.incomplete();
}

}  // namespace talven
