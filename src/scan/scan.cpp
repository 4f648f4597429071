// The Scan driver: log, run header, first run, start-path question, the
// walk, the lists of new and deleted entries, saving and the summary.
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "crccore/sha256.h"
#include "paths/paths.h"
#include "report/json.h"
#include "report/report.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "run/run.h"
#include "info/tree.h"

namespace talven {

namespace {

void now_text(char* buf, size_t n) { dos_timetext(dos_time(), buf, n); }

void stopped() {
  dos_error(dos_stderr(), "** Error: Scan stopped; the data file was left unchanged.\n");
}

// Saves the table as the catalogue, with the start directory's host path
// for its names.
void save(const Options& o, const RunContext& run) {
  std::string host;
  dos_host_dir(run.start_path, &host);
  if (savetab(run.table, o.fn_data, run.start_path, o.cmd & CMD_READONLY, host.c_str(),
              o.hostnames || run.report.json()) ==
      SAVE_UNSOUND)
    stopped();
}

// Closes the log; false, with a message, when anything written to it
// did not reach the file.
bool close_log(const Options& o, Stream* report) {
  std::string why;
  if (report == dos_stdout() || dos_fclose(report, &why)) return true;
  dos_error(dos_stderr(), "** Error: Cannot write log file %s: %s\n", dos_file_text(o.fn_rep).c_str(),
            why.c_str());
  return false;
}

// The catalogue, held from before the walk to the end of the run.
struct HeldCatalogue {
  int handle = -1;
  ~HeldCatalogue() { dos_release(handle); }
};

// Refuses, before anything is read or written, a catalogue that cannot
// serve: not a regular file, a place that may not be written (unless
// /r), one another Scan holds.  True when the run may go on.
bool hold_catalogue(const Options& o, HeldCatalogue* held) {
  const bool readonly = o.cmd & CMD_READONLY;
  std::string why;
  switch (dos_hold(o.fn_data, readonly, &held->handle, &why)) {
    case DOS_HOLD_REFUSED:
      // With /r the catalogue is only read.
      dos_error(dos_stderr(), readonly ? "** Error: Cannot open file %s: %s\n"
                                       : "** Error: Cannot open output file: %s: %s\n",
                dos_file_text(o.fn_data).c_str(), why.c_str());
      return false;
    case DOS_HOLD_IN_USE:
      dos_error(dos_stderr(), "** Error: Data file in use: %s\n", dos_file_text(o.fn_data).c_str());
      return false;
    default:
      return true;
  }
}

// Refuses, before anything is opened for writing, a log that would not
// be one: the catalogue itself under any of its names (the report would
// be appended to it), a directory, a FIFO (which loses or holds up the
// report) or a device.  True when the run may go on.
bool log_may_serve(const Options& o) {
  if (!(o.cmd & CMD_LOG)) return true;
  std::string why;
  if (dos_same_file(o.fn_rep, o.fn_data)) why = "It is the data file";
  else if (dos_appendable(o.fn_rep, &why)) return true;
  dos_error(dos_stderr(), "** Error: Cannot open log file: %s: %s\n", dos_file_text(o.fn_rep).c_str(),
            why.c_str());
  return false;
}

// A fresh table of the start path, saved as the catalogue; nothing is
// saved when the tree did not fit in memory or the log could not be
// written.
void build_fresh(const Options& o, RunContext& run, Stream* report, const OwnFiles& own,
                 bool hashes) {
  // Of an empty table: this cannot fail.
  run.table.set_keeps_hashes(hashes);
  const std::string mask = search_mask(o);
  int st = (o.cmd & CMD_SUBDIRS)
               ? tree(run, run.start_path, mask.c_str(), o.fileattr, true, &own)
               : add_dir(run, run.start_path, mask.c_str(), 0, o.fileattr, true, &own);
  if (st != 0) {
    stopped();
    close_log(o, report);
  } else if (close_log(o, report)) {
    save(o, run);
    if (run.report.json()) json_scan_summary(0, 0, 0, 0, 0, 0, true);
  }
}

// The start-path question: true for Yes.  No, pressed, given by /r or
// met as the end of input, is an error: a run that compared nothing has
// not succeeded.
bool ask_rewrite(const Options& o, const RunContext& run) {
  Stream* err = dos_stderr();
  dos_printf(err, "\n Existent data file contents other start path:\n");
  dos_printf(err, " Path from data file   : %s\n", dos_path_text(run.start_path).c_str());
  dos_printf(err, " Path from command line: %s\n", dos_path_text(o.path_target).c_str());
  dos_printf(err, " Rewrite it? ");
  bool yes;
  if (o.cmd & CMD_READONLY) {
    yes = false;
  } else if (o.cmd & CMD_YES) {
    yes = true;
  } else {
    for (;;) {
      int k = dos_getch();
      if (k == DOS_KEY_END) {
        yes = false;
        break;
      }
      if (k == 'y' || k == 'Y') { yes = true; break; }
      if (k == 'n' || k == 'N') { yes = false; break; }
      dos_printf(err, "\n Please press [Y] or [N]? ");
    }
  }
  dos_printf(err, yes ? "Yes.\n\n" : "No.\n\n");
  if (!yes) dos_error(err, "** Error: Start path differs; use /y or /np\n");
  return yes;
}

// One of the four lists: records with `mark` whose directory bit equals
// `dirs`.
void list_pass(const Options& o, RunContext& run, const std::string& start_host, Stream* report, uint8_t mark,
               bool dirs, const char* label, uint32_t* counter) {
  for (uint32_t i = 0; i < run.table.reccount(); i++) {
    Rec* r;
    if (run.table.readrec(&r, i)) continue;
    if (!(r->attr & mark) || ((r->attr & FA_DIREC) != 0) != dirs) continue;
    // Written however long, and as far as it could be composed.
    const std::string path = record_path(run.table, run.start_path, i).text;
    dos_progress_clear();
    (*counter)++;
    if (mark == REC_NEW) r->attr &= static_cast<uint8_t>(~REC_NEW);
    if (run.report.json()) {
      JsonPlace at;
      at.dos = path;
      std::string name;
      at.has_host = run.table.rec_host(i, &name);
      if (at.has_host) at.host = host_path_of(run.table, start_host, i);
      json_scan_entry(mark == REC_NEW ? "new" : "deleted", at, dirs);
    }
    if (o.hostnames) {
      dos_printf(report, "%s%s\n", label, dos_host_text(host_path_of(run.table, start_host, i)).c_str());
    } else {
      dos_printf(report, "%s%s\n", label, path.c_str());
    }
  }
}

// A record whose directory is gone cannot stay without it: it is gone
// too, and reported so (also one the mask kept back).
void drop_below_deleted(const RecordTable& t) {
  const uint32_t n = t.reccount();
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (t.readrec(&r, i) || (r->attr & REC_DELETED)) continue;
    Rec* a = r;
    // The chains are sound (checked when the catalogue was read), so
    // n steps reach the start directory.
    for (uint32_t steps = 0; a->updir != 0 && steps < n; steps++) {
      if (t.readrec(&a, a->updir - 1)) break;
      if (a->attr & REC_DELETED) {
        r->attr |= REC_DELETED;
        break;
      }
    }
  }
}

void summary(Stream* report, const ScanCounts& c) {
  auto ul = [](uint32_t v) { return static_cast<unsigned long>(v); };
  dos_printf(report, "\n%lu changed,", ul(c.ncfile));
  dos_printf(report, " %lu deleted,", ul(c.ndfile));
  dos_printf(report, " %lu new file(s)\n", ul(c.nnfile));
  dos_printf(report, "%lu changed,", ul(c.ncdir));
  dos_printf(report, " %lu deleted,", ul(c.nddir));
  dos_printf(report, " %lu new dir(s)\n", ul(c.nndir));
}

// Where the report goes: standard output, nowhere (JSON Lines have
// standard output to themselves), or the log, which is then one of the
// run's own files.  Null, with a message, when the log cannot be opened.
Stream* open_report(const Options& o, const Report& rp, OwnFiles* own) {
  Stream* report = rp.json() ? dos_null() : dos_stdout();
  if (!(o.cmd & CMD_LOG)) return report;
  DosFind f;
  Stream* log;
  if (dos_findfirst(o.fn_rep, &f) != 0) {
    dos_printf(dos_stderr(), "\xFE Creating log ... %s\n", dos_file_text(o.fn_rep).c_str());
    log = dos_fopen(o.fn_rep, "at+");
    if (log) {
      char when[64];
      now_text(when, sizeof when);
      dos_printf(log, "*********************************** LOG CREATED: %s", when);
    }
  } else {
    log = dos_fopen(o.fn_rep, "at+");
  }
  if (!log) {
    dos_error(dos_stderr(), "** Error: Cannot open log file: %s\n", dos_file_text(o.fn_rep).c_str());
    return nullptr;
  }
  if (dos_findfirst(o.fn_rep, &f) == 0) own->add(f);
  return log;
}

// The run's heading in the report: the time, and the comparisons left out.
void print_run_header(const Options& o, Stream* report) {
  char when[64];
  now_text(when, sizeof when);
  dos_printf(report, "\n\n-----------------------------------------------  %s", when);
  if (o.cmd & (CMD_NOATTR | CMD_NOSIZE | CMD_NOTIME)) {
    dos_printf(report, "--- Scan Restrictions: ");
    if (o.cmd & CMD_NOATTR) dos_printf(report, "NOATTR ");
    if (o.cmd & CMD_NOSIZE) dos_printf(report, "NOSIZE ");
    if (o.cmd & CMD_NOTIME) dos_printf(report, "NOTIME");
  }
  dos_printf(report, "\n\n");
}

// Loads the catalogue and settles the start path.  True when the tree is
// to be compared with it; false when the run has ended here (a catalogue
// that cannot be read, or one of another start path, rebuilt or left).
bool take_catalogue(const Options& o, RunContext& run, Stream* report, const OwnFiles& own) {
  if (load_catalogue(o, run) != TAB_LOADED) {
    // Going on would find every entry new and save over the catalogue.
    stopped();
    close_log(o, report);
    return false;
  }
  if (o.cmd & CMD_NOPATH) {
    use_command_line_path(o, run);
  } else if (std::strcmp(run.start_path, o.path_target) != 0) {
    if (ask_rewrite(o, run)) {
      use_command_line_path(o, run);
      // The new catalogue keeps hashes as the old one did.
      const bool hashes = o.sha256 || run.table.keeps_hashes();
      run.table.del_table();
      if (hashes) run.walk.want_sha256(true);
      build_fresh(o, run, report, own, hashes);
    } else {
      close_log(o, report);
    }
    return false;
  }
  return true;
}

// A catalogue that keeps hashes has them computed and compared, with or
// without /c; /c gives one that has none its hashes.  False, with a
// message, when the run cannot have them.
bool take_hashes(const Options& o, RunContext& run, Stream* report) {
  if (!o.sha256 && !run.table.keeps_hashes()) return true;
  if (!run.table.keeps_hashes() && !run.table.set_keeps_hashes(true)) {
    dos_error(dos_stdout(), "*** Error: insufficient memory for the hashes.\n");
  } else if (!o.sha256 && !Sha256Ready()) {
    dos_error(dos_stderr(), "** Error: The system library has no SHA-256 (the data file keeps hashes)\n");
  } else {
    run.walk.want_sha256(true);
    return true;
  }
  stopped();
  close_log(o, report);
  return false;
}

// Marks "not met yet" the records the mask admits: the searches see only
// what it admits; the other records are not looked for, so they are not
// marked, and stay as they are.
void mark_records(const Options& o, RecordTable& t) {
  const RecordMask mask(o);
  for (uint32_t i = 0; i < t.reccount(); i++) {
    Rec* r;
    if (t.readrec(&r, i) != 0) continue;
    r->attr &= static_cast<uint8_t>(~REC_NEW);
    if (mask.admits(t, i)) r->attr |= REC_DELETED;
  }
}

// Compares the start directory, and under /s every directory record met
// on disk (or kept back from the mask), each after the directory that
// holds it: in index order, where a directory that stands before its own
// directory (moved there by compaction) waits for a later pass.  A stored
// directory not met is not searched: a namesake on disk (a case-only
// rename, or a directory where a file was) is another entry.  False when
// the table could not take every new entry.
bool compare_tree(const Options& o, RunContext& run, Stream* report, ScanCounts* c, const OwnFiles& own,
                  const std::string& start_host) {
  StoredDirs stored = stored_dirs(run.table);
  stored.start_host = start_host;
  dos_printf(dos_stderr(), "\xFE Scaning ...\n");
  bool complete = compare_dir(o, run, 0, report, c, stored, &own);
  if (!(o.cmd & CMD_SUBDIRS)) return complete;
  const RecordMask mask(o);
  std::vector<uint8_t> settled;  // per record: its directory's turn has come
  for (bool progress = true; complete && progress;) {
    progress = false;
    for (uint32_t i = 0; complete && i < run.table.reccount(); i++) {
      Rec* r;
      if (run.table.readrec(&r, i) || !(r->attr & FA_DIREC)) continue;
      if (settled.size() < run.table.reccount()) settled.resize(run.table.reccount(), 0);
      if (settled[i] || (r->updir != 0 && !settled[r->updir - 1])) continue;
      settled[i] = 1;
      progress = true;
      // Gone, or left out (/x, whose records stay as they are).
      if ((r->attr & REC_DELETED) || mask.leaves_out(run.table, i)) continue;
      char path[PATH_BUF];
      if (o.one_device && dir_path_of(run.table, path, run.start_path, i) &&
          !run.walk.may_enter(path)) {
        // Another file system (/d): what is stored below it stays.
        keep_below(run.table, i + 1);
        continue;
      }
      complete = compare_dir(o, run, i + 1, report, c, stored, &own);
    }
  }
  return complete;
}

// The lists of new and deleted entries, the summary, and the catalogue
// saved with the changes.  True when the scan reported a change.
bool finish(const Options& o, RunContext& run, Stream* report, ScanCounts& c, const std::string& start_host) {
  list_pass(o, run, start_host, report, REC_NEW, true, "+ Dir  ", &c.nndir);
  list_pass(o, run, start_host, report, REC_DELETED, true, "- Dir  ", &c.nddir);
  list_pass(o, run, start_host, report, REC_NEW, false, "+ File ", &c.nnfile);
  list_pass(o, run, start_host, report, REC_DELETED, false, "- File ", &c.ndfile);
  const bool changed = c.ncfile + c.ndfile + c.nnfile + c.ncdir + c.nddir + c.nndir != 0;
  // The report is part of the result: with a log, it is complete on disk
  // before the catalogue takes the changes, or the catalogue is not saved
  // and the next run reports them again.
  const bool to_log = report != dos_stdout() && report != dos_null();
  if (to_log) {
    summary(report, c);
    if (!close_log(o, report)) return changed;
  }
  // So is what went to standard output: the report, or the JSON lines.
  if (!stdout_written(run)) return changed;
  if (changed) {
    dos_printf(dos_stderr(), "\n");
    run.table.compacttab();
  }
  // An alias shift is saved without a report: the catalogue follows the
  // file to its new DOS name.
  if (changed || c.renamed || c.learned) save(o, run);
  if (!to_log) summary(report, c);
  if (run.report.json())
    json_scan_summary(c.ncfile, c.ndfile, c.nnfile, c.ncdir, c.nddir, c.nndir, false);
  return changed;
}

// The run: true when it reported a change.
bool scan_run(const Options& o, RunContext& run) {
  dos_printf(dos_stderr(), "\xFE Checking changed files ...\n");
  if (!o.fn_data[0]) {
    // Nothing could be saved: refused before the walk, not after it.
    dos_error(dos_stderr(), "** Error: No data file name given with /fc\n");
    return false;
  }
  HeldCatalogue held;
  if (!hold_catalogue(o, &held) || !log_may_serve(o)) return false;
  // The catalogue and the log may lie inside the tree; they are not of it.
  OwnFiles own;
  Stream* report = open_report(o, run.report, &own);
  if (!report) return false;
  print_run_header(o, report);
  DosFind f;
  if (dos_findfirst(o.fn_data, &f) != 0) {
    build_fresh(o, run, report, own, o.sha256);
    return false;
  }
  own.add(f);
  if (!take_catalogue(o, run, report, own) || !take_hashes(o, run, report)) return false;
  mark_records(o, run.table);
  // The start directory's host path, for the reports by host names.
  std::string start_host;
  if (o.hostnames || run.report.json()) dos_host_dir(run.start_path, &start_host);
  ScanCounts c;
  if (!compare_tree(o, run, report, &c, own, start_host)) {
    // What was not compared would be reported deleted and dropped.
    dos_progress_clear();
    stopped();
    close_log(o, report);
    return false;
  }
  drop_below_deleted(run.table);
  return finish(o, run, report, c, start_host);
}

}  // namespace

int scan(const Options& o, RunContext& run) { return scan_run(o, run) ? 3 : 0; }

}  // namespace talven
