#include "app/dictation/app_icons.h"

#include <memory>

#include "app/dictation/internal/icon_cache.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/input/desktop_windows.h"

namespace vorma::app::dictation {

namespace {

using internal::AppIconCache;

// Ends the key's fetch however the fetch thread leaves.
class InFlight {
public:
  InFlight(std::shared_ptr<AppIconCache> cache, std::string key)
      : cache_(std::move(cache)), key_(std::move(key)) {}
  ~InFlight() { cache_->end(key_); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

private:
  std::shared_ptr<AppIconCache> cache_;
  std::string key_;
};

// The fetches read other programs' windows over the X connection: blocking
// work, owned by the runtime's blocking pool and joined with it.
std::shared_ptr<AppIconCache> icon_cache(AppHandle& app) {
  if (auto cache = app.managed<AppIconCache>()) return cache;
  app.manage(std::make_shared<AppIconCache>([&app](std::function<void()> job) {
    app.runtime().spawn_blocking(std::move(job));
    return true;
  }));
  return app.managed<AppIconCache>(); // a racing first use keeps one of the two
}

} // namespace

void warm_app_icon(AppHandle& app, const DictationTarget& target) {
  auto cache = icon_cache(app);
  std::string key = internal::app_icon_key(target);
  if (!cache->begin(key)) return;
  auto desktop = app.managed<input::DesktopWindows>();
  const bool started = cache->spawn([cache, desktop, key, target] {
    InFlight in_flight(cache, key);
    cache->store(key, desktop ? internal::fetch_app_icon(*desktop, target) : std::nullopt);
  });
  // Without a thread nothing is noted: a later request tries again.
  if (!started) cache->end(key);
}

std::optional<std::optional<std::string>> cached_app_icon(AppHandle& app,
                                                          const DictationTarget& target) {
  const auto cache = app.managed<AppIconCache>();
  if (!cache) return std::nullopt;
  return cache->lookup(internal::app_icon_key(target));
}

} // namespace vorma::app::dictation
