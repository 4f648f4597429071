// Threads started where the host may refuse them.
#include <new>
#include <system_error>

#include "platform/hooks.h"
#include "platform/platform.h"

namespace talven {

// Test seam (platform/hooks.h).
int g_threads_left = -1;

bool dos_start_thread(std::vector<std::thread>* threads, std::function<void()> run) {
  if (g_threads_left == 0) return false;
  try {
    threads->emplace_back(std::move(run));
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (g_threads_left > 0) g_threads_left--;
  return true;
}

}  // namespace talven
