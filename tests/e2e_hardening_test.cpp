// End to end: what TALVEN does when things go wrong.  Damaged catalogues
// (also one with a huge tail), a log that cannot be written, unreadable directories, trees deeper
// than the host's path limit, start paths too long or missing, one file
// under two names, and the exit status of each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "support.h"

namespace {

const std::string kStopped = "** Error: Scan stopped; the data file was left unchanged.\n";
const std::string kUsageStart = "  TALVEN [switch] [filemask] [switch]\n";

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class Hardening : public ::testing::Test, public ScannedTree {
 protected:
  void SetUp() override {
    t.dir("SUB");
    t.file("A.TXT", "123456789");
    t.file("SUB/B.TXT", "hello");
    t.stamp();
  }
};

// Catalogues with one thing wrong: Scan stops and leaves the file byte
// for byte; Test mode says it is damaged and lists nothing.
TEST_F(Hardening, DamagedCataloguesAreRefused) {
  ASSERT_EQ(scan().status, 0);
  const std::string good = store.read("CAT.CRC");
  // The offsets below rest on this layout: 20 bytes, the start path, one byte, a two-byte record
  // count, then the records. With a start path of 10 characters the count would stand at 31 and
  // the first record at 33.
  const size_t recs = 20 + t.dos.size() + 1 + 2;  // first record
  ASSERT_EQ(good.size(), recs + 26 * 3);          // A.TXT, SUB, SUB\B.TXT
  // Overwrites as many bytes as it is given and so keeps the length; each damaged copy starts from
  // the good one. Values holding a zero byte are passed with a length, since a plain literal would
  // end at the zero.
  auto with = [&](size_t at, const std::string& bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  // Within a 26-byte record the name takes bytes 0 to 10, blank-padded as 8 plus 3, the mark that
  // one case sets is in byte 11, and the parent's number is at 24, low byte first. So recs + 26 is
  // SUB's name and recs + 2 * 26 + 24 the parent of SUB\B.TXT, where 9 exceeds the 3 records there
  // are. In the start path, which begins at 20, offset 22 is the backslash after the drive.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"count lowered by one", with(recs - 2, std::string("\x02\x00", 2))},
      {"bytes after the last record", good + "more"},
      {"parent beyond the records", with(recs + 2 * 26 + 24, std::string("\x09\x00", 2))},
      {"a directory named ..", with(recs + 26, "..      ")},
      {"a mark left set", with(recs + 11, "\xA0")},
      // Two records of one name in one directory: SUB renamed A.TXT.
      {"two entries named alike", with(recs + 26, "A       TXT")},
      {"a control byte in the start path", with(25, "\x1b")},
      {"a relative start path", with(22, ".")},
      {"a start path without its closing backslash", with(20 + t.dos.size() - 1, "X")},
      {"a start path without a drive", with(20, "\\\\")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The inner block closes the stream before the program runs; otherwise the bytes could still
      // sit in its buffer.
      std::ofstream f(store.path("CAT.CRC"), std::ios::binary);
      f << c.bytes;
    }
    RunResult r = scan();
    EXPECT_TRUE(has(r.err, "\n** Error: Damaged data file " + cat() + "\n" + kStopped)) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(store.read("CAT.CRC"), c.bytes);
    r = run_talven({"/mt", "/fc" + cat()}, t.host);
    EXPECT_TRUE(has(r.err, "\n** Error: Damaged data file " + cat() + "\n"));
    // A.TXT is the first record and is sound when, say, only the parent of the last one is bad, so
    // printing records while still checking them would fail here.
    EXPECT_FALSE(has(r.out, "A.TXT")) << r.out;
    EXPECT_EQ(r.status, 1);
  }
}

// A catalogue with a tail of a gigabyte after its records (a sparse file
// here) is refused from its size, before the tail is read; Scan leaves it
// as it was.
TEST_F(Hardening, HugeTailIsRefusedBeforeItIsRead) {
  ASSERT_EQ(scan().status, 0);
  const off_t size = static_cast<off_t>(store.read("CAT.CRC").size()) + (off_t(1) << 30);
  ASSERT_EQ(truncate(store.path("CAT.CRC").c_str(), size), 0);
  RunResult r = scan();
  EXPECT_TRUE(has(r.err, "\n** Error: Damaged data file " + cat() + "\n" + kStopped)) << r.err;
  EXPECT_EQ(r.status, 1);
  struct stat st;
  ASSERT_EQ(stat(store.path("CAT.CRC").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size);
  r = run_talven({"/mt", "/fc" + cat()}, t.host);
  EXPECT_TRUE(has(r.err, "\n** Error: Damaged data file " + cat() + "\n")) << r.err;
  EXPECT_FALSE(has(r.out, "A.TXT")) << r.out;
  EXPECT_EQ(r.status, 1);
}

// A log on a full disk (a file size limit stands for it): the report is
// not lost, the catalogue waits, and the message gives the system's
// reason.
TEST_F(Hardening, LogThatCannotBeWrittenKeepsTheCatalogue) {
  SKIP_ON_WINDOWS("the file size limit is RLIMIT_FSIZE");
  ASSERT_EQ(scan().status, 0);
  const std::string before = store.read("CAT.CRC");
  // More report than the limit lets into the log.
  for (int i = 0; i < 200; i++) t.file("NEW" + std::to_string(i) + ".TXT", "new");
  t.stamp();
  const std::string log = store.dos + "RUN.LOG";
  RunOptions full;
  full.file_limit = 4096;
  RunResult r = run_talven_with(full, {"/ms", "/s", "/fc" + cat(), "/fl" + log}, t.host);
  EXPECT_EQ(errors_of(r.err), "** Error: Cannot write log file " + log + ": File too large\n") << r.err;
  EXPECT_FALSE(has(r.err, "Saved"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(store.read("CAT.CRC"), before);
  r = scan();  // the next run reports the changes again
  EXPECT_TRUE(has(r.out, "+ File " + t.dos + "NEW0.TXT\n")) << r.out;
  EXPECT_EQ(r.status, 3);  // changes found
}

// A save on a full disk (a file size limit stands for it) keeps the old
// catalogue and says why; no temporary file is left.
TEST_F(Hardening, SaveThatCannotBeWrittenSaysWhy) {
  SKIP_ON_WINDOWS("the file size limit is RLIMIT_FSIZE");
  ASSERT_EQ(scan().status, 0);
  const std::string before = store.read("CAT.CRC");
  // A catalogue of 26 bytes a record outgrows the limit.
  for (int i = 0; i < 200; i++) t.file("NEW" + std::to_string(i) + ".TXT", "new");
  t.stamp();
  RunOptions full;
  full.file_limit = 4096;
  full.out_path = "/dev/null";
  RunResult r = run_talven_with(full, {"/ms", "/s", "/fc" + cat()}, t.host);
  EXPECT_EQ(errors_of(r.err), "** Error: Cannot write output file: " + cat() + ": File too large\n") << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(store.read("CAT.CRC"), before);
  EXPECT_EQ(std::system(("test \"$(ls -A " + store.host + ")\" = CAT.CRC").c_str()), 0);
  // The first run alike: nothing is made.
  std::remove(store.path("CAT.CRC").c_str());
  r = run_talven_with(full, {"/ms", "/s", "/fc" + cat()}, t.host);
  EXPECT_EQ(errors_of(r.err), "** Error: Cannot write output file: " + cat() + ": File too large\n") << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::system(("test -z \"$(ls -A " + store.host + ")\"").c_str()), 0);
}

// Standard output that cannot be written (/dev/full: a full disk) fails
// the run in every mode, with the system's reason, said once: a script
// never takes an empty list for a good one.
TEST_F(Hardening, StandardOutputThatCannotBeWrittenFailsTheRun) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  SKIP_ON_WINDOWS("/dev/full");
  t.file("SUB/COPY.TXT", "123456789");  // a duplicate of A.TXT
  t.stamp();
  ASSERT_EQ(scan().status, 0);
  RunResult list = run_talven({"/s", "/ov"}, t.host);
  ASSERT_EQ(list.status, 0) << list.err;
  t.file("LIST.SFV", list.out);
  t.stamp();
  ASSERT_EQ(run_talven({"/mc", t.dos + "LIST.SFV"}, t.host).status, 0);
  const std::string full = "** Error: Cannot write standard output: No space left on device\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"Info, the plain list", {"/s"}},
      {"Info, a short list", {"/s", "/os"}},
      {"Info, a long list", {"/s", "/ol"}},
      {"Info, an SFV list", {"/s", "/ov"}},
      {"Info, JSON Lines", {"/s", "/oj"}},
      {"DFF", {"/md", "/s"}},
      {"DFF, JSON Lines", {"/md", "/s", "/oj"}},
      {"Test mode", {"/mt", "/fc" + cat()}},
      {"Test mode, the table list", {"/mt", "/ott", "/fc" + cat()}},
      {"Test mode, JSON Lines", {"/mt", "/oj", "/fc" + cat()}},
      {"check mode", {"/mc", t.dos + "LIST.SFV"}},
      {"Scan mode, nothing changed", {"/ms", "/s", "/fc" + cat()}},
      {"Scan mode, JSON Lines", {"/ms", "/s", "/oj", "/fc" + cat()}},
      {"the usage text asked for", {"/?"}},
  };
  RunOptions to_full;
  to_full.out_path = "/dev/full";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run_talven_with(to_full, c.args, t.host);
    EXPECT_EQ(errors_of(r.err), full) << r.err;
    EXPECT_EQ(r.status, 1);
  }
  // Standard error full as well: nothing can be said, and the run ends.
  to_full.err_path = "/dev/full";
  RunResult r = run_talven_with(to_full, {"/s"}, t.host);
  EXPECT_EQ(r.status, 1);
}

// A Scan whose report cannot be written does not save the changes it
// reported: the next run reports them again.
TEST_F(Hardening, ScanReportThatCannotBeWrittenKeepsTheCatalogue) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  SKIP_ON_WINDOWS("/dev/full");
  ASSERT_EQ(scan().status, 0);
  const std::string before = store.read("CAT.CRC");
  t.file("NEW.TXT", "new");
  t.stamp();
  RunOptions to_full;
  to_full.out_path = "/dev/full";
  for (const char* report : {"/os", "/oj"}) {
    SCOPED_TRACE(report);
    RunResult r = run_talven_with(to_full, {"/ms", "/s", report, "/fc" + cat()}, t.host);
    EXPECT_EQ(errors_of(r.err), "** Error: Cannot write standard output: No space left on device\n") << r.err;
    EXPECT_FALSE(has(r.err, "Saved"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(store.read("CAT.CRC"), before);
  }
  RunResult r = scan();
  EXPECT_TRUE(has(r.out, "+ File " + t.dos + "NEW.TXT\n")) << r.out;
  EXPECT_EQ(r.status, 3);  // changes found
}

TEST_F(Hardening, UnreadableDirectoryIsNoEmptyOne) {
  if (!can_make_unreadable()) GTEST_SKIP() << "cannot make a directory unreadable here";
  ASSERT_EQ(scan().status, 0);
  const std::string before = store.read("CAT.CRC");
  chmod(t.path("SUB").c_str(), 0);
  const std::string msg = "** Error: Cannot read directory " + t.dos + "SUB\\\n";
  RunResult r = scan();
  EXPECT_TRUE(has(r.err, msg)) << r.err;
  // A walk that took the failed read for an empty directory would report SUB\B.TXT as deleted.
  EXPECT_FALSE(has(r.out, "- File")) << r.out;
  EXPECT_TRUE(has(r.out, "\n0 changed, 0 deleted, 0 new file(s)\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\n1 changed, 0 deleted, 0 new dir(s)\n")) << r.out;  // SUB: R+
  EXPECT_EQ(r.status, 1);
  // What SUB holds is kept as it was.
  const std::string after = store.read("CAT.CRC");
  EXPECT_EQ(after.size(), before.size());
  // The last 26 bytes are the record of SUB\B.TXT, which the scan could not see and must carry
  // over. SUB's own record may differ, as its attributes did change.
  EXPECT_EQ(after.substr(after.size() - 26), before.substr(before.size() - 26));
  for (const char* mode : {"/mi", "/md"}) {
    SCOPED_TRACE(mode);
    r = run_talven({mode, "/s"}, t.host);
    EXPECT_TRUE(has(r.err, msg)) << r.err;
    EXPECT_EQ(r.status, 1);
  }
  r = run_talven({"/s"}, t.host);
  EXPECT_TRUE(has(r.out, "A.TXT ")) << r.out;  // the rest is listed
  // Lets the tree be removed afterwards. From the first chmod on the test uses EXPECT, which
  // carries on after a failed check, and so still gets here.
  chmod(t.path("SUB").c_str(), 0755);
}

// A directory that may be listed but not entered gives its names and
// nothing about them: it is unreadable, as one that cannot be listed, in
// every mode, and Scan keeps what the catalogue holds of it.
TEST(HardeningUnreadable, DirectoriesNotListedOrNotEnteredAreUnreadable) {
  if (!can_make_unreadable()) GTEST_SKIP() << "cannot make a directory unreadable here";
  // Only mode 0 takes the owner's write bit away, so only there is SUB listed with R; 0644 lacks
  // the search bit and 0311 the read bit, but both stay writable.
  struct Case {
    const char* what;
    mode_t mode;
    const char* attr;  // SUB's attributes as listed
  } cases[] = {
      {"listed but not entered", 0644, "-----"},
      {"neither listed nor entered", 0, "----R"},
      {"entered but not listed", 0311, "-----"},
  };
  const std::string head = "File mask:      *.*\nSystem clock:   <clock>\n\n";
  const std::string header = "File                    Size         Date      Time   Attr     CRC32\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Search permission apart from read permission is POSIX's.
    if (c.mode == 0644 && on_windows()) continue;
    TempTree t, store;
    t.file("A.TXT", "123456789");
    t.file("C.TXT", "hello");
    t.dir("SUB");
    t.file("SUB/B.TXT", "hello");  // a copy of C.TXT
    t.stamp();
    const std::string cat = store.dos + "CAT.CRC";
    ASSERT_EQ(run_talven({"/ms", "/s", "/fc" + cat}, t.host).status, 0);
    const RunResult before = run_talven({"/mt", "/fc" + cat}, t.host);
    ASSERT_TRUE(has(before.out, "B.TXT                      5   9-Jan-2001   9:05:08  A----  3610A686\n"))
        << before.out;
    ASSERT_EQ(chmod(t.path("SUB").c_str(), c.mode), 0);
    const std::string sub = std::string("SUB               -Directory   9-Jan-2001   9:05:08  ") +
                            c.attr + "          \n";
    const std::string msg = "** Error: Cannot read directory {T}SUB\\\n";
    const bool attr_changed = c.attr[4] == 'R';
    // The runs go in this order against one tree, and the third may update the catalogue that is
    // read after the loop. The totals leave B.TXT out: 9 + 5 = 14 bytes. /md finds no duplicates
    // although B.TXT equals C.TXT, because B.TXT cannot be reached.
    struct Run {
      std::vector<std::string> args;
      std::string out;
    } runs[] = {
        {{"/s"}, head + "\n{T}\n\n" + header + "{S68}\n"
                 "A.TXT                      9   9-Jan-2001   9:05:08  A----  CBF43926\n"
                 "C.TXT                      5   9-Jan-2001   9:05:08  A----  3610A686\n" + sub +
                 "{S68}\n"
                 "Total:                    14  bytes in 2 file(s).\n"
                 "\nReport total:             14  bytes in 2 file(s) in 1 directory.\n"},
        {{"SUB"}, head + "\nReport total:              0  bytes in 0 file(s) in 1 directory.\n"},
        {{"/ms", "/s", "/fc" + cat},
         "\n\n-----------------------------------------------  <now>\n\n\n" +
             std::string(attr_changed ? "# {T}SUB\n    Attr  R+ \n\n" : "") +
             "\n0 changed, 0 deleted, 0 new file(s)\n" +
             (attr_changed ? "1" : "0") + " changed, 0 deleted, 0 new dir(s)\n"},
        {{"/md", "/s"}, "\nWas found 0 diplicate file(s).\nLoss 0 byte(s) in duplicate file(s).\n"},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(run.args[0]);
      RunResult r = run_talven(run.args, t.host);
      EXPECT_EQ(mask(r.out), expand(run.out, t));
      EXPECT_EQ(errors_of(r.err), expand(msg, t));
      EXPECT_EQ(r.status, 1);
    }
    // The catalogue still holds what SUB held; only SUB's own attributes
    // are those listed now.
    std::string kept = before.out;
    const std::string was = "SUB               -Directory   9-Jan-2001   9:05:08  -----";
    kept.replace(kept.find(was), was.size(), sub.substr(0, was.size()));
    // SUB is still closed here, so status 0 without an error shows that Test mode answers from the
    // catalogue and does not need the tree.
    RunResult r = run_talven({"/mt", "/fc" + cat}, t.host);
    EXPECT_EQ(mask(r.out), mask(kept));
    EXPECT_EQ(r.status, 0);
    chmod(t.path("SUB").c_str(), 0755);
  }
}

// 26 levels of 200-character names: a host path of over 5,000 bytes, a
// DOS path well within the program's own limit.
TEST(HardeningDeep, TreeDeeperThanTheHostPathLimit) {
  SKIP_ON_WINDOWS("Wine reaches every file by its whole Unix path, which PATH_MAX cuts");
  TempTree t;
  const std::string name(200, 'n');
  // Each level adds 201 bytes with its slash, 26 * 201 = 5226, which is above Linux's PATH_MAX of
  // 4096. No such path can be given to open or mkdir, so the tree is built level by level,
  // relative to the descriptor of the level above.
  int fd = open(t.host.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < 26; level++) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  int file = openat(fd, "LEAF.TXT", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "leaf", 4), 4);
  close(file);
  close(fd);
  RunResult r = run_talven({"/s", "/ol"}, t.host);
  const std::string alias = "NN" + hash4(name) + "~1";
  std::string deepest = t.dos;
  for (int level = 0; level < 26; level++) deepest += alias + "\\";
  EXPECT_TRUE(has(r.out, deepest + "LEAF.TXT\n")) << r.out.substr(0, 2000);
  // The start directory counts too: 1 + 26 = 27.
  EXPECT_TRUE(has(r.out, "bytes in 1 file(s) in 27 directory.\n"));
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Hardening, StartPathsTooLongOrMissing) {
  const std::string longpath = "C:\\" + std::string(80, 'X') + "\\";  // 84 characters
  const std::string split_cut = "C:\\" + std::string(70, 'X') + "\\";  // 74 characters
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
    int status;
  } cases[] = {
      {"a start path longer than a catalogue holds", {"/ms", "/s", "/fc" + cat(), longpath},
       "** Error: Path too long: " + longpath + "\n", 2},
      {"one the DOS split would cut, not there", {"/ms", "/s", "/y", "/fc" + cat(), split_cut},
       "** Error: Path not found: " + split_cut + "\n", 1},
      {"a start directory that does not exist", {"/ms", "/s", "/y", "/fc" + cat(), "C:\\NOSUCH\\DIR\\"},
       "** Error: Path not found: C:\\NOSUCH\\DIR\\\n", 1},
      {"the same in Info mode", {"/s", "C:\\NOSUCH\\DIR\\"},
       "** Error: Path not found: C:\\NOSUCH\\DIR\\\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run_talven(c.args, t.host);
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    EXPECT_FALSE(store.exists("CAT.CRC"));
    EXPECT_EQ(r.status, c.status);
    if (c.status == 1) {
      EXPECT_FALSE(has(r.out, "Report total")) << r.out;
    }
  }
  // A mistyped path replaces no catalogue, even with /y.
  ASSERT_EQ(scan().status, 0);
  const std::string before = store.read("CAT.CRC");
  RunResult r = run_talven({"/ms", "/s", "/y", "/fc" + cat(), t.dos + "NOSUCH\\"}, t.host);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(store.read("CAT.CRC"), before);
  r = run_talven({"/ms", "/s", "/fc"}, t.host);  // no name: refused before the walk
  EXPECT_TRUE(has(r.err, "** Error: No data file name given with /fc\n")) << r.err;
  EXPECT_FALSE(has(r.err, t.dos + "A.TXT"));
  EXPECT_EQ(r.status, 1);
}

// Four names but two files: HARD.TXT and SOFT.TXT both lead to ORIG.TXT, while COPY.TXT has bytes
// of its own. Of the names for the linked file only HARD.TXT, first in order, is expected, so the
// group has 2 members and the loss is one copy, 12 bytes.
TEST(HardeningDff, OneFileUnderTwoNamesIsNoDuplicate) {
  SKIP_ON_WINDOWS("Windows listings do not tell which names are one file");
  TempTree t;
  t.file("ORIG.TXT", "the one file");
  t.file("COPY.TXT", "the one file");
  ASSERT_EQ(link(t.path("ORIG.TXT").c_str(), t.path("HARD.TXT").c_str()), 0);
  ASSERT_EQ(symlink("ORIG.TXT", t.path("SOFT.TXT").c_str()), 0);
  t.stamp();
  RunResult r = run_talven({"/md"}, t.host);
  EXPECT_EQ(mask(r.out), expand("\nFile: COPY.TXT 12 byte(s) 9.1.2001 crc=" +
                                    [] {
                                      char b[16];
                                      std::snprintf(b, sizeof b, "%X", crc32_of("the one file"));
                                      return std::string(b);
                                    }() +
                                    "\n      {T}COPY.TXT \n      {T}HARD.TXT \n"
                                    "\nWas found 2 diplicate file(s).\n"
                                    "Loss 12 byte(s) in duplicate file(s).\n",
                                t));
  EXPECT_EQ(r.status, 0);
}

TEST_F(Hardening, ExitStatus) {
  t.file("LOCKED.TXT", "x");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void()> before;
    int status;
  } cases[] = {
      {"a clean listing", {"/s"}, [] {}, 0},
      {"the usage text asked for", {"/?"}, [] {}, 0},
      {"a switch that is none", {"/z"}, [] {}, 2},
      {"two modes at once", {"/ms", "/md"}, [] {}, 2},
      {"a first scan", {"/ms", "/fc" + cat()}, [] {}, 0},
      {"a scan that finds nothing", {"/ms", "/fc" + cat()}, [] {}, 0},
      {"a scan that finds changes", {"/ms", "/fc" + cat()}, [&] { t.file("A.TXT", "changed!!"); }, 3},
      {"a read-only scan that finds changes", {"/ms", "/r", "/fc" + cat()},
       [&] { t.file("A.TXT", "changed again"); }, 3},
      {"a scan that finds changes and an error", {"/ms", "/fc" + cat()},
       [&] {
         t.file("C.TXT", "new");
         chmod(t.path("LOCKED.TXT").c_str(), can_make_unreadable() ? 0 : 0644);
       },
       can_make_unreadable() ? 1 : 3},
      {"a file that cannot be read",
       {"/s"},
       [&] { chmod(t.path("LOCKED.TXT").c_str(), can_make_unreadable() ? 0 : 0644); },
       can_make_unreadable() ? 1 : 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    RunResult r = run_talven(c.args, t.host);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.out.compare(0, kUsageStart.size(), kUsageStart), 0);
    }
  }
}

}  // namespace
