/*
 * Turns a line into a suggested speaker when one participant on its channel is left without a
 * voice reference, and sends roster entries to the windows. It also runs the task that shows the
 * recording disclosure card, and reads which meeting and workspace the assistant is bound to.
 * Session fields are read under the session lock, which is released before slower work such as
 * showing a card. The session generation ties the card's task to the recording that started it.
 */
#include "app/engine/persistence/candidate_suggestions.h"

#include <exception>

#include "app/database/invalidation.h"
#include "app/engine/engine_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/live_speaker_services.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"
#include "vorma-engine/lane/transcript_choice.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence";

using speaker::short_id;

// The participant channel a line's source is heard on.
std::optional<std::string_view> participant_channel(std::string_view source) {
  if (source == "microphone") return "mic";
  if (source == "system") return "system";
  // Other sources have no participant channel, so infer_unaccounted_speaker skips their lines.
  return std::nullopt;
}

bool long_enough(const UnaccountedLine& line) {
  // Without an end time the duration cannot be relied on, so such a line does not count however
  // many words it has. Both minimums are inclusive.
  return line.has_end_time && line.duration >= kUnaccountedMinSeconds &&
         vorma::engine::word_count(line.text) >= kUnaccountedMinWords;
}

} // namespace

void infer_unaccounted_speaker(AppHandle& app, const UnaccountedLine& line) {
  const auto channel = participant_channel(line.source);
  if (!channel || !long_enough(line)) return;

  auto speakers = speaker::live_speaker_services_of(app);
  auto found = speakers->unaccounted_participants(line.meeting_id, *channel);
  if (!found) {
    log::warn(kTarget, "find_single_unaccounted_participant_for_channel failed for meeting {}: {}",
              short_id(line.meeting_id), found.error().message);
    return;
  }
  // The attribution works by elimination. With two such participants it would be a guess, and with
  // none there is nobody left to name.
  if (found->size() != 1) return;
  const speaker::store::Speaker& participant = found->front();
  log::info(kTarget,
            "Inferred-unaccounted-for: attributing segment {} to {} (id={}) \u2014 exactly one "
            "participant has no voice ref",
            short_id(line.utterance_id), participant.label.value_or("?"), short_id(participant.id));

  const auto state = app.state();
  if (!state || !state->live_roster) return;
  auto entry = speaker::infer_roster_speaker(*state->live_roster, line.meeting_id, participant.id,
                                             line.source, line.utterance_id, line.text);
  // No entry means the roster recorded no inference for this line, so the windows have nothing to
  // show.
  if (entry) emit_candidate_suggested(app, line.meeting_id, *entry);
}

void emit_candidate_suggested(AppHandle& app, std::string_view meeting_id,
                              const speaker::RosterEntry& entry) {
  OrderedJson payload = speaker::roster_entry_json(entry);
  // Added here because the event has to name its meeting beside the roster entry's own fields.
  payload["meetingId"] = std::string(meeting_id);
  // The line text comes from the recogniser; text that JSON cannot carry is
  // not sent rather than failing inside the shell.
  try {
    (void)payload.dump();
  } catch (const std::exception& e) {
    log::warn(kTarget, "Failed to serialize RosterEntry for candidate_suggested: {}", e.what());
    return;
  }
  (void)database::emit_to_windows(app, "speaker:candidate_suggested", payload);
}

void start_disclosure_nudge(AppHandle& app, std::uint64_t generation) {
  // The generation is copied to identify the recording, while `app` is captured by reference and
  // must outlive the task.
  app.runtime().spawn([&app, generation] { disclosure_nudge_task(app, generation); });
}

void disclosure_nudge_task(AppHandle& app, std::uint64_t generation) {
  const auto state = app.state();
  if (!state || !state->session) return;
  bool current = false;
  {
    auto session = state->session->lock_session();
    // The id shows that a meeting is being recorded, the generation that it is still the one that
    // asked for the card.
    current = session->meeting_id.has_value() && session->generation == generation;
  }
  if (current) {
    auto card = notifications::new_notification_card(
        notifications::NotificationKind::RecordingDisclosure, notifications::NotificationData{});
    if (engine_neighbours_of(app).desktop->show_notification(app, std::move(card), true)) return;
  }
  // Not shown: a later line of the same recording may try again.
  auto session = state->session->lock_session();
  // Checked again under a new lock, because the session may have moved on while the card was being
  // tried. Arming without the check could change the flag of a newer recording.
  if (session->generation == generation) session->disclosure_armed = true;
}

// Reads fields of the locked session, so the caller must hold the lock. It uses last_meeting_id,
// not the `meeting_id` that the disclosure task tests for a current recording.
AssistantBinding assistant_binding(const session::SessionState& session) {
  return {.meeting_id = session.last_meeting_id, .workspace_id = session.agent_workspace_choice};
}

// Gives three answers: nullopt when the binding is not for this meeting, true when its workspace
// choice is "none", and false otherwise. Callers must tell nullopt from false.
std::optional<bool> assistant_binding_state(session::SessionRegistry& sessions,
                                            std::string_view meeting_id) {
  AssistantBinding binding;
  {
    auto session = sessions.lock_session();
    binding = assistant_binding(*session);
  }
  if (binding.meeting_id != meeting_id) return std::nullopt;
  return binding.workspace_id == "none";
}

} // namespace vorma::app::engine
