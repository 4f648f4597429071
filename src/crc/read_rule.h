// How many threads may read at once from a device flagged rotational, for
// data the page cache does not hold.  Such a flag says little: a real
// spinning disk reads two streams far slower than one, while a virtual or
// networked disk that calls itself rotational serves a queue of reads
// faster than one at a time, and small files gain from a queue on any
// disk.  So the rule measures: a device starts at one reader and climbs
// (1, 2, 4, 8, 16, capped by the thread count) while the throughput of a
// window of its reads rises by 10 % or more over the last level that paid;
// a level that does not pay gets a second window, and then the device goes
// back to the last level that paid; a fall of more than 30 % goes back at
// once.  A device settled below the top tries the next level again after a
// while (4 windows, twice as long after each try that did not pay, up to
// 256), as what a tree holds (small files, large ones) changes as it is
// read, and as one window is a noisy measure: on a real spinning disk a
// try costs one window at two readers.
//
// A first window at one reader faster than a single spinning disk
// streams goes straight to eight readers.
//
// A window is at least 50 ms and 8 MiB, or 200 ms and 1 MiB, of the
// time the device had a reader: the gaps between its reads (the walk
// listing a directory, cached files read) are not counted.  Until the
// first climb ends (a level that does not pay, or the top reached) 20 ms
// and 8 MiB will do: a run of a few hundred ms otherwise spends a good
// part of it climbing.
#ifndef TALVEN_READ_RULE_H
#define TALVEN_READ_RULE_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace talven {

class ReadRule {
 public:
  // Nanoseconds of a steady clock.
  using Clock = std::function<int64_t()>;
  static int64_t steady_ns();

  // `cap`: the most readers a device gets (the threads that read).
  explicit ReadRule(int cap, Clock clock = steady_ns);
  ReadRule(const ReadRule&) = delete;
  ReadRule& operator=(const ReadRule&) = delete;

  // Waits until the device has fewer readers than it allows, and becomes
  // one of them.
  void take(uint64_t dev);
  void give(uint64_t dev);
  // Bytes that one of the device's readers read from it.
  void count(uint64_t dev, uint64_t bytes);
  // The readers the device allows now.
  int allowed(uint64_t dev);

  static constexpr int64_t kFirstNs = 20000000, kShortNs = 50000000, kLongNs = 200000000;
  static constexpr uint64_t kShortBytes = 8u << 20, kLongBytes = 1u << 20;

 private:
  struct Device {
    int readers = 0;
    int level = 0;  // into kLevels
    int paid = 0;   // the highest level that paid
    double ref = 0;  // bytes per second at `paid`; 0 until measured
    bool doubt = false;  // one window at `level` did not pay
    bool first_climb = true;  // no level has failed to pay, nor the top paid
    int settled = 0, retry = 4;  // windows at `paid`, and before a try
    // The window: time with a reader before busy_since, and since then.
    int64_t busy_since = -1, busy_ns = 0;
    uint64_t bytes = 0;
  };
  int allowed_at(int level) const;
  int top() const;
  void judge(Device& d, double rate);
  void climb(Device& d);

  const int cap_;
  const Clock clock_;
  std::mutex m_;
  std::condition_variable free_;
  std::map<uint64_t, Device> devs_;
};

// One reader's place under a rule: taken at most once, for the device of
// what it reads; given back at the latest when it goes.
class RuleSlot {
 public:
  explicit RuleSlot(ReadRule* rule) : rule_(rule) {}
  ~RuleSlot() { give(); }
  RuleSlot(const RuleSlot&) = delete;
  RuleSlot& operator=(const RuleSlot&) = delete;

  bool held() const { return held_; }
  ReadRule* rule() const { return rule_; }
  void take(uint64_t dev);
  void give();
  // Bytes read from the device while held.
  void count(long bytes) {
    if (held_ && bytes > 0) rule_->count(dev_, static_cast<uint64_t>(bytes));
  }

 private:
  ReadRule* rule_;
  bool held_ = false;
  uint64_t dev_ = 0;
};

}  // namespace talven

#endif
