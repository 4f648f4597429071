#include "crc/read_rule.h"

#include <chrono>
#include <utility>

namespace talven {

namespace {

const int kLevels[] = {1, 2, 4, 8, 16};
const int kTopLevel = sizeof kLevels / sizeof kLevels[0] - 1;
// A level pays when its window is this much faster than the last that
// paid; below the fall, it goes back without a second window.
const double kGain = 1.10, kFall = 0.70;
// Windows between tries of a level that did not pay, at most.
const int kRetryMost = 256;
// A first window at one reader faster than this is no single spinning
// disk (the fastest stream some 250 MB/s): the device goes straight to
// eight readers, where it would take three windows to climb there.
const double kOneDiskMost = 400.0 * 1024 * 1024;
const int kJumpLevel = 3;

}  // namespace

int64_t ReadRule::steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ReadRule::ReadRule(int cap, Clock clock) : cap_(cap < 1 ? 1 : cap), clock_(std::move(clock)) {}

int ReadRule::allowed_at(int level) const { return kLevels[level] < cap_ ? kLevels[level] : cap_; }

int ReadRule::top() const {
  int t = 0;
  while (t < kTopLevel && kLevels[t] < cap_) t++;
  return t;
}

void ReadRule::climb(Device& d) {
  d.doubt = false;
  d.settled = 0;
  if (d.level < top()) d.level++;
  free_.notify_all();
}

void ReadRule::judge(Device& d, double rate) {
  if (d.ref == 0) {  // the first window, at one reader
    d.ref = rate;
    climb(d);
    if (rate >= kOneDiskMost && d.level < kJumpLevel) d.level = kJumpLevel < top() ? kJumpLevel : top();
    return;
  }
  if (d.level == d.paid) {
    d.first_climb = false;
    // Settled: the reference follows the device, and the next level is
    // tried again now and then.
    d.ref = rate;
    if (d.level < top() && ++d.settled >= d.retry) climb(d);
    return;
  }
  if (rate >= d.ref * kGain) {
    d.paid = d.level;
    d.ref = rate;
    d.retry = 4;
    if (d.paid == top()) d.first_climb = false;
    climb(d);
    return;
  }
  d.first_climb = false;
  if (rate >= d.ref * kFall && !d.doubt) {
    d.doubt = true;  // one window may be noise
    return;
  }
  d.level = d.paid;
  d.doubt = false;
  d.settled = 0;
  if (d.retry < kRetryMost) d.retry *= 2;
}

void ReadRule::take(uint64_t dev) {
  std::unique_lock<std::mutex> g(m_);
  Device& d = devs_[dev];
  free_.wait(g, [&] { return d.readers < allowed_at(d.level); });
  if (d.readers++ == 0) d.busy_since = clock_();
}

void ReadRule::give(uint64_t dev) {
  {
    std::lock_guard<std::mutex> g(m_);
    Device& d = devs_[dev];
    if (--d.readers == 0) {
      d.busy_ns += clock_() - d.busy_since;
      d.busy_since = -1;
    }
  }
  free_.notify_all();
}

void ReadRule::count(uint64_t dev, uint64_t bytes) {
  std::lock_guard<std::mutex> g(m_);
  Device& d = devs_[dev];
  d.bytes += bytes;
  const int64_t now = clock_();
  const int64_t ns = d.busy_ns + (d.busy_since >= 0 ? now - d.busy_since : 0);
  const int64_t short_ns = d.first_climb ? kFirstNs : kShortNs;
  if (!((ns >= short_ns && d.bytes >= kShortBytes) || (ns >= kLongNs && d.bytes >= kLongBytes))) return;
  judge(d, static_cast<double>(d.bytes) * 1e9 / static_cast<double>(ns));
  d.bytes = 0;
  d.busy_ns = 0;
  if (d.busy_since >= 0) d.busy_since = now;
}

int ReadRule::allowed(uint64_t dev) {
  std::lock_guard<std::mutex> g(m_);
  return allowed_at(devs_[dev].level);
}

void RuleSlot::take(uint64_t dev) {
  if (held_) return;
  rule_->take(dev);
  dev_ = dev;
  held_ = true;
}

void RuleSlot::give() {
  if (!held_) return;
  held_ = false;
  rule_->give(dev_);
}

}  // namespace talven
