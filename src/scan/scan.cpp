// The Scan driver: log, run header, first run, start-path question, the
// walk, the lists of new and deleted entries, saving and the summary.
#include <cstring>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "shell/settings.h"
#include "walk/walk.h"

uint32_t ncfile, ndfile, nnfile, ncdir, nddir, nndir;

namespace {

void now_text(char* buf, size_t n) { dos_timetext(dos_time(), buf, n); }

void stopped() {
  dos_error(dos_stderr(), "** Error: Scan stopped; the data file was left unchanged.\n");
}

// Closes the log; false, with a message, when anything written to it
// did not reach the file.
bool close_log(Stream* report) {
  if (report == dos_stdout() || dos_fclose(report)) return true;
  dos_error(dos_stderr(), "** Error: Cannot write log file %s\n", fn_rep);
  return false;
}

// A fresh table of the start path, saved as the catalogue; nothing is
// saved when the tree did not fit in memory or the log could not be
// written.
void build_fresh(Stream* report) {
  int st = (cmd & CMD_SUBDIRS) ? tree(fileattr) : add_dir(path_target, filemask, 0, fileattr);
  if (st != 0) {
    stopped();
    close_log(report);
  } else if (close_log(report)) {
    savetab();
  }
}

// The start-path question: true for Yes.
bool ask_rewrite() {
  Stream* err = dos_stderr();
  dos_printf(err, "\n Existent data file contents other start path:\n");
  dos_printf(err, " Path from data file   : %s\n", path_target);
  dos_printf(err, " Path from command line: %s\n", path_target2);
  dos_printf(err, " Rewrite it? ");
  bool yes;
  if (cmd & CMD_READONLY) {
    yes = false;
  } else if (cmd & CMD_YES) {
    yes = true;
  } else {
    for (;;) {
      int k = dos_getch();
      if (k == 'y' || k == 'Y') { yes = true; break; }
      if (k == 'n' || k == 'N') { yes = false; break; }
      dos_printf(err, "\n Please press [Y] or [N]? ");
    }
  }
  dos_printf(err, yes ? "Yes.\n\n" : "No.\n\n");
  return yes;
}

// One of the four lists: records with `mark` whose directory bit equals
// `dirs`.
void list_pass(Stream* report, uint8_t mark, bool dirs, const char* label,
               uint32_t* counter) {
  for (uint32_t i = 0; i < reccount(); i++) {
    Rec* r;
    if (readrec(&r, i)) continue;
    if (!(r->attr & mark) || ((r->attr & FA_DIREC) != 0) != dirs) continue;
    char rel[PATH_BUF];
    rel[0] = '\0';
    buildpath(rel, i, sizeof rel);
    dos_printf(dos_stderr(), "%79s\r", " ");
    (*counter)++;
    if (mark == REC_NEW) r->attr &= static_cast<uint8_t>(~REC_NEW);
    dos_printf(report, "%s%s%s\n", label, path_target, rel);
  }
}


void summary(Stream* report) {
  auto ul = [](uint32_t v) { return static_cast<unsigned long>(v); };
  dos_printf(report, "\n%lu changed,", ul(ncfile));
  dos_printf(report, " %lu deleted,", ul(ndfile));
  dos_printf(report, " %lu new file(s)\n", ul(nnfile));
  dos_printf(report, "%lu changed,", ul(ncdir));
  dos_printf(report, " %lu deleted,", ul(nddir));
  dos_printf(report, " %lu new dir(s)\n", ul(nndir));
}

}  // namespace

void scan() {
  dos_printf(dos_stderr(), "\xFE Checking changed files ...\n");
  if (!fn_data[0]) {
    // Nothing could be saved: refused before the walk, not after it.
    dos_error(dos_stderr(), "** Error: No data file name given with /fc\n");
    return;
  }
  Stream* report = dos_stdout();
  char when[64];
  if (cmd & CMD_LOG) {
    DosFind f;
    Stream* log;
    if (dos_findfirst(fn_rep, &f) != 0) {
      dos_printf(dos_stderr(), "\xFE Creating log ... %s\n", fn_rep);
      log = dos_fopen(fn_rep, "at+");
      if (log) {
        now_text(when, sizeof when);
        dos_printf(log, "*********************************** LOG CREATED: %s", when);
      }
    } else {
      log = dos_fopen(fn_rep, "at+");
    }
    if (!log) {
      dos_error(dos_stderr(), "** Error: Cannot open log file: %s\n", fn_rep);
      return;
    }
    report = log;
  }
  now_text(when, sizeof when);
  dos_printf(report, "\n\n-----------------------------------------------  %s", when);
  if (cmd & (CMD_NOATTR | CMD_NOSIZE | CMD_NOTIME)) {
    dos_printf(report, "--- Scan Restrictions: ");
    if (cmd & CMD_NOATTR) dos_printf(report, "NOATTR ");
    if (cmd & CMD_NOSIZE) dos_printf(report, "NOSIZE ");
    if (cmd & CMD_NOTIME) dos_printf(report, "NOTIME");
  }
  dos_printf(report, "\n\n");

  DosFind f;
  if (dos_findfirst(fn_data, &f) != 0) {
    build_fresh(report);
    return;
  }
  std::strcpy(path_target2, path_target);
  if (readtab() != TAB_LOADED) {
    // Going on would find every entry new and save over the catalogue.
    stopped();
    close_log(report);
    return;
  }
  if (cmd & CMD_NOPATH) {
    std::strcpy(path_target, path_target2);
  } else if (std::strcmp(path_target, path_target2) != 0) {
    bool yes = ask_rewrite();
    if (yes) {
      std::strcpy(path_target, path_target2);
      del_table();
      build_fresh(report);
    } else {
      close_log(report);
    }
    return;
  }

  for (uint32_t i = 0; i < reccount(); i++) {
    Rec* r;
    if (readrec(&r, i) == 0) r->attr = static_cast<uint8_t>((r->attr & ~REC_NEW) | REC_DELETED);
  }
  ncfile = ndfile = nnfile = ncdir = nddir = nndir = 0;
  dos_printf(dos_stderr(), "\xFE Scaning ...\n");
  bool complete = scandir(0, report);
  if (cmd & CMD_SUBDIRS) {
    for (uint32_t i = 0; complete && i < reccount(); i++) {
      Rec* r;
      if (readrec(&r, i) == 0 && (r->attr & FA_DIREC)) complete = scandir(i + 1, report);
    }
  }
  if (!complete) {
    // What was not compared would be reported deleted and dropped.
    dos_printf(dos_stderr(), "%79s\r", " ");
    stopped();
    close_log(report);
    return;
  }
  list_pass(report, REC_NEW, true, "+ Dir  ", &nndir);
  list_pass(report, REC_DELETED, true, "- Dir  ", &nddir);
  list_pass(report, REC_NEW, false, "+ File ", &nnfile);
  list_pass(report, REC_DELETED, false, "- File ", &ndfile);
  const bool changed = ncfile + ndfile + nnfile + ncdir + nddir + nndir != 0;
  // The report is part of the result: with a log, it is complete on disk
  // before the catalogue takes the changes, or the catalogue is not saved
  // and the next run reports them again.
  const bool to_log = report != dos_stdout();
  if (to_log) {
    summary(report);
    if (!close_log(report)) return;
  }
  if (changed) {
    dos_printf(dos_stderr(), "\n");
    compacttab();
    savetab();
  }
  if (!to_log) summary(report);
}
