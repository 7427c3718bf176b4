// Moving a calendar event from the recording that holds it to another
// recording, and undoing that move. Neither emits nor refreshes anything:
// the callers do.
//
//   VORMA_ASSIGN_OR_RETURN(auto moved, move_calendar_link_db(pool, receiver, holder, key));
//   auto consumed = undo_move_db(pool, receiver, moved);   // ids for meeting:gone
//
// Both blocking; run them on the blocking pool.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/calendar_link/meetings_calendar_link.h"

namespace vorma::app::calendar_link {

struct MoveOutcome {
  UnlinkOutcome holder_outcome; // what the move removed from the holder
  std::string holder_id;
  calendar::CalendarEventKey moved_key;
  std::string given_title; // the title the receiving meeting was given
  std::vector<CarriedChoice> carried;
  // The receiving meeting's binding before the move, or its title when it
  // had none.
  std::variant<UnlinkOutcome, std::string> receiving_previous;
  bool operator==(const MoveOutcome&) const = default;
};

// `receiving_id` takes the event `holder_id` holds, checked against
// `expected`. Failures: "Cannot move a link onto the same meeting", "Failed to
// begin move txn: {}", "Meeting {id} not found", "Meeting {id} is itself a
// scheduled event", "The other recording's calendar link has changed.",
// "Failed to commit move txn: {}" and the steps' texts; nothing changes then.
Result<MoveOutcome> move_calendar_link_db(database::DbPool& pool, std::string_view receiving_id,
                                          std::string_view holder_id,
                                          const calendar::CalendarEventKey& expected);

// Reverses `moved` on both meetings: the scheduled rows it consumed, in order.
UndoResult<std::vector<std::string>>
undo_move_db(database::DbPool& pool, std::string_view receiving_id, const MoveOutcome& moved);

// Copies each of the holder's summary choices the receiving meeting lacks;
// gives what it wrote, in column order. Failures: "Failed to read summary
// choices: {}", "Failed to carry {column}: {}".
Result<std::vector<CarriedChoice>> carry_summary_choices(database::Connection& conn,
                                                         std::string_view holder_id,
                                                         std::string_view receiving_id);

} // namespace vorma::app::calendar_link
