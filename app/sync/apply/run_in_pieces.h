// Pure work over many items spread over a few threads: [0, n) is cut into
// pieces of at least `min_per_thread` items, one per thread (this one among
// them, eight at most), and the call returns when every piece is done.
// Without a thread to spare the rest runs on this one.
//
//   run_in_pieces(rows.size(), 2048, [&](std::size_t begin, std::size_t end) { ... });
#pragma once

#include <cstddef>
#include <functional>

namespace vorma::app::sync {

void run_in_pieces(std::size_t n, std::size_t min_per_thread,
                   const std::function<void(std::size_t begin, std::size_t end)>& work);

} // namespace vorma::app::sync
