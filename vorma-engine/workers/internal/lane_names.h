// The names a lane goes by in the workers' log lines and thread names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorma::engine::internal {

// "Microphone" for lane 0, "System" otherwise.
inline std::string_view lane_display_name(std::uint8_t lane) {
  return lane == 0 ? "Microphone" : "System";
}

// "mic-<role>" or "sys-<role>".
inline std::string lane_thread_name(std::uint8_t lane, std::string_view role) {
  return std::string(lane == 0 ? "mic-" : "sys-") + std::string(role);
}

} // namespace vorma::engine::internal
