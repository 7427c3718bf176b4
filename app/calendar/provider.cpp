/*
 * Turns calendar enums into fixed names by using the enum's numeric value as an index into a
 * table.
 */
#include "app/calendar/provider.h"

#include <array>

namespace vorma::app::calendar {
namespace {

// An index past the end gives the last name instead of reading outside the table: with four names,
// index 9 becomes 3.
template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& names, std::uint8_t index) {
  return names[index < N ? index : N - 1];
}

} // namespace

std::string_view calendar_permission_name(CalendarPermission permission) {
  // The order has to follow the enum's values, and the last name doubles as the fallback.
  static constexpr std::array<std::string_view, 4> kNames{"notDetermined", "denied", "authorized",
                                                          "unavailable"};
  return pick(kNames, static_cast<std::uint8_t>(permission));
}

std::string_view calendar_permission_log_name(CalendarPermission permission) {
  static constexpr std::array<std::string_view, 4> kNames{"NotDetermined", "Denied", "Authorized",
                                                          "Unavailable"};
  return pick(kNames, static_cast<std::uint8_t>(permission));
}

std::string_view attendee_response_name(AttendeeResponse response) {
  // Here the fallback is "unknown".
  static constexpr std::array<std::string_view, 5> kNames{"accepted", "declined", "tentative",
                                                          "pending", "unknown"};
  return pick(kNames, static_cast<std::uint8_t>(response));
}

} // namespace vorma::app::calendar
