// The gate every notification card passes before it is shown: the master and
// per-kind switches, staleness, a meeting in progress and the two cooldowns,
// decided under one lock so that two cards raised together can never both
// pass the global cooldown. A card that passes has already started its
// cooldowns; the caller then hands it to the window manager with the duration.
//
//   if (auto held = onboarding_and_short_name(card, onboarded, call_app_short_name)) {
//     log_suppression(*held);
//     return false;
//   }
//   auto verdict = gate.admit(card, meeting_active);   // logs a suppression itself
//   if (!verdict) return false;
//   assign_notification_window(..., card, *verdict);
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/notifications/notification_card.h"
#include "app/settings/settings_notifications.h"

namespace vorma::app::notifications {

inline constexpr std::string_view kServiceLogTarget = "notifications::service";
inline constexpr std::string_view kCooldownLogTarget = "notifications::cooldowns";

// Why a card was not shown: the info line logged for it and its target.
struct Suppression {
  std::string_view target;
  std::string message;
  bool operator==(const Suppression&) const = default;
};

// Logs the suppression at info under its target.
void log_suppression(const Suppression& suppression);

// The display name of the known call application matching a name, or the
// name itself when none matches.
using ShortNameLookup = std::function<std::string(std::string_view app_name)>;

// The steps that need the application state (skipped before it exists):
// during onboarding every card is held back; otherwise `app_short_name` is
// set from `app_name` whenever the card has one, replacing any earlier value.
std::optional<Suppression> onboarding_and_short_name(NotificationCard& card,
                                                     bool onboarding_completed,
                                                     const ShortNameLookup& short_name);

// The clocks of the gate: a monotonic one for the cooldowns, the wall clock
// for a card's age. Tests pass a fake they move by hand.
class GateClock {
public:
  virtual ~GateClock() = default;
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
  // Milliseconds since the epoch; 0 before it.
  virtual std::uint64_t wall_now_ms() = 0;
};

// The system's steady clock and wall clock.
GateClock& real_gate_clock();

class NotificationGate {
public:
  explicit NotificationGate(settings::NotificationSettings settings,
                            GateClock& clock = real_gate_clock());

  // The display duration when the card may be shown (its showing is recorded
  // in the cooldowns before this returns), else the suppression, already logged.
  std::expected<std::uint32_t, Suppression> admit(const NotificationCard& card,
                                                  bool meeting_active);

  // Whether the live transcript may raise its recording-disclosure card.
  bool disclosure_nudge_enabled() const;

  // The service's copy of the settings, for the test card's preview.
  settings::NotificationSettings settings() const;

  // Takes a changed settings document; answers whether `position` changed,
  // so the caller can re-place the shown cards. The cooldowns are kept.
  bool replace_settings(const settings::NotificationSettings& next);

private:
  std::optional<Suppression> check_locked(const NotificationCard& card, bool meeting_active,
                                          std::chrono::steady_clock::time_point now) const;
  void record_locked(const NotificationCard& card, std::chrono::steady_clock::time_point now);

  GateClock& clock_;
  mutable std::mutex mutex_;
  settings::NotificationSettings settings_;
  std::map<NotificationKind, std::chrono::steady_clock::time_point> last_shown_by_kind_;
  std::optional<std::chrono::steady_clock::time_point> last_shown_any_;
};

} // namespace vorma::app::notifications
