#include "app/agent_window/windows_host.h"

namespace vorma::app::agent_window {

void AssistantWindows::set_capture_predicate(std::function<bool()> capture_live) {
  AssistantCore::set_capture_predicate(std::move(capture_live));
}
std::optional<std::string> AssistantWindows::speaking_turn() {
  return AssistantCore::speaking_turn();
}
void AssistantWindows::stop_speaking(AppHandle& app, std::string_view turn_id) {
  AssistantCore::stop_speaking(app, turn_id);
}
Status AssistantWindows::say_again(AppHandle& app, std::string_view turn_id) {
  return AssistantCore::say_again(app, turn_id);
}
Status AssistantWindows::hear_held_answer(AppHandle& app, std::string_view turn_id) {
  return AssistantCore::hear_held_answer(app, turn_id);
}
Status AssistantWindows::say_with_voice(std::string_view text, std::string_view voice) {
  return AssistantCore::say_with_voice(text, voice);
}
Result<std::vector<VoiceChoice>>
AssistantWindows::list_voice_pack(std::optional<std::string> chosen) {
  return AssistantCore::list_voice_pack(std::move(chosen));
}

} // namespace vorma::app::agent_window
