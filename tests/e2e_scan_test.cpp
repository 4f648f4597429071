// End to end: Scan mode over fixture trees changed between two runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "support.h"

namespace {

// Written as it looks after mask(), with <now> in place of the run's time. A restriction line goes
// between the first and second of the three closing line feeds, so RestrictionSwitches spells its
// header out instead of using this one.
const std::string kRunHeader = "\n\n-----------------------------------------------  <now>\n\n\n";
// The blank after \xFE is needed: a hex escape takes in every hex digit that follows, so a letter
// such as C would become part of the byte.
const std::string kChecking = "\xFE Checking changed files ...\n";
// A run that compares the tree with a catalogue ends its report with these counts even when
// nothing differs. A run that builds the catalogue prints the header alone, so the two can be told
// apart.
const std::string kZeros = "\n0 changed, 0 deleted, 0 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n";
// Differs from the 9 January 09:05:08 that stamp() gives in both day and time of day, so a touched
// file shows a Time line and a Date line.
const time_t kTouched = 979121730;  // 10 January 2001, 10:15:30 UTC

// GoogleTest builds a new fixture object for each test, so each starts with an empty tree and no
// catalogue, and its first scan is a build. Logs go to store as well, or they would turn up as new
// files.
class Scan : public ::testing::Test {
 protected:
  // The catalogue lives outside the tree, so that it is not scanned.
  std::vector<std::string> args(std::vector<std::string> more = {}) {
    // The path is joined to /fc without a blank, and store.dos already ends in its separator. What
    // a test adds comes last, which lets ChangedStartPath pass a start directory.
    std::vector<std::string> a = {"/ms", "/fc" + store.dos + "CAT.CRC"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  std::string cat() const { return store.dos + "CAT.CRC"; }
  // The count is of records, files and directories together: basic_tree gives 3 without /s (A.TXT,
  // B.TXT, SUB) and 4 with it, when SUB\C.TXT joins them.
  std::string saved(int n) const {
    return "\xFE Saved " + cat() + " with " + std::to_string(n) + " element(s)\n";
  }
  // Passes no start directory, so the tree scanned is the one at t.host. With the default empty
  // input, a question meets end of input at once, which counts as No.
  RunResult scan(std::vector<std::string> more = {}, const std::string& input = "") {
    return run_talven(args(more), t.host, input);
  }
  void basic_tree() {
    t.file("A.TXT", "123456789");
    t.file("B.TXT", "hello");
    t.dir("SUB");
    t.file("SUB/C.TXT", "abc");
    // Stamping comes after the last write, since creating or writing a file gives it, and the
    // directory that holds it, the current time.
    t.stamp();
  }
  TempTree t, store;
};

TEST_F(Scan, FirstRunWithoutAndWithSubdirectories) {
  basic_tree();
  RunResult r = scan();
  EXPECT_EQ(mask(r.out), kRunHeader);
  // Standard error is a file: no progress lines.
  EXPECT_EQ(mask(r.err), kBanner + kChecking + saved(3) + kTimeLine);
  // With the catalogue still there, the second run would compare against it; this test wants a
  // second build, now with /s.
  std::remove(store.path("CAT.CRC").c_str());
  r = scan({"/s"});
  EXPECT_EQ(mask(r.out), kRunHeader);
  EXPECT_EQ(mask(r.err), kBanner + kChecking + "\xFE Building file tree with CRC ...\n" +
                             "\n\n" + saved(4) + kTimeLine);
  // 23 bytes besides the start path, then 26 for each record. With four records and a start path
  // of 10 characters that is 23 + 10 + 104 = 137.
  EXPECT_EQ(store.read("CAT.CRC").size(), 23 + t.dos.size() + 26 * 4);
}

TEST_F(Scan, UnchangedTreeLeavesTheCatalogueAlone) {
  basic_tree();
  scan({"/s"});
  const std::string before = store.read("CAT.CRC");
  // Sets the catalogue's time back, so that a rewrite with the very same bytes would still show in
  // st_mtime below.
  store.stamp(kStamp, "CAT.CRC");
  RunResult r = scan({"/s"});
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
  // The saved(4) line is absent: a comparison that finds no difference does not write the
  // catalogue.
  EXPECT_EQ(mask(r.err),
            kBanner + kChecking + "\xFE Read CRC table\n\xFE Scaning ...\n" + kTimeLine);
  EXPECT_EQ(store.read("CAT.CRC"), before);
  struct stat st;
  ASSERT_EQ(stat(store.path("CAT.CRC").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, kStamp);
}

TEST_F(Scan, EveryKindOfChange) {
  t.file("A.TXT", "123456789");
  t.file("B.TXT", "hello");
  t.file("GONE.TXT", "abc");
  t.dir("OLDDIR");
  t.file("OLDDIR/X.TXT", "x");
  t.file("R.TXT", "r");
  t.dir("SUB");
  t.file("SUB/C.TXT", "abc");
  t.file("SWAP", std::string(100, 'z'));
  t.stamp();
  // Stores nine records: the files A, B, GONE, OLDDIR\X, R, SUB\C and SWAP, and the directories
  // OLDDIR and SUB.
  scan({"/s"});

  t.file("A.TXT", "1234567890AB");  // grown
  // After the stamp below, size and time equal the stored ones, so the checksum alone can give
  // this change away. The scan has to read a file even when everything else agrees.
  t.file("B.TXT", "world");         // same size, other contents
  std::remove(t.path("GONE.TXT").c_str());
  ASSERT_EQ(std::system(("rm -r " + t.path("OLDDIR")).c_str()), 0);
  chmod(t.path("R.TXT").c_str(), 0444);  // became read-only
  std::remove(t.path("SWAP").c_str());
  t.dir("SWAP");  // a file replaced by a directory: deleted, and new
  t.file("NEW.TXT", "new");
  t.dir("NEWDIR");
  t.file("NEWDIR/INNER.TXT", "inner");
  t.stamp();
  // Has to follow the stamp of the whole tree, which would otherwise put the old time back.
  t.stamp(kTouched, "SUB/C.TXT");  // only touched
  RunResult r = scan({"/s"});
  // Changed files come first, then new and deleted directories, then new and deleted files. A.TXT
  // went from 9 to 12 bytes and gets a Size line without a CRC line, though its contents differ
  // too. SWAP counts twice, as a new directory and as a deleted file.
  EXPECT_EQ(mask(r.out), expand(kRunHeader +
                                "# {T}A.TXT\n    Size  12 (+3) byte(s)\n\n"
                                "# {T}B.TXT\n    CRC   3610A686    -> 3A771143\n\n"
                                "# {T}R.TXT\n    Attr  R+ \n\n"
                                "# {T}SUB\\C.TXT\n"
                                "    Time  09:05:08    -> 10:15:30\n"
                                "    Date  09-Jan-2001 -> 10-Jan-2001\n\n"
                                "+ Dir  {T}NEWDIR\n"
                                "+ Dir  {T}SWAP\n"
                                "- Dir  {T}OLDDIR\n"
                                "+ File {T}NEW.TXT\n"
                                "+ File {T}NEWDIR\\INNER.TXT\n"
                                "- File {T}GONE.TXT\n"
                                "- File {T}SWAP\n"
                                "- File {T}OLDDIR\\X.TXT\n"
                                "\n4 changed, 3 deleted, 2 new file(s)\n"
                                "0 changed, 1 deleted, 2 new dir(s)\n",
                                t));
  // Nine again: four records go (GONE, SWAP as a file, OLDDIR and its X.TXT) and four come (SWAP
  // as a directory, NEWDIR, its INNER.TXT and NEW.TXT).
  EXPECT_EQ(mask(r.err), kBanner + kChecking + "\xFE Read CRC table\n\xFE Scaning ...\n" +
                             "\n\xFE Compacting table...\n" + saved(9) + kTimeLine);

  // The saved catalogue, reloaded: deleted records gone, holes filled
  // from the end, parent links kept right.
  r = run_talven({"/mt", "/ott", "/fc" + cat()}, t.host);
  // UpDir is the number of the parent's row after compaction: INNER.TXT points to 6, NEWDIR, and
  // C.TXT to 5, SUB. A child may stand before its parent, as INNER.TXT does in row 2. Entries
  // directly under the start path have 0, although row 0 is A.TXT.
  EXPECT_EQ(mask(r.out),
            expand("TABLE :         " + cat() + "\n\n"
                   "Path target :   {T}\n"
                   "System clock:   <clock>\n"
                   "Rec counter :   9\n\n"
                   "#      File                   Size Date        Time     Attr  CRC32    UpDir  Path\n"
                   "{S77} {S6}\n"
                   "0      A.TXT                    12  9-Jan-2001  9:05:08 A---- 220EE35C 0      {T}A.TXT\n"
                   "1      B.TXT                     5  9-Jan-2001  9:05:08 A---- 3A771143 0      {T}B.TXT\n"
                   "2      INNER.TXT                 5  9-Jan-2001  9:05:08 A---- 6D310BC9 6      {T}NEWDIR\\INNER.TXT\n"
                   "3      SWAP             -Directory  9-Jan-2001  9:05:08 -----          0      {T}SWAP\n"
                   "4      R.TXT                     1  9-Jan-2001  9:05:08 A---R 6C09FF9D 0      {T}R.TXT\n"
                   "5      SUB              -Directory  9-Jan-2001  9:05:08 -----          0      {T}SUB\n"
                   "6      NEWDIR           -Directory  9-Jan-2001  9:05:08 -----          0      {T}NEWDIR\n"
                   "7      NEW.TXT                   3  9-Jan-2001  9:05:08 A---- 6BE34445 0      {T}NEW.TXT\n"
                   "8      C.TXT                     3 10-Jan-2001 10:15:30 A---- 352441C2 5      {T}SUB\\C.TXT\n"
                   "{S77} {S6}\n"
                   "Total:" + std::string(15, ' ') + "           29  bytes in 6 file(s) in 4 dir(s).\n",
                   t));

  // The next scan finds nothing more.
  r = scan({"/s"});
  // Shows that the updates reached the catalogue too, such as A.TXT's new checksum, which the
  // report did not mention.
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
}

// An entry of another kind under a stored name, and a directory renamed
// by case only (its DOS name stays, its host name does not): the stored
// entry is deleted with all below it, the one on disk is new with all it
// holds, in the same run; the saved catalogue loads and matches the tree.
TEST_F(Scan, AnotherKindOrCaseUnderAStoredName) {
  // One catalogue is built after before() and compared after after(); report is what follows the
  // run header, with {T} for the tree's path.
  struct Case {
    const char* what;
    bool posix_only;
    // Both steps return void, as the ASSERT_ macros inside them require: on failure these return
    // from the function they stand in, here the lambda.
    std::function<void(TempTree&)> before, after;
    std::string report;
  } cases[] = {
      {"directory replaced by a file", false,
       [](TempTree& t) { t.dir("D"); t.file("D/IN.TXT", "in"); },
       [](TempTree& t) {
         ASSERT_EQ(std::system(("rm -r " + t.path("D")).c_str()), 0);
         t.file("D", "now a file");
       },
       "- Dir  {T}D\n+ File {T}D\n- File {T}D\\IN.TXT\n"
       "\n0 changed, 1 deleted, 1 new file(s)\n0 changed, 1 deleted, 0 new dir(s)\n"},
      {"directory replaced by a link to a file", true,
       [](TempTree& t) { t.dir("D"); t.file("D/IN.TXT", "in"); },
       [](TempTree& t) {
         ASSERT_EQ(std::system(("rm -r " + t.path("D")).c_str()), 0);
         // The link's target is itself a new file in the tree, hence two new files in this report
         // where the plain replacement has one.
         t.file("TARGET", "target");
         // A relative target is resolved from the directory that holds the link, so TARGET is
         // found beside D.
         ASSERT_EQ(symlink("TARGET", t.path("D").c_str()), 0);
       },
       "- Dir  {T}D\n+ File {T}D\n+ File {T}TARGET\n- File {T}D\\IN.TXT\n"
       "\n0 changed, 1 deleted, 2 new file(s)\n0 changed, 1 deleted, 0 new dir(s)\n"},
      {"file replaced by a directory", false,
       [](TempTree& t) { t.file("F", "a file"); },
       [](TempTree& t) {
         std::remove(t.path("F").c_str());
         t.dir("F");
         // Shows that a directory which takes over a file's name is also entered in the same run,
         // not just recorded.
         t.file("F/IN.TXT", "in");
       },
       "+ Dir  {T}F\n+ File {T}F\\IN.TXT\n- File {T}F\n"
       "\n0 changed, 1 deleted, 1 new file(s)\n0 changed, 0 deleted, 1 new dir(s)\n"},
      {"directory renamed by case", true,
       [](TempTree& t) { t.dir("Photos"); t.file("Photos/a.txt", "a"); },
       [](TempTree& t) { ASSERT_EQ(rename(t.path("Photos").c_str(), t.path("photos").c_str()), 0); },
       "+ Dir  {T}PHOTOS\n- Dir  {T}PHOTOS\n+ File {T}PHOTOS\\A.TXT\n- File {T}PHOTOS\\A.TXT\n"
       "\n0 changed, 1 deleted, 1 new file(s)\n0 changed, 1 deleted, 1 new dir(s)\n"},
  };
  for (const Case& c : cases) {
    if (c.posix_only && on_windows()) continue;
    SCOPED_TRACE(c.what);
    // The cases share one fixture; a catalogue left by the case before would turn this build into
    // a comparison.
    std::remove(store.path("CAT.CRC").c_str());
    // An entry that stays the same throughout. Its absence from each report shows that the change
    // beside it leaves other records matched.
    t.file("KEEP.TXT", "kept");
    c.before(t);
    t.stamp();
    ASSERT_EQ(scan({"/s"}).status, 0);
    c.after(t);
    t.stamp();
    RunResult r = scan({"/s"});
    EXPECT_EQ(mask(r.out), expand(kRunHeader + c.report, t));
    // Status 3 says that differences were found, and 0 below that there were none; a failed run
    // gives 1, as in ChangedStartPath.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(errors_of(r.err), "");
    r = scan({"/s"});
    EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
    EXPECT_EQ(r.status, 0);
    // Empties the tree for the next case. The * stands outside quotes because the shell has to
    // expand it.
    ASSERT_EQ(std::system(("rm -rf " + t.host + "/*").c_str()), 0);
  }
}

TEST_F(Scan, WithoutSubdirectories) {
  basic_tree();
  scan({"/s"});
  t.dir("NEWDIR");
  t.file("NEWDIR/INNER.TXT", "inner");
  t.stamp();
  // A catalogue made with /s scanned without it: the entries inside
  // subdirectories count as deleted; a new subdirectory is stored, its
  // contents are not read.
  RunResult r = scan();
  // NEWDIR is reported without INNER.TXT, as its contents were not read. SUB itself is still seen
  // from the start directory, so only the file inside it counts as deleted.
  EXPECT_EQ(mask(r.out), expand(kRunHeader + "+ Dir  {T}NEWDIR\n- File {T}SUB\\C.TXT\n"
                                "\n0 changed, 1 deleted, 0 new file(s)\n"
                                "0 changed, 0 deleted, 1 new dir(s)\n",
                                t));
  // The catalogue now holds A.TXT, B.TXT, SUB and NEWDIR, just what a scan without /s sees, so
  // nothing differs.
  r = scan();
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
  r = scan({"/s"});
  // Both directories already have records, so 0 new directories are counted while the files inside
  // them are new.
  EXPECT_EQ(mask(r.out), expand(kRunHeader + "+ File {T}SUB\\C.TXT\n+ File {T}NEWDIR\\INNER.TXT\n"
                                "\n0 changed, 0 deleted, 2 new file(s)\n"
                                "0 changed, 0 deleted, 0 new dir(s)\n",
                                t));
}

TEST_F(Scan, RestrictionSwitches) {
  t.file("A.TXT", "123456789");
  t.file("B.TXT", "hello");
  t.file("C.TXT", "abc");
  t.stamp();
  scan();
  // 8 bytes against the stored 9, and other contents as well. Under /ns the file drops out of the
  // report altogether: the differing checksum is not shown in place of the size.
  t.file("A.TXT", "12345678");  // smaller, same time
  chmod(t.path("B.TXT").c_str(), 0444);
  t.stamp();
  t.stamp(kTouched, "C.TXT");
  struct Case {
    std::vector<std::string> sw;
    // The spacing is exact: NOATTR and NOSIZE bring a blank after them, NOTIME does not. The
    // report leaves out the directory counts, which are the same in all three cases and are added
    // in the loop.
    std::string header, report;
  } cases[] = {
      {{"/ns"}, "--- Scan Restrictions: NOSIZE \n\n",
       "# {T}B.TXT\n    Attr  R+ \n\n"
       "# {T}C.TXT\n    Time  09:05:08    -> 10:15:30\n    Date  09-Jan-2001 -> 10-Jan-2001\n\n"
       "\n2 changed, 0 deleted, 0 new file(s)\n"},
      {{"/na", "/nt"}, "--- Scan Restrictions: NOATTR NOTIME\n\n",
       "# {T}A.TXT\n    Size  8 (-1) byte(s)\n\n"
       "\n1 changed, 0 deleted, 0 new file(s)\n"},
      {{"/na", "/ns", "/nt"}, "--- Scan Restrictions: NOATTR NOSIZE NOTIME\n\n",
       "\n0 changed, 0 deleted, 0 new file(s)\n"},
  };
  for (const Case& c : cases) {
    // /r: the catalogue is not updated, so each case sees the same changes.
    std::vector<std::string> sw = c.sw;
    sw.push_back("/r");
    RunResult r = scan(sw);
    EXPECT_EQ(mask(r.out), expand("\n\n-----------------------------------------------  <now>\n" +
                                  c.header + c.report + "0 changed, 0 deleted, 0 new dir(s)\n",
                                  t))
        << c.header;
  }
  // All three changes are still there after the restricted runs, which confirms that /r kept them
  // out of the catalogue.
  RunResult r = scan({"/r"});
  EXPECT_EQ(mask(r.out), expand(kRunHeader +
                                "# {T}A.TXT\n    Size  8 (-1) byte(s)\n\n"
                                "# {T}B.TXT\n    Attr  R+ \n\n"
                                "# {T}C.TXT\n    Time  09:05:08    -> 10:15:30\n    Date  09-Jan-2001 -> 10-Jan-2001\n\n"
                                "\n3 changed, 0 deleted, 0 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n",
                                t));
  // The message goes to standard error, so its absence there shows that this run, too, saved
  // nothing although it found changes.
  EXPECT_EQ(r.err.find("Saved"), std::string::npos);
}

TEST_F(Scan, LogFileIsCreatedThenAppended) {
  basic_tree();
  std::string log = store.dos + "RUN.LOG";
  RunResult r = scan({"/s", "/fl" + log});
  // With /fl the report goes to the log in place of standard output, while progress and errors
  // stay on standard error.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("\xFE Creating log ... " + log + "\n"), std::string::npos);
  EXPECT_EQ(mask(text_file(store.read("RUN.LOG"))),
            "*********************************** LOG CREATED: <now>\n" + kRunHeader);
  t.file("NEW.TXT", "new");
  t.stamp();
  r = scan({"/s", "/fl" + log});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("Creating log"), std::string::npos);
  // The creation line stands once at the top. Two run headers follow: the first run built the
  // catalogue and added nothing more, the second appended its findings.
  EXPECT_EQ(mask(text_file(store.read("RUN.LOG"))),
            expand("*********************************** LOG CREATED: <now>\n" + kRunHeader +
                   kRunHeader + "+ File {T}NEW.TXT\n"
                   "\n0 changed, 0 deleted, 1 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n",
                   t));
  // /fl alone keeps the default name.
  r = scan({"/fl"});
  // The default log lands in the scanned tree, as that is where the program was run.
  EXPECT_TRUE(t.exists("TALVEN.LOG"));
  // NODIR does not exist, so the log cannot be opened. The report does not fall back to standard
  // output; the error names the path as it was given.
  r = scan({"/fl" + store.dos + "NODIR\\X.LOG"});
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("** Error: Cannot open log file: " + store.dos + "NODIR\\X.LOG\n"),
            std::string::npos);
}

TEST_F(Scan, ChangedStartPath) {
  basic_tree();
  run_talven(args({"SUB"}), t.host);  // the catalogue is made for SUB
  // Kept in memory because a Yes replaces the file; every case below, and the /np run, starts from
  // these bytes.
  const std::string sub_catalogue = store.read("CAT.CRC");
  const std::string question = expand("\n Existent data file contents other start path:\n"
                                      " Path from data file   : {T}SUB\\\n"
                                      " Path from command line: {T}\n"
                                      " Rewrite it? ",
                                      t);
  // Printed once for each key that is neither Y nor N. For "xq N" the keys x, q and the blank give
  // three, then N answers; "ab" gives two before the input ends, which counts as No.
  const std::string again = "\n Please press [Y] or [N]? ";
  // No, however given (pressed, /r, nobody to answer at the end of
  // input), is a failure: a scheduled run that compared nothing must not
  // look like one that found nothing.
  const std::string no = "No.\n\n** Error: Start path differs; use /y or /np\n";
  // /r settles the answer as No, over /y and over a waiting "y" alike. Letter case does not
  // matter: "n" and "N" both refuse.
  struct Case {
    std::vector<std::string> sw;
    std::string input, answer;
    bool rebuilt;
    int status;
  } cases[] = {
      {{"/r", "/y"}, "", no, false, 1},
      {{"/r"}, "y", no, false, 1},
      {{}, "n", no, false, 1},
      {{}, "xq N", again + again + again + no, false, 1},
      {{}, "", no, false, 1},  // end of input
      {{}, "ab", again + again + no, false, 1},
      {{}, "?Y", again + "Yes.\n\n", true, 0},
      {{"/y"}, "", "Yes.\n\n", true, 0},
  };
  for (const Case& c : cases) {
    t.file("SUB/C.TXT", "abc");
    {
      std::string path = store.path("CAT.CRC");
      // Opened in binary mode, so that no byte is translated where text mode would change line
      // ends; the comparison further down is byte for byte.
      FILE* f = std::fopen(path.c_str(), "wb");
      std::fwrite(sub_catalogue.data(), 1, sub_catalogue.size(), f);
      std::fclose(f);
    }
    RunResult r = scan(c.sw, c.input);
    std::string label = c.input + "|" + (c.sw.empty() ? "" : c.sw[0]);
    // Holds for both answers: a refusal compares nothing, and a Yes builds anew, so neither has
    // findings to print.
    EXPECT_EQ(mask(r.out), kRunHeader) << label;
    size_t q = r.err.find(question);
    // Stops the test here, since the offset taken from q below means nothing if the question was
    // not found.
    ASSERT_NE(q, std::string::npos) << label << r.err;
    std::string rest = r.err.substr(q + question.size());
    // Compares just the beginning of what follows the question, because a rebuild goes on to print
    // further messages.
    EXPECT_EQ(rest.substr(0, c.answer.size()), c.answer) << label;
    EXPECT_EQ(r.status, c.status) << label;
    if (c.rebuilt) {
      EXPECT_NE(store.read("CAT.CRC"), sub_catalogue) << label;
      // The line feed matters: SUB's catalogue has the tree's path too, but followed by SUB\, so
      // the path with a line end straight after it shows the new start path.
      EXPECT_NE(store.read("CAT.CRC").find(t.dos + "\n"), std::string::npos) << label;
    } else {
      EXPECT_EQ(store.read("CAT.CRC"), sub_catalogue) << label;
    }
  }
  // /np compares the tree with the catalogue without asking.
  {
    std::string path = store.path("CAT.CRC");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(sub_catalogue.data(), 1, sub_catalogue.size(), f);
    std::fclose(f);
  }
  RunResult r = scan({"/np"});
  EXPECT_EQ(r.err.find("Rewrite it?"), std::string::npos);
  // Stored names are taken relative to the present start path: SUB's C.TXT is looked for directly
  // in the tree and counts as deleted. The real one inside SUB is not listed, as the run has no
  // /s.
  EXPECT_EQ(mask(r.out), expand(kRunHeader + "+ Dir  {T}SUB\n+ File {T}A.TXT\n+ File {T}B.TXT\n"
                                "- File {T}C.TXT\n"
                                "\n0 changed, 1 deleted, 2 new file(s)\n0 changed, 0 deleted, 1 new dir(s)\n",
                                t));
}

TEST_F(Scan, DataFileThatDoesNotLoadIsLeftAlone) {
  basic_tree();
  const std::string junk = "this is no catalogue\nat all\n";
  store.file("CAT.CRC", junk);
  RunResult r = scan({"/s"});
  EXPECT_EQ(mask(r.out), kRunHeader);
  // Neither the scanning message nor the saved line appears: the run stops at loading, before the
  // tree is compared.
  EXPECT_EQ(mask(r.err), kBanner + kChecking + "\xFE Read CRC table\n" +
                             "\n** Error: This is not data file.\n\n"
                             "** Error: Scan stopped; the data file was left unchanged.\n" +
                             kTimeLine);
  EXPECT_EQ(store.read("CAT.CRC"), junk);
  // A damaged one: cut within its records.
  std::remove(store.path("CAT.CRC").c_str());
  scan({"/s"});
  std::string good = store.read("CAT.CRC");
  // Records are 26 bytes long, so taking 5 off leaves the last one with 21. The start of the file
  // is still valid, which is why the message is now about damage and no longer says that this is
  // not a data file.
  store.file("CAT.CRC", good.substr(0, good.size() - 5));
  r = scan({"/s"});
  EXPECT_NE(r.err.find("\n** Error: Damaged data file " + cat() +
                       "\n** Error: Scan stopped; the data file was left unchanged.\n"),
            std::string::npos);
  EXPECT_EQ(store.read("CAT.CRC"), good.substr(0, good.size() - 5));
}

TEST_F(Scan, UnreadableFileKeepsItsChecksum) {
  // Some accounts, root above all, can read a file whatever its mode says, and then the error this
  // test waits for would not come.
  if (!can_make_unreadable()) GTEST_SKIP() << "every file is readable here";
  basic_tree();
  scan({"/s"});
  // Write permission stays so that the read-only attribute does not change; otherwise an Attr line
  // would spoil the expected zeros.
  chmod(t.path("A.TXT").c_str(), 0200);  // unreadable, still writable
  t.stamp();
  RunResult r = scan({"/s"});
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);
  EXPECT_NE(r.err.find("** Error: Cannot read file " + t.dos + "A.TXT\n"), std::string::npos);
  chmod(t.path("A.TXT").c_str(), 0644);
  // If the failed read had put 0 in the catalogue, this run would report a CRC change from
  // 00000000.
  r = scan({"/s"});
  EXPECT_EQ(mask(r.out), kRunHeader + kZeros);  // the stored checksum survived
  // A new file that cannot be read is stored with 0.
  t.file("NEW.TXT", "new");
  chmod(t.path("NEW.TXT").c_str(), 0200);
  t.stamp();
  r = scan({"/s"});
  EXPECT_NE(r.out.find("+ File " + t.dos + "NEW.TXT\n"), std::string::npos);
  EXPECT_NE(r.err.find("** Error: Cannot read file " + t.dos + "NEW.TXT\n"), std::string::npos);
  chmod(t.path("NEW.TXT").c_str(), 0644);
  // No new stamp is needed, as chmod leaves the modification time alone. The stored 0 against the
  // real checksum is thus the difference reported.
  r = scan({"/s"});
  EXPECT_NE(r.out.find("# " + t.dos + "NEW.TXT\n    CRC   00000000    -> 6BE34445\n"),
            std::string::npos);
}

}  // namespace

namespace {

TEST(ScanTerminal, KeysAreReadWithoutEcho) {
  SKIP_ON_WINDOWS("a POSIX terminal");
  // script(1) runs the program on a pseudo-terminal; with plain pipes there would be no echo to
  // test.
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  TempTree t, store;
  t.dir("SUB");
  t.file("SUB/A.TXT", "a");
  std::string cat = "/fc" + store.host + "/CAT.CRC";  // no backslashes through the shell
  // Makes the catalogue for SUB, so that the run below, started in the tree itself, has to ask
  // about the other start path.
  run_talven({"/ms", cat, "SUB"}, t.host);
  // The keys arrive once the question waits for them.
  std::string cmd = "cd '" + t.host + "' && (sleep 1; printf zY) | TZ=UTC script -qec '" +
                    std::string(TALVEN_BIN) + " /ms " + cat + "' /dev/null 2>&1";
  // The shell line sends z, which brings the second prompt, then Y, which accepts. Its 2>&1
  // matters because popen with "r" captures standard output alone.
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  // A terminal normally sends a carriage return before each line feed; without them the text can
  // be compared as elsewhere.
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  // An echoed z would stand after "Rewrite it? " and an echoed Y before "Yes.", so this unbroken
  // match proves that neither key was shown.
  EXPECT_NE(out.find(" Rewrite it? \n Please press [Y] or [N]? Yes.\n\n"), std::string::npos) << out;
  EXPECT_NE(store.read("CAT.CRC").find(t.dos + "\n"), std::string::npos);  // rebuilt
}

}  // namespace
