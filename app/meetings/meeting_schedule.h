// Meetings that outside clients put on the user's schedule. A client names
// each meeting with its own reference (`externalRef`); scheduling the same
// reference again updates that meeting while it is still only scheduled, and
// a reference whose meeting the user deleted is never brought back.
//
//   ScheduleRequest request{.title = "Design review", .external_ref = "cal:42",
//                           .start = start, .end = end};
//   auto outcome = schedule(pool, request);   // Created, with the new id
//   auto cancel = cancel_scheduled_meeting(pool, {CancelLookup::By::Reference, "cal:42"}, 0, open);
//
// The whole job is one transaction on the writer; nothing is announced (the
// caller tells the windows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/attendees.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

// A text column an update may keep as stored, clear, or set.
class TextPatch {
public:
  static TextPatch keep() { return TextPatch(); }
  static TextPatch clear() { return TextPatch(true, std::nullopt); }
  static TextPatch set(std::string text) { return TextPatch(true, std::move(text)); }

  bool given() const { return given_; }
  // The value to store when given: the text, or none to clear.
  const std::optional<std::string>& value() const { return value_; }

private:
  TextPatch() = default;
  TextPatch(bool given, std::optional<std::string> value)
      : given_(given), value_(std::move(value)) {}

  bool given_ = false;
  std::optional<std::string> value_;
};

struct ScheduleRequest {
  // Absent: the meeting's attendees and participants are left alone.
  std::optional<std::vector<calendar::AttendeeArg>> attendees;
  TextPatch meeting_url = TextPatch::keep();
  TextPatch calendar_description = TextPatch::keep();
  // May be blank: the meeting is then stored as "New recording".
  std::string title;
  // Absent: a new meeting every time.
  std::optional<std::string> external_ref;
  double start = 0;
  double end = 0;
  // 0 owner, 1 remote relay, 2 the assistant's library view.
  std::uint8_t access_mode = 0;
};

enum class ScheduleStatus {
  Created,         // a new scheduled meeting; its id
  Updated,         // the scheduled meeting with this reference; its id
  AlreadyRecorded, // recorded or being recorded; its id; nothing changed
  Tombstoned,      // the user deleted this reference's meeting; nothing changed
  AlreadyOver,     // end not in the future, or ended without transcript; its id if any
  NotVisible,      // switched off for the assistant and asked under mode 2
};

struct ScheduleOutcome {
  ScheduleStatus status;
  std::optional<std::string> meeting_id;

  bool operator==(const ScheduleOutcome&) const = default;
};

// The e-mail binding source of speakers this path creates.
inline constexpr std::string_view kScheduleBindingSource = "assistant-auto";

// How a scheduled meeting is named for cancelling: its id, or its reference.
struct CancelLookup {
  enum class By { Id, Reference };
  By by = By::Id;
  std::string value;
};

enum class CancelStatus {
  NotFound,     // no meeting (visible to the caller) matches
  Ended,        // its time passed without a recording; it stays
  Recorded,     // recorded or being recorded; it stays
  FromCalendar, // a connected calendar owns it
  KeptOpen,     // the main window shows it
  KeptContent,  // it holds the user's notes or action points
  Cancelled,    // deleted
};

struct CancelOutcome {
  CancelStatus status;
  std::optional<std::string> meeting_id; // none only for NotFound

  bool operator==(const CancelOutcome&) const = default;
};

// Deletes a scheduled meeting when nothing of the user's would go with it,
// else says why it stays; one transaction on the writer, so the decision and
// the deletion see the same meeting. Writes no tombstone: the reference may
// be scheduled again. Mode 2 sees no meeting whose agentWorkspaceId is 'none'.
// Failures (rolled back): "Failed to begin cancel transaction: {}", "Failed
// to look up meeting to cancel: {}", "Failed to cancel meeting {id}: {}",
// "Failed to commit cancel transaction: {}".
Result<CancelOutcome> cancel_scheduled_meeting(database::DbPool& db, const CancelLookup& lookup,
                                               std::uint8_t access_mode,
                                               const std::optional<std::string>& open_meeting_id);

// Creates or updates the scheduled meeting the request describes, or reports
// why it leaves things alone; applied completely or not at all. Failures:
// "Failed to begin schedule transaction: {}", "Failed to read tombstone: {}",
// "Failed to look up scheduled meeting: {}", "Failed to key scheduled meeting:
// {}", "Failed to update scheduled meeting: {}", "Failed to update {column}:
// {}", "Failed to commit schedule transaction: {}", and the texts of the
// meeting insert and the attendee steps.
Result<ScheduleOutcome> schedule(database::DbPool& db, const ScheduleRequest& request);

} // namespace vorma::app::meetings
