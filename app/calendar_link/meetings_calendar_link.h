// The row steps every change of a recording's calendar link is made of:
// taking a scheduled row's content over, pruning the participants only the
// calendar brought, clearing and restoring a binding, giving an event its
// scheduled row back, and the unlink transaction built from them. Also the
// link candidates a recording could be bound to.
//
//   auto answer = unlink_meeting_txn(pool, meeting_id, std::nullopt, std::nullopt);
//   if (answer && std::holds_alternative<UnlinkOutcome>(*answer)) stash(...);
//
// The steps that take a `database::Connection&` run inside the caller's open
// transaction on the writer and never begin, commit or roll back; the
// `database::DbPool&` forms own their transaction. All are blocking.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/calendar/attendees.h"
#include "app/calendar/meeting_link_state.h"
#include "app/database/connection.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::calendar_link {

// One participant row a prune removed.
struct PrunedParticipant {
  std::string speaker_id;
  double added_at = 0;
  std::optional<std::string> channel; // 'mic' or 'system'
  bool operator==(const PrunedParticipant&) const = default;
};

// What an unlink removed, enough to restore it.
struct UnlinkOutcome {
  calendar::CalendarBinding binding;
  std::string title; // the meeting's title before the change
  std::vector<calendar::MeetingAttendee> attendees;
  std::vector<PrunedParticipant> pruned_participants;
  bool mic_lock_released = false;
  bool system_lock_released = false;
  bool operator==(const UnlinkOutcome&) const = default;
};

// Why an undo transaction refused or failed.
struct UndoError {
  enum class Kind : std::uint8_t { MeetingGone, BindChanged, EventTaken, Other };
  Kind kind = Kind::Other;
  std::string other; // the text of `Other`
  // "meeting no longer exists", "meeting's calendar bind changed since, so the
  // undo no longer applies", "That event is linked to another recording now."
  // or the text of `Other`.
  std::string text() const;
  static UndoError from(const Error& error) { return {Kind::Other, error.message}; }
  bool operator==(const UndoError&) const = default;
};
template <class T> using UndoResult = std::expected<T, UndoError>;

// The binding no longer names the expected event (only when one was given).
struct BindingChanged {
  bool operator==(const BindingChanged&) const = default;
};
using UnlinkAnswer = std::variant<UnlinkOutcome, BindingChanged>;

// One summary choice a move copied onto the receiving meeting.
struct CarriedChoice {
  std::string column; // autoSummarize, summaryProfileId, summaryPromptId, agentWorkspaceId
  database::SqlValue value;
  bool operator==(const CarriedChoice&) const = default;
};
// autoSummarize, summaryProfileId, summaryPromptId, agentWorkspaceId as stored.
using SummaryChoices = std::array<database::SqlValue, 4>;

// One calendar event a recording could be bound to.
struct LinkCandidate {
  std::string id; // the scheduled row, or the recording that holds the event
  std::string title;
  double starts_at = 0;
  std::optional<double> holder_started_at;             // held events only
  std::optional<calendar::CalendarEventKey> event_key; // held events only
  bool operator==(const LinkCandidate&) const = default;
};
// {"id", "title", "startsAt", "holderStartedAt", "eventKey"}.
OrderedJson to_json(const LinkCandidate& candidate);

// Up to five scheduled rows or held events within an hour of the meeting's
// span, nearest its start first, filtered by the visibility settings.
// Failures: "Meeting {id} not found", the meeting read's texts, "Failed to
// read meeting window: {}", "Failed to prepare link-candidate query: {}",
// "Failed to query link candidates: {}", "Failed to collect link candidates:
// {}", "Failed to prepare held-candidate query: {}", "Failed to query held
// candidates: {}", "Failed to collect held candidates: {}".
Result<std::vector<LinkCandidate>>
fetch_link_candidates(database::DbPool& pool, std::string_view meeting_id,
                      bool hide_without_conferencing_link,
                      const std::optional<std::vector<std::string>>& conferencing_sources);

// Moves scheduled row `scheduled_id`'s notes, tags, action points and their
// links, attendees (only when the recording has none), participants, unset
// summary choices and free-form notes onto `recording_id`. The caller deletes
// the scheduled row afterwards. Failures: "Failed to adopt scheduled row's
// notes: {}" and its siblings.
Status adopt_scheduled_row(database::Connection& conn, std::string_view recording_id,
                           std::string_view scheduled_id);

// The non-blank texts, first before second, joined by one empty line.
std::string merge_freeform_notes(std::string_view first, std::string_view second);

// Removes the participants only the calendar brought (not the user, bound by
// address to an attendee, no segment in the meeting), then every attendee
// row. Gives what it removed.
Result<std::vector<PrunedParticipant>> prune_calendar_participants(database::Connection& conn,
                                                                   std::string_view meeting_id);

// Clears the twelve calendar columns (skipAutoRecord to 0) and sets the title.
// Failure: "Failed to clear calendar link: {}".
Status clear_calendar_link(database::Connection& conn, std::string_view meeting_id,
                           std::string_view title);

// The title an undo leaves: `before` while the meeting still has `given`, the
// title the undone change gave it (compared byte for byte); a title typed
// since stays.
std::string title_after_undo(std::string_view current, std::string_view given,
                             std::string_view before);

// `saved` when `current` is "New recording" or equals the people title, else
// `current`. Failure: "Failed to read people title: {}".
Result<std::string> choose_restored_title(database::Connection& conn, std::string_view meeting_id,
                                          std::string_view current, std::string_view saved);

// Binds the meeting to `outcome`'s binding again with `title`, consuming the
// event's scheduled row (its id is the answer), restoring attendees,
// participants and the released channel locks. EventTaken when another
// recording holds the event; nothing is written then.
UndoResult<std::optional<std::string>> restore_link_rows(database::Connection& conn,
                                                         std::string_view meeting_id,
                                                         const UnlinkOutcome& outcome,
                                                         std::string_view title);

// The meeting's attendee rows become `rows`, each keeping its own createdAt.
Status restore_attendee_rows(database::Connection& conn, std::string_view meeting_id,
                             std::span<const calendar::MeetingAttendee> rows);

// Failure: "Failed to read summary choices: {}".
Result<SummaryChoices> read_summary_choices(database::Connection& conn,
                                            std::string_view meeting_id);

// Sets back to NULL each carried choice the user has not changed since.
Status undo_carried_summary_choices(database::Connection& conn, std::string_view meeting_id,
                                    std::span<const CarriedChoice> carried);

// The title an unlink that undoes a link puts back: `before`, the title the
// meeting had before the link, while it still has `given`, the one the link
// gave it (title_after_undo).
struct TitleBack {
  std::string before;
  std::string given;
  bool operator==(const TitleBack&) const = default;
};

// The unlink inside the caller's transaction; BindingChanged only when
// `expected` was given. Without `title_back` an ended meeting keeps its title
// and any other falls back to "New recording". Failures: "Meeting {id} not
// found", "Meeting {id} is itself a scheduled event", "Meeting {id} is not
// linked to a calendar event" and the steps' texts.
Result<UnlinkAnswer> unlink_meeting_core(database::Connection& conn, std::string_view meeting_id,
                                         const std::optional<calendar::CalendarEventKey>& expected,
                                         const std::optional<TitleBack>& title_back);

// The unlink in its own transaction, the event's scheduled row re-created.
// Failures: "Failed to begin unlink txn: {}", the core's, "Failed to commit
// unlink txn: {}".
Result<UnlinkAnswer> unlink_meeting_txn(database::DbPool& pool, std::string_view meeting_id,
                                        const std::optional<calendar::CalendarEventKey>& expected,
                                        const std::optional<TitleBack>& title_back);

// Gives a formerly bound event its 'scheduled' row again when it still
// matters (calendar still selected and present, or for an empty calendar id
// its connection still there; running, or started less than 48 hours ago; no
// scheduled row yet), with the owner, `attendees` and their speakers: the new
// row's id, or nothing when none was made. Failures: "Failed to check
// calendar selection: {}", "Failed to check for a scheduled row: {}", "Failed
// to recreate scheduled calendar event: {}" and the later steps' texts.
Result<std::optional<std::string>>
recreate_scheduled_row(database::Connection& conn, const calendar::CalendarBinding& binding,
                       std::span<const calendar::MeetingAttendee> attendees);

} // namespace vorma::app::calendar_link
