/*
 * Gathers what a question's run needs and starts it. The live meeting's pin decides whether stored
 * transcript lines are read or the meeting is marked off. The step then composes the prompt,
 * reports to the progress sink and hands its inputs to the stream function. The run environment
 * comes from the core when it supplies one, otherwise from the application's state.
 */
#include "app/agent_window/host/turn_step.h"

#include "app/agent_window/host/turn_core.h"

#include "app/agent_window/resolve.h"
#include "app/cli_path/search_path.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/llm/cli_agent/status.h"
#include "app/llm/prompt.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {
constexpr std::string_view kTarget = "agent_window::host";
constexpr std::string_view kNoAssistantPin = "none";
} // namespace

std::vector<TranscriptLine> meeting_transcript(database::DbPool& pool,
                                               std::string_view meeting_id) {
  auto segments = transcript::fetch_meeting_segments(pool, meeting_id,
                                                     transcript::kSegmentColumnsNoEmbedding, false);
  if (!segments) {
    log::warn(kTarget, "agent: the meeting's transcript could not be read: {}",
              segments.error().message);
    return {};
  }
  // Labels are fetched before the loop, which moves the source and text out of the segments.
  const llm::SpeakerLabels labels = llm::fetch_speaker_labels(pool, *segments);
  std::vector<TranscriptLine> lines;
  lines.reserve(segments->size());
  for (auto& segment : *segments) {
    if (segment.redacted) continue;
    TranscriptLine line;
    line.source = std::move(segment.source);
    line.text = std::move(segment.text);
    line.start = segment.start_time;
    // A segment with no speaker id, or with an id that has no label, is still kept; its line just
    // has no speaker name.
    if (segment.speaker_id)
      if (auto named = labels.find(*segment.speaker_id); named != labels.end())
        line.speaker = named->second;
    lines.push_back(std::move(line));
  }
  return lines;
}

TurnContext live_meeting_context(AppHandle& app) {
  auto state = app.state();
  if (!state) return {};
  auto pin = live_meeting_pin(*state);
  if (!pin) return {};
  TurnContext context;
  // With this pin the transcript is not even read, so `meeting_off` never comes with lines.
  if (pin->workspace_id == kNoAssistantPin)
    context.meeting_off = true;
  else if (state->db)
    context.transcript = meeting_transcript(*state->db, pin->meeting_id);
  return context;
}

TurnAnswer run_turn_step(TurnStep step, const ClockReading& clock, const StreamStep& stream) {
  UserPrompt prompt = compose_user_prompt(step.prompt, clock);
  step.inputs.prompt = std::move(prompt.text);
  // The sink learns the line count before the stream starts, so progress can show it while the
  // answer is still being made.
  step.inputs.sink->set_heard(prompt.heard_lines);
  if (step.meeting_off) step.inputs.sink->set_meeting_off();
  // The question, the label and the transcript go with the step.
  step.prompt = {};
  return stream(std::move(step.inputs), step.may_decline);
}

RunEnvironment program_run_environment(AppHandle& app) {
  RunEnvironment environment;
  auto state = app.state();
  // Without application state a new finder is made, because the sign-in check below dereferences
  // this pointer.
  environment.tools = state ? state->cli_tools : std::make_shared<CliToolFinder>();
  environment.mcp = mcp_sources_of(app);
  environment.path_value = [] { return registry_path(); };
  // The callback holds its own shared reference to the finder, so it stays usable after the
  // environment has been moved or destroyed.
  environment.sign_in = [tools = environment.tools](std::string_view command) {
    return llm::cli_sign_in_status(*tools, command).state;
  };
  return environment;
}

RunEnvironment host_run_environment(AppHandle& app, const TurnCore& core) {
  return core.run_environment ? core.run_environment(app) : program_run_environment(app);
}

} // namespace vorma::app::agent_window
