// Brings a settings value into the ranges and shapes the rest of the system
// relies on, in place, logging one warning per corrected field under
// `vorma_app::settings`. Runs on every value before it becomes live.
//
//   if (validate_settings(value)) log::info(target, "... clamped ...");
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings.h"

namespace vorma::app::settings {

// The range a numeric setting is clamped into, named by the setting's dotted
// JSON path (also the name its clamp message uses). Null passes where `nullable`.
struct SettingRange {
  std::string_view name;
  double low;
  double high;
  bool nullable = false;
};

namespace setting_range {
inline constexpr SettingRange kAutoLockSystemMaxParticipants{"autoLockSystemMaxParticipants", 0, 1};
inline constexpr SettingRange kDisplayDurationMs{"notifications.displayDurationMs", 2000, 15000};
inline constexpr SettingRange kMeetingStartingLeadSecs{"notifications.meetingStartingLeadSecs", 30,
                                                       1800};
inline constexpr SettingRange kUiScale{"uiScale", 75, 150, true};
inline constexpr SettingRange kAutoStopGracePeriod{"autoStopGracePeriod", 0, 30};
inline constexpr SettingRange kMicMonitorDebounce{"micMonitorDebounce", 0.0, 10.0};
inline constexpr SettingRange kVadMinRms{"vadMinRms", 0.0, 0.0316};
inline constexpr SettingRange kDictationRetentionDays{"dictationRetentionDays", 1, 3650, true};
inline constexpr SettingRange kPollingIntervalSecs{"calendar.pollingIntervalSecs", 300, 3600};
inline constexpr SettingRange kUpcomingDisplayLimit{"calendar.upcomingDisplayLimit", 1, 99, true};
inline constexpr SettingRange kIdleThresholdSecs{"warmPolicy.idleThresholdSecs", 60, 10800};
} // namespace setting_range

// Every range validate_settings clamps into.
std::span<const SettingRange> clamped_setting_ranges();

// Clamps and normalises in place; never fails. True when a counted rule
// changed a value (the language-model profile clean-ups are not counted).
bool validate_settings(Settings& settings);

// Clamps `field` into [low, high], logging "{name}={old} clamped to {new}".
bool clamp_u32_setting(std::uint32_t& field, std::uint32_t low, std::uint32_t high,
                       std::string_view name);
// Clamps `field` into [0, high]; stored and logged only when the change is
// larger than the double's machine epsilon.
bool clamp_f64_setting(double& field, double high, std::string_view name);

// Trims (Unicode white space), lower-cases, drops empty and repeated ids; keeps order.
std::vector<std::string> normalize_process_ids(const std::vector<std::string>& ids);

// A built-in call-app key, or the key of one of `user_apps` (exact comparison).
bool is_known_call_app(std::string_view key, const std::vector<UserCallApp>& user_apps);

// Processes that host many applications and never identify a call app.
const std::vector<std::string>& generic_host_processes();

// Most user call apps kept.
inline constexpr std::size_t kMaxUserCallApps = 48;

} // namespace vorma::app::settings
