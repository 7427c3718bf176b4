/*
 * Reverses a meeting's last link change and then refreshes what hangs on it. The entry leaves the
 * stash first, its kind selects the transaction that runs on the blocking pool, and the ids that
 * transaction yields drive the follow-ups. Nothing is announced unless the reversal succeeded, and
 * a failure in a follow-up does not turn the undo into an error.
 */
#include "app/calendar_link/undo.h"

#include <functional>
#include <optional>
#include <vector>

#include "app/calendar_link/meetings_calendar_switch.h"
#include "app/calendar_link/refresh.h"
#include "app/calendar_link/stash.h"
#include "app/database/invalidation.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/effective_vocabulary.h"
#include "app/speaker/store/announcements.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar_link {
namespace {

constexpr std::string_view kTarget = "vorma_app::calendar_link";
constexpr std::string_view kMoveTarget = "vorma_app::calendar_link::move_link";

// What a reversed change leaves for the follow-ups.
struct Reversed {
  std::vector<std::string> gone;              // scheduled rows the undo consumed
  std::optional<std::string> sync_connection; // the connection of the event left
};

std::optional<std::string> connection_of(const UnlinkOutcome& outcome) {
  return outcome.binding.calendar_connection_id;
}

void append(std::vector<std::string>& ids, std::optional<std::string> id) {
  if (id) ids.push_back(std::move(*id));
}

// The transaction of each kind of entry, blocking.
UndoResult<Reversed> reverse(database::DbPool& db, const std::string& meeting_id,
                             const LinkUndo& entry) {
  // Just the fields the chosen branch learns are filled: a restored unlink can name a consumed
  // row, a reversed first link a connection to sync, and a reversed switch both.
  Reversed reversed;
  if (const auto* unlinked = std::get_if<Unlinked>(&entry)) {
    VORMA_ASSIGN_OR_RETURN(auto consumed,
                           restore_calendar_link_db(db, meeting_id, unlinked->outcome));
    append(reversed.gone, std::move(consumed));
  } else if (const auto* switched = std::get_if<Switched>(&entry)) {
    VORMA_ASSIGN_OR_RETURN(auto undone,
                           undo_switch_db(db, meeting_id, switched->previous, switched->switched_to,
                                          switched->switched_title));
    append(reversed.gone, std::move(undone.consumed_row_id));
    reversed.sync_connection = std::move(undone.left_connection_id);
  } else if (const auto* linked = std::get_if<Linked>(&entry)) {
    // A first link is reversed by an unlink that expects the event the link set. Both titles go
    // along: the one to bring back and the one the link gave.
    auto answer = unlink_meeting_txn(db, meeting_id, linked->linked_to,
                                     TitleBack{linked->previous_title, linked->linked_title});
    if (!answer) return std::unexpected(UndoError::from(answer.error()));
    const auto* outcome = std::get_if<UnlinkOutcome>(&*answer);
    // An answer without an outcome means that the meeting was no longer bound to linked_to, so
    // this is a refusal and not a failure to retry.
    if (outcome == nullptr) return std::unexpected(UndoError{UndoError::Kind::BindChanged, {}});
    reversed.sync_connection = connection_of(*outcome);
  } else {
    const auto& moved = std::get<Moved>(entry);
    VORMA_ASSIGN_OR_RETURN(auto consumed, undo_move_db(db, meeting_id, moved.move));
    // A move can consume several rows, so the whole list is taken over instead of one optional id.
    reversed.gone = std::move(consumed);
  }
  return reversed;
}

UndoResult<Reversed> reverse_on_blocking_pool(AppHandle& app, const std::string& meeting_id,
                                              const LinkUndo& entry) {
  auto state = app.state();
  if (!state || !state->db)
    return std::unexpected(UndoError{UndoError::Kind::Other, "The library database is not open"});
  auto db = state->db;
  // Two results are nested: the outer one fails when the task itself does, the inner one carries
  // the transaction's own refusal or error. The captured references hold because this call waits
  // for the answer.
  auto ran = run_blocking<UndoResult<Reversed>>(
      app, [db, &meeting_id, &entry]() -> Result<UndoResult<Reversed>> {
        return reverse(*db, meeting_id, entry);
      });
  if (!ran) return std::unexpected(UndoError::from(ran.error()));
  return std::move(*ran);
}

// The undo is already committed at this point, so a failed sweep is logged and goes no further.
void resweep(AppHandle& app, std::string_view target, const std::string& meeting_id) {
  if (auto swept = speaker::store::sweep_channel_locks_and_announce(app, meeting_id); !swept)
    log::warn(target, "Post-undo lock resweep failed ({}): {}", meeting_id, swept.error().message);
}

void follow_up(AppHandle& app, const std::string& meeting_id, const LinkUndo& entry,
               const Reversed& reversed) {
  // Listeners hear of consumed rows before the general invalidation below makes them read again.
  for (const std::string& id : reversed.gone)
    database::emit_meeting_gone(app, id);
  spawn_connection_sync(app, reversed.sync_connection);
  // A move changed two recordings, so its undo also refreshes the holder that gave up the event.
  // The meeting itself gets its proposals and locks refreshed further down, as for the other
  // kinds.
  if (const auto* moved = std::get_if<Moved>(&entry)) {
    const std::string& holder = moved->move.holder_id;
    withdraw_proposals_if_active(app, holder);
    speaker::schedule_vocabulary_refresh_for_meeting(app, meeting_id);
    speaker::schedule_vocabulary_refresh_for_meeting(app, holder);
    resweep(app, kMoveTarget, holder);
  }
  database::emit_db_invalidated(app, kLinkChangeDomains);
  withdraw_proposals_if_active(app, meeting_id);
  refresh_meeting_assistant(app, meeting_id);
  resweep(app, kTarget, meeting_id);
}

} // namespace

Status undo_link_change(AppHandle& app, const std::string& meeting_id) {
  auto stash = unlink_stash_of(app);
  // Taking removes the entry at once, so a second undo of the same meeting that arrives meanwhile
  // finds nothing and cannot reverse the change twice.
  std::optional<LinkUndo> entry = stash->take(meeting_id);
  if (!entry) return fail(std::string(kNothingToUndo));

  // The entry is lent, not moved, because both the put-back and the follow-ups still need it.
  auto reversed = reverse_on_blocking_pool(app, meeting_id, *entry);
  if (!reversed) {
    // Database and task failures may pass on a second try; refusals never will.
    if (reversed.error().kind == UndoError::Kind::Other) stash->put_if_absent(meeting_id, *entry);
    return fail(reversed.error().text());
  }
  // Reached after a committed reversal; from here on the call reports success.
  follow_up(app, meeting_id, *entry, *reversed);
  return {};
}

} // namespace vorma::app::calendar_link
