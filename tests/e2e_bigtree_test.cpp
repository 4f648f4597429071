// End to end: trees past the 16-bit limits (65,535 records, 4 GiB), and
// what each mode does when the record table runs out of memory.  The big
// tree is made once and each mode runs once on it: where the catalogue
// format changes at 65,536 records is shown in memory (catalogue_test).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "catalogue/catalogue.h"
#include "dff/dff.h"
#include "platform/hooks.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "shell/settings.h"
#include "shell/talven.h"
#include "support.h"
#include "table/table.h"
#include "testmode/testmode.h"
#include "report/report.h"
#include "info/walk.h"

using namespace talven;

namespace {

const char kSame[] = "same\n";  // 5 bytes, the contents of the many copies

// Writes a file with fixed contents and the fixed time, fast.
void put(const std::string& path, const std::string& content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  struct timespec ts[2] = {{kStamp, 0}, {kStamp, 0}};
  futimens(fd, ts);
  close(fd);
}

// `dirs` directories D00.. of `per_dir` copies each, named F00000.TXT..
void copies_tree(const TempTree& t, int dirs, int per_dir) {
  for (int d = 0; d < dirs; d++) {
    char dn[16];
    std::snprintf(dn, sizeof dn, "D%02d", d);
    mkdir(t.path(dn).c_str(), 0755);
    for (int i = 0; i < per_dir; i++) {
      char fn[32];
      std::snprintf(fn, sizeof fn, "%s/F%05d.TXT", dn, i);
      put(t.path(fn), kSame);
    }
  }
}

void stamp_dirs(TempTree& t, int dirs) {
  for (int d = 0; d < dirs; d++) {
    char dn[16];
    std::snprintf(dn, sizeof dn, "D%02d", d);
    t.stamp(kStamp, dn);
  }
}

std::string last_lines(const std::string& s, int n) {
  size_t p = s.size();
  for (int k = 0; k <= n && p != std::string::npos && p > 0; k++) p = s.rfind('\n', p - 1);
  return p == std::string::npos ? s : s.substr(p + 1);
}

size_t count_of(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}

// One record image of the wide format, stamped kStamp (TZ=UTC): 9.1.2001
// 09:05:08.
std::string wide_record(const char* key11, uint8_t attr, uint32_t size, uint32_t crc,
                        uint32_t updir) {
  return std::string(key11, 11) + char(attr) + le16(0x48A4) + le16(0x2A29) + le32(size) +
         le32(crc) + le32(updir);
}

// The catalogue of the big tree as Scan saves it: the 64 directories, then
// the files of each directory in turn.
std::string big_catalogue(const TempTree& t) {
  std::string s = "VOK CRC Ver. 1.05W \n" + t.dos + "\n" + le32(64 + 65536 + 2);
  char key[24];  // 11 bytes used
  for (int d = 0; d < 64; d++) {
    std::snprintf(key, sizeof key, "D%02d        ", d);
    s += wide_record(key, 0x10, 0, 0, 0);
  }
  const uint32_t same = crc32_of(kSame), pair = crc32_of("pair-a\n");
  for (int d = 0; d < 64; d++)
    for (int i = 0; i < 1024; i++) {
      std::snprintf(key, sizeof key, "F%05d  TXT", i % 100000);
      s += wide_record(key, 0x20, 5, same, d + 1);
    }
  s += wide_record("ZZ1     TXT", 0x20, 7, pair, 64);
  s += wide_record("ZZ2     TXT", 0x20, 7, pair, 64);
  return s;
}

// 64 directories of 1,024 copies, and in the last directory a pair of
// other files: every record of the pair lies beyond index 65,535.
class BigTree : public ::testing::Test {
 protected:
  void SetUp() override {
    copies_tree(t, 64, 1024);
    put(t.path("D63/ZZ1.TXT"), "pair-a\n");
    put(t.path("D63/ZZ2.TXT"), "pair-a\n");
    stamp_dirs(t, 64);
  }
  TempTree t, store;
};

TEST_F(BigTree, EveryModePastTheSixteenBitLimits) {
  const uint32_t records = 64 + 65536 + 2;
  {
    SCOPED_TRACE("Info: exact totals");
    RunResult r = run_talven({"/s"}, t.host);
    EXPECT_EQ(last_lines(r.out, 1),
              "Report total:         327694  bytes in 65538 file(s) in 65 directory.\n");
    EXPECT_EQ(count_of(r.out, "  A----  "), 65538u);
  }
  {
    SCOPED_TRACE("DFF: a group of 65,536 copies and a pair beyond record 65,535");
    RunResult r = run_talven({"/md"}, t.host);
    EXPECT_EQ(count_of(r.out, "\nFile: "), 2u);
    EXPECT_NE(r.out.find("\nFile: F00000.TXT 5 byte(s) 9.1.2001 crc="), std::string::npos);
    EXPECT_NE(r.out.find(expand("\nFile: ZZ1.TXT 7 byte(s) 9.1.2001 crc=" , t)), std::string::npos);
    EXPECT_NE(r.out.find(expand("      {T}D63\\ZZ1.TXT \n      {T}D63\\ZZ2.TXT \n", t)),
              std::string::npos);
    EXPECT_EQ(last_lines(r.out, 2), "Was found 65538 diplicate file(s).\n"
                                    "Loss 327682 byte(s) in duplicate file(s).\n");
    EXPECT_EQ(r.err.find("Error"), std::string::npos);
  }
  // A catalogue of the tree as a first Scan saves it; since then one file
  // beyond record 65,535 changed and one was added.
  const std::string cat = store.dos + "CAT.CRC";
  const std::string before = big_catalogue(t);
  store.file("CAT.CRC", before);
  put(t.path("D63/F01023.TXT"), "samf\n");
  put(t.path("D63/NEW.TXT"), "new\n");
  t.stamp(kStamp, "D63");
  {
    SCOPED_TRACE("Scan: the wide catalogue read, the change and the new file found, saved wide");
    RunResult r = run_talven({"/ms", "/s", "/fc" + cat}, t.host);
    char crcs[64];
    std::snprintf(crcs, sizeof crcs, "%08X    -> %08X", crc32_of(kSame), crc32_of("samf\n"));
    EXPECT_EQ(mask(r.out), expand("\n\n-----------------------------------------------  <now>\n\n\n"
                                  "# {T}D63\\F01023.TXT\n    CRC   " + std::string(crcs) + "\n\n"
                                  "+ File {T}D63\\NEW.TXT\n"
                                  "\n1 changed, 0 deleted, 1 new file(s)\n"
                                  "0 changed, 0 deleted, 0 new dir(s)\n", t));
    EXPECT_NE(r.err.find("\xFE Saved " + cat + " with " + std::to_string(records + 1) +
                         " element(s)\n"),
              std::string::npos);
    EXPECT_EQ(r.status, 3);  // changes found
    // Every record where it was, the changed file's checksum new, the new
    // file last.
    std::string after = before;
    after.replace(20 + t.dos.size() + 1, 4, le32(records + 1));
    const size_t changed = 20 + t.dos.size() + 1 + 4 + 28 * size_t{64 + 63 * 1024 + 1023};
    after.replace(changed + 20, 4, le32(crc32_of("samf\n")));
    after += wide_record("NEW     TXT", 0x20, 4, crc32_of("new\n"), 64);
    const std::string saved = store.read("CAT.CRC");
    EXPECT_EQ(saved.size(), after.size());
    // The first byte that differs, not two megabytes of both.
    auto differ = std::mismatch(saved.begin(), saved.end(), after.begin(), after.end());
    EXPECT_TRUE(saved == after) << "first difference at byte " << differ.first - saved.begin();
  }
  {
    SCOPED_TRACE("Test mode lists every record");
    RunResult r = run_talven({"/mt", "/ott", "/fc" + cat}, t.host);
    EXPECT_NE(r.out.find("Rec counter :   " + std::to_string(records + 1) + "\n"),
              std::string::npos);
    EXPECT_EQ(count_of(r.out, " A---- "), 65539u);
    EXPECT_NE(r.out.find("\n65601  ZZ2.TXT"), std::string::npos);
    EXPECT_NE(r.out.find("\n65602  NEW.TXT"), std::string::npos);
    EXPECT_EQ(last_lines(r.out, 1),
              "Total:                      327698  bytes in 65539 file(s) in 65 dir(s).\n");
  }
}

TEST(BigSums, SumsBeyondFourGigabytes) {
  // Unreadable, so that 6 GiB are summed without being read: their sizes
  // count all the same.
  if (!can_make_unreadable()) GTEST_SKIP() << "cannot make a file unreadable here";
  TempTree t;
  for (const char* n : {"A.BIN", "B.BIN"}) {
    t.file(n, "");
    ASSERT_EQ(truncate(t.path(n).c_str(), 3LL << 30), 0);  // sparse, 3 GiB
    chmod(t.path(n).c_str(), 0);
  }
  t.stamp();
  RunResult r = run_talven({"/ol"}, t.host);
  EXPECT_EQ(last_lines(r.out, 1),
            "Total:               6442450944  bytes in 2 file(s) in 1 directory.\n");
}

// In process, with the table's allocation seam: the first block that
// cannot be had.
class OutOfMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_ON_WINDOWS("the modes run in this process, on the Linux host layer");
    reset_process_state();
    t.dir("SUB");
    t.file("A.TXT", "a");
    t.file("SUB/B.TXT", "b");
    t.stamp();
  }
  void TearDown() override {
    g_fail_alloc_after = 0;
    g_fail_buffer_after = 0;
    reset_process_state();
  }
  // Runs `mode` with the options of `args` and a run of its own, the
  // allocation `after` blocks from now failing; returns standard output
  // and error.
  std::pair<std::string, std::string> run(std::vector<std::string> args, int after,
                                          void (*mode)(const Options&, RunContext&)) {
    reset_process_state();
    args.insert(args.begin(), "talven");
    DiskSnapshot disk;  // the command line read in the run's, as talven_main reads it
    Options o;
    init(args, o);
    RunContext ctx(o);
    g_fail_alloc_after = after;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    mode(o, ctx);
    dos_flush(dos_stdout());
    dos_flush(dos_stderr());
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    g_fail_alloc_after = 0;
    return {out, err};
  }
  TempTree t, store;
};

void scan_mode(const Options& o, RunContext& run) { scan(o, run); }

const std::string kIncomplete = "** Error: Listing incomplete: not enough memory for every entry.\n";
const std::string kStopped = "** Error: Scan stopped; the data file was left unchanged.\n";
const std::string kNoMemory = "*** Error: add_table() - insufficient memory.\n"
                              "*** Error: saverec() - insufficient memory.\n";

TEST_F(OutOfMemory, ListingsSayTheyAreIncomplete) {
  const std::string cat = store.dos + "CAT.CRC";
  run({"/ms", "/s", "/fc" + cat, t.dos}, 0, scan_mode);  // a catalogue to print
  struct Case {
    const char* what;
    std::vector<std::string> args;
    void (*mode)(const Options&, RunContext&);
  } cases[] = {
      {"Info", {"/s", t.dos}, info_mode},
      {"DFF", {"/md", t.dos}, dff_mode},
      {"Test", {"/mt", "/fc" + cat}, test_std},
      {"Test, record order", {"/mt", "/ott", "/fc" + cat}, test_table},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = run(c.args, 1, c.mode);
    EXPECT_EQ(r.first.substr(0, kNoMemory.size()), kNoMemory);
    EXPECT_EQ(last_lines(r.first, 1), kIncomplete);
    EXPECT_NE(r.second.find(kIncomplete), std::string::npos);
  }
}

// Memory the duplicate finder cannot have (here its first read buffer) is
// said as the record table says it, and fails the run; the text list and
// the JSON Lines alike.
TEST_F(OutOfMemory, DuplicateFinderSaysSoAndFails) {
  for (const char* list : {"/os", "/oj"}) {
    SCOPED_TRACE(list);
    reset_process_state();
    DiskSnapshot disk;
    Options o;
    init({"talven", "/md", list, t.dos}, o);
    dos_set_stdout_data(o.report == ReportChoice::kJson);
    RunContext ctx(o);
    g_fail_buffer_after = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    dff_mode(o, ctx);
    dos_flush(dos_stdout());
    dos_flush(dos_stderr());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    g_fail_buffer_after = 0;
    const std::string said = "*** Error: dff() - insufficient memory.\n";
    if (o.report == ReportChoice::kJson) {
      // Standard output carries data only: the message goes to standard error.
      EXPECT_EQ(out, "");
      EXPECT_NE(err.find(said), std::string::npos) << err;
    } else {
      EXPECT_EQ(out, said);
    }
    EXPECT_TRUE(dos_error_seen());
  }
}

// A run whose read buffer cannot be had says so first, on standard output
// whatever the report, before the banner; the run goes on, each checksum
// asked for saying that it cannot be had, and fails.
TEST_F(OutOfMemory, ARunWithoutItsReadBufferSaysSoFirst) {
  const std::string no_buffer = "\n*** Error: CRC32SHR InitMagic() - insufficient memory.\n";
  const std::string not_ready = "\n*** Error: CRC32SHR CRCFile() - Use InitMagic before call CRCFile().\n";
  struct Case {
    std::vector<std::string> args;
    bool data;  // standard output carries data: the checksums' messages go to standard error
  } cases[] = {{{"/j1", t.dos}, false}, {{"/j1", "/oj", t.dos}, true}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    reset_process_state();
    std::vector<char*> argv = {const_cast<char*>("talven")};
    for (std::string& a : c.args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    g_fail_buffer_after = 1;  // the first buffer the run asks for
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = talven_main(static_cast<int>(argv.size()) - 1, argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    g_fail_buffer_after = 0;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.substr(0, no_buffer.size()), no_buffer) << out;
    EXPECT_EQ(out.find(no_buffer, 1), std::string::npos) << out;
    EXPECT_EQ(err.substr(0, kBanner.size()), kBanner) << err;
    EXPECT_NE((c.data ? err : out).find(not_ready), std::string::npos) << out << err;
  }
}

TEST_F(OutOfMemory, ScanSavesNothingAndReportsNoDeletions) {
  const std::string cat = store.dos + "CAT.CRC";
  {
    SCOPED_TRACE("first run: no catalogue is made");
    auto r = run({"/ms", "/s", "/fc" + cat, t.dos}, 1, scan_mode);
    EXPECT_NE(r.second.find(kStopped), std::string::npos);
    EXPECT_FALSE(store.exists("CAT.CRC"));
  }
  // 2,520 records fill the first block exactly; a new file needs a second.
  for (int i = 0; i < 2517; i++) t.file("SUB/F" + std::to_string(i), "f");
  t.stamp();
  run({"/ms", "/s", "/fc" + cat, t.dos}, 0, scan_mode);
  const std::string before = store.read("CAT.CRC");
  ASSERT_EQ(before.size(), 23 + t.dos.size() + 26 * 2520u);
  t.file("A2.TXT", "new");
  t.stamp();
  auto r = run({"/ms", "/s", "/fc" + cat, t.dos}, 2, scan_mode);
  EXPECT_NE(r.second.find(kStopped), std::string::npos);
  EXPECT_EQ(r.first.find("- File"), std::string::npos);
  EXPECT_EQ(r.first.find("deleted"), std::string::npos);
  EXPECT_EQ(store.read("CAT.CRC"), before);
}

}  // namespace
