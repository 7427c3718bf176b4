#include "app/database/attendees.h"

#include "app/database/connection.h"
#include "vorma-core/json.h"

namespace vorma::app::database {

namespace {

Result<MeetingAttendee> attendee_from_row(const Statement& row) {
  MeetingAttendee a;
  auto meeting_id = row.get<std::string>(0);
  if (!meeting_id) return std::unexpected(meeting_id.error());
  auto email = row.get<std::optional<std::string>>(1);
  if (!email) return std::unexpected(email.error());
  auto name = row.get<std::optional<std::string>>(2);
  if (!name) return std::unexpected(name.error());
  auto response = row.get<std::string>(3);
  if (!response) return std::unexpected(response.error());
  auto organiser = row.get<bool>(4);
  if (!organiser) return std::unexpected(organiser.error());
  auto self = row.get<bool>(5);
  if (!self) return std::unexpected(self.error());
  auto created = row.get<double>(6);
  if (!created) return std::unexpected(created.error());
  return MeetingAttendee{std::move(*meeting_id),
                         std::move(*email),
                         std::move(*name),
                         std::move(*response),
                         *organiser,
                         *self,
                         *created};
}

template <class T> nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

} // namespace

void to_json(nlohmann::ordered_json& j, const MeetingAttendee& a) {
  j = nlohmann::ordered_json::object();
  j["meetingId"] = a.meeting_id;
  j["email"] = optional_json(a.email);
  j["name"] = optional_json(a.name);
  j["responseStatus"] = a.response_status;
  j["isOrganiser"] = a.is_organiser;
  j["isSelf"] = a.is_self;
  j["createdAt"] = a.created_at;
}

Result<std::vector<MeetingAttendee>> get_meeting_attendees(Connection& conn,
                                                           std::string_view meeting_id) {
  auto stmt = conn.prepare_cached(
      "SELECT meetingId, email, name, responseStatus, isOrganiser, isSelf, createdAt "
      "FROM meeting_attendee WHERE meetingId = ?1 "
      "ORDER BY isOrganiser DESC, isSelf DESC, COALESCE(LOWER(name), LOWER(email), '') ASC");
  if (!stmt) return fail("Failed to prepare get_meeting_attendees: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("Failed to query attendees: {}", bound.error().message);
  std::vector<MeetingAttendee> attendees;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to collect attendees: {}", more.error().message);
    if (!*more) break;
    auto attendee = attendee_from_row(*stmt);
    if (!attendee) return fail("Failed to collect attendees: {}", attendee.error().message);
    attendees.push_back(std::move(*attendee));
  }
  return attendees;
}

} // namespace vorma::app::database
