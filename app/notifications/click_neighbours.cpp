/*
 * Passes what a card click asks for on to the engine, the meetings library, calendar linkage, the
 * summary queue, the restart and the assistant. Click code gets its instance from
 * click_neighbours(), which prefers one managed by the application handle and otherwise hands out
 * a shared stateless object. Most methods only forward their arguments. The others rebuild a
 * start's provenance, check that the application state and its database exist, drop a result, or
 * keep two clean-up steps in order.
 */
#include "app/notifications/click_neighbours.h"

#include <memory>
#include <utility>

#include "app/agent_window/ear_presence.h"
#include "app/calendar_link/stash.h"
#include "app/calendar_link/undo.h"
#include "app/calendar_link/unlink.h"
#include "app/engine/import/import_cancel.h"
#include "app/engine/persistence/begin.h"
#include "app/engine/persistence/discard_prompt.h"
#include "app/engine/persistence/manual_start.h"
#include "app/engine/persistence/meeting_start.h"
#include "app/frame/app_handle.h"
#include "app/frame/restart.h"
#include "app/frame/state.h"
#include "app/llm/summarization_queue.h"
#include "app/meetings/meeting_join.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/notifications/notification_service.h"
#include "vorma-core/log.h"

namespace vorma::app::notifications {
namespace {

// The same text as internal::kDeclineTarget in click_steps.h, so a failed clean-up here is logged
// under the decline action's target. Change both together.
constexpr std::string_view kDeclineTarget = "vorma_app::notifications::decline_action";

} // namespace

engine::StartOutcome ClickNeighbours::manual_start(AppHandle& app, engine::StartRequest request,
                                                   std::optional<std::string> app_name,
                                                   std::optional<std::string> app_key,
                                                   engine::StartOrigin origin) {
  return engine::manual_start(app, std::move(request), std::move(app_name), std::move(app_key),
                              origin);
}

engine::StartOutcome
ClickNeighbours::start_recording_for_meeting(AppHandle& app, std::optional<std::string> meeting_id,
                                             engine::StartOrigin origin) {
  return engine::start_recording_for_meeting(app, std::move(meeting_id), origin);
}

bool ClickNeighbours::opted_out(AppHandle& app, const std::optional<std::string>& meeting_id) {
  // The answer is returned uninverted: true stands for opted out. A subclass that replaces this
  // method must keep that sense.
  return engine::load_card_meeting(app, meeting_id);
}

bool ClickNeighbours::import_blocks_recording(AppHandle& app) {
  return engine::import_blocks_recording(app);
}

bool ClickNeighbours::import_batch_on_meeting(AppHandle& app) {
  return engine::import_batch_on_meeting(app);
}

void ClickNeighbours::update_discard_prompt(AppHandle& app, std::string_view meeting_id,
                                            std::uint64_t generation, bool keep) {
  engine::update_discard_prompt(app, meeting_id, generation, keep);
}

void ClickNeighbours::resume_recording(AppHandle& app, std::string meeting_id,
                                       const ResumeContext& context, std::uint64_t generation) {
  // The resumed recording follows the call it followed before, as the user's start.
  session::StartProvenance provenance;
  // The link comes from the card's context, while the kind is set to User whatever started the
  // earlier recording. The kind is stored as a small integer, hence the cast; from_provenance
  // turns both into the form the engine takes.
  provenance.link = context.link;
  provenance.kind = static_cast<std::uint8_t>(engine::StartOrigin::User);
  engine::resume_recording(app, std::move(meeting_id), engine::from_provenance(provenance),
                           /*only_if_generation=*/true, generation);
}

void ClickNeighbours::settle_late_decline(AppHandle& app, std::string_view meeting_id,
                                          std::uint64_t generation) {
  (void)engine::ask_discard(app, meeting_id, generation);
}

void ClickNeighbours::clear_parked_start(AppHandle& app, const std::string& meeting_id) {
  const auto state = app.state();
  // Everything below dereferences state->db. Without a library there is no row to remove, and no
  // event goes out either.
  if (!state || !state->db) return;
  // The row goes before the event, so a window that rereads the library on hearing it does not
  // find a row that was just reaped. A failed reap is only logged: the event still goes out.
  if (auto reaped = meetings::reap_starting_meeting(*state->db, meeting_id); !reaped)
    log::warn(kDeclineTarget, "{}", reaped.error().message);
  engine::emit_pending_cleared(app, *state->db, meeting_id);
}

Result<std::optional<std::string>> ClickNeighbours::join_link(AppHandle& app,
                                                              std::string_view meeting_id) {
  const auto state = app.state();
  // Two kinds of nothing leave this method: a failure when there is no library to ask, and a
  // success holding no link. Callers must check the Result before the optional inside it.
  if (!state || !state->db) return fail("App state unavailable");
  return meetings::fetch_meeting_join_context(*state->db, meeting_id);
}

void ClickNeighbours::unlink_from_notification(
    AppHandle& app, const std::string& meeting_id,
    const std::optional<calendar::CalendarEventKey>& key) {
  calendar_link::notification_unlink(app, meeting_id, key);
}

Status ClickNeighbours::undo_link_change(AppHandle& app, const std::string& meeting_id) {
  return calendar_link::undo_link_change(app, meeting_id);
}

bool ClickNeighbours::undo_held(AppHandle& app, std::string_view meeting_id) {
  // A look only: a true answer does not reserve the undo. undo_link_change can still fail
  // afterwards and says so in its Status.
  return calendar_link::unlink_stash_of(app)->contains(meeting_id);
}

void ClickNeighbours::queue_meeting_summary(AppHandle& app, std::string_view meeting_id) {
  // The meeting's own model and prompt apply, as for its automatic summary.
  llm::summarize_meeting(app, meeting_id, llm::ExplicitRequest{}, llm::SummaryTrigger::Retry);
}

// The app:: is needed: a bare schedule_restart would name this member and call itself without end.
// The parameter of the same name does not get in the way, since lookup before :: skips variables.
void ClickNeighbours::schedule_restart(AppHandle& app) { app::schedule_restart(app); }

void ClickNeighbours::presence_show(AppHandle& app, bool focus) {
  agent_window::presence_show(app, focus);
}

bool ClickNeighbours::show_notification(AppHandle& app, NotificationCard card,
                                        bool meeting_active) {
  // Qualified for the same reason as schedule_restart: the bare name is this member.
  return notifications::show_notification(app, std::move(card), meeting_active);
}

ClickNeighbours& click_neighbours(AppHandle& app) {
  // A registered instance wins over the real one. The local is gone after the return, so the
  // reference relies on the handle keeping its instance for as long as a caller uses it.
  if (auto registered = app.managed<ClickNeighbours>()) return *registered;
  // The base class holds no state: one instance serves every handle.
  static ClickNeighbours real;
  return real;
}

} // namespace vorma::app::notifications
