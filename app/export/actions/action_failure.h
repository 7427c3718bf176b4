// What a failed post-meeting action reports: a sentence shown to the user
// unchanged, and how many HTTP attempts were made (0 before any delivery).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace vorma::app::exports {

struct ActionFailure {
  std::string message;
  std::uint32_t attempts = 0;
  bool operator==(const ActionFailure&) const = default;
};

using ActionResult = std::expected<void, ActionFailure>;

} // namespace vorma::app::exports
