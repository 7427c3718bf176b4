// The assistant's controller with its windows: the assistant core's turns,
// consent and after-meeting work, plus the ear and the bubble, the voice,
// hold-to-talk and the question microphone, and asking by voice in a
// meeting. Its shared parts are registered on the handle when it attaches.
//
//   auto host = AssistantHost::create(dictation, switches, [](auto, auto tick) {
//     return std::make_shared<agent_window::AssistantWindows>(std::move(tick));
//   });
//   host->attach(app);
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent_window/host/core.h"
#include "app/agent_window/window/parts.h"

namespace vorma::app::agent_window {

class AssistantWindows : public AssistantCore {
public:
  explicit AssistantWindows(std::shared_ptr<WakeSignal> host_tick, Parts parts = {});

  void attach(AppHandle& app) override;
  const std::shared_ptr<WindowParts>& window_parts() const { return parts_; }

  // The windows (windows_host_windows.cpp).
  void show_bubble(AppHandle& app, bool focus) override;
  bool ear_visible() override;
  std::uint8_t shown_refusal() override;
  void ear_click(AppHandle& app) override;
  void ear_drag(AppHandle& app) override;
  void queue_ear_report(AppHandle& app, floating_window::EarReport report) override;
  void ear_open(AppHandle& app) override;
  void bubble_hide(AppHandle& app) override;
  void bubble_height(AppHandle& app, double height) override;
  std::optional<OrderedJson> ear_look(AppHandle& app) override;
  void let_windows_leave(AppHandle& app) override;
  void show_listen_refusal(AppHandle& app, std::uint8_t kind) override;
  void clear_listen_refusal(AppHandle& app) override;
  void bubble_second_hide(AppHandle& app, bool now_on, bool was_on) override;
  void announce_no_assistant(AppHandle& app, ReleasedWork released) override;
  void refresh_look(AppHandle& app) override;
  void refresh_ear_look(AppHandle& app) override;
  // -- windows: further declarations go above this line --

  // The voice (windows_host_voice.cpp).
  void set_capture_predicate(std::function<bool()> capture_live) override;
  std::optional<std::string> speaking_turn() override;
  void stop_speaking(AppHandle& app, std::string_view turn_id) override;
  Status say_again(AppHandle& app, std::string_view turn_id) override;
  Status hear_held_answer(AppHandle& app, std::string_view turn_id) override;
  Status say_with_voice(std::string_view text, std::string_view voice) override;
  Result<std::vector<VoiceChoice>> list_voice_pack(std::optional<std::string> chosen) override;
  // -- voice: further declarations go above this line --

  // Listening (windows_host_listen.cpp).
  bool press_for_live_meeting(AppHandle& app) override;
  // -- listening: further declarations go above this line --

  // Asking by voice and switching (windows_host_ask.cpp).
  Result<TurnState> ask_assistant(AppHandle& app, const AskRequest& ask) override;
  Result<bool> switch_target_check(AppHandle& app, std::string_view workspace_id,
                                   std::string_view grants) override;
  // -- asking: further declarations go above this line --

private:
  AssistantWindows(std::shared_ptr<WakeSignal> host_tick, Parts parts,
                   std::shared_ptr<WindowParts> windows);

  std::shared_ptr<WindowParts> parts_;
};

} // namespace vorma::app::agent_window
