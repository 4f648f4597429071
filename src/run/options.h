// The run's options: made once from the command line, read by the modes.
#ifndef TALVEN_OPTIONS_H
#define TALVEN_OPTIONS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/report.h"
#include "walkdir/leave_out.h"

namespace talven {

enum : uint16_t {
  CMD_INFO = 0x0001,
  CMD_SCAN = 0x0002,
  CMD_DFF = 0x0004,
  CMD_TEST = 0x0008,
  CMD_SUBDIRS = 0x0010,
  CMD_READONLY = 0x0020,
  CMD_LOG = 0x0040,
  CMD_HELP = 0x0080,
  CMD_EMPTY = 0x0100,
  CMD_NOPATH = 0x0200,
  CMD_NOATTR = 0x0400,
  CMD_NOSIZE = 0x0800,
  CMD_NOTIME = 0x1000,
  CMD_CHECK = 0x2000,
  CMD_YES = 0x4000,
  // The check of the CRC-32 that files' names hold (/me).
  CMD_EMBEDDED = 0x8000,
  // The bits that choose what the run does; more than one of them set is
  // a fault, shown with the usage text.
  CMD_MODEMASK = 0xA08F,
};

// Longest file name or path the options hold.
const int NAME_CHARS = 82;

// Test mode's two orders of records (/ot lists in tree order, /ott in
// record order).
enum class TestList : uint8_t { kTreeOrder, kRecordOrder };

// What an argument --help or --version asks for instead of a run.
enum class HostRequest : uint8_t { kNone, kHelp, kVersion };

// The options of one run: made once by init from the command line and
// handed to the mode by reference; nothing changes them afterwards.  What
// a run changes (its records, its report, the start path in use) is its
// RunContext's (run/run.h).
struct Options {
  // Mode and option bits (CMD_...).
  uint16_t cmd = 0;
  // The command line has a fault: the run shows the usage text and ends
  // with status 2, whatever the bits say.
  bool fault = false;
  // Attribute bits an entry must all have to be listed (/a); 0 admits all.
  uint16_t fileattr = 0;
  // File mask of the path argument, "*.*" by default.
  char filemask[14] = "*.*";
  // The command line's start path: drive, directories, closing
  // backslash, as a catalogue stores it.  The run starts from it; Scan and
  // Test mode may go on from a catalogue's instead.
  char path_target[NAME_CHARS + 1] = "";
  // Catalogue file name (/fc).
  char fn_data[NAME_CHARS + 1] = "talven.crc";
  // Log file name (/fl).
  char fn_rep[NAME_CHARS + 1] = "talven.log";
  // The report set asked for (report/report.h), put in the run's report
  // when the run is made.
  ReportChoice report = ReportChoice::kShort;
  // The order of Test mode's records.
  TestList test_list = TestList::kTreeOrder;
  // The DOS path the path argument names when its last component, free
  // of wildcards, is no entry of its directory; empty otherwise.  The
  // modes that read the disk refuse it.
  std::string missing;
  // The start path is relative to a current directory the host cannot
  // tell (removed since): the modes that read the disk refuse the run.
  bool no_current_dir = false;
  // /u: reports name entries by their host names, masks match them.
  bool hostnames = false;
  // /x<pattern>, each in UTF-8: the entries every walk leaves out, by host
  // name or by path below the start directory.
  std::vector<std::string> exclude;
  // /d: the walks keep to the start directory's device.
  bool one_device = false;
  // /c: every file read gets its SHA-256 beside its CRC-32, from the
  // same reads (the walk service's want_sha256).
  bool sha256 = false;
  // Under /u, a mask with a wildcard as typed (UTF-8, not cut to 8+3),
  // which the searches match against host names; empty otherwise.
  std::string hostmask;
  // Check mode (/mc): the SFV file to check, a DOS path as typed (/mc<file>
  // or the path argument).
  std::string sfv;
  // Why the usage text answers the command line: the one line said before
  // it, without "** Error: ", when the line is faulty or names several
  // modes; empty otherwise.
  std::string fault_text;
  // --help or --version as an argument: the run prints that and ends.
  HostRequest request = HostRequest::kNone;
  // /q: no banner, no progress, no elapsed-time line.
  bool quiet = false;
  // /j<n>: the number of reader threads asked for, 1 to 256; 0 when none is.
  int threads = 0;
};

// The mask the searches use: the DOS mask, or under /u the host mask.
std::string search_mask(const Options& o);
// The mask as the reports show it under /u (UTF-8).
std::string shown_mask(const Options& o);
// The command line's mask, made once, applied to stored records.
class RecordMask {
 public:
  explicit RecordMask(const Options& o);
  // Whether record idx of t passes it.
  bool admits(const RecordTable& t, uint32_t idx) const;
  // Whether an entry of that DOS name and host name passes it.
  bool admits_entry(const char* dosname, const std::string& host) const;
  // Whether /x leaves record idx out, or a directory above it.
  bool leaves_out(const RecordTable& t, uint32_t idx) const { return leave_.hides_record(t, idx); }

 private:
  // Under /u the host mask against the host name (asked for only then),
  // else the DOS mask's template against the 8+3 key.
  bool matches(const char key[11], const std::function<std::string()>& host) const;

  LeaveOut leave_;
  std::string host_;  // the host mask under /u, else empty
  char tmpl_[11];     // the DOS mask's template
};

}  // namespace talven

#endif
