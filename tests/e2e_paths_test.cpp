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

// DATA\ a.txt, b.dat, .hidden (read-only); My Photos\Summer trip\beach
// day.jpeg; LINK, a link to DATA.
void make_tree(TempTree& t) {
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
  RunResult r = run_talven(args, t.host);
  if (c.out.empty()) {
    EXPECT_EQ(r.out.compare(0, kUsageStart.size(), kUsageStart), 0) << r.out;
  } else {
    EXPECT_EQ(mask(r.out), fill(c.out, t));
  }
  EXPECT_EQ(r.err.compare(0, kBanner.size(), kBanner), 0) << r.err;
}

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
        PathCase{"host path beside a DOS path", {"{H}/DATA", "DATA"}, ""},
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
                 {"{T}" + kPhotos + "\\" + kTrip}, kTripList}),
    [](const auto& info) { return case_name(info); });

// Scan mode with a catalogue named by a host path whose name is no DOS
// name: the second run finds it, reports the change, and Test mode prints it.
TEST(PathsScan, CatalogueUnderALongNameIsFoundAgain) {
  SKIP_ON_WINDOWS("host paths on the command line");
  TempTree t, store;
  t.file("a.txt", "123456789");
  t.file("b.txt", "hello");
  t.stamp();
  const std::vector<std::string> scan = {"/ms", "/fc" + store.host + "/monthly-2026.crc", t.host};
  RunResult r = run_talven(scan, "/");
  EXPECT_EQ(mask(r.out), kRunHeader);
  const std::string saved = "\xFE Saved /TMP" + store.host.substr(4) + "/MONTHLY-2026.CRC with 2 element(s)\n";
  EXPECT_NE(r.err.find(saved), std::string::npos) << r.err;
  ASSERT_TRUE(store.exists("MONTHLY-2026.CRC"));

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
  EXPECT_FALSE(store.exists("monthly-2026.crc"));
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
