// A meeting's invitees (table `meeting_attendee`) and the operations that turn
// them into the meeting's people: each invitee's address bound to a speaker
// (`speaker_email`), that speaker made a participant, and participants whose
// invitation went away pruned again.
//
//   auto attendees = get_meeting_attendees(writer->connection(), meeting_id);
//   replace_meeting_attendees(tx->connection(), meeting_id, invitees);
//   bind_attendees_to_speakers(tx->connection(), meeting_id, "calendar-auto");
//
// Everything but the read runs inside the caller's open transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::calendar {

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

// One invitee to store: what a calendar event or an outside client says about
// them. `response_status` is one of "accepted", "declined", "tentative",
// "pending", "unknown".
struct AttendeeArg {
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::string response_status = "unknown";
  bool is_organiser = false;
  bool is_self = false;
};

// The meeting's attendees: organisers first, then the user, then by
// lower-cased name, else e-mail, ascending. Any row that does not map fails
// the whole read. Failures: "Failed to prepare get_meeting_attendees: {}",
// "Failed to query attendees: {}", "Failed to collect attendees: {}".
Result<std::vector<MeetingAttendee>> get_meeting_attendees(database::Connection& conn,
                                                           std::string_view meeting_id);

// The meeting's attendee rows become exactly `attendees`, in order, all
// stamped with one createdAt of now. Failures: "Failed to clear attendees: {}",
// "Failed to prepare attendee insert: {}", "Failed to insert attendee: {}".
Status replace_meeting_attendees(database::Connection& conn, std::string_view meeting_id,
                                 std::span<const AttendeeArg> attendees);

// For every stored attendee other than the user, not declined and with an
// address: finds the speaker bound to the normalised address or creates one
// (labelled from the name, else the address's local part) bound with
// `binding_source`; fills an empty label of a found speaker from the name;
// makes the speaker a participant unless the user removed them from this
// meeting. Failures: "Failed to prepare attendees-in-tx read: {}", "Failed to
// query attendees in tx: {}", "Failed to collect attendees in tx: {}",
// "Failed to look up email binding: {}", "Failed to insert speaker: {}",
// "Failed to bind email: {}", "Failed to backfill speaker label: {}",
// "Failed to tag participant: {}".
Status bind_attendees_to_speakers(database::Connection& conn, std::string_view meeting_id,
                                  std::string_view binding_source);

// The calendar sync's name for the same step.
inline Status seed_speakers_from_attendees(database::Connection& conn, std::string_view meeting_id,
                                           std::string_view binding_source) {
  return bind_attendees_to_speakers(conn, meeting_id, binding_source);
}

// Removes from the meeting's participants every speaker other than the user
// who is bound to one of `emails` (compared normalised) and to no address of a
// current attendee of the meeting who has not declined. Run it after the
// attendees were replaced. Gives the number of participants removed; an empty
// list touches nothing. Failures: "Failed to prepare prune SELECT: {}",
// "Failed to query prune candidates: {}", "Failed to collect prune candidates:
// {}", "Failed to delete pruned participant: {}".
Result<std::int64_t> prune_declined_participants(database::Connection& conn,
                                                 std::string_view meeting_id,
                                                 std::span<const std::string> emails);

} // namespace vorma::app::calendar
