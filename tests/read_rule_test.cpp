// The rule of the readers a rotational device gets, on a fake clock and
// fake byte counts: each step of the simulation is one window of 8 MiB,
// read at the rate the fake disk gives the readers the rule allows then.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "crc/read_rule.h"

using namespace talven;

namespace {

const uint64_t kMiB = 1024 * 1024;
const uint64_t kDev = 7;

struct FakeClock {
  int64_t now = 0;
  ReadRule::Clock clock() {
    return [this] { return now; };
  }
  void ms(double d) { now += static_cast<int64_t>(d * 1e6); }
};

// The readers allowed after each of `windows` windows, as "2 4 4 8".  The
// rate (MiB/s) depends on the window's number (from 0) and the readers
// allowed while it is read.  A window is 8 MiB (at most 160 MiB/s, so
// that they take 50 ms or more), or where `window_ms` is set, what the
// rate reads in that time.
std::string climb(int cap, const std::function<double(int, int)>& mibs, int windows,
                  double window_ms = 0) {
  FakeClock c;
  ReadRule rule(cap, c.clock());
  rule.take(kDev);
  std::string seen;
  for (int w = 0; w < windows; w++) {
    const double rate = mibs(w, rule.allowed(kDev));
    const double ms = window_ms > 0 ? window_ms : 8.0 / rate * 1000.0;
    c.ms(ms);
    rule.count(kDev, window_ms > 0 ? static_cast<uint64_t>(rate * ms / 1000.0 * kMiB) : 8 * kMiB);
    seen += (seen.empty() ? "" : " ") + std::to_string(rule.allowed(kDev));
  }
  rule.give(kDev);
  return seen;
}

// MiB/s by readers 1, 2, 4, 8, 16 (a cap between them reads at the level
// below it).
std::function<double(int, int)> by_readers(double r1, double r2, double r4, double r8, double r16) {
  return [=](int, int n) { return n >= 16 ? r16 : n >= 8 ? r8 : n >= 4 ? r4 : n >= 2 ? r2 : r1; };
}

TEST(ReadRule, ClimbsWhileAWindowPaysAndGoesBackWhenItStops) {
  struct Case {
    const char* what;
    int cap;
    std::function<double(int, int)> mibs;
    int windows;
    const char* want;
  } cases[] = {
      {"twice as fast at each level: up to 16", 16, by_readers(9, 18, 36, 72, 144), 6, "2 4 8 16 16 16"},
      {"the cap (6 threads) is the top", 6, [](int, int n) { return 9.0 * n; }, 5, "2 4 6 6 6"},
      {"one thread: nothing to climb", 1, by_readers(9, 18, 36, 72, 144), 3, "1 1 1"},
      {"a spinning disk: two streams fall, back at once", 16, by_readers(100, 40, 30, 20, 20), 5,
       "2 1 1 1 1"},
      {"a fall under 30 % is doubted first", 16, by_readers(100, 71, 71, 71, 71), 4, "2 2 1 1"},
      {"no gain: a second window, then back", 16, by_readers(50, 50, 50, 50, 50), 4, "2 2 1 1"},
      {"a gain under 10 % does not pay", 16, by_readers(50, 54.9, 60, 60, 60), 4, "2 2 1 1"},
      {"gains up to four readers", 16, by_readers(20, 40, 80, 82, 82), 6, "2 4 8 8 4 4"},
      {"one noisy window at four readers",
       16,
       [](int w, int n) { return w == 2 ? 42.0 : by_readers(20, 40, 80, 150, 150)(w, n); },
       5,
       "2 4 4 8 16"},
      {"one window that falls goes back, then stays", 16,
       [](int w, int n) { return w == 2 ? 10.0 : by_readers(20, 40, 80, 150, 150)(w, n); }, 5,
       "2 4 2 2 2"},
  };
  for (const Case& k : cases) EXPECT_EQ(climb(k.cap, k.mibs, k.windows), k.want) << k.what;
}

TEST(ReadRule, AFirstWindowNoSpinningDiskReadsGoesStraightToEight) {
  struct Case {
    const char* what;
    int cap;
    std::function<double(int, int)> mibs;
    const char* want;
  } cases[] = {
      {"eight pay, then sixteen", 16, by_readers(800, 1200, 1500, 1700, 1900), "8 16 16 16"},
      {"eight fall: back to one at once", 16, by_readers(800, 400, 400, 400, 400), "8 1 1 1"},
      {"eight no better: a second window (50 ms, as the first climb is over), then back", 16,
       by_readers(800, 800, 800, 800, 800), "8 8 8 1"},
      {"the cap (6 threads) below eight", 6, by_readers(800, 1200, 1500, 1700, 1700), "6 6 6 6"},
      {"one spinning disk's stream climbs by one level", 16, by_readers(390, 390, 390, 390, 390),
       "2 2 2 1"},
  };
  for (const Case& k : cases) EXPECT_EQ(climb(k.cap, k.mibs, 4, 25), k.want) << k.what;
}

TEST(ReadRule, TheFirstClimbsWindowsAreShorter) {
  // 25 ms windows, the same rate at every level: the first two close (the
  // first climb, which ends there as two readers did not pay), the next
  // needs two of them (50 ms).
  EXPECT_EQ(climb(16, by_readers(320, 320, 320, 320, 320), 4, 25), "2 2 2 1");
  // Paying all the way, 25 ms windows climb one level each.
  EXPECT_EQ(climb(16, by_readers(320, 640, 1280, 2560, 5120), 5, 25), "2 4 8 16 16");
}

TEST(ReadRule, TriesTheNextLevelAgainLessOftenEachTimeItDoesNotPay) {
  // Settled at one reader, it tries two after 8 windows, then after 16,
  // 32, 64.
  const std::string seen = climb(16, by_readers(100, 40, 40, 40, 40), 100);
  std::string tries;
  for (size_t at = 0, w = 1; at < seen.size(); at += 2, w++)
    if (seen[at] == '2') tries += std::to_string(w) + " ";
  EXPECT_EQ(tries, "1 10 27 60 ");
  // Where the disk's rate changes for the better (from the 11th window),
  // a later try pays.
  EXPECT_EQ(climb(16, [](int w, int n) { return w < 10 ? (n == 1 ? 100.0 : 40.0) : 10.0 * n; }, 32),
            "2 1 1 1 1 1 1 1 1 2 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2 4 8 16 16 16");
}

TEST(ReadRule, AWindowIsLongEnoughInTimeAndBytes) {
  struct Case {
    bool first;  // the first climb's window, or one after it
    double ms;
    uint64_t bytes;
    bool closes;
  } cases[] = {
      {true, 19, 8 * kMiB, false},   {true, 20, 8 * kMiB, true},    {true, 49, 8 * kMiB - 1, false},
      {true, 199, 7 * kMiB, false},  {true, 200, kMiB, true},
      {false, 49, 8 * kMiB, false},  {false, 50, 8 * kMiB, true},   {false, 150, 8 * kMiB - 1, false},
      {false, 199, 7 * kMiB, false}, {false, 200, kMiB, true},      {false, 1000, kMiB - 1, false},
      {false, 60, 9 * kMiB, true},   {false, 5000, 100 * kMiB, true},
  };
  for (const Case& k : cases) {
    FakeClock c;
    ReadRule rule(16, c.clock());
    rule.take(kDev);
    if (!k.first) {
      // Two readers (160 MiB/s) where one read as fast: a window in doubt,
      // and the first climb over.  The next window that closes, no faster,
      // goes back to one.
      for (int w = 0; w < 2; w++) {
        c.ms(50);
        rule.count(kDev, 8 * kMiB);
      }
    }
    c.ms(k.ms);
    rule.count(kDev, k.bytes);
    // The first window always climbs (to eight where it is fast).
    EXPECT_EQ(rule.allowed(kDev) != (k.first ? 1 : 2), k.closes) << (k.first ? "first, " : "") << k.ms << " ms, " << k.bytes << " bytes";
    rule.give(kDev);
  }
}

TEST(ReadRule, TimeWithoutAReaderIsNotMeasured) {
  FakeClock c;
  ReadRule rule(16, c.clock());
  rule.take(kDev);
  c.ms(50);
  rule.count(kDev, kMiB);
  rule.give(kDev);
  c.ms(1000);  // the walk lists a directory; cached files are read
  rule.take(kDev);
  c.ms(50);
  rule.count(kDev, 0);
  EXPECT_EQ(rule.allowed(kDev), 1) << "100 ms of reads, not 1.1 s";
  c.ms(100);
  rule.count(kDev, 0);
  EXPECT_EQ(rule.allowed(kDev), 2);
  rule.give(kDev);
  // Each device has a rule of its own.
  EXPECT_EQ(rule.allowed(kDev + 1), 1);
}

TEST(ThreadsReadRule, AReaderPastWhatTheDeviceAllowsWaits) {
  FakeClock c;
  ReadRule rule(4, c.clock());
  rule.take(kDev);
  std::atomic<bool> in{false};
  std::thread second([&] {
    rule.take(kDev);
    in = true;
    rule.give(kDev);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(in) << "one reader allowed at first";
  // Another device's reader does not wait.
  rule.take(kDev + 1);
  rule.give(kDev + 1);
  // A window that climbs lets the second one in, as giving does.
  c.ms(200);
  rule.count(kDev, kMiB);
  second.join();
  EXPECT_TRUE(in);
  rule.give(kDev);
}

}  // namespace
