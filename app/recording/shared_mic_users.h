// What the microphone monitor publishes for the rest of the program: the call
// apps on the microphone in display order, how many unknown programs hold it,
// the endpoint each call app was seen on, and which apps were already
// prompted for while they hold it (with the cards those prompts showed).
// One object per application, kept on the handle.
//
//   auto users = shared_mic_users(app);
//   AppSet fresh = users->claim_prompt_apps(ask_apps);   // prompt only these
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/recording/mic_users.h"
#include "vorma-core/wake_signal.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::recording {

class SharedMicUsers {
public:
  struct View {
    AppList order;
    std::uint32_t unknown_count = 0;
    std::map<AppIndex, std::string> endpoint_of;
    bool operator==(const View&) const = default;
  };

  // Replaces the published users; `prompted` keeps only apps still in
  // `order` and prompts whose apps left are dropped. Raises `changed`.
  void store(View view);
  View view() const;
  AppSet app_mask() const; // the members of the order

  // Where the app was last seen: the endpoint, nothing when it has none, and
  // nothing at all (outer) when the app is not on the microphone.
  std::optional<std::optional<std::string>> call_app_endpoint(AppIndex app) const;

  // `apps` minus those already prompted for; all of `apps` become prompted.
  AppSet claim_prompt_apps(AppSet apps);
  AppSet prompted() const;

  // After a prompt was handed on: a shown prompt with one candidate meeting
  // is remembered with it while its apps stay prompted; a prompt that was not
  // shown releases its apps so that the next sighting may prompt again.
  void settle_prompt(AppSet apps, bool shown, const std::optional<std::string>& single_candidate);
  std::vector<std::pair<AppSet, std::string>> prompts() const;
  // Forgets every remembered prompt of `meeting_id` (the others keep their
  // order); the apps stay prompted.
  void forget_prompts_for(std::string_view meeting_id);

  // Raised at every store, for readers outside the monitor.
  WakeSignal changed;

private:
  mutable std::mutex mutex_;
  View view_;
  AppSet prompted_ = 0;
  std::vector<std::pair<AppSet, std::string>> prompts_;
};

// The application's object, made on first use.
std::shared_ptr<SharedMicUsers> shared_mic_users(AppHandle& app);

// `present` in display order relative to `previous`: apps of `previous` still
// present keep their places, new ones follow (dedicated apps before browsers,
// then by display name).
AppList recent_apps_order(const AppList& previous, AppSet present, const KnownAppsView& apps);

// A classified reading with its order recomputed by `recent_apps_order`.
MicUsers order_mic_users(const AppList& previous, MicUsers users, const KnownAppsView& apps);

// Stores `users` with the endpoints of `endpoints` (process id -> endpoint).
void publish_mic_users(AppHandle& app, const MicUsers& users,
                       const std::map<std::string, std::string>& endpoints);
// Stores nobody on the microphone.
void clear_mic_users(AppHandle& app);

} // namespace vorma::app::recording
