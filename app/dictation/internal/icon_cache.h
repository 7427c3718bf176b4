// The process-wide cache behind the application icons: each application's
// icon as a data URL, or the note that it has none, and the applications
// whose fetch runs now. Registered on the application handle with a spawner
// that runs the fetches on the runtime's blocking pool; tests give it one that
// holds them back.
//
//   auto cache = app.managed_or_make<AppIconCache>();
//   if (cache->begin(key)) cache->spawn([cache, key] { cache->store(key, fetch()); ... });
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/dictation/dictation_target.h"
#include "platform/input/desktop_windows.h"

namespace vorma::app::dictation::internal {

class AppIconCache {
public:
  using Spawn = std::function<bool(std::function<void()> job)>;
  // `spawn` starts a job and tells whether it started.
  explicit AppIconCache(Spawn spawn);

  // False when the key has an entry or a fetch; otherwise marks it in flight.
  bool begin(const std::string& key);
  // Records the outcome of a fetch, replacing any entry for the key.
  void store(const std::string& key, std::optional<std::string> data_url);
  // The fetch of the key is over (stored or not).
  void end(const std::string& key);
  // None: never looked up; an empty inner value: looked up, no icon.
  std::optional<std::optional<std::string>> lookup(const std::string& key) const;

  bool spawn(std::function<void()> job) const { return spawn_(std::move(job)); }

private:
  Spawn spawn_;
  mutable std::mutex mutex_;
  std::map<std::string, std::optional<std::string>> icons_;
  std::set<std::string> in_flight_;
};

// The executable's path when known, else the app id.
std::string app_icon_key(const DictationTarget& target);

// The icon of a window of the target's executable, nearest 32 x 32, as
// "data:image/png;base64,..."; none without a path, a window or an icon.
std::optional<std::string> fetch_app_icon(input::DesktopWindows& desktop,
                                          const DictationTarget& target);

} // namespace vorma::app::dictation::internal
