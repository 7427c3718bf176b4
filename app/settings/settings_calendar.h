// Calendar settings (the document's `calendar` record): polling interval, how
// far ahead and how many upcoming meetings are listed, which events are shown,
// and attendee patterns whose events are left out.
//
//   auto limit = s.calendar.upcoming_display_limit;   // nullopt: no limit
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_json_fwd.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

// How far ahead the upcoming list reaches; unknown text reads as SevenDays.
enum class UpcomingWindow { Today, TodayAndTomorrow, ThreeDays, SevenDays };

std::string_view to_string(UpcomingWindow value);
UpcomingWindow upcoming_window_from_string(std::string_view text);

struct CalendarVisibilitySettings {
  bool hide_without_conferencing_link = true;
  // Conferencing provider ids whose events are shown; nullopt: no filter.
  std::optional<std::vector<std::string>> conferencing_sources;
  bool operator==(const CalendarVisibilitySettings&) const = default;
};

struct CalendarSettings {
  std::uint64_t polling_interval_secs = 300; // required when read
  // Fresh documents hold SevenDays; a document without the key reads as nullopt.
  std::optional<UpcomingWindow> upcoming_window = UpcomingWindow::SevenDays;
  std::optional<std::uint32_t> upcoming_display_limit = 5; // nullopt: no limit
  CalendarVisibilitySettings visibility;
  std::vector<std::string> excluded_attendee_patterns;
  bool operator==(const CalendarSettings&) const = default;
};

// The provider ids shown to the user, in order: "meet", "zoom", "teams".
const std::vector<std::string>& user_facing_conferencing_providers();

OrderedJson calendar_settings_to_json(const CalendarSettings& value);
// `upcomingDisplayLimit` reads leniently: a value that is not null or an
// unsigned 32-bit integer logs a warning and reads as 5.
Result<CalendarSettings> calendar_settings_from_json(const Json& value,
                                                     const LenientRead* lenient = nullptr);

} // namespace vorma::app::settings
