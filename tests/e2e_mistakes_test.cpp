// End to end: the mistakes users make on the command line.  A name typed
// wrong, a mask on a catalogue of the whole tree, a host path that names
// nothing, a relative start path, a start-path question nobody can answer:
// none of them may cost a stored record.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support.h"

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

const std::string kZeros = "\n0 changed, 0 deleted, 0 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n";

class Mistakes : public ::testing::Test {
 protected:
  void SetUp() override {
    t.dir("DUPS");
    t.file("DUPS/A.TXT", "123456789");
    t.file("B.DOC", "hello");
    t.file("C.TXT", "abc");
    t.dir("OLD.TXT");
    t.file("OLD.TXT/X.DOC", "x");
    t.dir("SUB");
    t.file("SUB/D.TXT", "d");
    t.file("SUB/E.DOC", "e");
    t.stamp();
  }
  std::string cat() const { return store.dos + "CAT.CRC"; }
  RunResult scan(std::vector<std::string> more = {}, const std::string& cwd = "") {
    std::vector<std::string> a = {"/ms", "/s", "/fc" + cat()};
    a.insert(a.end(), more.begin(), more.end());
    return run_talven(a, cwd.empty() ? t.host : cwd);
  }
  // The report of a scan: what follows the run header.
  static std::string report(const RunResult& r) {
    std::string out = mask(r.out);
    const std::string head = "\n\n-----------------------------------------------  <now>\n\n\n";
    return out.compare(0, head.size(), head) == 0 ? out.substr(head.size()) : out;
  }
  TempTree t, store;
};

// A path argument whose last component names nothing is no mask: every
// mode that reads the disk says so, and no catalogue is made or changed.
TEST_F(Mistakes, NameThatIsNotThereIsNotFound) {
  SKIP_ON_WINDOWS("host paths are POSIX paths");
  ASSERT_EQ(scan().status, 0);
  const std::string before = store.read("CAT.CRC");
  struct Case {
    std::vector<std::string> args;
    std::string missing;  // {T}: the tree's DOS path
  } cases[] = {
      {{"dupz"}, "{T}DUPZ"},
      {{"/s", "nosuchdir"}, "{T}NOSUCHDIR"},  // not cut to 8+3
      {{"/md", "dupz"}, "{T}DUPZ"},
      {{"/ms", "/s", "/fc" + store.dos + "CAT.CRC", "dupz"}, "{T}DUPZ"},
      {{"/ms", "/s", "/y", "/fc" + store.dos + "CAT.CRC", "DUPS\\NOSUCH.TXT"}, "{T}DUPS\\NOSUCH.TXT"},
      {{"/ms", "/fc" + store.dos + "NEW.CRC", "dupz"}, "{T}DUPZ"},
      // Host paths: a second "/" is never read as switches (/s, /h, /r).
      {{"{H}/srv/nosuch"}, "{T}SRV\\"},
      {{"{H}/nosuch"}, "{T}NOSUCH"},
      {{"{H}/home/x/nosuch"}, "{T}HOME\\X\\"},
      {{"/ms", "/s", "/fc" + store.dos + "CAT.CRC", "{H}/dupz"}, "{T}DUPZ"},
      {{"/ms", "/s", "/fc" + store.dos + "NEW.CRC", "{H}/srv/nosuch"}, "{T}SRV\\"},
      {{"/ms", "/fc" + store.dos + "NEW.CRC", "{H}/DUPS/nosuch"}, "{T}DUPS\\NOSUCH"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    std::string line;
    for (std::string a : c.args) {
      if (a.compare(0, 3, "{H}") == 0) a = t.host + a.substr(3);
      args.push_back(a);
      line += a + " ";
    }
    SCOPED_TRACE(line);
    RunResult r = run_talven(args, t.host);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(mask(r.err), kBanner + "** Error: Path not found: " + expand(c.missing, t) + "\n" +
                               kTimeLine);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(store.read("CAT.CRC"), before);
    EXPECT_FALSE(store.exists("NEW.CRC"));
    EXPECT_FALSE(t.exists("TALVEN.CRC"));
  }
  // A mask with a wildcard stays a mask, also where it matches nothing:
  // that is how a name is looked for anywhere below.
  RunResult r = run_talven({"/s", "NOSUCH.TX?"}, t.host);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "File mask:      NOSUCH.TX?\n")) << r.out;
  r = run_talven({"/s", "A.TX?"}, t.host);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "A.TXT ")) << r.out;
  // Test mode reads no disk: its mask picks stored records, present or not.
  r = run_talven({"/mt", "/fc" + cat(), "DUPZ"}, t.host);
  EXPECT_EQ(r.status, 0) << r.err;
}

// A mask costs no stored record: what it does not admit is neither
// compared, nor reported, nor dropped.
TEST_F(Mistakes, MaskKeepsTheRecordsItDoesNotAdmit) {
  ASSERT_EQ(scan().status, 0);
  const std::string before = store.read("CAT.CRC");
  RunResult r = scan({"*.TXT"});
  EXPECT_EQ(report(r), kZeros);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(store.read("CAT.CRC"), before);

  // Changes the mask does not admit wait for a scan that does.
  t.file("B.DOC", "changed");
  std::remove(t.path("SUB/D.TXT").c_str());
  t.stamp();
  r = scan({"*.TXT"});
  EXPECT_EQ(report(r), expand("- File {T}SUB\\D.TXT\n"
                              "\n0 changed, 1 deleted, 0 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n",
                              t));
  r = scan();
  EXPECT_EQ(report(r), expand("# {T}B.DOC\n    Size  7 (+2) byte(s)\n\n"
                              "\n1 changed, 0 deleted, 0 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n",
                              t));
  r = scan();
  EXPECT_EQ(report(r), kZeros);

  // A directory the mask admits is gone: what it held goes with it, also
  // what the mask does not admit, and the catalogue stays sound.
  std::remove(t.path("OLD.TXT/X.DOC").c_str());
  rmdir(t.path("OLD.TXT").c_str());
  t.stamp();
  r = scan({"*.TXT"});
  EXPECT_EQ(report(r), expand("- Dir  {T}OLD.TXT\n- File {T}OLD.TXT\\X.DOC\n"
                              "\n0 changed, 1 deleted, 0 new file(s)\n0 changed, 1 deleted, 0 new dir(s)\n",
                              t));
  r = scan();
  EXPECT_EQ(report(r), kZeros);
  EXPECT_EQ(r.status, 0);

  // A catalogue made with a mask, scanned with *.*: the rest is new.
  std::remove(store.path("CAT.CRC").c_str());
  ASSERT_EQ(scan({"*.DOC"}).status, 0);
  r = scan();
  // (The mask picks directories too: SUB was neither stored nor read.)
  EXPECT_EQ(report(r), expand("+ Dir  {T}DUPS\n+ Dir  {T}SUB\n+ File {T}C.TXT\n+ File {T}DUPS\\A.TXT\n"
                              "+ File {T}SUB\\E.DOC\n"
                              "\n0 changed, 0 deleted, 3 new file(s)\n0 changed, 0 deleted, 2 new dir(s)\n",
                              t));
}

// Every start path is absolute: ".", "..", relative paths and "/" give
// the DOS path of the directory, shown and stored.
TEST_F(Mistakes, RelativeStartPathsAreMadeAbsolute) {
  struct Case {
    std::string arg, cwd;
  } cases[] = {
      {".", ""}, {"./", ""}, {"..", "SUB"}, {"../", "SUB"}, {"../SUB/..", "DUPS"},
      {"{D}.", ""}, {"{D}..", "SUB"}, {"", ""}, {"SUB/..", ""}, {"SUB\\..\\.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg + " in " + c.cwd);
    std::remove(store.path("CAT.CRC").c_str());
    std::string arg = c.arg;
    if (arg.compare(0, 3, "{D}") == 0) arg = t.dos.substr(0, 2) + arg.substr(3);  // the tree's drive
    std::vector<std::string> more;
    if (!arg.empty()) more.push_back(arg);
    const std::string cwd = c.cwd.empty() ? t.host : t.path(c.cwd);
    RunResult r = scan(more, cwd);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string stored = store.read("CAT.CRC");
    EXPECT_EQ(stored.substr(20, t.dos.size() + 1), t.dos + "\n");
    std::vector<std::string> info = {"/s"};
    if (!arg.empty()) info.push_back(arg);
    r = run_talven(info, cwd);
    EXPECT_TRUE(has(r.out, "\n" + t.dos + "\n")) << r.out;
  }
  // One relative argument in two directories names two trees: the
  // second run asks, and with nobody to answer, changes nothing.
  ASSERT_EQ(scan({"."}).status, 0);
  const std::string before = store.read("CAT.CRC");
  RunResult r = scan({"."}, t.path("SUB"));
  EXPECT_TRUE(has(r.err, " Path from data file   : " + t.dos + "\n Path from command line: " + t.dos +
                             "SUB\\\n Rewrite it? No.\n\n** Error: Start path differs; use /y or /np\n"))
      << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(store.read("CAT.CRC"), before);
}

// A working directory deeper than the catalogue's 82 characters can hold
// is refused alike with and without an argument; one that fits is listed.
TEST_F(Mistakes, DeepWorkingDirectory) {
  std::string fits = "", deep = "";
  // The tree's DOS path plus components of 8 characters and a backslash.
  while (t.dos.size() + fits.size() + 9 <= 82) fits += "ABCDEFGH/";
  deep = fits + "ABCDEFGH/";
  for (size_t at = 0; (at = deep.find('/', at + 1)) != std::string::npos;) t.dir(deep.substr(0, at));
  for (const std::string& arg : {std::string(), std::string(".")}) {
    std::vector<std::string> a = {"/s"};
    if (!arg.empty()) a.push_back(arg);
    RunResult r = run_talven(a, t.path(fits));
    EXPECT_EQ(r.status, 0) << arg << r.err;
    r = run_talven(a, t.path(deep));
    EXPECT_TRUE(has(r.err, "** Error: Path too long: ")) << arg << r.err;
    EXPECT_EQ(r.status, 2) << arg;
  }
}

}  // namespace
