/*
 * Moves a calendar link from one meeting, the holder, to another, the receiver, and can later
 * reverse that move. The forward path unlinks the holder, detaches any link the receiver had,
 * applies the event to the receiver and copies over unset summary choices. What undo needs is
 * gathered in a MoveOutcome, which the caller has to keep and pass back unchanged. Both entry
 * points take the pool's writer, begin a transaction, run their helper and commit only if each
 * step succeeded.
 */
#include "app/calendar_link/meetings_calendar_move.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "app/calendar_link/meetings_calendar_switch.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/speaker/channel_locks.h"

namespace vorma::app::calendar_link {
using database::Connection;
using database::DbPool;

namespace {

constexpr std::string_view kScheduledState = "scheduled";
constexpr std::string_view kHolderChanged = "The other recording's calendar link has changed.";
// In the order of `SummaryChoices`.
constexpr std::array<std::string_view, 4> kSummaryChoiceColumns = {
    "autoSummarize", "summaryProfileId", "summaryPromptId", "agentWorkspaceId"};

// Steps 3 to 8 of the move, inside the open transaction.
Result<MoveOutcome> move_in_txn(Connection& conn, std::string_view receiving_id,
                                std::string_view holder_id,
                                const calendar::CalendarEventKey& expected) {
  // The receiver is read and checked before the first write, and this same snapshot later supplies
  // its old link and title.
  VORMA_ASSIGN_OR_RETURN(auto receiving, calendar::read_meeting_link_state(conn, receiving_id));
  if (!receiving) return fail("Meeting {} not found", receiving_id);
  if (receiving->state == kScheduledState)
    return fail("Meeting {} is itself a scheduled event", receiving_id);

  // A holder that is gone, unbound or bound elsewhere is what the core answers
  // as a changed binding once a key is expected.
  VORMA_ASSIGN_OR_RETURN(auto unlinked,
                         unlink_meeting_core(conn, holder_id, expected, std::nullopt));
  if (std::holds_alternative<BindingChanged>(unlinked)) return fail(kHolderChanged);
  MoveOutcome moved;
  moved.holder_outcome = std::get<UnlinkOutcome>(std::move(unlinked));
  moved.holder_id = holder_id;
  // This is a reference into moved, so it can be taken only after holder_outcome is assigned, and
  // moved must stay in place while it is used.
  const calendar::CalendarBinding& event = moved.holder_outcome.binding;
  moved.moved_key = calendar::event_key_of_binding(event);

  // Detaching has to precede applying the event, or the receiver's earlier link would be
  // overwritten before it was recorded.
  VORMA_ASSIGN_OR_RETURN(auto previous, detach_calendar_link(conn, receiving_id, *receiving));
  if (previous) {
    moved.receiving_previous = std::move(*previous);
  } else {
    // With no earlier link, the old title alone is kept. Undo reads which alternative is held to
    // choose between restoring a link and clearing one.
    moved.receiving_previous = receiving->title;
  }
  // An event without a scheduled title passes on the holder's title: no scheduled title and a
  // holder titled "Weekly" gives "Weekly".
  moved.given_title = event.scheduled_title.value_or(moved.holder_outcome.title);

  auto* receiving_outcome = std::get_if<UnlinkOutcome>(&moved.receiving_previous);
  VORMA_TRY(apply_calendar_link(conn, receiving_id, event, moved.given_title,
                                moved.holder_outcome.attendees, receiving_outcome));
  VORMA_ASSIGN_OR_RETURN(moved.carried, carry_summary_choices(conn, holder_id, receiving_id));
  return moved;
}

// Steps 2 to 10 of the move-undo, inside the open transaction.
UndoResult<std::vector<std::string>>
undo_move_in_txn(Connection& conn, std::string_view receiving_id, const MoveOutcome& moved) {
  VORMA_ASSIGN_OR_RETURN(auto receiving,
                         as_undo(calendar::read_meeting_link_state(conn, receiving_id)));
  if (!receiving) return undo_error(UndoError::Kind::MeetingGone);
  // Undo goes ahead only while the receiver still holds the very event that was moved. A link
  // changed since then is left alone.
  if (!receiving->binding || calendar::event_key_of_binding(*receiving->binding) != moved.moved_key)
    return undo_error(UndoError::Kind::BindChanged);
  VORMA_ASSIGN_OR_RETURN(auto holder,
                         as_undo(calendar::read_meeting_link_state(conn, moved.holder_id)));
  if (!holder) return undo_error(UndoError::Kind::MeetingGone);
  // A holder that has gained any link since the move blocks the undo, because restoring would
  // replace it. This is the last check before the writes begin.
  if (holder->binding) return undo_error(UndoError::Kind::BindChanged);

  VORMA_ASSIGN_OR_RETURN(auto pruned, as_undo(prune_calendar_participants(conn, receiving_id)));
  VORMA_TRY(as_undo(undo_carried_summary_choices(conn, receiving_id, moved.carried)));

  const auto* receiving_outcome = std::get_if<UnlinkOutcome>(&moved.receiving_previous);
  const std::string& title_before = receiving_outcome
                                        ? receiving_outcome->title
                                        : std::get<std::string>(moved.receiving_previous);
  // Passing the current title, the one given by the move and the earlier one lets a later rename
  // be told apart from the move's own title.
  const std::string receiving_title =
      title_after_undo(receiving->title, moved.given_title, title_before);

  std::vector<std::string> consumed;
  if (receiving_outcome) {
    VORMA_ASSIGN_OR_RETURN(
        auto row, restore_link_rows(conn, receiving_id, *receiving_outcome, receiving_title));
    if (row) consumed.push_back(std::move(*row));
  } else {
    VORMA_TRY(as_undo(clear_calendar_link(conn, receiving_id, receiving_title)));
  }
  // The locks are recomputed only if pruning returned something, and only after the receiver's
  // link rows have been restored or cleared.
  if (!pruned.empty()) VORMA_TRY(as_undo(speaker::recompute_channel_locks(conn, receiving_id)));

  // The holder gets its link back last, once the receiver has let go of the event. The returned
  // list therefore has at most two rows, the receiver's first.
  VORMA_ASSIGN_OR_RETURN(auto holder_title,
                         as_undo(choose_restored_title(conn, moved.holder_id, holder->title,
                                                       moved.holder_outcome.title)));
  VORMA_ASSIGN_OR_RETURN(
      auto row, restore_link_rows(conn, moved.holder_id, moved.holder_outcome, holder_title));
  if (row) consumed.push_back(std::move(*row));
  return consumed;
}

} // namespace

Result<MoveOutcome> move_calendar_link_db(DbPool& pool, std::string_view receiving_id,
                                          std::string_view holder_id,
                                          const calendar::CalendarEventKey& expected) {
  if (receiving_id == holder_id) return fail("Cannot move a link onto the same meeting");
  // The writer is declared before the transaction, so it is destroyed after it and outlives it on
  // each return path.
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to begin move txn: {}", writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin move txn: {}", tx.error().message);
  VORMA_ASSIGN_OR_RETURN(auto moved,
                         move_in_txn(tx->connection(), receiving_id, holder_id, expected));
  if (auto committed = commit_transaction(*tx); !committed)
    return fail("Failed to commit move txn: {}", committed.error().message);
  return moved;
}

// Failures to begin or commit are reported as Other, while MeetingGone and BindChanged come from
// the checks inside the transaction. The consumed rows reach the caller only after a successful
// commit.
UndoResult<std::vector<std::string>> undo_move_db(DbPool& pool, std::string_view receiving_id,
                                                  const MoveOutcome& moved) {
  auto writer = pool.lock_writer();
  if (!writer)
    return undo_error(UndoError::Kind::Other,
                      "Failed to begin move-undo txn: " + writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx)
    return undo_error(UndoError::Kind::Other,
                      "Failed to begin move-undo txn: " + tx.error().message);
  VORMA_ASSIGN_OR_RETURN(auto consumed, undo_move_in_txn(tx->connection(), receiving_id, moved));
  if (auto committed = commit_transaction(*tx); !committed)
    return undo_error(UndoError::Kind::Other,
                      "Failed to commit move-undo txn: " + committed.error().message);
  return consumed;
}

// Copies a choice only where the holder has a value and the receiver has null. If the holder has
// autoSummarize 1 and a prompt id, and the receiver has autoSummarize 0 and no prompt id, only
// summaryPromptId is carried, since 0 counts as set. Each column is a separate UPDATE, so the
// caller must hold a transaction for a failure midway not to leave some columns written.
Result<std::vector<CarriedChoice>>
carry_summary_choices(Connection& conn, std::string_view holder_id, std::string_view receiving_id) {
  VORMA_ASSIGN_OR_RETURN(auto source, read_summary_choices(conn, holder_id));
  VORMA_ASSIGN_OR_RETURN(auto target, read_summary_choices(conn, receiving_id));
  std::vector<CarriedChoice> carried;
  // One index serves the column names and both value arrays, so a change of order in one of them
  // would write values to the wrong column.
  for (std::size_t i = 0; i < kSummaryChoiceColumns.size(); ++i) {
    const bool source_set = !std::holds_alternative<std::nullptr_t>(source[i]);
    const bool target_unset = std::holds_alternative<std::nullptr_t>(target[i]);
    if (!source_set || !target_unset) continue;
    // SQL parameters can stand for values but not for column names, so the name is formatted in
    // while the id and value are bound.
    const std::string_view column = kSummaryChoiceColumns[i];
    // The column name comes from the fixed list above, never from input.
    const std::string sql = fmt::format("UPDATE meeting SET {} = ?2 WHERE id = ?1", column);
    if (auto written = run_statement(conn, sql, receiving_id, source[i]); !written)
      return fail("Failed to carry {}: {}", column, written.error().message);
    // Recording just the columns written here lets undo leave alone the choices the receiver
    // already had.
    carried.push_back({std::string(column), source[i]});
  }
  return carried;
}

} // namespace vorma::app::calendar_link
