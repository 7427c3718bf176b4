// Linking a recording to a calendar event: the link transaction (the
// recording takes the event's scheduled row over, leaving any earlier event
// first), the two steps it shares with the move (detaching a binding and
// applying one), and the transactions that undo an unlink and a switch.
//
//   VORMA_ASSIGN_OR_RETURN(auto outcome, switch_calendar_link_db(pool, recording, scheduled));
//   auto consumed = restore_calendar_link_db(pool, meeting_id, stashed_outcome);
//
// All blocking; run them on the blocking pool.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/calendar_link/meetings_calendar_link.h"

namespace vorma::app::calendar_link {

// The two outcomes of a link, apart from the undo stash's entries of the same names.
namespace link_outcome {

// The recording was bound to another event before.
struct Relinked {
  UnlinkOutcome previous;
  std::optional<std::string> previous_connection_id;
  calendar::CalendarEventKey new_key;
  std::string new_title; // the title the link gave the recording
  bool operator==(const Relinked&) const = default;
};
// The recording had no binding before; `previous_title` only when that title
// was not "New recording".
struct Linked {
  calendar::CalendarEventKey new_key;
  std::optional<std::string> previous_title;
  std::string new_title; // the title the link gave the recording
  bool operator==(const Linked&) const = default;
};

} // namespace link_outcome

using LinkOutcome = std::variant<link_outcome::Relinked, link_outcome::Linked>;

// An undo transaction's refusal, or with `Other` its failure text.
inline std::unexpected<UndoError> undo_error(UndoError::Kind kind, std::string other = {}) {
  return std::unexpected(UndoError{kind, std::move(other)});
}

// A step's failure as an undo transaction reports it: `Other` with its text.
template <class T> UndoResult<T> as_undo(Result<T> result) {
  if (!result) return std::unexpected(UndoError::from(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Binds `meeting_id` to the event of scheduled row `scheduled_meeting_id`,
// which is consumed. Failures: "Cannot link a meeting to itself", "Failed to
// begin link txn: {}", "Meeting {id} not found", "Meeting {id} is not a
// scheduled event", "Meeting {id} is not linked to a calendar event", "Meeting
// {id} is itself a scheduled event", "Failed to delete scheduled meeting: {}",
// "Failed to commit link txn: {}" and the steps' texts; nothing changes then.
Result<LinkOutcome> switch_calendar_link_db(database::DbPool& pool, std::string_view meeting_id,
                                            std::string_view scheduled_meeting_id);

// Nothing when `link` has no binding; else the binding, title and attendee
// rows, with the calendar-only participants pruned and the attendee rows
// deleted (both lock flags false).
Result<std::optional<UnlinkOutcome>> detach_calendar_link(database::Connection& conn,
                                                          std::string_view meeting_id,
                                                          const calendar::MeetingLinkState& link);

// Writes `binding`'s twelve columns and `title` onto the meeting ("Failed to
// adopt calendar link: {}", "Meeting {id} vanished during link"), makes
// `attendees` its attendee rows (each keeping its createdAt), turns them into
// speakers and participants ("calendar-auto"); with `previous`, re-derives the
// channel locks into its two flags and re-creates the previous event's
// scheduled row (unless the previous event is the one bound now).
Status apply_calendar_link(database::Connection& conn, std::string_view meeting_id,
                           const calendar::CalendarBinding& binding, std::string_view title,
                           std::span<const calendar::MeetingAttendee> attendees,
                           UnlinkOutcome* previous);

// Undoes an unlink: the consumed scheduled row's id, if any. MeetingGone,
// BindChanged (the meeting is bound now), EventTaken, or Other ("Failed to
// begin restore-link txn: {}", "Failed to commit restore-link txn: {}", ...).
UndoResult<std::optional<std::string>> restore_calendar_link_db(database::DbPool& pool,
                                                                std::string_view meeting_id,
                                                                const UnlinkOutcome& outcome);

struct SwitchUndone {
  std::optional<std::string> left_connection_id; // the connection of the event left
  std::optional<std::string> consumed_row_id;
  bool operator==(const SwitchUndone&) const = default;
};

// Undoes a switch to the event `switched_to`: the meeting goes back to
// `previous`, and the event it leaves gets its scheduled row again. The
// previous title comes back only while the meeting still has
// `switched_title`, the one the switch gave it; a title typed since stays.
UndoResult<SwitchUndone> undo_switch_db(database::DbPool& pool, std::string_view meeting_id,
                                        const UnlinkOutcome& previous,
                                        const calendar::CalendarEventKey& switched_to,
                                        std::string_view switched_title);

} // namespace vorma::app::calendar_link
