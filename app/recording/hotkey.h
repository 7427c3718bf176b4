// The global hotkeys' handler (recording toggle, dictation, screenshot,
// assistant stop), the tray's stop and copy-call-link items, and the checks
// the dictation toggle asks of the recording side. The desktop integration
// registers the shortcuts and calls `on_hotkey_action` on every press and
// release.
//
//   on_hotkey_action(app, HotkeyAction::RecordingToggle, KeyState::Pressed);
//   tray_stop_recording(app);   // after the tray logged "Stop requested: tray menu"
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::recording {

enum class HotkeyAction : std::uint8_t {
  RecordingToggle = 0, // `hotkey`, press
  Dictation = 1,       // `dictationHotkey`, press and release
  Screenshot = 2,      // `screenshotHotkey`, press
  AssistantStop = 3,   // `agentStopHotkey`, press
};

enum class KeyState : std::uint8_t { Pressed = 0, Released = 1 };

// Both the recording hotkey's debounce and the dictation's push-to-talk threshold.
inline constexpr std::chrono::milliseconds kHotkeyHold{300};

// The per-program state of the hotkeys, each part behind its own mutex. The
// desktop integration owns and registers it; until it does, the first hotkey
// registers one on the application handle.
class HotkeyState {
public:
  using Clock = std::chrono::steady_clock;
  explicit HotkeyState(std::function<Clock::time_point()> now = Clock::now)
      : now_(std::move(now)) {}

  Clock::time_point now() const { return now_(); }

private:
  friend struct HotkeyAccess;
  std::function<Clock::time_point()> now_;

  std::mutex recording_mutex_;
  std::optional<Clock::time_point> last_accepted_press_;

  struct DictationPress {
    Clock::time_point at;
    Clock::duration toggle_took{};
    bool started_session = false;
  };
  std::mutex dictation_mutex_;
  std::optional<DictationPress> dictation_press_;
};

// The registered hotkey state, registering a fresh one on first use.
HotkeyState& hotkey_state(AppHandle& app);

void on_hotkey_action(AppHandle& app, HotkeyAction action, KeyState key_state);

// The tray's stop item: cancels a parked start, else a running import, else
// stops the engine session.
void tray_stop_recording(AppHandle& app);

// The tray's copy-call-link item for the live meeting: a task puts the
// meeting's join link on the clipboard (a failure is logged); returns at once.
void spawn_copy_call_link(AppHandle& app, std::string meeting_id);

// Why a dictation may not start: "notReady" (with stage "downloading" or
// "warming"), "meetingActive" or "agentListening".
struct DictationBlock {
  std::string reason;
  std::optional<std::string> stage;
  bool operator==(const DictationBlock&) const = default;
};

// Asked while a session is active or starting; nothing: not blocked.
std::optional<DictationBlock> dictation_block_by_session(AppHandle& app);
// Asked when the dictation model is not loaded.
DictationBlock dictation_block_by_model(AppHandle& app);

// After an accepted toggle: reads the settings and does nothing else yet.
void toggle_feedback_hook(AppHandle& app);

} // namespace vorma::app::recording
