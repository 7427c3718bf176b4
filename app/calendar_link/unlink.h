// Unlinking a recording from its calendar event, from the front end (which
// offers its own undo) or from a notification card's "unlink" action (the
// program then shows an undo card). Each success leaves an `Unlinked` undo
// entry for the meeting.
//
//   VORMA_TRY(unlink_meeting(app, meeting_id, /*quiet=*/true));
//   notification_unlink(app, meeting_id, card_key);   // logs, never reports
#pragma once

#include <optional>
#include <string>

#include "app/calendar/meeting_link_state.h"
#include "app/calendar_link/meetings_calendar_link.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::calendar_link {

// The notification card that offers to undo an unlink; its "Undo" action
// runs `undo_link_change`. Registered on the application handle by the
// notification service; without one no card is shown.
class UndoNotifier {
public:
  virtual ~UndoNotifier() = default;
  virtual void show_undo_notification(AppHandle& app, const std::string& meeting_id,
                                      const std::optional<std::string>& title, bool recording) = 0;
};

// Unlinks the meeting (no expected event, no title) and finishes it.
// `quiet`: the caller shows its own undo, so no card is shown.
Status unlink_meeting(AppHandle& app, const std::string& meeting_id, bool quiet);

// After a successful unlink: the old connection's sync, the undo entry,
// `db:invalidated`, the lock proposals and, unless quiet, the undo card.
void finish_unlink(AppHandle& app, const std::string& meeting_id, const UnlinkOutcome& outcome,
                   bool quiet);

// A card's "unlink" action. With the card's event, a meeting bound elsewhere
// since is left alone (logged); failures are logged.
void notification_unlink(AppHandle& app, const std::string& meeting_id,
                         const std::optional<calendar::CalendarEventKey>& card_event);

} // namespace vorma::app::calendar_link
