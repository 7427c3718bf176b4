// What one sync tick did: the problems its steps met, the meetings applied
// changes removed, and what moved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorma::app::sync {

struct TickReport {
  std::vector<std::string> problems;
  std::vector<std::string> gone; // meetings that applied changes removed
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::uint64_t applied = 0;
  std::uint64_t held = 0;
  bool companion_active = false; // the inbox listing saw an active phone companion
};

} // namespace vorma::app::sync
