/*
 * Raises the process's descriptor limit, then turns that limit into a connection cap. The reserved
 * descriptors and each worker's session are taken off first, and what is left is divided by one
 * connection's cost.
 */
#include "server/descriptor_budget.h"

#include <sys/resource.h>

long RaiseDescriptorLimit() {
  rlimit limit{};
  // When the limit cannot be read, 1024 is assumed.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // A refused raise keeps the old soft limit.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // An unlimited or vast limit is worth no more than the cap's own bound.
  constexpr rlim_t kUseful = 1L << 30;
  return static_cast<long>(limit.rlim_cur > kUseful ? kUseful : limit.rlim_cur);
}

long ConnectionCap(long limit, int workers, long asked, std::string& error) {
  const long spare = limit - kDescriptorsReserved - workers * kDescriptorsPerSession;
  // For example, a limit of 1024 with 4 workers leaves 1024 - 64 - 12 = 948 spare, so 237
  // connections fit.
  const long fits = spare > 0 ? spare / kDescriptorsPerConnection : 0;
  if (asked == 0 && fits >= 1) return fits;
  // Any other value of asked, including a negative one, falls through to the error.
  if (asked > 0 && asked <= fits) return asked;
  const long needed = kDescriptorsReserved + workers * kDescriptorsPerSession +
                      (asked > 0 ? asked : 1) * kDescriptorsPerConnection;
  error = "the descriptor limit of " + std::to_string(limit) + " is too low for --workers " +
          std::to_string(workers) + (asked > 0 ? " and --max-connections " + std::to_string(asked) : "") +
          " (about " + std::to_string(needed) + " needed); raise it (ulimit -n) or ask for less";
  return -1;
}
