#include "api/usable_cores.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace velk::accurate {

int UsableCores() {
#if defined(__linux__)
  // A fixed-size set on the stack covers 1024 processors; on larger
  // machines the call fails and the hardware's count is used.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace velk::accurate
