#include "vorma-inference/session_threads.h"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace vorma::inference {

SessionThreads session_threads(std::uint64_t cores) {
  cores = std::max<std::uint64_t>(cores, 1);
  SessionThreads threads;
  // A preview step of 0.56 s audio takes a small share of its hop on one
  // thread; a second helps only once the batch encoders have several.
  threads.preview = cores >= 12 ? 2 : 1;
  threads.split_embedder = threads.preview;
  // Each lane runs either its encoder or its decode loop, so a lane's share is
  // its encoder's threads: half of what the two lane workers leave.
  threads.batch = std::max<std::uint64_t>(1, (cores - std::min(cores, 2 * threads.preview)) / 2);
  return threads;
}

std::uint64_t available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::uint64_t>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace vorma::inference
