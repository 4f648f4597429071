// Fixtures for the tests: temporary trees with fixed times, runs of the
// real binary, and a clean slate of the program's globals.
#ifndef TALVEN_TESTS_SUPPORT_H
#define TALVEN_TESTS_SUPPORT_H

#include <cctype>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The banner and the masked elapsed-time line every run writes.
const std::string kBanner =
    "TALVEN 1.05a  Jan 09 2001 CRC-32 lister and checker of the TALVEN project.\n\n";
const std::string kTimeLine = "\nTime pass:      <elapsed>\n";

// 9 January 2001, 09:05:08 UTC.
const time_t kStamp = 979031108;

// Whether the end-to-end runs go to the Windows build under Wine: the
// environment variable TALVEN_EXE names talven.exe (TALVEN_WINE the Wine
// loader, when not /usr/lib/wine/wine64).  Wine shows the host's "/" as
// drive Z:, so a tree's DOS path is Z:\TMP\... there, not C:\TMP\...
bool on_windows();
std::string wine_loader();
// Skips an end-to-end case whose subject exists on POSIX hosts only.
#define SKIP_ON_WINDOWS(why)                                    \
  do {                                                          \
    if (on_windows()) GTEST_SKIP() << "not on Windows: " << why; \
  } while (0)

// A directory under /tmp with a clean upper-case name, so that its DOS
// path is its host path in upper case; removed at the end of the test.
struct TempTree {
  TempTree();
  ~TempTree();
  std::string host;  // /tmp/TVXXXXXX
  std::string dos;   // C:\TMP\TVXXXXXX\ (Z: under Wine), with the closing backslash
  void file(const std::string& rel, const std::string& content);
  void dir(const std::string& rel);
  // Sets the modification time of rel (of every entry when empty).
  void stamp(time_t t = kStamp, const std::string& rel = "");
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  std::string path(const std::string& rel) const { return host + "/" + rel; }
};

struct RunResult {
  std::string out, err;
  int status = -1;  // the exit status; -1 when the run did not exit
};

// A tree and, outside it, the catalogue its Scans keep: `scan` runs
// /ms /s with that catalogue in the tree, with more switches.
struct ScannedTree {
  TempTree t, store;
  std::string cat() const { return store.dos + "CAT.CRC"; }
  RunResult scan(std::vector<std::string> more = {}) const;
};

// Runs build/talven (or talven.exe under Wine, see on_windows) in cwd
// with TZ=UTC; `input` is its standard input.
RunResult run_talven(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& input = "");
// Where a run's standard error goes, and what its environment adds.
struct RunOptions {
  // A pseudo-terminal of `cols` columns (0: one that tells no width),
  // which passes bytes unchanged; its bytes are the result's err.
  bool terminal = false;
  int cols = 80;
  // Standard error into the file of standard output (2>&1): both in out.
  bool merged = false;
  // "NAME=value" sets a variable, "NAME" alone removes it.
  std::vector<std::string> env;
  // The working directory (an empty one) removed once the run is in it.
  bool cwd_removed = false;
  // Standard output, standard error to these files instead (/dev/full:
  // every write fails as on a full disk); the result's out, err stay "".
  std::string out_path, err_path;
  // When >= 0, the largest file the run may write, in bytes (RLIMIT_FSIZE,
  // SIGXFSZ ignored): a write past it fails, "File too large", as one on
  // a full disk does.  Its standard output and error are such files too.
  long file_limit = -1;
  // When >= 0, the run is the user nobody's (65534; root is never held to
  // the limit) with at most this many processes and threads of that user
  // (RLIMIT_NPROC): at 1 the host starts no thread.
  long process_limit = -1;
};
RunResult run_talven_with(const RunOptions& opt, const std::vector<std::string>& args,
                          const std::string& cwd, const std::string& input = "");
// run_talven with TALVEN_THREADS=threads for that run alone.
RunResult run_talven_threads(const char* threads, const std::vector<std::string>& args,
                             const std::string& cwd);
// A text file the program wrote, with LF line ends: on Windows its lines
// end in CR LF, and a line that does not is marked so that it shows.
std::string text_file(const std::string& bytes);
// Masks the clock line, the elapsed-time line and the Scan time stamps.
std::string mask(const std::string& s);
// Replaces every "{T}" by the tree's DOS path and "{S}" by the 0xC4 byte
// run written for "{S<n>}".
std::string expand(const std::string& s, const TempTree& t);
// The lines of standard error that begin with "** " (the error messages),
// in order, each with a line feed: a run's messages without its progress.
std::string errors_of(const std::string& err);
// What stays of one process between in-process runs, back to its start:
// the error flag cleared, standard output no data stream.  (The options,
// the record table, the index and the report are values each test makes;
// what the host layer keeps of the disk ends with each run's snapshot,
// DiskSnapshot, which a test that reads the disk without a run makes
// itself.)
void reset_process_state();
// A checksum as the reports show it: eight upper-case hex digits.
std::string hex8(uint32_t v);
// Whether a program of that name is on the PATH (a peer the tests compare
// with), and a shell command's exit status, run in dir with its output
// dropped.
bool installed(const std::string& tool);
int shell(const std::string& dir, const std::string& cmd);
// What follows `prefix` on each line of `out` that holds it, in order: the
// names a list shows below a directory.
std::vector<std::string> after_prefix(const std::string& out, const std::string& prefix);
// The bytes of a string with CP866 separators of n 0xC4 bytes.
std::string seps(int n);
// The same separators as /u writes them: n times U+2500 in UTF-8.
std::string useps(int n);
// Whether the bytes are UTF-8 by the letter of RFC 3629: no overlong
// forms, no surrogates, nothing past U+10FFFF, nothing cut short.
bool strict_utf8(const std::string& s);

// Whether the tests can make a file the program cannot read.
bool can_make_unreadable();
// CRC-32 of bytes, computed bit by bit: the tests' own reference, not the
// program's engine.
uint32_t crc32_of(const std::string& s);
// SHA-256 of a host file as `sha256sum` prints it, 64 lower-case hex
// digits: the tests' reference, not the program's library.  "" when the
// program is missing or fails.
std::string sha256sum_of_file(const std::string& host);
// The same of bytes (through a temporary file).
std::string sha256sum_of(const std::string& bytes);
// Other bytes of the same size and CRC-32 as m: byte `at` changed, then
// bytes at + 4 to at + 7 chosen to bring the CRC-32 back (at + 8 <= size).
// As the change is a multiple of the CRC's polynomial, every prefix of m
// that holds it keeps its CRC-32 too.
std::string crc_collision(const std::string& m, size_t at = 0);
// Little-endian bytes of a catalogue's fields.
std::string le16(uint16_t v);
std::string le32(uint32_t v);
// One record of a 1.05a catalogue (key11: the 8+3 name, blank padded),
// stamped 9 January 2001, 09:05:08.
std::string catalogue_record(const char* key11, uint8_t attr, uint32_t size, uint32_t crc,
                             uint16_t updir);
// The four hex digits of a host name's alias.
std::string hash4(const std::string& host);
// `count` host names, all "ab", a number and three letters, whose CRC-32
// has `hash` in its low 16 bits: they share the start of their aliases.
std::vector<std::string> names_sharing_hash(size_t count, uint32_t hash);

// A test-case name gtest accepts, made of the case's description.
template <class Info>
std::string case_name(const Info& info) {
  std::string n;
  for (char c : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

#endif
