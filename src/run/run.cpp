// What a run changes.
#include "run/run.h"

#include <cstdio>

#include "catalogue/catalogue.h"
#include "platform/platform.h"

namespace talven {

RunContext::RunContext(const Options& o) {
  install_report(o, report);
  std::snprintf(start_path, sizeof start_path, "%s", o.path_target);
}

void install_report(const Options& o, Report& rp) {
  rp.install(o.report);
  // Must follow install, as the answer depends on the set now in the slots.
  rp.use_host_names(o.hostnames || rp.set_uses_host_names());
}

int load_catalogue(const Options& o, RunContext& run, std::string* start_host) {
  // The stored path is read into a buffer of its own, so a failed load leaves run.start_path
  // alone.
  char stored[START_PATH_BUF];
  int st = readtab(run.table, o.fn_data, stored, start_host);
  if (st == TAB_LOADED) std::snprintf(run.start_path, sizeof run.start_path, "%s", stored);
  return st;
}

void use_command_line_path(const Options& o, RunContext& run) {
  std::snprintf(run.start_path, sizeof run.start_path, "%s", o.path_target);
}

bool stdout_written(RunContext& run) {
  Stream* out = dos_stdout();
  // Flushing first lets a failure of text still buffered show in dos_ok.
  dos_flush(out);
  if (dos_ok(out)) return true;
  // Later calls still return false, but print nothing more.
  if (!run.stdout_failure_told) {
    run.stdout_failure_told = true;
    dos_error(dos_stderr(), "** Error: Cannot write standard output: %s\n", dos_write_reason(out).c_str());
  }
  return false;
}

}  // namespace talven
