// Delivering a dictation's text: bringing the last pasted-into application
// back, writing the text on the clipboard (at once, or promised when the
// user's clipboard is to be put back), the synthetic Ctrl+V into the target,
// and putting the user's clipboard back once the paste has landed.
//
//   ClipboardSession clip(app, manager);
//   DeliveryOutcome out = deliver_dictation(clip, {.text = text, .target = target,
//                                                  .paste = true, .snapshot = true}, mark);
//   ... store, emit "committed" ...
//   restore_user_clipboard(clip, stored);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dictation/dictation_manager.h"
#include "app/dictation/dictation_target.h"
#include "platform/input/desktop_windows.h"
#include "platform/input/system_clipboard.h"

namespace vorma::app::dictation {

enum class ClipboardFlavour : std::uint8_t { PlainText, Html };
std::string_view to_string(ClipboardFlavour flavour); // "PlainText", "Html"

struct ClipboardSnapshot {
  std::vector<std::pair<ClipboardFlavour, std::string>> items;
  std::uint32_t sequence = 0;
};

// Why the user's clipboard is not put back, in order of precedence.
enum class RestoreSkip : std::uint8_t {
  NothingToRestore,
  SnapshotWasOurs,
  NotConsumed,
  RenderPrecededKeystroke,
  NotPersisted,
  ClipboardChanged,
};
std::string_view to_string(RestoreSkip skip);

// The clipboard work of one dictation: the platform facilities, the waits
// (injectable for tests), the outstanding promise and what the restore needs.
// Closes a promise still held when it goes.
struct ClipboardSession {
  ClipboardSession(AppHandle& app, std::shared_ptr<DictationManager> manager);
  ClipboardSession(std::shared_ptr<input::DesktopWindows> desktop,
                   std::shared_ptr<input::SystemClipboard> clipboard,
                   std::shared_ptr<DictationManager> manager);
  ~ClipboardSession();
  ClipboardSession(const ClipboardSession&) = delete;
  ClipboardSession& operator=(const ClipboardSession&) = delete;

  std::shared_ptr<input::DesktopWindows> desktop;
  std::shared_ptr<input::SystemClipboard> clipboard;
  std::shared_ptr<DictationManager> manager;
  std::function<Clock::time_point()> now = Clock::now;
  std::function<void(std::chrono::milliseconds)> sleep; // default: this thread sleeps
  // The application of a process; default `target_for_pid`.
  std::function<std::optional<DictationTarget>(std::uint32_t pid)> target_of;

  std::unique_ptr<input::ClipboardPromise> promise;
  std::optional<ClipboardSnapshot> snapshot; // attached to the restore plan
  std::uint32_t sequence_after_write = 0;
  std::optional<Clock::time_point> keystroke_at;
  std::string promised_text;
};

// Brings the sticky application forward (300 ms at most); the target to use,
// or none when the caller takes the frontmost application.
std::optional<DictationTarget> bring_sticky_forward(ClipboardSession& clip);

struct DeliveryRequest {
  std::string text;
  std::optional<DictationTarget> target;
  bool paste = false;
  bool snapshot = false; // paste and `dictationRestoreClipboard`
};

struct DeliveryOutcome {
  bool written = false;
  bool keystroke_sent = false;
};

// Writes (and, when due, pastes) the text; calls `mark_phase("clipboard")`
// after the write and `mark_phase("paste")` after the paste step. Sets the
// sticky target when the keystroke went out.
DeliveryOutcome deliver_dictation(ClipboardSession& clip, const DeliveryRequest& request,
                                  const std::function<void(std::string_view)>& mark_phase);

// Puts the snapshot back when nothing speaks against it; closes the promise.
void restore_user_clipboard(ClipboardSession& clip, bool stored);

} // namespace vorma::app::dictation
