// End to end: every mode prints the same bytes, messages and progress
// lines included, whether the checksums are read on one thread or ahead
// of the walk on several.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "support.h"

namespace {

// Standard error on a terminal (where there is one), so that the progress
// lines are written and compared too.
RunResult run_with_threads(const char* threads, const std::vector<std::string>& args,
                           const std::string& cwd) {
  RunOptions opt;
  opt.terminal = !on_windows();
  opt.env = {std::string("TALVEN_THREADS=") + threads, "LC_ALL=C"};
  RunResult r = run_talven_with(opt, args, cwd);
  r.out = mask(r.out);
  r.err = mask(r.err);
  return r;
}

TEST(ThreadsEndToEnd, SameOutputOnOneAndOnSeveralThreads) {
  TempTree t, store;
  // Ten directories of files from empty to over a megabyte, copies among
  // them, an unreadable file and a FIFO.
  for (int d = 0; d < 10; d++) {
    std::string dir = "D" + std::to_string(d);
    t.dir(dir);
    for (int i = 0; i < 30; i++) {
      size_t size = static_cast<size_t>(i * i * i * 50 % 1300000);
      t.file(dir + "/F" + std::to_string(i) + ".BIN",
             std::string(size, static_cast<char>('a' + (i % 3 == 0 ? 0 : d))));
    }
  }
  // CRC-32 collisions with the copies of F9 and F21 (no copies).
  for (int i : {9, 21}) {
    size_t size = static_cast<size_t>(i * i * i * 50 % 1300000);
    t.file("D9/COL" + std::to_string(i) + ".BIN", crc_collision(std::string(size, 'a'), size - 10));
  }
  t.file("D0/LOCKED.TXT", "locked");
  mkfifo(t.path("D1/PIPE").c_str(), 0644);
  t.stamp();
  chmod(t.path("D0/LOCKED.TXT").c_str(), 0);
  const std::string cat = "/fc" + store.dos + "CAT.CRC";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void()> before;  // run before both
  } cases[] = {
      {"Info", {"/s"}, [] {}},
      {"Info, long list", {"/s", "/ol"}, [] {}},
      {"Info, one directory", {"D3"}, [] {}},
      {"Info, a mask of its own", {"/s", "F1*.BIN"}, [] {}},
      {"Info, empty directories shown", {"/s", "/e"}, [] {}},
      {"DFF", {"/md"}, [] {}},
      {"Scan, first run", {"/ms", "/s", cat}, [&] { std::remove(store.path("CAT.CRC").c_str()); }},
      {"Scan, files changed", {"/ms", "/s", "/r", cat},
       [&] {
         t.file("D2/F7.BIN", "changed contents");
         t.file("D3/NEW.BIN", "new");
         t.stamp();
       }},
      {"Scan, sizes not compared", {"/ms", "/s", "/ns", "/r", cat},
       [&] {
         t.file("D4/F8.BIN", "changed too");
         t.file("D5/NEW.BIN", "new too");
         t.stamp();
       }},
      {"Check mode", {"/mc", "LIST.SFV"},
       [&] {
         // Every file of the tree, and one that is not there.
         RunResult list = run_talven({"/s", "/ov"}, t.host);
         t.file("LIST.SFV", list.out + "D0/GONE.BIN 12345678\n");
         t.stamp();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    if (std::string(c.what) == "Scan, first run") {
      RunResult one = run_with_threads("1", c.args, t.host);
      std::string saved = store.read("CAT.CRC");
      std::remove(store.path("CAT.CRC").c_str());
      RunResult many = run_with_threads("8", c.args, t.host);
      EXPECT_EQ(store.read("CAT.CRC"), saved);
      EXPECT_EQ(many.out, one.out);
      EXPECT_EQ(many.err, one.err);
      EXPECT_EQ(many.status, one.status);
      continue;
    }
    RunResult one = run_with_threads("1", c.args, t.host);
    RunResult many = run_with_threads("8", c.args, t.host);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
    EXPECT_EQ(many.status, one.status);
  }
}

}  // namespace

namespace {

// A catalogue with hashes, made and scanned on one thread and on
// several: the same catalogue bytes, and the same report of a forged
// file (same size, CRC-32 and time) and of a changed one.
TEST(ThreadsEndToEnd, ScanWithHashesSameOnOneAndOnSeveralThreads) {
  TempTree t, store;
  for (int d = 0; d < 6; d++) {
    const std::string dir = "D" + std::to_string(d);
    t.dir(dir);
    for (int i = 0; i < 20; i++)
      t.file(dir + "/F" + std::to_string(i) + ".BIN",
             std::string(static_cast<size_t>(i * i * i * 90 % 700000), static_cast<char>('a' + d)));
  }
  t.stamp();
  const std::string cat = "/fc" + store.dos + "CAT.CRC";
  RunResult one = run_with_threads("1", {"/ms", "/s", "/c", cat}, t.host);
  const std::string saved = store.read("CAT.CRC");
  std::remove(store.path("CAT.CRC").c_str());
  RunResult many = run_with_threads("8", {"/ms", "/s", "/c", cat}, t.host);
  ASSERT_EQ(many.status, 0);
  EXPECT_EQ(store.read("CAT.CRC"), saved);
  EXPECT_EQ(many.err, one.err);
  const std::string m = t.read("D3/F17.BIN");
  t.file("D3/F17.BIN", crc_collision(m, m.size() / 2));
  t.file("D1/F5.BIN", "other contents");
  t.stamp();
  one = run_with_threads("1", {"/ms", "/s", "/r", cat}, t.host);
  many = run_with_threads("8", {"/ms", "/s", "/r", cat}, t.host);
  EXPECT_EQ(one.status, 3);
  EXPECT_NE(one.out.find("F17.BIN\n    SHA256  "), std::string::npos);
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(many.err, one.err);
  EXPECT_EQ(many.status, one.status);
}

}  // namespace

namespace {

// /j<n> sets the readers as TALVEN_THREADS does, and wins over it: 1, 2
// and 16 give the same bytes in every mode, progress lines included.
TEST(ThreadsEndToEnd, ThreadSwitchGivesEqualReports) {
  TempTree t, store;
  for (int d = 0; d < 6; d++) {
    std::string dir = "D" + std::to_string(d);
    t.dir(dir);
    for (int i = 0; i < 25; i++) {
      size_t size = static_cast<size_t>(i * i * i * 70 % 900000);
      t.file(dir + "/F" + std::to_string(i) + ".BIN",
             std::string(size, static_cast<char>('a' + (i % 4 == 0 ? 0 : d))));
    }
  }
  t.stamp();
  const std::string cat = "/fc" + store.dos + "CAT.CRC";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool fresh;  // the catalogue removed before each run
  } cases[] = {
      {"Info", {"/s"}, false},
      {"Info, long list", {"/s", "/ol"}, false},
      {"DFF", {"/md"}, false},
      {"Scan, first run", {"/ms", "/s", cat}, true},
      {"Scan, read-only, after changes", {"/ms", "/s", "/r", cat}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "Scan, read-only, after changes") {
      t.file("D2/F7.BIN", "changed contents");
      t.file("D3/NEW.BIN", "new");
      t.stamp();
    }
    RunResult first;
    std::string saved;
    for (const char* n : {"1", "2", "16"}) {
      if (c.fresh) std::remove(store.path("CAT.CRC").c_str());
      std::vector<std::string> args = c.args;
      args.push_back(std::string("/j") + n);
      // TALVEN_THREADS says otherwise: the switch decides.
      RunResult r = run_with_threads(n[0] == '1' && !n[1] ? "8" : "1", args, t.host);
      if (c.fresh) {
        if (saved.empty()) saved = store.read("CAT.CRC");
        EXPECT_EQ(store.read("CAT.CRC"), saved) << n;
      }
      if (first.status == -1) {
        first = r;
        continue;
      }
      EXPECT_EQ(r.out, first.out) << n;
      EXPECT_EQ(r.err, first.err) << n;
      EXPECT_EQ(r.status, first.status) << n;
    }
  }
}

}  // namespace

namespace {

// The threads a run starts, as strace counts them, run on the CPUs
// `cpus` (taskset's list; "" for the ones this test may run on); -1 when
// the run could not be traced.
int threads_started(const std::string& cpus, const std::vector<std::string>& args,
                    const TempTree& t) {
  const std::string log = t.host + ".strace";
  // LeakSanitizer cannot work under a tracer (a sanitizer build).
  std::string cmd = "env -u TALVEN_THREADS -u TALVEN ASAN_OPTIONS=detect_leaks=0 ";
  if (!cpus.empty()) cmd += "taskset -c " + cpus + " ";
  cmd += "strace -f -qq -e trace=clone,clone3 -o '" + log + "' '" + TALVEN_BIN + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  const int st = shell(t.host, cmd);
  FILE* f = std::fopen(log.c_str(), "r");
  if (!f) return -1;
  int clones = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, f))
    if (std::strstr(line, "clone(") || std::strstr(line, "clone3(")) clones++;
  std::fclose(f);
  std::remove(log.c_str());
  return st == 0 || st == 3 ? clones : -1;
}

// A run bound to one CPU reads on its own thread alone, in every mode
// that reads, the duplicate finder's readers included; the same run on
// the CPUs this test has starts readers, so the tree is one that would.
TEST(ThreadsEndToEnd, ReadersFollowTheCpusTheRunMayUse) {
  SKIP_ON_WINDOWS("taskset and strace");
  if (!installed("strace") || !installed("taskset")) GTEST_SKIP() << "needs strace and taskset";
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &mine)) first++;
  TempTree t, store;
  // Enough files and copies for the duplicate finder to read on several
  // threads: 300 files, ten of each size.
  for (int i = 0; i < 300; i++)
    t.file("F" + std::to_string(i) + ".BIN",
           std::string(40000 + (i % 30) * 1000, static_cast<char>('a' + i % 30 % 26)));
  const std::vector<std::vector<std::string>> runs = {
      {"/mi", "/s"}, {"/ms", "/s", "/fc" + store.dos + "CAT.CRC"}, {"/md", "/s"}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0]);
    const int all = threads_started("", args, t);
    if (all < 0) GTEST_SKIP() << "strace cannot trace here";
    if (CPU_COUNT(&mine) > 1) {
      EXPECT_GT(all, 0);
    }
    EXPECT_EQ(threads_started(std::to_string(first), args, t), 0);
  }
}

// Where the host starts no thread (a limit on processes: `ulimit -u`, a
// container's pids limit), every mode reads on the walk's thread alone and
// prints what it prints with threads, with the default number of readers
// and with a number asked for.
TEST(ThreadsEndToEnd, SameOutputWhenTheHostStartsNoThread) {
  SKIP_ON_WINDOWS("the limit is the Linux host's, RLIMIT_NPROC");
  TempTree t, store;
  // The user nobody reads the tree and writes the catalogue.
  chmod(store.host.c_str(), 0777);
  // Enough files of shared sizes for the duplicate finder's first-block
  // readers, and runs of large copies for its comparison threads.
  for (int d = 0; d < 4; d++) {
    std::string dir = "D" + std::to_string(d);
    t.dir(dir);
    for (int i = 0; i < 80; i++)
      t.file(dir + "/F" + std::to_string(i) + ".TXT", std::string(100, static_cast<char>('a' + i % 9)));
    for (int i = 0; i < 3; i++)
      t.file(dir + "/BIG" + std::to_string(i) + ".BIN", std::string(700000, static_cast<char>('k' + i)));
  }
  t.stamp();
  RunResult list = run_talven({"/s", "/ov"}, t.host);
  t.file("LIST.SFV", list.out);
  t.stamp();
  const std::string cat = "/fc" + store.dos + "CAT.CRC";
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options = asan && *asan ? std::string(asan) + ":" : "";
  const std::vector<std::vector<std::string>> cases = {
      {"/s"}, {"/s", "/ol"}, {"/md"}, {"/ms", "/s", cat}, {"/mc", "LIST.SFV"}};
  for (const char* threads : {"", "8"}) {
    for (const std::vector<std::string>& args : cases) {
      SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : "") + " TALVEN_THREADS=" + threads);
      RunOptions opt;
      opt.env = {*threads ? std::string("TALVEN_THREADS=") + threads : "TALVEN_THREADS",
                 // The leak check at exit runs on a thread of its own.
                 "ASAN_OPTIONS=" + asan_options + "detect_leaks=0"};
      opt.process_limit = 1L << 30;
      std::remove(store.path("CAT.CRC").c_str());
      RunResult free_run = run_talven_with(opt, args, t.host);
      const std::string saved = store.read("CAT.CRC");
      opt.process_limit = 1;
      std::remove(store.path("CAT.CRC").c_str());
      RunResult limited = run_talven_with(opt, args, t.host);
      EXPECT_EQ(limited.status, free_run.status);
      EXPECT_EQ(mask(limited.out), mask(free_run.out));
      EXPECT_EQ(mask(limited.err), mask(free_run.err));
      EXPECT_EQ(store.read("CAT.CRC"), saved);
      EXPECT_EQ(free_run.status, 0) << free_run.err;
    }
  }
}

}  // namespace
