/*
 * Decides whether a notification card may be shown now, and logs the reason when admission is
 * refused. The checks run in a fixed order, from the master switch and the kind's toggle through
 * age and a running meeting to the two cooldowns, and the first that fails names the reason.
 * Checking and recording happen under one mutex that also guards the settings, so an admitted card
 * is counted before the next is judged. Cooldowns use monotonic time, age uses the wall clock.
 */
#include "app/notifications/notification_gate.h"

#include <fmt/core.h>

#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::notifications {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Fifteen minutes is 900000 ms, and a card exactly that old still passes because the comparison is
// strict.
constexpr std::uint64_t kStaleAfterMs = 15 * 60 * 1000;
constexpr std::uint32_t kPerKindCooldownExtraMs = 2000;
// The global cooldown holds while the time since the last card, in whole
// milliseconds, is at most this.
constexpr std::int64_t kGlobalCooldownLastMs = 1999;

class RealGateClock final : public GateClock {
public:
  Clock::time_point monotonic_now() override { return Clock::now(); }
  std::uint64_t wall_now_ms() override {
    const double now = now_epoch_ms();
    // Converting a negative double to an unsigned type is undefined, so a clock before the epoch
    // reads as 0.
    return now > 0 ? static_cast<std::uint64_t>(now) : 0;
  }
};

Suppression service_line(std::string message) {
  return Suppression{kServiceLogTarget, std::move(message)};
}
Suppression cooldown_line(std::string message) {
  return Suppression{kCooldownLogTarget, std::move(message)};
}

// A recording.started card about a titled meeting is exempt like the
// unlink and keep cards: it confirms what the user already expects.
bool exempt_from_cooldowns(const NotificationCard& card) {
  const auto cooldown = kind_traits(card.kind).cooldown;
  if (cooldown == CooldownClass::Exempt) return true;
  return cooldown == CooldownClass::PerKindUnlessTitled && card.data.meeting_title.has_value();
}

bool checks_own_cooldown(const NotificationCard& card) {
  switch (kind_traits(card.kind).cooldown) {
  case CooldownClass::PerKind:
  case CooldownClass::PerKindUnlessTitled: return true;
  // A card that skips this check still waits for the global cooldown.
  case CooldownClass::PerKindUnlessSkipped: return !card.data.skip_type_cooldown;
  default: return false;
  }
}

// The per-kind instant is kept for every card of a per-kind class, also the
// titled and skipping ones, so the next ordinary card waits for them too.
bool records_own_cooldown(NotificationKind kind) {
  switch (kind_traits(kind).cooldown) {
  case CooldownClass::PerKind:
  case CooldownClass::PerKindUnlessTitled:
  case CooldownClass::PerKindUnlessSkipped: return true;
  default: return false;
  }
}

} // namespace

void log_suppression(const Suppression& suppression) {
  log::info(suppression.target, "{}", suppression.message);
}

// The suppression is returned unlogged, unlike the one from admit. The lookup runs after the
// onboarding test and overwrites a short name already set; a card without an app name keeps its
// own.
std::optional<Suppression> onboarding_and_short_name(NotificationCard& card,
                                                     bool onboarding_completed,
                                                     const ShortNameLookup& short_name) {
  if (!onboarding_completed)
    return service_line(
        fmt::format("Notification suppressed — onboarding in progress: {}", debug_name(card.kind)));
  if (card.data.app_name) card.data.app_short_name = short_name(*card.data.app_name);
  return std::nullopt;
}

GateClock& real_gate_clock() {
  // Built on first use and kept to the end of the program, so a gate can hold a reference to it.
  static RealGateClock clock;
  return clock;
}

NotificationGate::NotificationGate(settings::NotificationSettings settings, GateClock& clock)
    : clock_(clock), settings_(std::move(settings)) {}

std::expected<std::uint32_t, Suppression> NotificationGate::admit(const NotificationCard& card,
                                                                  bool meeting_active) {
  std::optional<Suppression> suppression;
  std::uint32_t duration_ms = 0;
  {
    // Check and record stay under one lock, or two cards arriving together could both pass the
    // same cooldown. The logging below waits until the lock is gone.
    std::lock_guard lock(mutex_);
    const auto now = clock_.monotonic_now();
    suppression = check_locked(card, meeting_active, now);
    if (!suppression) {
      record_locked(card, now);
      duration_ms = settings_.display_duration_ms;
    }
  }
  if (suppression) {
    log_suppression(*suppression);
    return std::unexpected(std::move(*suppression));
  }
  return duration_ms;
}

std::optional<Suppression> NotificationGate::check_locked(const NotificationCard& card,
                                                          bool meeting_active,
                                                          Clock::time_point now) const {
  const KindTraits& traits = kind_traits(card.kind);
  const std::string_view kind = traits.debug_name;

  // Kinds that bypass the master switch skip their own toggle too, but not the checks that follow.
  if (!traits.bypasses_master_switch) {
    if (!settings_.enabled) return service_line("Notification suppressed — disabled");
    if (traits.toggle && !(settings_.types.*traits.toggle))
      return service_line(fmt::format("Notification suppressed — type disabled: {}", kind));
  }

  const std::uint64_t wall_ms = clock_.wall_now_ms();
  // A timestamp ahead of the clock counts as age 0; plain unsigned subtraction would wrap to a
  // huge age and drop the card.
  const std::uint64_t age_ms = wall_ms > card.timestamp ? wall_ms - card.timestamp : 0;
  if (age_ms > kStaleAfterMs)
    return service_line(
        fmt::format("Dropped stale notification: {} (age: {}min)", kind, age_ms / 60000));

  if (traits.held_during_meeting && meeting_active && settings_.suppress_during_meeting)
    return service_line(fmt::format("Notification suppressed — meeting active: {}", kind));

  // Exempt cards pass through the checks above like the rest, so they can still be dropped as
  // stale.
  if (exempt_from_cooldowns(card)) return std::nullopt;

  if (checks_own_cooldown(card)) {
    // Summed in 64 bits so that a large duration cannot wrap. A display time of 5000 ms gives
    // 7000: another card of the kind is held at 6999 ms and passes this check at 7000.
    const std::uint64_t length_ms =
        std::uint64_t{settings_.display_duration_ms} + kPerKindCooldownExtraMs;
    const auto last = last_shown_by_kind_.find(card.kind);
    if (last != last_shown_by_kind_.end() && now - last->second < milliseconds(length_ms))
      return cooldown_line(
          fmt::format("Notification suppressed — per-type cooldown ({}ms): {}", length_ms, kind));
  }
  if (last_shown_any_) {
    // The cast cuts the fraction, so 1999.9 ms counts as 1999 and is held, while 2000 passes.
    const auto since_ms = std::chrono::duration_cast<milliseconds>(now - *last_shown_any_).count();
    if (since_ms <= kGlobalCooldownLastMs)
      return cooldown_line(fmt::format("Notification suppressed — cooldown: {}", kind));
  }
  return std::nullopt;
}

void NotificationGate::record_locked(const NotificationCard& card, Clock::time_point now) {
  // Tests the class, not the card: a titled card of a PerKindUnlessTitled kind skips the cooldowns
  // itself but still starts them for those that follow.
  if (kind_traits(card.kind).cooldown == CooldownClass::Exempt) return;
  last_shown_any_ = now;
  if (records_own_cooldown(card.kind)) last_shown_by_kind_[card.kind] = now;
}

bool NotificationGate::disclosure_nudge_enabled() const {
  std::lock_guard lock(mutex_);
  return settings_.enabled && settings_.types.recording_disclosure;
}

settings::NotificationSettings NotificationGate::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

bool NotificationGate::replace_settings(const settings::NotificationSettings& next) {
  std::lock_guard lock(mutex_);
  if (settings_ == next) return false;
  // Compared before the overwrite. A false answer can therefore mean no change at all or a change
  // that leaves the position alone.
  const bool position_changed = settings_.position != next.position;
  settings_ = next;
  return position_changed;
}

} // namespace vorma::app::notifications
