#include "app/agent_window/commands_listen.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/internal/command_host.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/turn/record.h"
#include "app/dictation/dictation_manager.h"
#include "app/dictation/listen_session.h"
#include "app/engine/engine_neighbours.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::commands_listen";
constexpr std::string_view kNotOnScreen = "The assistant is not on screen.";
constexpr std::string_view kImporting = "vorma is importing a file.";
constexpr std::string_view kMeetingHasMicrophone = "A meeting is using the microphone.";

bool dictating(AppHandle& app) {
  const auto manager = app.managed<dictation::DictationManager>();
  return manager && manager->active.load();
}

// Starts listening; the refusal text when it does not.
std::optional<std::string> start_listening(AppHandle& app, AssistantHost& host) {
  if (!host.ear_visible()) return std::string(kNotOnScreen);
  if (engine::import_in_progress(app)) return std::string(kImporting);
  if (dictating(app)) return std::string(dictation::kListenDictating);

  host.prepare_press(app);
  // In a recorded meeting the meeting's microphone hears the question.
  if (!host.press_for_live_meeting(app)) {
    const Status opened = host.press().open_question_microphone();
    if (!opened) {
      log::warn(kTarget, "[agent] hold to talk refused, the microphone did not open: {}",
                opened.error().message);
      return opened.error().message;
    }
  }
  if (host.ear_visible()) return std::nullopt;
  host.let_windows_leave(app);
  return std::string(kNotOnScreen);
}

// The ear shows the refusal's kind; a text without one shows nothing.
void record_listen_refusal(AppHandle& app, AppState& state, AssistantHost& host,
                           std::string_view text) {
  std::optional<ListenRefusal> code = listen_refusal_code(text);
  if (!code) return;
  if (*code == ListenRefusal::NoAssistant) {
    const bool has_identity = state.settings && state.settings->snapshot()->agents.identity;
    const std::optional<MeetingPin> pin = live_meeting_pin(state);
    if (has_identity)
      code = pin && pin->workspace_id == "none" ? ListenRefusal::MeetingHasNone
                                                : ListenRefusal::NeedsFolder;
  }
  host.show_listen_refusal(app, static_cast<std::uint8_t>(*code));
}

// What to do instead while a meeting holds the microphone.
std::string shown_refusal_text(AppState& state, std::string text) {
  if (text != kMeetingHasMicrophone) return text;
  const std::optional<settings::AgentProfile> profile = current_agent(state);
  if (!profile) return text;
  if (profile->mode == settings::AgentMode::Silent) return text + " Type your question instead.";
  return text + " Say " + profile->name + " instead.";
}

} // namespace

CommandResult agent_listen_start_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  AppHandle& app = call.app();
  host->clear_listen_refusal(app);
  std::optional<std::string> refusal = start_listening(app, *host);
  if (!refusal) return OrderedJson(nullptr);
  record_listen_refusal(app, *state, *host, *refusal);
  return fail(shown_refusal_text(*state, std::move(*refusal)));
}

} // namespace vorma::app::agent_window
