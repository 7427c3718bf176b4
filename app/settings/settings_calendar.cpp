/*
 * Reads and writes the calendar record and its nested visibility record. Reading runs from a field
 * table to one reader per key, and starts from a prefilled value that supplies what the document
 * leaves out. Null, an absent key and an unusable value are three different cases here, and the
 * window and the display limit treat them differently. Writing puts out each key even when its
 * value is null, so that the distinction survives a round trip.
 */
#include "app/settings/settings_calendar.h"

#include "app/settings/settings_json_print.h"
#include "app/settings/settings_json_read.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

using namespace internal;

namespace {
constexpr std::string_view kTarget = "vorma_app::settings";
constexpr std::string_view kWindow[] = {"today", "todayAndTomorrow", "threeDays", "sevenDays"};

// Null gives an empty optional before any text is looked at. Text outside the table still gives a
// value: "nextMonth" reads as SevenDays. A failure to read the text is returned to the caller.
Result<std::optional<UpcomingWindow>> read_upcoming_window(const Json& value,
                                                           std::string_view key) {
  if (value.is_null()) return std::optional<UpcomingWindow>();
  VORMA_ASSIGN_OR_RETURN(auto text, read_enum_text(value, key));
  return std::optional<UpcomingWindow>(upcoming_window_from_string(text));
}

// Never fails: anything but null or an unsigned 32-bit integer reads as 5.
Result<std::optional<std::uint32_t>> read_display_limit(const Json& value, std::string_view key) {
  // Null has to be caught first: it means no limit, and would otherwise end up as the default of
  // 5.
  if (value.is_null()) return std::optional<std::uint32_t>();
  // The condition tests whether the read succeeded, not the number, so a limit of 0 is kept as 0.
  if (auto n = read_u32(value, key)) return std::optional<std::uint32_t>(*n);
  // The read error is dropped here, so one bad limit does not fail the calendar record. For
  // example, -1 and 4294967296 both log the warning and become 5.
  log::warn(kTarget, "calendar.upcomingDisplayLimit={} unparseable — defaulting",
            json_compact_text(value));
  return std::optional<std::uint32_t>(5);
}

// Takes no key argument, unlike the other readers in the calendar's table, which is why that table
// wraps it in keyless.
Result<CalendarVisibilitySettings> visibility_from_json(const Json& value,
                                                        const LenientRead* lenient = nullptr) {
  using T = CalendarVisibilitySettings;
  static const Field<T> kFields[] = {
      {"hideWithoutConferencingLink", kOptional,
       &set<&T::hide_without_conferencing_link, read_bool>},
      {"conferencingSources", kOptional, &set<&T::conferencing_sources, read_opt_string_list>},
  };
  return read_record(value, "struct CalendarVisibilitySettings", T{}, kFields, lenient);
}
} // namespace

std::string_view to_string(UpcomingWindow v) { return enum_text(v, kWindow); }
UpcomingWindow upcoming_window_from_string(std::string_view text) {
  return enum_from_text(text, kWindow, UpcomingWindow::SevenDays);
}

const std::vector<std::string>& user_facing_conferencing_providers() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const std::vector<std::string> kIds = {"meet", "zoom", "teams"};
  return kIds;
}

OrderedJson calendar_settings_to_json(const CalendarSettings& c) {
  OrderedJson visibility = OrderedJson::object();
  visibility["hideWithoutConferencingLink"] = c.visibility.hide_without_conferencing_link;
  // Null keeps "no filter" apart from an empty list, which is a filter without ids.
  visibility["conferencingSources"] = c.visibility.conferencing_sources
                                          ? OrderedJson(*c.visibility.conferencing_sources)
                                          : OrderedJson(nullptr);
  OrderedJson out = OrderedJson::object();
  out["pollingIntervalSecs"] = c.polling_interval_secs;
  out["upcomingWindow"] =
      c.upcoming_window ? OrderedJson(to_string(*c.upcoming_window)) : OrderedJson(nullptr);
  // The null must be written out: leaving the key away would read back as the default limit of 5
  // instead of no limit.
  out["upcomingDisplayLimit"] =
      c.upcoming_display_limit ? OrderedJson(*c.upcoming_display_limit) : OrderedJson(nullptr);
  out["visibility"] = std::move(visibility);
  out["excludedAttendeePatterns"] = c.excluded_attendee_patterns;
  return out;
}

Result<CalendarSettings> calendar_settings_from_json(const Json& value,
                                                     const LenientRead* lenient) {
  using T = CalendarSettings;
  static const Field<T> kFields[] = {
      {"pollingIntervalSecs", kRequired, &set<&T::polling_interval_secs, read_u64>},
      {"upcomingWindow", kOptional, &set<&T::upcoming_window, read_upcoming_window>},
      {"upcomingDisplayLimit", kOptional, &set<&T::upcoming_display_limit, read_display_limit>},
      {"visibility", kOptional, &set<&T::visibility, keyless<visibility_from_json>>},
      {"excludedAttendeePatterns", kOptional,
       &set<&T::excluded_attendee_patterns, read_string_list>},
  };
  // Unlike a fresh document, a calendar without `upcomingWindow` holds none.
  T fill;
  fill.upcoming_window = std::nullopt;
  // With only {"pollingIntervalSecs": 60}, the result has no window, a limit of 5, hidden events
  // without a conferencing link and no excluded patterns.
  return read_record(value, "struct CalendarSettings", std::move(fill), kFields, lenient);
}

} // namespace vorma::app::settings
