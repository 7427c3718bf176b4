// How a caller lends threads to pure work that splits into independent
// pieces: the library cuts the work, the caller decides where it runs.
//
//   const PartRunner run = [](std::size_t n, const auto& work) { work(0, n); };  // one thread
#pragma once

#include <cstddef>
#include <functional>

namespace vorma::sync {

// Calls work(begin, end) for pieces covering [0, n) and returns when all are
// done; pieces may run at the same time.
using PartRunner = std::function<void(
    std::size_t n, const std::function<void(std::size_t begin, std::size_t end)>& work)>;

} // namespace vorma::sync
