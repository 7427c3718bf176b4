/*
 * Removes a recording's calendar binding on the blocking pool and finishes each success in one
 * place, finish_unlink, whichever way the request came. The front end's path is unconditional and
 * returns its error; the card's path can name the event it was shown for, and logs instead of
 * returning.
 */
#include "app/calendar_link/unlink.h"

#include "app/calendar_link/refresh.h"
#include "app/calendar_link/stash.h"
#include "app/database/invalidation.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar_link {
namespace {

constexpr std::string_view kTarget = "vorma_app::calendar_link";
constexpr std::string_view kClickTarget = "vorma_app::notifications::click_effects";

Result<UnlinkAnswer>
unlink_on_blocking_pool(AppHandle& app, const std::string& meeting_id,
                        const std::optional<calendar::CalendarEventKey>& expected) {
  auto state = app.state();
  if (!state || !state->db) return fail("The library database is not open");
  auto db = state->db;
  // The references may be captured because the call waits for the transaction. The last argument
  // is empty, so no title is handed over to bring back.
  return run_blocking<UnlinkAnswer>(app, [db, &meeting_id, &expected] {
    return unlink_meeting_txn(*db, meeting_id, expected, std::nullopt);
  });
}

bool recording_in_progress(AppHandle& app) {
  auto state = app.state();
  // Asks whether anything is being recorded, which need not be the meeting that was unlinked.
  return state && state->session && session::active_meeting_id(*state->session).has_value();
}

} // namespace

Status unlink_meeting(AppHandle& app, const std::string& meeting_id, bool quiet) {
  VORMA_ASSIGN_OR_RETURN(auto answer, unlink_on_blocking_pool(app, meeting_id, std::nullopt));
  const auto* outcome = std::get_if<UnlinkOutcome>(&answer);
  // With no expected event there is nothing to mismatch, so a different answer is treated as an
  // error.
  if (outcome == nullptr) return fail("unconditional unlink produced no outcome");
  finish_unlink(app, meeting_id, *outcome, quiet);
  return {};
}

void finish_unlink(AppHandle& app, const std::string& meeting_id, const UnlinkOutcome& outcome,
                   bool quiet) {
  spawn_connection_sync(app, outcome.binding.calendar_connection_id);
  // Stored before the invalidation and the card go out, so an undo prompted by either finds its
  // entry.
  unlink_stash_of(app)->put(meeting_id, Unlinked{outcome});
  database::emit_db_invalidated(app, kUnlinkDomains);
  withdraw_proposals_if_active(app, meeting_id);
  if (quiet) return;
  if (auto notifier = app.managed<UndoNotifier>())
    notifier->show_undo_notification(app, meeting_id, outcome.title, recording_in_progress(app));
}

void notification_unlink(AppHandle& app, const std::string& meeting_id,
                         const std::optional<calendar::CalendarEventKey>& card_event) {
  // Starts as success and is overwritten by a failure from either branch, so one line at the end
  // logs both.
  Status done;
  if (card_event) {
    auto answer = unlink_on_blocking_pool(app, meeting_id, card_event);
    // A card can outlive the binding it was shown for. If it names event A and the meeting is now
    // bound to B, the click must not remove B.
    if (answer && std::holds_alternative<BindingChanged>(*answer)) {
      log::info(kTarget,
                "Notification unlink ignored \u2014 bind changed since the card fired (card {})",
                card_event->event_id);
      return;
    }
    // The changed binding has returned above, so a successful answer holds an outcome here.
    if (answer)
      finish_unlink(app, meeting_id, std::get<UnlinkOutcome>(*answer), false);
    else
      done = std::unexpected(answer.error());
  } else {
    done = unlink_meeting(app, meeting_id, false);
  }
  if (!done) log::error(kClickTarget, "Notification unlink failed: {}", done.error().message);
}

} // namespace vorma::app::calendar_link
