// The keys of the user's own call apps registered in this run, each with the
// app index it was given (15 and up). A key keeps its index until the program
// ends, even after its app is deleted, so the 49 places (indexes 15 to 63)
// can run out within one run.
//
//   auto registry = app.managed<UserAppRegistry>();
//   if (auto index = registry->register_key("u-1a2b3c4d")) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::recording {

class UserAppRegistry {
public:
  static constexpr std::uint8_t kFirstIndex = 15;
  static constexpr std::size_t kCapacity = 49;

  // The key's index: its existing place, else a new one; nothing when all
  // places are taken (logged as a warning).
  std::optional<std::uint8_t> register_key(std::string_view key);

  // The key registered at `index`, if any.
  std::optional<std::string> key_at(std::uint8_t index) const;

  std::size_t size() const;

  // Runs `read` over the registered keys under the registry's lock, so a
  // caller can decide on a fresh key without a registration slipping in.
  void with_keys(const std::function<void(std::span<const std::string>)>& read) const;

private:
  mutable std::mutex mutex_;
  std::vector<std::string> keys_;
};

} // namespace vorma::app::recording
