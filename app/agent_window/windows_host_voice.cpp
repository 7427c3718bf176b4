/*
 * Passes the controller's voice calls on to the free functions of the voice code, giving each the
 * core, its speech state or the window parts.
 */
#include "app/agent_window/windows_host.h"

#include "app/agent_window/voice/hear.h"
#include "app/agent_window/voice/speech_state.h"
#include "app/agent_window/voice/upkeep.h"
#include "app/agent_window/voice/voices.h"

namespace vorma::app::agent_window {

void AssistantWindows::set_capture_predicate(std::function<bool()> capture_live) {
  // An empty predicate is ignored, so the check keeps what it had.
  if (!capture_live) return;
  parts_->voice->heard_check().set(std::move(capture_live));
}

std::optional<std::string> AssistantWindows::speaking_turn() {
  // The namespace must be spelled out, as the bare name would find this method instead of the free
  // function.
  return agent_window::speaking_turn(*core()->speech);
}

void AssistantWindows::stop_speaking(AppHandle& app, std::string_view turn_id) {
  // The bubble and the ear are refreshed only when the call reports that it stopped something.
  if (!agent_window::stop_speaking(*core()->speech, turn_id)) return;
  core()->events->refresh(app);
  refresh_ear_look(app);
}

Status AssistantWindows::say_again(AppHandle& app, std::string_view turn_id) {
  return agent_window::say_again(app, core(), turn_id);
}

Status AssistantWindows::hear_held_answer(AppHandle& app, std::string_view turn_id) {
  hear_turn(app, core(), turn_id);
  return {};
}

Status AssistantWindows::say_with_voice(std::string_view text, std::string_view voice) {
  return say_assistant_text(*parts_, text, voice, {});
}

Result<std::vector<VoiceChoice>>
AssistantWindows::list_voice_pack(std::optional<std::string> chosen) {
  return agent_window::list_voice_pack(parts_->voice->pack_dir(), chosen);
}

} // namespace vorma::app::agent_window
