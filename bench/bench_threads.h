// Work that several threads do at once in a benchmark: `work(index)` for each
// index, index 0 on the calling thread, the others on named threads of their
// own. Gives the first error, or nothing.
//
//   auto error = run_at_once(lanes, "bench-lane", [&](int i) { return run_lane(i); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/thread.h"

namespace vorma::bench {

inline std::optional<std::string>
run_at_once(std::int64_t count, std::string_view thread_prefix,
            const std::function<std::optional<std::string>(int)>& work) {
  std::vector<std::optional<std::string>> errors(static_cast<std::size_t>(count));
  std::vector<vorma::NamedThread> others;
  for (int i = 1; i < count; ++i) {
    auto thread = vorma::NamedThread::spawn(std::string(thread_prefix) + "-" + std::to_string(i),
                                            [&, i] { errors[i] = work(i); });
    if (!thread) return thread.error().message;
    others.push_back(std::move(*thread));
  }
  errors[0] = work(0);
  for (auto& thread : others)
    thread.join();
  for (auto& error : errors)
    if (error) return error;
  return std::nullopt;
}

} // namespace vorma::bench
