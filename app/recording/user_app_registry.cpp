#include "app/recording/user_app_registry.h"

#include <algorithm>

#include "vorma-core/log.h"

namespace vorma::app::recording {

std::optional<std::uint8_t> UserAppRegistry::register_key(std::string_view key) {
  std::lock_guard lock(mutex_);
  const auto found = std::find(keys_.begin(), keys_.end(), key);
  if (found != keys_.end())
    return static_cast<std::uint8_t>(kFirstIndex + (found - keys_.begin()));
  if (keys_.size() >= kCapacity) {
    log::warn("vorma_app::known_apps::registry", "call apps: no id left key={}", key);
    return std::nullopt;
  }
  keys_.emplace_back(key);
  return static_cast<std::uint8_t>(kFirstIndex + keys_.size() - 1);
}

std::optional<std::string> UserAppRegistry::key_at(std::uint8_t index) const {
  std::lock_guard lock(mutex_);
  if (index < kFirstIndex || static_cast<std::size_t>(index - kFirstIndex) >= keys_.size())
    return std::nullopt;
  return keys_[index - kFirstIndex];
}

std::size_t UserAppRegistry::size() const {
  std::lock_guard lock(mutex_);
  return keys_.size();
}

void UserAppRegistry::with_keys(const std::function<void(std::span<const std::string>)>& read) const {
  std::lock_guard lock(mutex_);
  read(keys_);
}

} // namespace vorma::app::recording
