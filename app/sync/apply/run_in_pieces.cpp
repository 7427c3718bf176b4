#include "app/sync/apply/run_in_pieces.h"

#include <algorithm>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace vorma::app::sync {

namespace {
constexpr std::size_t kMaxThreads = 8;
}

void run_in_pieces(std::size_t n, std::size_t min_per_thread,
                   const std::function<void(std::size_t, std::size_t)>& work) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::clamp<std::size_t>(n / std::max<std::size_t>(min_per_thread, 1),
                                                      1, std::min(cores, kMaxThreads));
  const std::size_t step = std::max<std::size_t>((n + threads - 1) / threads, 1);
  std::vector<std::future<void>> others;
  std::size_t begin = step;
  for (; begin < n; begin += step) {
    const std::size_t end = std::min(n, begin + step);
    try {
      others.push_back(std::async(std::launch::async, [&work, begin, end] { work(begin, end); }));
    } catch (const std::system_error&) {
      break;
    }
  }
  work(0, std::min(n, step));
  if (begin < n) work(begin, n);
  for (auto& other : others)
    other.get();
}

} // namespace vorma::app::sync
