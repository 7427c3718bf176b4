// What a card click reaches of the subsystems around the notifications:
// recording control, calendar linkage, summaries, the restart and the
// assistant. The base class calls the real functions; tests register a
// subclass on the application handle to see which call a click made:
//
//   app.manage<notifications::ClickNeighbours>(recorder);
//   click_neighbours(app).schedule_restart(app);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/calendar/meeting_link_state.h"
#include "app/engine/persistence/start_types.h"
#include "app/notifications/notification_card.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::notifications {

class ClickNeighbours {
public:
  virtual ~ClickNeighbours() = default;

  // Recording control. The starts, the opt-out check, the late decline and
  // the parked start's clean-up read the library: blocking.
  virtual engine::StartOutcome manual_start(AppHandle& app, engine::StartRequest request,
                                            std::optional<std::string> app_name,
                                            std::optional<std::string> app_key,
                                            engine::StartOrigin origin);
  virtual engine::StartOutcome start_recording_for_meeting(AppHandle& app,
                                                           std::optional<std::string> meeting_id,
                                                           engine::StartOrigin origin);
  // Whether the meeting is opted out of automatic recording (a failed read: yes).
  virtual bool opted_out(AppHandle& app, const std::optional<std::string>& meeting_id);
  virtual bool import_blocks_recording(AppHandle& app);
  virtual bool import_batch_on_meeting(AppHandle& app);
  virtual void update_discard_prompt(AppHandle& app, std::string_view meeting_id,
                                     std::uint64_t generation, bool keep);
  virtual void resume_recording(AppHandle& app, std::string meeting_id,
                                const ResumeContext& context, std::uint64_t generation);
  // Waits for any stop of the session, then settles the decline (logged there).
  virtual void settle_late_decline(AppHandle& app, std::string_view meeting_id,
                                   std::uint64_t generation);
  // A parked start taken out of its slot: its 'starting' row goes and
  // `recording:pending-cleared` tells the windows.
  virtual void clear_parked_start(AppHandle& app, const std::string& meeting_id);

  // Calendar linkage. Blocking.
  // The link to open to join the meeting; nothing when it has none.
  virtual Result<std::optional<std::string>> join_link(AppHandle& app, std::string_view meeting_id);
  virtual void unlink_from_notification(AppHandle& app, const std::string& meeting_id,
                                        const std::optional<calendar::CalendarEventKey>& key);
  virtual Status undo_link_change(AppHandle& app, const std::string& meeting_id);
  // Whether an undo of the meeting's last link change is still held.
  virtual bool undo_held(AppHandle& app, std::string_view meeting_id);

  // Summaries: queues the meeting's summary again, as the failure card's
  // retry. Blocking.
  virtual void queue_meeting_summary(AppHandle& app, std::string_view meeting_id);

  // The desktop: the in-application restart, the assistant's ear and the
  // notification service.
  virtual void schedule_restart(AppHandle& app);
  virtual void presence_show(AppHandle& app, bool focus);
  virtual bool show_notification(AppHandle& app, NotificationCard card, bool meeting_active);
};

// The neighbours registered on `app`, or the real ones.
ClickNeighbours& click_neighbours(AppHandle& app);

} // namespace vorma::app::notifications
