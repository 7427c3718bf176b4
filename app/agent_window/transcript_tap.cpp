/*
 * Puts a question heard in the transcript to the assistant on a runtime task and reports a
 * refusal. The spawned task owns its profile and question, builds the asker from the question and
 * blocks in the host's ask operation. Nothing is handed back to the caller, so a refusal ends as
 * an emitted error or, if that emit fails, as a log line.
 */
#include "app/agent_window/transcript_tap.h"

#include <memory>
#include <utility>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/latch/events.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {
constexpr std::string_view kTarget = "agent_window::tap";
constexpr std::string_view kCallSource = "system";
} // namespace

RequestAsker tap_asker(const TapQuestion& question) {
  RequestAsker asker;
  asker.channel = question.others ? AskerChannel::Call : AskerChannel::Microphone;
  if (!question.label.empty())
    asker.label = question.label;
  else if (question.asker.name && !question.asker.name->empty())
    asker.label = *question.asker.name;
  else
    asker.label = question.others ? std::string(kCallSource) : microphone_asker().label;
  // A speaker with a name but an empty id still lends the label above, yet is not passed on as the
  // speaker.
  if (!question.asker.id.empty()) asker.speaker = question.asker;
  return asker;
}

void run_transcript_tap(AppHandle& app, const settings::AgentProfile& profile,
                        const std::optional<TapQuestion>& question) {
  const std::shared_ptr<AppState> state = app.state();
  if (!state || !state->assistant) return;
  if (!question) {
    // Nothing of the host answers a bare address yet: the line only counts as heard.
    log::debug(kTarget, "[agent] addressed without a question");
    return;
  }
  auto asked = state->assistant->ask_assistant(app, AskRequest{.profile = profile,
                                                               .question = question->text,
                                                               .addressed = tap_asker(*question)});
  if (asked) return;
  if (auto shown = emit_agent_error(app, asked.error().message); !shown)
    log::error(kTarget, "Failed to emit agent error: {}", shown.error().message);
}

void start_transcript_tap(AppHandle& app, settings::AgentProfile profile,
                          std::optional<TapQuestion> question) {
  // `app` is captured by reference and must outlive the task; the profile and question are moved
  // in because the caller's arguments may be gone when it runs.
  app.runtime().spawn([&app, profile = std::move(profile), question = std::move(question)] {
    run_transcript_tap(app, profile, question);
  });
}

} // namespace vorma::app::agent_window
