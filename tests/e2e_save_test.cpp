// End to end: Scan mode's catalogue file.  Where it may be (refused
// before the tree is read), a save stopped by a signal, stale temporary
// files, two Scans of one catalogue, and a catalogue and log that lie
// inside the tree they describe.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/hooks.h"
#include "platform/platform.h"
#include "shell/talven.h"
#include "support.h"

using namespace talven;

namespace {

const std::string kChecking = "\xFE Checking changed files ...\n";
const std::string kRunHeader = "\n\n-----------------------------------------------  <now>\n\n\n";
const std::string kZeros = "\n0 changed, 0 deleted, 0 new file(s)\n0 changed, 0 deleted, 0 new dir(s)\n";

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The names in a host directory, sorted, without "." and "..".
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The bytes of a regular file; "" for anything else (a FIFO would wait).
std::string bytes_of(const TempTree& t, const std::string& rel) {
  struct stat st;
  return stat(t.path(rel).c_str(), &st) == 0 && S_ISREG(st.st_mode) ? t.read(rel) : "";
}

// A writer waiting on a FIFO: should the program under test open the FIFO
// for reading the way that waits, it gets its writer (and an empty read)
// instead of hanging the test; a program that never opens it leaves the
// writer to be let go at the end.
struct FifoWriter {
  explicit FifoWriter(const std::string& path) : path(path) {
    pid = fork();
    if (pid == 0) {
      int fd = open(path.c_str(), O_WRONLY);
      if (fd >= 0) close(fd);
      _exit(0);
    }
  }
  ~FifoWriter() {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    waitpid(pid, nullptr, 0);
    if (fd >= 0) close(fd);
  }
  std::string path;
  pid_t pid;
};

// A tree and, apart from it, the directory of its catalogue.
struct Place {
  Place() {
    t.dir("SUB");
    t.file("A.TXT", "123456789");
    t.file("SUB/B.TXT", "hello");
    t.stamp();
  }
  ~Place() { chmod(store.host.c_str(), 0755); }
  std::string cat() const { return store.dos + "CAT.CRC"; }
  RunResult scan(std::vector<std::string> more = {}, const std::string& fc = "") {
    std::vector<std::string> a = {"/ms", "/s", "/fc" + (fc.empty() ? cat() : fc)};
    a.insert(a.end(), more.begin(), more.end());
    return run_talven(a, t.host);
  }
  // A catalogue of the tree, and a change for the next Scan to save.
  std::string catalogue_and_change() {
    EXPECT_EQ(scan().status, 0);
    t.file("NEW.TXT", "new");
    t.stamp();
    return store.read("CAT.CRC");
  }
  TempTree t, store;
};

class Save : public ::testing::Test, protected Place {};

// The whole program in this process, on a catalogue and a tree.
int run_here(const std::string& cat, const std::string& tree) {
  std::string fc = "/fc" + cat;
  char* argv[] = {const_cast<char*>("talven"), const_cast<char*>("/ms"), const_cast<char*>("/s"),
                  const_cast<char*>(fc.c_str()), const_cast<char*>(tree.c_str()), nullptr};
  return talven_main(5, argv);
}

// What the user named with /fc cannot serve: refused before the tree is
// read, with the reason; nothing is made, changed or logged.
TEST(SavePlaces, WhatCannotServeIsRefusedBeforeTheWalk) {
  struct Case {
    const char* what;
    std::function<std::string(Place&)> setup;  // gives the /fc name
    std::vector<std::string> sw;
    std::string message;  // after the name
    bool posix_only, needs_rights;
  } cases[] = {
      {"a directory with its closing backslash", [](Place& p) { return p.store.dos; }, {},
       ": Is a directory", false, false},
      {"a directory without it", [](Place& p) { p.store.dir("SUB"); return p.store.dos + "SUB"; }, {},
       ": Is a directory", false, false},
      {"a directory that is not there", [](Place& p) { return p.store.dos + "NODIR\\CAT.CRC"; }, {},
       ": No such file or directory", false, false},
      {"a FIFO", [](Place& p) { mkfifo(p.store.path("CAT.CRC").c_str(), 0644); return p.cat(); }, {},
       ": Not a regular file", true, false},
      {"a device", [](Place&) { return std::string("C:\\DEV\\NULL"); }, {}, ": Not a regular file", true, false},
      {"a directory that may not be written, first run",
       [](Place& p) { chmod(p.store.host.c_str(), 0555); return p.cat(); }, {}, ": Permission denied", true, true},
      {"a directory that may not be written, with a catalogue in it",
       [](Place& p) { p.catalogue_and_change(); chmod(p.store.host.c_str(), 0555); return p.cat(); }, {},
       ": Permission denied", true, true},
      {"a catalogue that may not be written",
       [](Place& p) { p.catalogue_and_change(); chmod(p.store.path("CAT.CRC").c_str(), 0444); return p.cat(); },
       {}, ": Permission denied", true, true},
      {"/r: a FIFO", [](Place& p) { mkfifo(p.store.path("CAT.CRC").c_str(), 0644); return p.cat(); }, {"/r"},
       ": Not a regular file", true, false},
      {"/r: a directory", [](Place& p) { return p.store.dos; }, {"/r"}, ": Is a directory", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.posix_only && on_windows()) || (c.needs_rights && !can_make_unreadable())) continue;
    Place p;
    const std::string fc = c.setup(p);
    const std::vector<std::string> before = names_in(p.store.host);
    const std::string bytes = bytes_of(p.store, "CAT.CRC");
    std::vector<std::string> sw = c.sw;
    sw.push_back("/fl" + p.t.dos + "RUN.LOG");
    RunResult r;
    {
      std::unique_ptr<FifoWriter> w;
      struct stat st;
      if (stat(p.store.path("CAT.CRC").c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        w.reset(new FifoWriter(p.store.path("CAT.CRC")));
      r = p.scan(sw, fc);
    }
    const std::string what = c.sw.empty() ? "** Error: Cannot open output file: " : "** Error: Cannot open file ";
    EXPECT_EQ(mask(r.err), kBanner + kChecking + what + fc + c.message + "\n" + kTimeLine);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(names_in(p.store.host), before);
    EXPECT_EQ(bytes_of(p.store, "CAT.CRC"), bytes);
    EXPECT_FALSE(p.t.exists("RUN.LOG"));
  }
}

// A log that would not be one is refused before the walk, as a catalogue
// that cannot serve is: the catalogue itself under any of its names (the
// report would be appended to it), also with /r and before it exists; a
// directory, a FIFO (the report lost, or the run held up) or a device.
// Nothing is made, changed or logged.
TEST(SavePlaces, LogThatIsNoLogIsRefusedBeforeTheWalk) {
  const std::string same = "It is the data file";
  // The catalogue with a long name, so that it has a DOS alias too.
  const std::string long_name = "catalogue.crc";
  const std::string alias = "CA" + hash4(long_name) + "~1.CRC";
  // The names typed are upper-cased: the host name in lower case is made
  // by hand.  Gives the /fc name.
  auto made_long = [&](Place& p) {
    EXPECT_EQ(p.scan({}, p.store.dos + long_name).status, 0);
    std::rename(p.store.path("CATALOGUE.CRC").c_str(), p.store.path(long_name).c_str());
    return p.store.dos + long_name;
  };
  struct Case {
    const char* what;
    // Makes what the case needs; gives the /fl name (the /fc name in *fc).
    std::function<std::string(Place&, std::string* fc)> setup;
    std::vector<std::string> sw;
    std::string reason;
    bool posix_only;
  } cases[] = {
      {"the catalogue's name", [](Place& p, std::string*) { p.catalogue_and_change(); return p.cat(); }, {},
       same, false},
      {"the catalogue's name, /r", [](Place& p, std::string*) { p.catalogue_and_change(); return p.cat(); },
       {"/r"}, same, false},
      {"the catalogue's name before it is made", [](Place& p, std::string*) { return p.cat(); }, {}, same,
       false},
      {"the catalogue's name before it is made, /r", [](Place& p, std::string*) { return p.cat(); }, {"/r"},
       same, false},
      {"the catalogue's DOS alias",
       [&](Place& p, std::string* fc) {
         *fc = made_long(p);
         return p.store.dos + alias;
       },
       {}, same, true},  // Windows gives its own aliases
      {"the catalogue's long name in another case",
       [&](Place& p, std::string* fc) {
         *fc = made_long(p);
         return p.store.dos + "Catalogue.CRC";
       },
       {}, same, false},
      {"a link to the catalogue",
       [](Place& p, std::string*) {
         p.catalogue_and_change();
         symlink("CAT.CRC", p.store.path("LINK.LOG").c_str());
         return p.store.dos + "LINK.LOG";
       },
       {}, same, true},
      {"a link to the catalogue, /r",
       [](Place& p, std::string*) {
         p.catalogue_and_change();
         symlink(p.store.path("CAT.CRC").c_str(), p.store.path("LINK.LOG").c_str());
         return p.store.dos + "LINK.LOG";
       },
       {"/r"}, same, true},
      {"a hard link to the catalogue",
       [](Place& p, std::string*) {
         p.catalogue_and_change();
         link(p.store.path("CAT.CRC").c_str(), p.store.path("HARD.LOG").c_str());
         return p.store.dos + "HARD.LOG";
       },
       {}, same, true},
      {"a dangling link to the catalogue's name before it is made",
       [](Place& p, std::string*) {
         symlink("CAT.CRC", p.store.path("LINK.LOG").c_str());
         return p.store.dos + "LINK.LOG";
       },
       {}, same, true},
      {"a directory", [](Place& p, std::string*) { return p.store.dos; }, {}, "Is a directory", false},
      {"a directory without its closing backslash",
       [](Place& p, std::string*) {
         p.store.dir("LOGS");
         return p.store.dos + "LOGS";
       },
       {}, "Is a directory", false},
      {"a link to a directory",
       [](Place& p, std::string*) {
         p.store.dir("LOGS");
         symlink("LOGS", p.store.path("LINK.LOG").c_str());
         return p.store.dos + "LINK.LOG";
       },
       {}, "Is a directory", true},
      {"a FIFO",
       [](Place& p, std::string*) {
         mkfifo(p.store.path("RUN.LOG").c_str(), 0644);
         return p.store.dos + "RUN.LOG";
       },
       {}, "Not a regular file", true},
      {"a FIFO, /r",
       [](Place& p, std::string*) {
         p.catalogue_and_change();
         mkfifo(p.store.path("RUN.LOG").c_str(), 0644);
         return p.store.dos + "RUN.LOG";
       },
       {"/r"}, "Not a regular file", true},
      {"a device", [](Place&, std::string*) { return std::string("C:\\DEV\\NULL"); }, {}, "Not a regular file",
       true},
      {"a full device", [](Place&, std::string*) { return std::string("C:\\DEV\\FULL"); }, {},
       "Not a regular file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.posix_only && on_windows()) continue;
    Place p;
    std::string fc = p.cat();
    const std::string fl = c.setup(p, &fc);
    const std::vector<std::string> before = names_in(p.store.host);
    const std::string bytes = bytes_of(p.store, "CAT.CRC") + bytes_of(p.store, long_name);
    std::vector<std::string> sw = c.sw;
    sw.push_back("/fl" + fl);
    RunResult r;
    {
      // Should the program open the FIFO, its writer lets it go on.
      std::unique_ptr<FifoWriter> w;
      struct stat st;
      if (stat(p.store.path("RUN.LOG").c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        w.reset(new FifoWriter(p.store.path("RUN.LOG")));
      r = p.scan(sw, fc);
    }
    std::string shown = fl;
    for (char& ch : shown) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(mask(r.err),
              kBanner + kChecking + "** Error: Cannot open log file: " + shown + ": " + c.reason + "\n" + kTimeLine);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(names_in(p.store.host), before);
    EXPECT_EQ(bytes_of(p.store, "CAT.CRC") + bytes_of(p.store, long_name), bytes);
  }
}

// A dangling link named as the catalogue is saved through, as a link to a
// catalogue is: what it points to is made, beside its target, and the
// link stays; the next Scan reads the catalogue through it.  A link whose
// target's directory is not there is refused before the walk.
TEST(SavePlaces, DanglingLinkAsTheCatalogueMakesItsTarget) {
  SKIP_ON_WINDOWS("symbolic links are POSIX ones here");
  struct Case {
    const char* what;
    std::string link;                    // in the store, as named with /fc
    std::function<std::string(Place&)> to;  // what the link holds
    std::string target;                  // in the store: what is made
  } cases[] = {
      {"a relative link into another directory", "CAT.CRC", [](Place&) { return std::string("REAL/CAT.CRC"); },
       "REAL/CAT.CRC"},
      {"an absolute link", "CAT.CRC", [](Place& p) { return p.store.path("REAL/OTHER.CRC"); },
       "REAL/OTHER.CRC"},
      {"a link named in lower case", "cat.crc", [](Place&) { return std::string("REAL/real.crc"); },
       "REAL/real.crc"},
      {"a link to a link", "CAT.CRC", [](Place& p) {
         symlink("REAL/LAST.CRC", p.store.path("MIDDLE.CRC").c_str());
         return std::string("MIDDLE.CRC");
       },
       "REAL/LAST.CRC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place p;
    p.store.dir("REAL");
    ASSERT_EQ(symlink(c.to(p).c_str(), p.store.path(c.link).c_str()), 0);
    const std::string fc = p.store.dos + c.link;
    RunResult r = p.scan({}, fc);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string upper = fc;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(has(r.err, "\xFE Saved " + upper + " with 3 element(s)\n")) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(p.store.path(c.link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(p.store.path(c.target).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    const std::string first = p.store.read(c.target);
    EXPECT_EQ(first.substr(0, 20), "VOK CRC Ver. 1.05a \n");
    // The next Scan reads it through the link and saves the change there.
    p.t.file("NEW.TXT", "new");
    p.t.stamp();
    r = p.scan({}, fc);
    EXPECT_EQ(r.status, 3) << r.err;  // changes found
    EXPECT_TRUE(has(r.out, "+ File " + p.t.dos + "NEW.TXT\n")) << r.out;
    EXPECT_EQ(lstat(p.store.path(c.link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(p.store.read(c.target), first);
    EXPECT_EQ(p.scan({}, fc).status, 0);
    // No temporary file is left in either directory.
    for (const std::string& n : names_in(p.store.host)) EXPECT_NE(n.rfind(".talven-", 0), 0u) << n;
    for (const std::string& n : names_in(p.store.path("REAL"))) EXPECT_NE(n.rfind(".talven-", 0), 0u) << n;
  }
  // Where the target's directory is not there, nothing can be saved.
  Place p;
  ASSERT_EQ(symlink("NODIR/CAT.CRC", p.store.path("CAT.CRC").c_str()), 0);
  RunResult r = p.scan({"/fl" + p.t.dos + "RUN.LOG"});
  EXPECT_EQ(mask(r.err), kBanner + kChecking + "** Error: Cannot open output file: " + p.cat() +
                             ": No such file or directory\n" + kTimeLine);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(names_in(p.store.host), std::vector<std::string>{"CAT.CRC"});
  EXPECT_FALSE(p.t.exists("RUN.LOG"));
}

// Test mode reads a FIFO or device named as its catalogue without waiting
// and refuses it.
TEST_F(Save, TestModeRefusesWhatIsNoFile) {
  SKIP_ON_WINDOWS("FIFOs and /dev are POSIX");
  ASSERT_EQ(mkfifo(store.path("FIFO.CRC").c_str(), 0644), 0);
  for (const std::string& fc : {store.dos + "FIFO.CRC", std::string("C:\\DEV\\NULL")}) {
    SCOPED_TRACE(fc);
    FifoWriter w(store.path("FIFO.CRC"));
    RunResult r = run_talven({"/mt", "/fc" + fc}, t.host);
    const std::string msg = "\n** Error: Cannot open file " + fc + "\n";
    EXPECT_EQ(r.out.compare(0, msg.size(), msg), 0) << r.out;
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(names_in(store.host), std::vector<std::string>{"FIFO.CRC"});
}

// With /r nothing is saved: a place that may not be written, or is not
// there, is no fault.
TEST(SavePlaces, ReadOnlyNeedsNoPlaceToWrite) {
  struct Case {
    const char* what;
    std::function<std::string(Place&)> setup;
    bool first_run, needs_rights;
  } cases[] = {
      {"a directory that is not there", [](Place& p) { return p.store.dos + "NODIR\\CAT.CRC"; }, true, false},
      {"a directory that may not be written",
       [](Place& p) { chmod(p.store.host.c_str(), 0555); return p.cat(); }, true, true},
      {"a catalogue that may not be written",
       [](Place& p) { p.catalogue_and_change(); chmod(p.store.path("CAT.CRC").c_str(), 0444); return p.cat(); },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_rights && (!can_make_unreadable() || on_windows())) continue;
    Place p;
    const std::string fc = c.setup(p);
    const std::vector<std::string> before = names_in(p.store.host);
    const std::string bytes = bytes_of(p.store, "CAT.CRC");
    RunResult r = p.scan({"/r"}, fc);
    EXPECT_EQ(r.status, c.first_run ? 0 : 3) << r.err;  // 3: changes found
    EXPECT_EQ(mask(r.out), c.first_run ? kRunHeader
                                        : expand(kRunHeader + "+ File {T}NEW.TXT\n"
                                                 "\n0 changed, 0 deleted, 1 new file(s)\n"
                                                 "0 changed, 0 deleted, 0 new dir(s)\n",
                                                 p.t));
    EXPECT_FALSE(has(r.err, "Saved")) << r.err;
    EXPECT_EQ(names_in(p.store.host), before);
    EXPECT_EQ(bytes_of(p.store, "CAT.CRC"), bytes);
  }
}

// The signal the seam sends from inside the save.
int g_stop_signal = 0;

// A save stopped by a signal after its temporary file is made: the file
// goes, the old catalogue stays, and the program ends by that signal; an
// ignored SIGHUP (nohup) lets the save finish.  The whole program runs in
// a child of this test, the seam sending the signal.
TEST_F(Save, SignalDuringTheSaveLeavesNoTemporaryFile) {
  SKIP_ON_WINDOWS("POSIX signals, in this process");
  struct Case {
    const char* what;
    int sig;
    bool ignored;
  } cases[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGINT", SIGINT, false},
      {"SIGHUP", SIGHUP, false},
      {"SIGHUP ignored", SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(store.path("CAT.CRC").c_str());
    std::remove(t.path("NEW.TXT").c_str());
    const std::string before = catalogue_and_change();
    TempTree out;
    pid_t pid = fork();
    if (pid == 0) {
      int fo = open(out.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int fe = open(out.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fo, 1);
      dup2(fe, 2);
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
      if (c.ignored) std::signal(c.sig, SIG_IGN);
      g_stop_signal = c.sig;
      g_after_temp_create = [](const char*) { raise(g_stop_signal); };
      _exit(run_here(cat(), t.dos));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(names_in(store.host), std::vector<std::string>{"CAT.CRC"});
    // Only the seam sends the signal: a run it ended had begun to save.
    // What it printed is lost with its buffers.
    const std::string err = out.read("err");
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << err;  // changes
      EXPECT_TRUE(has(err, "\xFE Saved " + cat() + " with 4 element(s)\n")) << err;
      EXPECT_NE(store.read("CAT.CRC"), before);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status << err;
      EXPECT_EQ(store.read("CAT.CRC"), before);
    }
  }
}

// Temporary files beside the catalogue that a save killed outright left:
// the next save removes those of its naming whose process is gone, and
// nothing else; a run that saves nothing removes nothing.
TEST_F(Save, StaleTemporaryFilesOfDeadProcessesGo) {
  const std::string before = catalogue_and_change();
  struct Name {
    std::string name;
    bool removed;
    bool posix_only;  // Wine's processes are not this host's
  } names[] = {
      {".talven-2147483647-AbC123", true, false},  // no such process
      {".talven-" + std::to_string(getpid()) + "-XyZ789", false, true},  // this test: alive
      {".talven-1-Qq11Ww", false, true},  // init: alive
      {".talven-QzXy12", false, false},  // no process id: not of this naming
      {".talven-2147483647-AbC", false, false},
      {".talven-2147483647-AbC123.bak", false, false},
      {"talven-2147483647-AbC123", false, false},
  };
  for (const Name& n : names) store.file(n.name, "left behind");
  auto expect_left = [&](bool after_save) {
    for (const Name& n : names) {
      if (n.posix_only && on_windows()) continue;
      EXPECT_EQ(store.exists(n.name), !(after_save && n.removed)) << n.name;
    }
  };
  RunResult r = scan({"/r"});
  EXPECT_EQ(r.status, 3) << r.err;  // changes found
  expect_left(false);
  r = scan();
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(has(r.err, "\xFE Saved " + cat() + " with 4 element(s)\n")) << r.err;
  EXPECT_NE(store.read("CAT.CRC"), before);
  expect_left(true);
  size_t expected = 1;  // CAT.CRC
  for (const Name& n : names) expected += store.exists(n.name);
  EXPECT_EQ(names_in(store.host).size(), expected);  // no new temporary file
}

// A Scan holds its catalogue from before the walk to the end of the run;
// another that finds it held does not wait and changes nothing.
TEST_F(Save, SecondScanOfOneCatalogueIsRefused) {
  SKIP_ON_WINDOWS("flock(2) from this test; the Windows build locks with LockFileEx");
  const std::string before = catalogue_and_change();
  store.file("OTHER.CRC", "");
  const std::string in_use = "** Error: Data file in use: " + cat() + "\n";
  struct Case {
    const char* what;
    int how;  // the lock this test holds on the catalogue
    std::vector<std::string> args;
    int status;
    std::string shows;  // in the report; "" when refused
  } cases[] = {
      {"held by a Scan", LOCK_EX, {"/ms", "/s", "/fc" + cat()}, 1, ""},
      {"held shared", LOCK_SH, {"/ms", "/s", "/fc" + cat()}, 1, ""},
      {"held, with a log", LOCK_EX, {"/ms", "/s", "/fc" + cat(), "/fl" + store.dos + "RUN.LOG"}, 1, ""},
      {"held, a read-only Scan", LOCK_EX, {"/ms", "/s", "/r", "/fc" + cat()}, 3, "+ File " + t.dos + "NEW.TXT\n"},
      {"held, Test mode", LOCK_EX, {"/mt", "/fc" + cat()}, 0, "\nA.TXT  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = open(store.path("CAT.CRC").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, c.how | LOCK_NB), 0);
    RunResult r = run_talven(c.args, t.host);
    close(fd);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.shows.empty()) {
      EXPECT_EQ(mask(r.err), kBanner + kChecking + in_use + kTimeLine);
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_FALSE(has(r.err, "in use")) << r.err;
      EXPECT_TRUE(has(r.out, c.shows)) << r.out;
    }
    EXPECT_EQ(store.read("CAT.CRC"), before);
    EXPECT_EQ(names_in(store.host), (std::vector<std::string>{"CAT.CRC", "OTHER.CRC"}));
  }
  // Another catalogue held is no hindrance.
  int fd = open(store.path("OTHER.CRC").c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  RunResult r = scan();
  close(fd);
  EXPECT_EQ(r.status, 3) << r.err;  // changes found
  EXPECT_TRUE(has(r.err, "\xFE Saved " + cat() + " with 4 element(s)\n")) << r.err;
}

// The lock is still held when the walk is over and the save begins.
int g_lock_at_save = -1;
std::string g_held_path;

TEST_F(Save, CatalogueIsHeldUntilTheSave) {
  SKIP_ON_WINDOWS("flock(2), in this process");
  catalogue_and_change();
  g_held_path = store.path("CAT.CRC");
  g_after_temp_create = [](const char*) {
    int fd = open(g_held_path.c_str(), O_RDONLY);
    g_lock_at_save = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    close(fd);
  };
  reset_process_state();
  dos_error_reset();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  int status = run_here(cat(), t.dos);
  testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  g_after_temp_create = nullptr;
  EXPECT_EQ(status, 3) << err;  // changes found
  EXPECT_EQ(g_lock_at_save, EWOULDBLOCK);
  // And let go at the end of the run.
  int fd = open(g_held_path.c_str(), O_RDONLY);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

// The README's example keeps the catalogue and the log in the tree they
// describe: they are no entries of it, and a second run finds nothing.
TEST(SaveOwnFiles, CatalogueAndLogInsideTheTreeAreLeftOut) {
  SKIP_ON_WINDOWS("Windows listings do not tell which names are one file");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char *catalogue, *log;
    int records;
  } cases[] = {
      {"the default names at the start", {"/ms", "/s", "/fl"}, "TALVEN.CRC", "TALVEN.LOG", 3},
      {"without /s", {"/ms", "/fl"}, "TALVEN.CRC", "TALVEN.LOG", 2},
      // Each save changes the time of the directory that holds the
      // catalogue: /nt leaves times out.
      {"in a subdirectory", {"/ms", "/s", "/nt", "/fcSUB\\CAT.CRC", "/flSUB\\RUN.LOG"}, "SUB/CAT.CRC",
       "SUB/RUN.LOG", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    t.dir("SUB");
    t.file("A.TXT", "123456789");
    t.file("SUB/B.TXT", "hello");
    t.stamp();
    RunResult r = run_talven(c.args, t.host);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string first = t.read(c.catalogue);
    EXPECT_EQ(first.size(), 23 + t.dos.size() + 26u * c.records);
    const std::string log = t.read(c.log);
    r = run_talven(c.args, t.host);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string restrictions = std::count(c.args.begin(), c.args.end(), "/nt") ? "--- Scan Restrictions: NOTIME\n\n" : "\n\n";
    EXPECT_EQ(mask(t.read(c.log).substr(log.size())),
              "\n\n-----------------------------------------------  <now>\n" + restrictions + kZeros);
    EXPECT_EQ(t.read(c.catalogue), first);
    EXPECT_FALSE(has(r.err, "Saved")) << r.err;
  }
}

}  // namespace
