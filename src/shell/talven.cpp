// TALVEN: entry, banner, mode dispatch and the elapsed-time line.
#include "shell/talven.h"

#include <cstdio>
#include <string>

#include "catalogue/catalogue.h"
#include "crccore/sha256.h"
#include "check/check.h"
#include "walkdir/walk_service.h"
#include "dff/dff.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "run/run.h"
#include "shell/settings.h"
#include "testmode/testmode.h"
#include "info/walk.h"

namespace talven {

const char kNotice[] = "CRC-32 lister and checker of the TALVEN project.";

void elapsed_text(int32_t d, char* out, size_t n) {
  char f[3][12];
  int v[3] = {d / 3600, (d % 3600) / 60, d % 60};
  for (int i = 0; i < 3; i++) {
    std::snprintf(f[i], sizeof f[i], "%2d", v[i]);
    if (f[i][0] == ' ') f[i][0] = '0';
  }
  std::snprintf(out, n, "\nTime pass:      %s:%2s:%2s\n", f[0], f[1], f[2]);
}

// Runs the one action the mode word selects; 2 when that was the usage
// text shown for a fault, 3 when Scan mode found changes or check mode a
// file that failed or is missing (/me too), else 0.
static int dispatch(const Options& o, RunContext& run, uint16_t mode) {
  if (o.fault) mode = CMD_MODEMASK;  // no mode: the usage text
  switch (mode) {
    case 0:
    case CMD_INFO: info_mode(o, run); break;
    case CMD_SCAN: return scan(o, run);
    case CMD_DFF: dff_mode(o, run); break;
    case CMD_TEST:
      if (o.test_list == TestList::kRecordOrder) test_table(o, run);
      else test_std(o, run);
      break;
    case CMD_CHECK: return check_mode(o, run);
    case CMD_EMBEDDED: return embedded_mode(o, run);
    default:
      help();
      // The usage text asked for is no failure; shown for a fault, it is.
      return !o.fault && (mode & CMD_HELP) ? 0 : 2;
  }
  return 0;
}

int talven_main(int argc, char** argv) {
  int32_t start = dos_time();
  // The run's one view of the disk, from the command line on: init names
  // and resolves the path argument through the listings the mode then
  // reads (a long name's DOS name among them), and the run shares it.
  DiskSnapshot disk;
  Options o;
  std::string defaults;
  const bool has_defaults = host_env("TALVEN", &defaults);
  init(host_args(argc, argv), o, has_defaults ? &defaults : nullptr);
  // The run at once, as its walk service has the run's read buffer, so
  // that a buffer that cannot be had is said first, before the banner and
  // on standard output whatever the report.  Without it the run goes on:
  // each checksum asked for then says why it is missing.
  RunContext run(o);
  dos_set_utf8(o.hostnames);
  if (o.request != HostRequest::kNone) {
    if (o.request == HostRequest::kHelp) host_help();
    else version();
    Stream* out = dos_stdout();
    dos_flush(out);
    if (dos_ok(out)) return 0;
    dos_error(dos_stderr(), "** Error: Cannot write standard output: %s\n", dos_write_reason(out).c_str());
    return 1;
  }
  dos_set_quiet(o.quiet);
  if (!o.quiet) dos_printf(dos_stderr(), "TALVEN %s %s %s\n\n", kVersion, "Jan 09 2001", kNotice);
  if (!o.fault_text.empty()) dos_error(dos_stderr(), "** Error: %s\n", o.fault_text.c_str());
  dos_set_stdout_data(o.report == ReportChoice::kJson || o.report == ReportChoice::kSfv ||
                      o.report == ReportChoice::kSha256);
  run.walk.ask_threads(o.threads);
  int status = 0;
  const uint16_t mode = o.cmd & CMD_MODEMASK;
  // The modes that read the disk need their start directory: without it a
  // scan would make an empty catalogue, or replace the right one.
  const bool reads_disk =
      !o.fault && (mode == 0 || mode == CMD_INFO || mode == CMD_SCAN || mode == CMD_DFF ||
                   mode == CMD_EMBEDDED);
  if (reads_disk && o.no_current_dir) {
    dos_error(dos_stderr(), "** Error: Current directory not found\n");
  } else if (reads_disk && !dos_isdir(o.path_target)) {
    dos_error(dos_stderr(), "** Error: Path not found: %s\n", dos_path_text(o.path_target).c_str());
  } else if (reads_disk && !o.missing.empty()) {
    dos_error(dos_stderr(), "** Error: Path not found: %s\n", dos_path_text(o.missing.c_str()).c_str());
  } else if (!o.fault && o.sha256 && !Sha256Ready()) {
    dos_error(dos_stderr(), "** Error: The system library has no SHA-256 (/c)\n");
  } else {
    run.walk.want_sha256(o.sha256);
    run.walk.name_start(o.path_target);
    run.walk.leave_out(LeaveOut(o.exclude), o.path_target, o.one_device);
    status = dispatch(o, run, mode);
  }
  run.walk.stop();
  // A report that did not reach its file is a failed run.
  stdout_written(run);
  // An error wins over "changes found", not over a faulty command line.
  if (status != 2 && dos_error_seen()) status = 1;
  if (!o.quiet) {
    char line[96];
    elapsed_text(dos_time() - start, line, sizeof line);
    dos_printf(dos_stderr(), "%s", line);
  }
  dos_exit_flush();
  return status;
}

}  // namespace talven
