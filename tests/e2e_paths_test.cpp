// End to end: paths as Linux users type them.  Host paths from the root,
// long names typed in full, switches that stay switches, and a catalogue
// under a name that is no DOS name, found again on every later run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support.h"

namespace {

const std::string kUsageStart = "  TALVEN [switch] [filemask] [switch]\n";
const std::string kHeader = "File                    Size         Date      Time   Attr     CRC32\n";
const std::string kRunHeader = "\n\n-----------------------------------------------  <now>\n\n\n";

// Components of 8 characters, each with its backslash or slash.
std::string levels(int n, char sep) {
  std::string r;
  for (int i = 0; i < n; i++) r += std::string("ABCDEFGH") + sep;
  return r;
}

// A start path of 76 characters: the tree's 16 ("C:\TMP\TVXXXXXX\"),
// six components of 8 and one of 5, each with its backslash.
const std::string k76 = levels(6, '\\') + "ABCDE\\";
// A directory of 93 characters, deeper than a start path may be, and one
// whose typed path is longer than its DOS path.
const std::string kDeep = "DEEP\\" + levels(8, '\\');
const std::string kLong = "A long directory name";

std::string host_form(std::string dos) {
  for (char& c : dos)
    if (c == '\\') c = '/';
  return dos;
}

// Makes every directory of a relative path with "/" separators.
void make_dirs(TempTree& t, const std::string& rel) {
  for (size_t at = 0; (at = rel.find('/', at + 1)) != std::string::npos;) t.dir(rel.substr(0, at));
}

// DATA\ a.txt, b.dat, .hidden (read-only); My Photos\Summer trip\beach
// day.jpeg; LINK, a link to DATA.  The deep directories: k76 with F.TXT;
// kDeep with G.TXT and LIST.SFV naming it, and below kDeep's sixth level
// nothing but the next; A long directory name\ and five levels with F.TXT.
void make_tree(TempTree& t) {
  make_dirs(t, host_form(k76));
  t.file(host_form(k76) + "F.TXT", "123456789");
  make_dirs(t, host_form(kDeep));
  t.file(host_form(kDeep) + "G.TXT", "abc");
  t.file(host_form(kDeep) + "LIST.SFV", "G.TXT 352441C2\n");
  make_dirs(t, kLong + "/" + levels(5, '/'));
  t.file(kLong + "/" + levels(5, '/') + "F.TXT", "123456789");
  t.dir("DATA");
  t.file("DATA/a.txt", "123456789");
  t.file("DATA/b.dat", "");
  t.file("DATA/.hidden", "h");
  t.dir("My Photos");
  t.dir("My Photos/Summer trip");
  t.file("My Photos/Summer trip/beach day.jpeg", "abc");
  symlink("DATA", t.path("LINK").c_str());
  t.stamp();
  chmod(t.path("DATA/.hidden").c_str(), 0444);
}

const std::string kPhotos = "MY" + hash4("My Photos") + "~1";
const std::string kTrip = "SU" + hash4("Summer trip") + "~1";

std::string line_a() { return "A.TXT                      9   9-Jan-2001   9:05:08  A----  CBF43926\n"; }
std::string line_b() { return "B.DAT                      0   9-Jan-2001   9:05:08  A----  00000000\n"; }
std::string line_hidden() {
  return "HI" + hash4(".hidden") + "~1                   1   9-Jan-2001   9:05:08  A--HR  916B06E7\n";
}

// The Info list of one directory: mask, directory header, entries, totals.
std::string one_dir(const std::string& mask, const std::string& start, const std::string& lines,
                    int bytes, int files) {
  char total[96], report[96];
  std::snprintf(total, sizeof total, "Total:            %10d  bytes in %d file(s).\n", bytes, files);
  std::snprintf(report, sizeof report,
                "\nReport total:     %10d  bytes in %d file(s) in 1 directory.\n", bytes, files);
  return "File mask:      " + mask + "\nSystem clock:   <clock>\n\n\n" + start + "\n\n" + kHeader +
         "{S68}\n" + lines + "{S68}\n" + total + report;
}

const std::string kData = one_dir("*.*", "{T}DATA\\", line_a() + line_b() + line_hidden(), 10, 3);
const std::string kTripList =
    one_dir("*.*", "{T}" + kPhotos + "\\" + kTrip + "\\",
            "BE" + hash4("beach day.jpeg") + "~1.JPE               3   9-Jan-2001   9:05:08  A----  352441C2\n",
            3, 1);
const std::string kPhotosList =
    one_dir("*.*", "{T}" + kPhotos + "\\",
            kTrip + "          -Directory   9-Jan-2001   9:05:08  -----          \n", 0, 0);

struct PathCase {
  const char* what;
  std::vector<std::string> args;  // {H}: the tree's host path, {T}: its DOS path
  std::string out;                // "" for the usage text
  std::string root_dir = "";      // a directory made at "/" for the case, if it can be
  std::string cwd = "";           // where it runs, a DOS path below the tree
  int status = -1;                // -1: 2 for the usage text, else 0
  std::string errors = "";        // the "** " lines of standard error
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.what; }

std::string fill(const std::string& s, const TempTree& t) {
  std::string r;
  for (size_t i = 0; i < s.size(); i++) {
    if (s.compare(i, 3, "{H}") == 0) {
      r += t.host;
      i += 2;
    } else {
      r += s[i];
    }
  }
  return expand(r, t);
}

// A directory at the root for the length of a case; only the one that
// made it removes it.
struct RootDir {
  explicit RootDir(const std::string& p) : path(p) {
    if (path.empty()) return;
    made = mkdir(path.c_str(), 0755) == 0;
    struct stat st;
    exists = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  ~RootDir() {
    if (made) rmdir(path.c_str());
  }
  std::string path;
  bool made = false, exists = false;
};

class Paths : public ::testing::TestWithParam<PathCase> {};

TEST_P(Paths, StartPathOrUsage) {
  const PathCase& c = GetParam();
  if (on_windows()) {
    for (const std::string& a : c.args)
      if (a.find("{H}") != std::string::npos) GTEST_SKIP() << "no host paths on Windows";
    if (c.out.find('~') != std::string::npos) GTEST_SKIP() << "Wine makes its own short names";
  }
  RootDir root(c.root_dir);
  if (!c.root_dir.empty() && !root.exists)
    GTEST_SKIP() << "cannot make " << c.root_dir << " at the root";
  TempTree t;
  make_tree(t);
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(fill(a, t));
  RunResult r = run_talven(args, t.host + "/" + host_form(c.cwd));
  if (c.out.empty()) {
    EXPECT_EQ(r.out.compare(0, kUsageStart.size(), kUsageStart), 0) << r.out;
  } else {
    EXPECT_EQ(mask(r.out), fill(c.out, t));
  }
  EXPECT_EQ(r.err.compare(0, kBanner.size(), kBanner), 0) << r.err;
  EXPECT_EQ(errors_of(r.err), fill(c.errors, t)) << r.err;
  EXPECT_EQ(r.status, c.status >= 0 ? c.status : c.out.empty() ? 2 : 0) << r.err;
}

const std::string kF = "F.TXT                      9   9-Jan-2001   9:05:08  A----  CBF43926\n";
const std::string kDirA = "ABCDEFGH          -Directory   9-Jan-2001   9:05:08  -----          \n";
const std::string k76List = one_dir("*.*", "{T}" + k76, kF, 9, 1);
const std::string kLongDos = "AL" + hash4(kLong) + "~1\\" + levels(5, '\\');
std::string too_long(const std::string& dos) { return "** Error: Path too long: {T}" + dos + "\n"; }

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Paths,
    ::testing::Values(
        PathCase{"host path of a directory", {"{H}/DATA"}, kData},
        PathCase{"host path with a closing slash", {"{H}/DATA/"}, kData},
        PathCase{"host path with a mask", {"{H}/DATA/*.txt"},
                 one_dir("*.TXT", "{T}DATA\\", line_a(), 9, 1)},
        PathCase{"host path of a file", {"{H}/DATA/a.txt"},
                 one_dir("A.TXT", "{T}DATA\\", line_a(), 9, 1)},
        PathCase{"host path whose components need aliases", {"{H}/My Photos/Summer trip"},
                 kTripList},
        PathCase{"host path through a link and dot dot", {"{H}/LINK/../My Photos"}, kPhotosList},
        PathCase{"host path of a link to a directory", {"{H}/LINK"}, kData},
        PathCase{"host path beside a DOS path", {"{H}/DATA", "DATA"}, "", "", "", -1,
                 "** Error: Two paths given: {H}/DATA DATA (quote a mask so that the shell "
                 "leaves it whole: '*.txt')\n"},
        PathCase{"switch s beside a directory s", {"/s", "{H}/DATA"}, kData, "/s"},
        PathCase{"switch ahr beside a directory ahr", {"/ahr", "{H}/DATA"},
                 one_dir("*.*", "{T}DATA\\", line_hidden(), 1, 1), "/ahr"},
        PathCase{"switch fcX beside a directory fcX", {"/fcX", "{H}/DATA"}, kData, "/fcX"},
        PathCase{"switch flX beside a directory flX", {"/flX", "{H}/DATA"}, kData, "/flX"},
        PathCase{"switch ms beside a directory ms", {"/ms", "/fcX", "{H}/DATA"}, kRunHeader,
                 "/ms"},
        PathCase{"long name typed in full", {"My Photos"}, kPhotosList},
        PathCase{"long names typed in full, relative", {"my photos\\Summer trip"},
                 one_dir("*.*", "{T}" + kPhotos + "\\" + kTrip + "\\",
                         "BE" + hash4("beach day.jpeg") +
                             "~1.JPE               3   9-Jan-2001   9:05:08  A----  352441C2\n",
                         3, 1)},
        PathCase{"long names typed in full, absolute", {"{T}My Photos\\Summer trip"}, kTripList},
        PathCase{"DOS path and host path give one start path",
                 {"{T}" + kPhotos + "\\" + kTrip}, kTripList},
        // The start path's limit is on the DOS path the run uses, however
        // it was typed.
        PathCase{"76 characters typed absolute", {"{T}" + k76}, k76List},
        PathCase{"76 characters typed absolute without the closing backslash",
                 {"{T}" + k76.substr(0, k76.size() - 1)}, k76List},
        PathCase{"76 characters typed absolute with a mask", {"{T}" + k76 + "*.txt"},
                 one_dir("*.TXT", "{T}" + k76, kF, 9, 1)},
        PathCase{"76 characters typed absolute naming a file", {"{T}" + k76 + "F.TXT"},
                 one_dir("F.TXT", "{T}" + k76, kF, 9, 1)},
        PathCase{"76 characters as a host path naming a file", {"{H}/" + host_form(k76) + "F.TXT"},
                 one_dir("F.TXT", "{T}" + k76, kF, 9, 1)},
        PathCase{"76 characters typed relative", {k76}, k76List},
        PathCase{"typed past 82 characters with dot dots", {"{T}" + levels(2, '\\') + "..\\..\\" + k76},
                 k76List},
        PathCase{"typed past 82 characters with dot dots and a mask",
                 {"{T}" + k76 + "..\\..\\ABCDEFGH\\ABCDE\\*.TXT"},
                 one_dir("*.TXT", "{T}" + k76, kF, 9, 1)},
        PathCase{"long name typed in full past 82 characters", {"{T}" + kLong + "\\" + levels(5, '\\')},
                 one_dir("*.*", "{T}" + kLongDos, kF, 9, 1)},
        PathCase{"absolute past 82 characters", {"{T}" + kDeep}, "", "", "", 2, too_long(kDeep)},
        PathCase{"relative past 82 characters", {kDeep + "*.TXT"}, "", "", "", 2, too_long(kDeep)},
        PathCase{"host path past 82 characters", {"{H}/" + host_form(kDeep)}, "", "", "", 2,
                 too_long(kDeep)},
        PathCase{"catalogue name past 82 characters", {"/ms", "/fc{T}" + kDeep + "TALVEN.CRC", "{T}DATA"},
                 "", "", "", 2, too_long(kDeep + "TALVEN.CRC")},
        // From a current directory deeper than a start path may be: only
        // the runs that start from it look at it, and say so whole.
        PathCase{"usage text asked for in a deep directory", {"/?"}, "", "", kDeep, 0},
        PathCase{"another directory's run from a deep directory", {"{T}" + k76}, k76List, "", kDeep},
        PathCase{"another directory by host path from a deep directory", {"{H}/DATA/"}, kData, "", kDeep},
        PathCase{"check mode in a deep directory", {"/mc", "LIST.SFV"},
                 "OK       G.TXT\n1 file(s): 1 OK, 0 FAILED, 0 MISSING\n", "", kDeep},
        PathCase{"a deep directory's run", {}, "", "", kDeep, 2, too_long(kDeep)},
        PathCase{"a deep directory's run with a mask", {"/s", "*.TXT"}, "", "", kDeep, 2,
                 too_long(kDeep)},
        PathCase{"a deep directory's run on dot", {"/ms", "."}, "", "", kDeep, 2, too_long(kDeep)},
        PathCase{"up from a deep directory to one that fits", {"..\\.."},
                 one_dir("*.*", "{T}DEEP\\" + levels(6, '\\'), kDirA, 0, 0), "", kDeep}),
    [](const auto& info) { return case_name(info); });

// Scan mode with a catalogue named by a host path whose name is no DOS
// name: it is made as typed, the second run finds it, reports the change,
// and Test mode prints it.
TEST(PathsScan, CatalogueUnderALongNameIsFoundAgain) {
  SKIP_ON_WINDOWS("host paths on the command line");
  TempTree t, store;
  t.file("a.txt", "123456789");
  t.file("b.txt", "hello");
  t.stamp();
  const std::vector<std::string> scan = {"/ms", "/fc" + store.host + "/monthly-2026.crc", t.host};
  RunResult r = run_talven(scan, "/");
  EXPECT_EQ(mask(r.out), kRunHeader);
  const std::string saved = "\xFE Saved " + store.host + "/monthly-2026.crc with 2 element(s)\n";
  EXPECT_NE(r.err.find(saved), std::string::npos) << r.err;
  ASSERT_TRUE(store.exists("monthly-2026.crc"));

  t.file("b.txt", "hello, world");
  t.stamp(kStamp + 3600, "b.txt");
  r = run_talven(scan, "/");
  EXPECT_EQ(mask(r.out), kRunHeader + "# " + t.dos + "B.TXT\n"
                         "    Size  12 (+7) byte(s)\n"
                         "    Time  09:05:08    -> 10:05:08\n"
                         "\n\n1 changed, 0 deleted, 0 new file(s)\n"
                         "0 changed, 0 deleted, 0 new dir(s)\n");
  EXPECT_NE(r.err.find("\xFE Read CRC table\n"), std::string::npos) << r.err;

  r = run_talven({"/mt", "/fc" + store.host + "/monthly-2026.crc"}, "/");
  EXPECT_EQ(mask(r.out),
            expand(one_dir("*.*", "{T}",
                           "A.TXT                      9   9-Jan-2001   9:05:08  A----  CBF43926\n"
                           "B.TXT                     12   9-Jan-2001  10:05:08  A----  FFAB723A\n",
                           21, 2),
                   t));
  // One catalogue, replaced in place: no second file beside it.
  EXPECT_FALSE(store.exists("MONTHLY-2026.CRC"));
}

// A catalogue named by a host path is the file as typed; where only the
// upper-case file an earlier version made is there, that one is read and
// saved under its name; a DOS name is upper-cased.
TEST(PathsScan, CatalogueNamedAsTyped) {
  SKIP_ON_WINDOWS("names that differ in case only");
  struct Case {
    const char* what;
    std::vector<std::string> before;  // files there before the run
    bool host_path;
    std::string used, untouched;  // the file the Scan saves; one it leaves
  } cases[] = {
      {"nothing there yet", {}, true, "docs.crc", ""},
      {"an old upper-case catalogue", {"DOCS.CRC"}, true, "DOCS.CRC", ""},
      {"both spellings", {"DOCS.CRC", "docs.crc"}, true, "docs.crc", "DOCS.CRC"},
      {"a DOS name", {}, false, "DOCS.CRC", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t, store;
    t.file("A.TXT", "a");
    t.stamp();
    // A catalogue of the tree before a file was added, under each name.
    const std::vector<std::string> first = {"/ms", "/fc" + store.host + "/first.crc", t.host};
    ASSERT_EQ(run_talven(first, "/").status, 0);
    for (const std::string& b : c.before) store.file(b, store.read("first.crc"));
    t.file("B.TXT", "b");
    t.stamp();
    const std::string fc = c.host_path ? "/fc" + store.host + "/docs.crc" : "/fcdocs.crc";
    RunResult r = run_talven({"/ms", fc, t.host}, c.host_path ? "/" : store.host);
    EXPECT_EQ(r.status, c.before.empty() ? 0 : 3) << r.err;
    EXPECT_TRUE(r.err.find("Saved " + (c.host_path ? store.host + "/" : std::string()) + c.used) !=
                std::string::npos)
        << r.err;
    EXPECT_NE(store.read(c.used), store.read("first.crc"));
    if (!c.untouched.empty()) {
      EXPECT_EQ(store.read(c.untouched), store.read("first.crc"));
    }
    // Only the files named above: none made beside them.
    size_t files = 1 + c.before.size() + (c.before.empty() ? 1 : 0);
    EXPECT_EQ(std::system(("test $(ls -A " + store.host + " | wc -l) -eq " + std::to_string(files)).c_str()), 0);
  }
}

// A catalogue under its default name in a current directory deeper than
// a start path may be: Scan and Test mode find it there, as a relative
// name, and never measure the directory they run in.
TEST(PathsDeep, CatalogueInADeepCurrentDirectory) {
  TempTree t;
  make_tree(t);
  const std::string here = t.path(host_form(kDeep));
  const std::string start = t.dos + k76;
  RunResult r = run_talven({"/ms", start}, here);
  EXPECT_EQ(mask(r.out), kRunHeader);
  EXPECT_NE(r.err.find("\xFE Saved TALVEN.CRC with 1 element(s)\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(t.exists(host_form(kDeep) + "TALVEN.CRC"));

  r = run_talven({"/ms", start}, here);
  EXPECT_EQ(mask(r.out), kRunHeader + "\n0 changed, 0 deleted, 0 new file(s)\n"
                                      "0 changed, 0 deleted, 0 new dir(s)\n");
  EXPECT_EQ(errors_of(r.err), "");
  EXPECT_EQ(r.status, 0) << r.err;

  r = run_talven({"/mt"}, here);
  EXPECT_EQ(mask(r.out), expand(k76List, t));
  EXPECT_EQ(errors_of(r.err), "");
  EXPECT_EQ(r.status, 0) << r.err;
  // A relative mask: the directory it is typed in is not measured.
  r = run_talven({"/mt", "*.DAT"}, here);
  EXPECT_EQ(r.out.compare(0, 22, "File mask:      *.DAT\n"), 0) << r.out;
  EXPECT_EQ(errors_of(r.err), "");
  EXPECT_EQ(r.status, 0) << r.err;
}

// A current directory removed under the program is no directory at all:
// never the root, nor a path below it; a start path given absolutely is
// still found.
TEST(PathsGone, RemovedCurrentDirectory) {
  SKIP_ON_WINDOWS("a directory in use cannot be removed there");
  TempTree t, tree;
  tree.file("A.TXT", "a");
  struct Case {
    std::vector<std::string> args;
    std::string errors;
    int status;
  } cases[] = {
      {{"/s"}, "** Error: Current directory not found\n", 1},
      {{"/ms", "/s"}, "** Error: Current directory not found\n", 1},
      {{"/md", "/s", "."}, "** Error: Current directory not found\n", 1},
      {{"/s", tree.dos}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    t.dir("GONE");
    RunOptions opt;
    opt.cwd_removed = true;
    RunResult r = run_talven_with(opt, c.args, t.path("GONE"));
    EXPECT_EQ(errors_of(r.err), c.errors);
    EXPECT_EQ(r.status, c.status);
    if (c.status) {
      EXPECT_EQ(r.out, "");
    }
  }
}

// A directory of 1,080 names sharing prefix and hash used to hang every
// mode in the alias maker; now each has its own alias, past ~999 too.
TEST(PathsHostile, NamesSharingPrefixAndHashAreListed) {
  SKIP_ON_WINDOWS("the names get the short names Wine makes, not our aliases");
  TempTree t;
  std::vector<std::string> names = names_sharing_hash(1080, 0xBEEF);
  for (const std::string& n : names) t.file(n, "");
  RunResult r = run_talven({"/mi", t.host}, "/");
  EXPECT_NE(r.out.find("\nBEEF~100                   0"), std::string::npos);
  EXPECT_NE(r.out.find("\nBEE~1080                   0"), std::string::npos);
  EXPECT_NE(r.out.find("Report total:              0  bytes in 1080 file(s) in 1 directory.\n"),
            std::string::npos)
      << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
}

}  // namespace
