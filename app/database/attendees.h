// A meeting's calendar attendees as the calendar lists them (table
// `meeting_attendee`), read in the order the meeting views show them.
//
//   auto attendees = get_meeting_attendees(writer->connection(), meeting_id);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vorma-core/error.h"

namespace vorma::app::database {

class Connection;

struct MeetingAttendee {
  std::string meeting_id;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::string response_status;
  bool is_organiser = false;
  bool is_self = false;
  double created_at = 0;

  bool operator==(const MeetingAttendee&) const = default;
};

// Keys meetingId, email, name, responseStatus, isOrganiser, isSelf, createdAt.
void to_json(nlohmann::ordered_json& json, const MeetingAttendee& attendee);

// The meeting's attendees: organisers first, then the user, then by
// lower-cased name, else e-mail, ascending. Any row that does not map fails
// the whole read. Failures: "Failed to prepare get_meeting_attendees: {}",
// "Failed to query attendees: {}", "Failed to collect attendees: {}".
Result<std::vector<MeetingAttendee>> get_meeting_attendees(Connection& conn,
                                                           std::string_view meeting_id);

} // namespace vorma::app::database
