// The global shortcuts of the four hotkey actions, in slot order recording,
// dictation, screenshot, agentStop: for each, whether its accelerator is
// registered with the global-shortcut facility or why it could not be. One
// registry is registered on the application handle; the main-thread steps of
// hotkey_steps.h drive it.
//
//   HotkeyRegistry registry(shortcuts, [&app](HotkeyAction a, KeyState s) {
//     recording::on_hotkey_action(app, a, s);
//   });
//   registry.register_hotkey(HotkeyAction::RecordingToggle, "Control+Shift+R");
//   auto failures = registry.failure_snapshot();
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vorma-core/error.h"

#include "app/recording/hotkey.h"

namespace vorma::input {
class GlobalShortcuts;
}

namespace vorma::app::settings {
struct Settings;
}

namespace vorma::app::hotkey {

using recording::HotkeyAction;

// The actions in slot order.
inline constexpr std::array<HotkeyAction, 4> kHotkeyActions{
    HotkeyAction::RecordingToggle, HotkeyAction::Dictation, HotkeyAction::Screenshot,
    HotkeyAction::AssistantStop};

// The action's slot index and its JSON key ("recording", "dictation",
// "screenshot", "agentStop").
std::size_t slot_index(HotkeyAction action);
std::string_view action_key(HotkeyAction action);

enum class HotkeyFailureReason : std::uint8_t {
  Invalid = 0,            // does not parse, or the dictation accelerator is "Fn"
  InUse = 1,              // the facility says it is already registered
  Refused = 2,            // any other registration error
  NeedsAccessibility = 3, // never on this platform; part of the format
};

// "invalid", "inUse", "refused", "needsAccessibility".
std::string_view reason_name(HotkeyFailureReason reason);
// The note the settings screen shows beside the shortcut.
std::string_view reason_note(HotkeyFailureReason reason);

struct SlotUnset {
  bool operator==(const SlotUnset&) const = default;
};
struct SlotRegistered {
  std::string accelerator;
  bool operator==(const SlotRegistered&) const = default;
};
struct SlotFailed {
  std::string accelerator;
  HotkeyFailureReason reason;
  bool operator==(const SlotFailed&) const = default;
};
using HotkeySlot = std::variant<SlotUnset, SlotRegistered, SlotFailed>;

// The accelerators the settings ask for, by slot. Empty texts stay as they
// are (registering one leaves the slot unset); agentStop is absent while the
// assistant window is off, whatever agentStopHotkey holds.
using DesiredAccelerators = std::array<std::optional<std::string>, 4>;
DesiredAccelerators desired_accelerators(const settings::Settings& settings);

// A failed slot as the settings screen sees it.
struct SlotFailure {
  std::string accelerator;
  std::string_view note;
  bool operator==(const SlotFailure&) const = default;
};
// Per slot, its failure, or nothing for a slot that is unset or registered.
using HotkeyFailureSnapshot = std::array<std::optional<SlotFailure>, 4>;

// Hears every press and release of a registered accelerator, on the
// facility's event thread.
using HotkeyActionSink = std::function<void(HotkeyAction, recording::KeyState)>;

class HotkeyRegistry {
public:
  HotkeyRegistry(std::shared_ptr<input::GlobalShortcuts> shortcuts, HotkeyActionSink on_action);

  HotkeySlot slot(HotkeyAction action) const;
  HotkeyFailureSnapshot failure_snapshot() const;

  // Held by each main-thread step for its whole length.
  std::mutex& registration_lock() { return registration_mutex_; }
  bool paused() const { return paused_.load(); }
  void set_paused(bool paused) { paused_.store(paused); }

  // Gives back the slot's accelerator when it is registered; the slot is then unset.
  void unregister_hotkey(HotkeyAction action);
  // Replaces whatever the slot holds with `accelerator`, which ends
  // registered, failed (with the reason, logged once per new failure) or,
  // when absent or empty, unset.
  void register_hotkey(HotkeyAction action, const std::optional<std::string>& accelerator);

  // Shortcuts beside the four slots (the dictation panel's Escape), each
  // with its own handler. The error is the facility's, or the parse's.
  Status register_extra_shortcut(std::string_view accelerator,
                                 std::function<void(recording::KeyState)> handler);
  Status unregister_extra_shortcut(std::string_view accelerator);

  // The Escape latch: one press of a held key acts once. Arming clears it, a
  // press sets it (the previous value tells whether this press is the
  // first), a release clears it.
  void clear_escape_latch() { escape_latch_.store(false); }
  bool latch_escape() { return escape_latch_.exchange(true); }
  bool escape_latched() const { return escape_latch_.load(); }

private:
  void set_slot(HotkeyAction action, HotkeySlot slot);
  void record_failure(HotkeyAction action, const std::string& accelerator,
                      HotkeyFailureReason reason, const std::string& error);

  std::shared_ptr<input::GlobalShortcuts> shortcuts_;
  HotkeyActionSink on_action_;
  mutable std::mutex slots_mutex_; // held only to read or change a slot
  std::array<HotkeySlot, 4> slots_;
  std::mutex registration_mutex_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> escape_latch_{false};
};

} // namespace vorma::app::hotkey
