/*
 * Notes committed meeting lines and acts on the ones that concern the assistant. A line is first
 * stored through the window parts, then matched to the workspace's agent profile and handed to the
 * trigger, whose answer stops the current turn, starts a question or does nothing. The tap holds
 * no state of its own and looks up the parts and the application state on each line. The engine
 * reaches it through the link that start_listening puts on the handle.
 */
#include "app/agent_window/ears/tap.h"

#include <utility>
#include <variant>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/press.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/transcript_tap.h"
#include "app/agent_window/trigger.h"
#include "app/agent_window/window/parts.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/store.h"

namespace vorma::app::agent_window {

namespace {

LiveLine live_line_of(const vorma::engine::CommittedUtterance& line) {
  LiveLine heard{.source = line.source, .text = line.text};
  heard.start = line.start_time;
  // A line with no end time becomes a span of zero length: a start of 12.5 also gives an end of
  // 12.5.
  heard.end = line.end_time.value_or(line.start_time);
  if (line.speaker) {
    heard.speaker_id = line.speaker->speaker_id;
    heard.speaker_label = line.speaker->speaker_label;
    heard.speaker_color = line.speaker->speaker_color;
  }
  return heard;
}

// The live session's start on the capture clock, at the meeting time it began.
std::optional<ClockAnchor> session_anchor(AppState& state) {
  if (!state.session) return std::nullopt;
  // The stamp and the offset are read under one lock, so the anchor pairs two values of the same
  // session. A stamp of zero counts as no start and gives no anchor.
  auto session = state.session->lock_session();
  if (session->start_stamp == 0) return std::nullopt;
  return ClockAnchor{.ticks = session->start_stamp, .meeting_seconds = session->meeting_offset};
}

// Who asked, as the turn shows it: the identified speaker, else the line's asker.
TurnAsker asker_of(const TriggerAddress& address) {
  if (address.speaker) {
    TurnAsker speaker = *address.speaker;
    // Only a missing name is filled in; the speaker's own id and colour stay as identified.
    if (!speaker.name) speaker.name = address.asker;
    return speaker;
  }
  return TurnAsker{.id = address.asker, .name = address.asker, .color = std::nullopt};
}

} // namespace

std::optional<PresenceReason> presence_reason_of_engine(int code) {
  switch (code) {
  case kEngineSessionStarted: return PresenceReason::Meeting;
  default: return std::nullopt;
  }
}

void AssistantTap::tap_committed_line(AppHandle& app, engine::AssistantLine line) {
  auto parts = window_parts(app);
  auto state = app.state();
  if (!parts || !state) return;
  // Noting comes before the settings and profile checks, so a line is kept even when its meeting
  // has no assistant. An empty result means the line was not kept, and it then never reaches the
  // trigger.
  std::optional<LiveLine> kept = note_heard_line(*parts, line.meeting_id, live_line_of(line.line));
  if (!kept || !state->settings || !state->assistant) return;
  std::optional<settings::AgentProfile> profile =
      resolve_agent_workspace(state->settings->snapshot()->agents, line.workspace_id);
  if (!profile) return;

  const TriggerContext context{.assistant_on = state->assistant->enabled(),
                               .blocked = false,
                               .anchor = session_anchor(*state),
                               .voice_idle_since =
                                   parts->voice ? parts->voice->idle_since() : std::nullopt};
  // The trigger reads the profile here, so it may be moved into the new turn only afterwards. An
  // answer that is neither a stop nor an address falls through both branches and leaves the
  // assistant alone.
  const Trigger heard = trigger_from_utterance(*parts->listening, *kept, *profile, context);
  if (std::holds_alternative<TriggerStop>(heard)) {
    state->assistant->stop_current_turn(app);
  } else if (const auto* address = std::get_if<TriggerAddress>(&heard)) {
    start_transcript_tap(
        app, std::move(*profile),
        TapQuestion{.text = kept->text, .asker = asker_of(*address), .others = address->others});
  }
}

void AssistantTap::wake_presence_worker(AppHandle& app, int reason) {
  // The namespace has to be spelled out: the bare name would find this member, which takes an int.
  // Codes without a reason are dropped.
  if (const std::optional<PresenceReason> known = presence_reason_of_engine(reason))
    agent_window::wake_presence_worker(app, *known);
}

void start_listening(AppHandle& app, std::shared_ptr<WindowParts>) {
  app.manage<engine::AssistantLink>(std::make_shared<AssistantTap>());
}

} // namespace vorma::app::agent_window
