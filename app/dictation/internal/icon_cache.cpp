/*
 * Finds the icon of a running application among its windows and caches it as a PNG data URL. A
 * caller claims a key with begin(), records the outcome with store() and releases the claim with
 * end(). Store before ending, or another caller could claim the key in between and fetch again.
 * The search itself uses no cache state and needs no lock.
 */
#include "app/dictation/internal/icon_cache.h"

#include <sys/types.h>

#include <string_view>
#include <utility>

#include "app/screenshot/image_codec.h"
#include "app/text/unicode.h"
#include "platform/process/exe_path.h"
#include "vorma-core/base64.h"

namespace vorma::app::dictation::internal {

namespace {

constexpr int kIconSize = 32;

std::string file_app_id(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return text::unicode_lower(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Reads `target.path` unchecked, so the caller must have made sure it is set. The file name is
// compared as well, which lets a program running from another directory match.
bool runs_target(std::uint32_t pid, const DictationTarget& target) {
  const auto exe = process::process_exe_path(static_cast<pid_t>(pid));
  if (!exe) return false;
  return *exe == *target.path || same_app_id(file_app_id(*exe), target.app_id);
}

std::optional<std::string> png_data_url(const input::IconImage& icon) {
  // Checked before the casts, because a negative size would turn into a huge unsigned one.
  if (icon.width <= 0 || icon.height <= 0) return std::nullopt;
  screen::RgbaImage image{.pixels = icon.rgba,
                          .width = static_cast<std::uint32_t>(icon.width),
                          .height = static_cast<std::uint32_t>(icon.height)};
  const auto png = screenshot::encode_rgba_png(image);
  if (!png) return std::nullopt;
  return "data:image/png;base64," + base64_encode(*png);
}

} // namespace

AppIconCache::AppIconCache(Spawn spawn) : spawn_(std::move(spawn)) {}

bool AppIconCache::begin(const std::string& key) {
  std::lock_guard lock(mutex_);
  // A stored absence of an icon also refuses the claim. Checking and inserting under one lock lets
  // just one of several simultaneous callers win.
  if (icons_.contains(key) || in_flight_.contains(key)) return false;
  in_flight_.insert(key);
  return true;
}

void AppIconCache::store(const std::string& key, std::optional<std::string> data_url) {
  std::lock_guard lock(mutex_);
  icons_[key] = std::move(data_url);
}

void AppIconCache::end(const std::string& key) {
  std::lock_guard lock(mutex_);
  in_flight_.erase(key);
}

// An empty outer value means nothing was stored for the key; an empty inner one means the stored
// outcome was no icon.
std::optional<std::optional<std::string>> AppIconCache::lookup(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = icons_.find(key);
  if (it == icons_.end()) return std::nullopt;
  return it->second;
}

std::string app_icon_key(const DictationTarget& target) {
  return target.path ? *target.path : target.app_id;
}

std::optional<std::string> fetch_app_icon(input::DesktopWindows& desktop,
                                          const DictationTarget& target) {
  if (!target.path) return std::nullopt;
  // A matching window without a usable icon does not end the search, since another window of the
  // same program may have one.
  for (const auto& window : desktop.top_level_windows()) {
    if (!window.pid || !runs_target(*window.pid, target)) continue;
    if (const auto icon = desktop.window_icon(window.id, kIconSize))
      if (auto url = png_data_url(*icon)) return url;
  }
  return std::nullopt;
}

} // namespace vorma::app::dictation::internal
