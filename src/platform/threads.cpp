// Threads that share out work from one counter; the same on every host.
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace talven {

void SharedWork::run(size_t threads, const std::function<void()>& worker) {
  std::vector<std::thread> pool;
  for (size_t k = 1; k < threads; k++) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
}

}  // namespace talven
