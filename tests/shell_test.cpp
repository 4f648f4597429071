// The command line: every switch, the path argument and the start path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>

#include "platform/hooks.h"
#include "platform/platform.h"
#include "report/report.h"
#include "run/run.h"
#include "shell/settings.h"
#include "shell/talven.h"
#include "support.h"
#include "testmode/testmode.h"

using namespace talven;

namespace {

// What a command line asks for: its mode and option bits, or kFault.
const uint16_t kFault = 0xFFFF;
uint16_t outcome(const Options& s) { return s.fault ? kFault : s.cmd; }

std::string repeat(const std::string& s, int n) {
  std::string r;
  while (n-- > 0) r += s;
  return r;
}


class Init : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    t.dir("DATA");
    t.file("DATA/A.TXT", "a");
    old_ = getcwd(buf_, sizeof buf_) ? buf_ : "/";
    ASSERT_EQ(chdir(t.host.c_str()), 0);
  }
  void TearDown() override {
    if (chdir(old_.c_str()) != 0) ADD_FAILURE();
    reset_process_state();
  }
  // The options of the command line args, and the run made from them, as
  // talven_main makes them: the command line read in a snapshot of the
  // disk of its own, which the run shares.
  void parse(std::vector<std::string> args) {
    run.reset();
    disk.reset();  // the last run's ends before this one's begins
    disk = std::make_unique<DiskSnapshot>();
    reset_process_state();
    args.insert(args.begin(), "talven");
    init(args, s);
    run = std::make_unique<RunContext>(s);
  }
  Options s;
  std::unique_ptr<DiskSnapshot> disk;
  std::unique_ptr<RunContext> run;
  TempTree t;
  std::string old_;
  char buf_[4096];
};

TEST_F(Init, SwitchesAndModes) {
  struct Case {
    std::vector<std::string> args;
    uint16_t cmd;
  } cases[] = {
      {{}, CMD_INFO},
      {{"/ms"}, CMD_SCAN},
      {{"/MS"}, CMD_SCAN},
      {{"/msxyz"}, CMD_SCAN},
      {{"/md"}, CMD_DFF},
      {{"/mt"}, CMD_TEST},
      {{"/me"}, CMD_EMBEDDED},
      {{"/ME", "/s"}, CMD_EMBEDDED | CMD_SUBDIRS},
      {{"/me", "/oj"}, CMD_EMBEDDED},
      {{"/me", "/ms"}, CMD_EMBEDDED | CMD_SCAN},
      {{"/mi", "/mi"}, CMD_INFO},
      {{"/ms", "/md"}, CMD_SCAN | CMD_DFF},
      {{"/mx"}, kFault},
      {{"/m"}, kFault},
      {{"/s"}, CMD_INFO | CMD_SUBDIRS},
      {{"/sx"}, CMD_INFO | CMD_SUBDIRS},
      {{"/s", "/z"}, kFault},
      {{"/"}, CMD_INFO},  // the host's root
      {{"/-"}, kFault},
      {{"/e", "/r", "/y"}, CMD_INFO | CMD_EMPTY | CMD_READONLY | CMD_YES},
      {{"/na", "/np", "/ns", "/nt"},
       CMD_INFO | CMD_NOATTR | CMD_NOPATH | CMD_NOSIZE | CMD_NOTIME},
      {{"/nx"}, kFault},
      {{"/?"}, CMD_HELP},
      {{"/h"}, CMD_HELP},
      {{"/H"}, CMD_HELP},
      {{"/?", "DATA"}, CMD_INFO},
      {{"DATA", "/?"}, CMD_HELP},
      {{"/?", "/s", "DATA"}, CMD_HELP | CMD_SUBDIRS},
      {{"/z", "/?", "DATA"}, CMD_INFO},
      {{"/z", "/s"}, kFault},
      {{"DATA", "OTHER"}, kFault},
      {{"/fx"}, kFault},
      {{"/f"}, kFault},
      {{"/ot"}, kFault},
      {{"/ol"}, CMD_INFO},
      {{"/ox"}, kFault},
      {{"/o"}, kFault},
      {{"/ms", "/ol"}, CMD_SCAN},
      {{"/md", "/os"}, CMD_DFF},
      {{"/ms", "/ox"}, kFault},
      {{"/ott", "/mt"}, CMD_TEST},
      {{"/ms", "/md", "/ox"}, CMD_SCAN | CMD_DFF},
      {{"/fl"}, CMD_INFO | CMD_LOG},
      {{"/fc" + std::string(83, 'X')}, kFault},
      {{"/fl" + std::string(83, 'X')}, kFault},
      {{"/fc" + std::string(82, 'X')}, CMD_INFO},
  };
  for (const Case& c : cases) {
    parse(c.args);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(outcome(s), c.cmd) << line;
  }
}

TEST_F(Init, AttributesNamesAndReportSets) {
  parse({"/ahz"});
  EXPECT_EQ(s.fileattr, FA_HIDDEN);
  EXPECT_TRUE(s.fault);
  parse({"/aADHRSV"});
  EXPECT_EQ(s.fileattr, 0x3F);
  parse({"/a"});
  EXPECT_EQ(s.fileattr, 0);
  EXPECT_EQ(s.cmd, CMD_INFO);

  parse({});
  EXPECT_STREQ(s.fn_data, "TALVEN.CRC");
  EXPECT_STREQ(s.fn_rep, "TALVEN.LOG");
  EXPECT_EQ(s.report, ReportChoice::kShort);
  EXPECT_EQ(s.test_list, TestList::kTreeOrder);
  parse({"/fc"});
  EXPECT_STREQ(s.fn_data, "");
  parse({"/flmy.log", "/fcx\xA0.crc"});
  EXPECT_STREQ(s.fn_rep, "MY.LOG");
  EXPECT_STREQ(s.fn_data, "X\x80.CRC");
  EXPECT_EQ(s.cmd, CMD_INFO | CMD_LOG);

  struct SetCase {
    std::vector<std::string> args;
    ReportChoice report;
    TestList list;
  } sets[] = {
      {{"/mt", "/ott"}, ReportChoice::kTable, TestList::kRecordOrder},
      {{"/mt", "/OTT"}, ReportChoice::kTable, TestList::kRecordOrder},
      {{"/mt", "/otx"}, ReportChoice::kTable, TestList::kTreeOrder},
      {{"/mt", "/ot"}, ReportChoice::kTable, TestList::kTreeOrder},
      {{"/mt", "/ol"}, ReportChoice::kLong, TestList::kTreeOrder},
      {{"/mt", "/os"}, ReportChoice::kShort, TestList::kTreeOrder},
      {{"/os", "/ol"}, ReportChoice::kLong, TestList::kTreeOrder},
      {{"/ol", "/os"}, ReportChoice::kShort, TestList::kTreeOrder},
      {{"/ms", "/ol"}, ReportChoice::kShort, TestList::kTreeOrder},
  };
  for (const SetCase& c : sets) {
    parse(c.args);
    EXPECT_EQ(s.report, c.report) << c.args[0] << c.args[1];
    EXPECT_EQ(s.test_list, c.list) << c.args[0] << c.args[1];
  }
}

// /mc names its SFV file once, by itself or by the path argument; /ov is
// the SFV list of Info and Test mode and of no other.
TEST_F(Init, CheckModeAndTheSfvList) {
  struct Case {
    std::vector<std::string> args;
    uint16_t cmd;
    std::string sfv;
  } cases[] = {
      {{"/mcroms.sfv"}, CMD_CHECK, "roms.sfv"},
      {{"/MC", "roms.sfv"}, CMD_CHECK, "roms.sfv"},
      {{"roms.sfv", "/mc"}, CMD_CHECK, "roms.sfv"},
      {{"/mc", "my roms.sfv", "/s"}, CMD_CHECK | CMD_SUBDIRS, "my roms.sfv"},
      {{"/mc" + t.host + "/DATA/A.TXT"}, CMD_CHECK, t.host + "/DATA/A.TXT"},
      {{"/mc", t.host + "/DATA/A.TXT"}, CMD_CHECK, t.dos + "DATA\\A.TXT"},
      {{"/mc"}, kFault, ""},
      {{"/mca.sfv", "b.sfv"}, kFault, "a.sfv"},
      {{"/mc", "a.sfv", "b.sfv"}, kFault, ""},
      {{"/mc", "/ms", "a.sfv"}, CMD_CHECK | CMD_SCAN, ""},  // two modes: the usage text
      {{"/mx", "a.sfv"}, kFault, ""},
  };
  for (const Case& c : cases) {
    parse(c.args);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(outcome(s), c.cmd) << line;
    EXPECT_EQ(s.sfv, c.sfv) << line;
  }

  struct SetCase {
    std::vector<std::string> args;
    uint16_t cmd;
    bool sfv;
  } sets[] = {
      {{"/ov"}, CMD_INFO, true},
      {{"/s", "/OV"}, CMD_INFO | CMD_SUBDIRS, true},
      {{"/mt", "/ov"}, CMD_TEST, true},
      {{"/ov", "/ol"}, CMD_INFO, false},  // the last /o counts
      {{"/ms", "/ov"}, kFault, false},
      {{"/md", "/ov"}, kFault, false},
  };
  for (const SetCase& c : sets) {
    parse(c.args);
    EXPECT_EQ(outcome(s), c.cmd) << c.args[0] << c.args[1];
    EXPECT_EQ(s.report == ReportChoice::kSfv, c.sfv) << c.args[0] << c.args[1];
    // The list names files by their host names without /u; masks stay
    // DOS masks unless /u is given.
    EXPECT_EQ(run->report.host_names(), c.sfv) << c.args[0] << c.args[1];
    EXPECT_FALSE(s.hostnames);
  }
}

TEST_F(Init, HostPathsAndSwitchesWrittenInFull) {
  // Host paths spelled from the root are path arguments; what is written
  // as a switch stays one; without a second "/", a path that does not
  // exist is a switch too.
  struct Case {
    std::vector<std::string> args;
    uint16_t cmd;
    std::string path;
  } cases[] = {
      {{t.host + "/DATA"}, CMD_INFO, t.dos + "DATA\\"},
      {{"/s", t.host}, CMD_INFO | CMD_SUBDIRS, t.dos},
      {{"/?", t.host + "/DATA"}, CMD_INFO, t.dos + "DATA\\"},
      // The usage text needs no start path, and none is made for it.
      {{t.host + "/DATA", "/?"}, CMD_HELP, ""},
      {{t.host + "/DATA", "DATA"}, kFault, ""},
      {{"/ms", "/fc" + t.host + "/DATA/x.crc", "/fl" + t.host + "/x.log", t.host + "/DATA"},
       CMD_SCAN | CMD_LOG, t.dos + "DATA\\"},
      {{"/ahr", "/A", "/Ott", "/mt", "/NP", "/e", "/y", "/r"},
       CMD_TEST | CMD_NOPATH | CMD_EMPTY | CMD_YES | CMD_READONLY, t.dos},
      // A second "/": a host path, also where it names nothing.
      {{t.host + "/NOSUCH"}, CMD_INFO, t.dos},
      {{t.host + "/DATA/NOSUCH/*.TXT"}, CMD_INFO, t.dos + "DATA\\NOSUCH\\"},
      {{"/mtx" + t.host}, CMD_INFO, "C:\\MTX\\TMP\\"},
      {{"/nosuch"}, kFault, ""},  // read as /n with a bad letter
      {{"/mtx"}, CMD_TEST, t.dos},
  };
  for (const Case& c : cases) {
    parse(c.args);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(outcome(s), c.cmd) << line;
    EXPECT_EQ(s.path_target, c.path) << line;
  }
  parse({"/fc" + t.host + "/DATA/x.crc"});
  // A host path names the file as typed; a DOS name is upper-cased.
  EXPECT_EQ(s.fn_data, t.host + "/DATA/x.crc");
  parse({"/fcdata.crc"});
  EXPECT_STREQ(s.fn_data, "DATA.CRC");
}

TEST(SwitchTable, EverySwitchReadIsOneWhereAHostPathOfItsNameExists) {
  // Each switch the parser reads, as the usage text writes it, is a switch
  // to the host-path rule too, and the parser knows it.
  for (const std::string& form : usage_switch_forms()) {
    EXPECT_TRUE(usage_switch(form.c_str())) << form;
    DiskSnapshot disk;
    Options s;
    init({"talven", form}, s);
    EXPECT_EQ(s.fault_text.find("Unknown switch"), std::string::npos) << form << ": " << s.fault_text;
  }
  // Written otherwise, a switch may also be a host path.
  struct Case {
    const char* arg;
    bool is_switch;
  } cases[] = {
      {"/S", true},     {"/J16", true},  {"/Ahs", true},  {"/fc/a/b.crc", true},
      {"/x", true},     {"/OTT", true},  {"/usr", false}, {"/j", false},
      {"/jx", false},   {"/ax", false},  {"/dev", false}, {"/mix", false},
      {"/o", false},    {"/", false},    {"s", false},    {"/m", false},
  };
  for (const Case& c : cases) EXPECT_EQ(usage_switch(c.arg), c.is_switch) << c.arg;
}

TEST_F(Init, StartPathsAreAbsoluteAndNamesThatAreNotThereAreKnown) {
  // The tree's own directory, by the DOS path of its parent and name.
  const std::string parent = t.dos.substr(0, t.dos.rfind('\\', t.dos.size() - 2) + 1);
  const std::string here = t.dos;
  t.dir("DATA/SUB");
  struct Case {
    std::string arg;
    std::string path, mask, missing;
  } cases[] = {
      {".", here, "*.*", ""},
      {"./", here, "*.*", ""},
      {"..", parent, "*.*", ""},
      {"../", parent, "*.*", ""},
      {"C:.", here, "*.*", ""},
      {"C:..", parent, "*.*", ""},
      {"DATA/SUB", here + "DATA\\SUB\\", "*.*", ""},
      {"DATA/./SUB/../SUB/", here + "DATA\\SUB\\", "*.*", ""},
      {"DATA\\..\\DATA\\A.TXT", here + "DATA\\", "A.TXT", ""},
      {"../" + t.host.substr(5) + "/DATA", here + "DATA\\", "*.*", ""},
      {"\\..\\..", "C:\\", "*.*", ""},  // no higher than the root
      {"DATA/*.TX?", here + "DATA\\", "*.TX?", ""},
      // A name that is not there is no mask: the modes that read the disk
      // refuse it, named as typed (not cut to 8+3).
      {"dupz", here, "DUPZ", here + "DUPZ"},
      {"nosuchdir", here, "NOSUCHDI", here + "NOSUCHDIR"},
      {"DATA/nosuch.text", here + "DATA\\", "NOSUCH.TEX", here + "DATA\\NOSUCH.TEXT"},
      {"DATA/NOSUCH*", here + "DATA\\", "NOSUCH*", ""},
      {"NODIR/A.TXT", here + "NODIR\\", "A.TXT", here + "NODIR\\A.TXT"},
  };
  for (const Case& c : cases) {
    parse({c.arg});
    EXPECT_EQ(s.cmd, CMD_INFO) << c.arg;
    EXPECT_EQ(s.path_target, c.path) << c.arg;
    EXPECT_EQ(s.filemask, c.mask) << c.arg;
    EXPECT_EQ(s.missing, c.missing) << c.arg;
  }
}

TEST_F(Init, StartPathAndMask) {
  t.dir("My Photos");
  t.dir("My Photos/Summer trip");
  t.file("My Photos/beach day.jpeg", "b");
  t.file("My Photos/Summer trip/z.txt", "z");
  const std::string mp = "MY" + hash4("My Photos") + "~1";
  const std::string st = "SU" + hash4("Summer trip") + "~1";
  const std::string deep = "A directory name of seventy characters, " + std::string(30, 'x');
  t.dir(deep);
  const std::string deep_dos = "AD" + hash4(deep) + "~1";
  const std::string here = t.dos;
  struct Case {
    std::string arg;
    std::string path;
    std::string mask;
  } cases[] = {
      {"", here, "*.*"},
      {"DATA", here + "DATA\\", "*.*"},
      {"data", here + "DATA\\", "*.*"},
      {"DATA\\", here + "DATA\\", "*.*"},
      {here + "DATA", here + "DATA\\", "*.*"},
      {here + "DATA\\", here + "DATA\\", "*.*"},
      {here + "DATA\\*.*", here + "DATA\\", "*.*"},
      {here + "DATA\\*.txt", here + "DATA\\", "*.TXT"},
      {here + "DATA\\A.TXT", here + "DATA\\", "A.TXT"},
      {"*.bak", here, "*.BAK"},
      {"noext", here, "NOEXT"},
      {"-x", here, "-X"},
      {"d:", "D:\\", "*.*"},
      {"c:", here, "*.*"},
      {"C:\\", "C:\\", "*.*"},
      {"/", "C:\\", "*.*"},
      // Host paths: the DOS names of their components.
      {t.host + "/DATA", here + "DATA\\", "*.*"},
      {t.host + "/DATA/*.txt", here + "DATA\\", "*.TXT"},
      {t.host + "/DATA/A.TXT", here + "DATA\\", "A.TXT"},
      {t.host + "/My Photos/Summer trip", here + mp + "\\" + st + "\\", "*.*"},
      {t.host + "/My Photos/beach day.jpeg", here + mp + "\\",
       "BE" + hash4("beach day.jpeg") + "~1.JPE"},
      // Long names typed in full give the start path their DOS names,
      // not the text cut to 8+3.
      {"My Photos", here + mp + "\\", "*.*"},
      {here + "My Photos", here + mp + "\\", "*.*"},
      {here + "my photos\\summer trip", here + mp + "\\" + st + "\\", "*.*"},
      {"My Photos\\Summer trip\\", here + mp + "\\" + st + "\\", "*.*"},
      {"My Photos\\Summer trip\\*.txt", here + mp + "\\" + st + "\\", "*.TXT"},
      {here + "My Photos\\beach day.jpeg", here + mp + "\\",
       "BE" + hash4("beach day.jpeg") + "~1.JPE"},
      {"My Photos\\no such file.txt", here + mp + "\\", "NO SUCH .TXT"},
      // Longer than the 80 characters the split looks at; not so as DOS names.
      {t.host + "/" + deep, here + deep_dos + "\\", "*.*"},
      {here + deep + "\\*.txt", here + deep_dos + "\\", "*.TXT"},
      // Typed longer than the split looks at, measured as what it names.
      {here + "DATA" + repeat("\\..\\DATA", 9) + "\\*.txt", here + "DATA\\", "*.TXT"},
      {repeat("./", 45) + "DATA", here + "DATA\\", "*.*"},
  };
  for (const Case& c : cases) {
    parse(c.arg.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.arg});
    EXPECT_EQ(s.path_target, c.path) << c.arg;
    EXPECT_EQ(s.filemask, c.mask) << c.arg;
    // The run starts from the command line's start path.
    EXPECT_STREQ(run->start_path, s.path_target) << c.arg;
  }
}

// TALVEN's words come before the command line's; /j and /q are kept.
TEST_F(Init, DefaultsThreadsAndQuiet) {
  struct Case {
    const char* defaults;  // null: TALVEN not set
    std::vector<std::string> args;
    uint16_t cmd;
    int threads;
    bool quiet;
    ReportChoice report;
  } cases[] = {
      {nullptr, {}, CMD_INFO, 0, false, ReportChoice::kShort},
      {"", {}, CMD_INFO, 0, false, ReportChoice::kShort},
      {"/j4 /q", {}, CMD_INFO, 4, true, ReportChoice::kShort},
      {"/j4", {"/j256"}, CMD_INFO, 256, false, ReportChoice::kShort},
      {"/J1", {}, CMD_INFO, 1, false, ReportChoice::kShort},
      {"/j008", {}, CMD_INFO, 8, false, ReportChoice::kShort},
      {"\t/ol\t/s ", {}, CMD_INFO | CMD_SUBDIRS, 0, false, ReportChoice::kLong},
      {"/ol", {"/os"}, CMD_INFO, 0, false, ReportChoice::kShort},
      {"\"/ol\"", {}, CMD_INFO, 0, false, ReportChoice::kLong},
      {"'/o'l", {}, CMD_INFO, 0, false, ReportChoice::kLong},  // quotes join a word
      {"/ms /s", {"/md"}, CMD_DFF | CMD_SUBDIRS, 0, false, ReportChoice::kShort},
      {"/mt /ott", {"/mi"}, kFault, 0, false, ReportChoice::kShort},  // /ott is Test mode's
      {"/md", {}, CMD_DFF, 0, false, ReportChoice::kShort},
      {"/me /oj", {"/ms"}, CMD_SCAN, 0, false, ReportChoice::kJson},  // the line's mode replaces it
      {"/s", {"/me"}, CMD_EMBEDDED | CMD_SUBDIRS, 0, false, ReportChoice::kShort},
      {"/s", {"/?"}, CMD_HELP, 0, false, ReportChoice::kShort},
      {"/?", {"DATA"}, CMD_INFO, 0, false, ReportChoice::kShort},
      {"DATA", {}, kFault, 0, false, ReportChoice::kShort},
      {"'/s", {}, kFault, 0, false, ReportChoice::kShort},
      {nullptr, {"/j0"}, kFault, 0, false, ReportChoice::kShort},
      {nullptr, {"/j2x"}, kFault, 0, false, ReportChoice::kShort},
      {nullptr, {"/qx"}, CMD_INFO, 0, true, ReportChoice::kShort},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "talven");
    reset_process_state();
    DiskSnapshot disk;
    const std::string d = c.defaults ? c.defaults : "";
    init(args, s, c.defaults ? &d : nullptr);
    std::string line = std::string(c.defaults ? c.defaults : "(unset)") + " |";
    for (const std::string& a : c.args) line += " " + a;
    EXPECT_EQ(outcome(s), c.cmd) << line;
    EXPECT_EQ(s.fault, !s.fault_text.empty()) << line << ": " << s.fault_text;
    if (s.fault) continue;
    EXPECT_EQ(s.threads, c.threads) << line;
    EXPECT_EQ(s.quiet, c.quiet) << line;
    EXPECT_EQ(s.report, c.report) << line;
  }
  // --help and --version outweigh every other word.
  DiskSnapshot disk;
  std::string bad = "/z DATA";
  init({"talven", "/ms", "--version", "x", "y"}, s, &bad);
  EXPECT_EQ(s.request, HostRequest::kVersion);
  EXPECT_FALSE(s.fault);
  init({"talven", "--help"}, s, &bad);
  EXPECT_EQ(s.request, HostRequest::kHelp);
  init({"talven", "--Help"}, s);
  EXPECT_EQ(s.request, HostRequest::kNone);
}

// Runs of the program in one process: each reads the disk afresh, as a
// process of its own would, with nothing cleared between them.
TEST(Runs, EachRunInOneProcessReadsTheDiskAfresh) {
  TempTree t;
  t.file("A.TXT", "a");
  auto listing = [&] {
    reset_process_state();
    std::string path = t.dos;
    char a0[] = "talven";
    char* argv[] = {a0, &path[0], nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(talven_main(2, argv), 0);
    testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
  };
  const std::string before = listing();
  EXPECT_NE(before.find("A.TXT"), std::string::npos) << before;
  EXPECT_EQ(before.find("B.TXT"), std::string::npos) << before;
  t.file("B.TXT", "b");
  const std::string after = listing();
  EXPECT_NE(after.find("B.TXT"), std::string::npos) << after;
}

// One run lists each directory once and opens each file once, from the
// command line's path to the last listing: the mode reads the disk through
// the same snapshot the command line was read through.
std::map<std::string, int> g_reads;
TEST(Runs, ReadEachDirectoryOnceFromTheCommandLineOn) {
  TempTree t;
  t.dir("SUB");
  t.file("SUB/B.TXT", "b");
  t.file("A.TXT", "a");
  g_reads.clear();
  g_before_open = [](const std::string& host) { g_reads[host]++; };
  reset_process_state();
  std::string path = t.dos + "SUB\\..";
  char a0[] = "talven", a1[] = "/s", a2[] = "/j1";
  char* argv[] = {a0, a1, a2, &path[0], nullptr};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(talven_main(4, argv), 0);
  testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  g_before_open = nullptr;
  EXPECT_NE(out.find("B.TXT"), std::string::npos) << out;
  EXPECT_EQ(g_reads[t.path("SUB/B.TXT")], 1);
  for (const auto& r : g_reads) EXPECT_EQ(r.second, 1) << r.first;
}

TEST(Elapsed, Fields) {
  struct Case {
    int32_t d;
    const char* text;
  } cases[] = {
      {0, "\nTime pass:      00:00:00\n"},
      {3600 + 120 + 5, "\nTime pass:      01:02:05\n"},
      {42, "\nTime pass:      00:00:42\n"},
      {100 * 3600, "\nTime pass:      100:00:00\n"},
      {-5, "\nTime pass:      00:00:-5\n"},
  };
  for (const Case& c : cases) {
    char buf[96];
    elapsed_text(c.d, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text) << c.d;
  }
}

}  // namespace
