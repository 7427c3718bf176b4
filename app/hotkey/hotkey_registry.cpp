/*
 * Keeps one slot per action in step with what the shortcut facility accepted. Registering gives
 * back the slot's old accelerator, parses the new text, hands it to the facility and stores the
 * outcome. Key events bypass the slots: the handler given to the facility carries its own copy of
 * the sink and the action. `slots_mutex_` covers single reads and writes of the slots, not a whole
 * registration; a caller that needs a whole step undisturbed holds `registration_lock()`.
 */
#include "app/hotkey/hotkey_registry.h"

#include <utility>

#include "app/settings/settings.h"
#include "platform/input/global_shortcuts.h"
#include "vorma-core/log.h"

namespace vorma::app::hotkey {

namespace {

constexpr std::string_view kTarget = "vorma_app::hotkey";
constexpr std::string_view kRegistryTarget = "vorma_app::hotkey::registry";

// The facility's words for a shortcut some holder already has.
constexpr std::string_view kAlreadyRegistered = "already registered";

recording::KeyState key_state_of(input::KeyState state) {
  return state == input::KeyState::Pressed ? recording::KeyState::Pressed
                                           : recording::KeyState::Released;
}

} // namespace

// The enumerator values serve as array indices, so they must run from 0 to 3 in the order of
// `kHotkeyActions`.
std::size_t slot_index(HotkeyAction action) { return static_cast<std::size_t>(action); }

std::string_view action_key(HotkeyAction action) {
  switch (action) {
  case HotkeyAction::RecordingToggle: return "recording";
  case HotkeyAction::Dictation: return "dictation";
  case HotkeyAction::Screenshot: return "screenshot";
  case HotkeyAction::AssistantStop: return "agentStop";
  }
  return "recording";
}

std::string_view reason_name(HotkeyFailureReason reason) {
  switch (reason) {
  case HotkeyFailureReason::Invalid: return "invalid";
  case HotkeyFailureReason::InUse: return "inUse";
  case HotkeyFailureReason::Refused: return "refused";
  case HotkeyFailureReason::NeedsAccessibility: return "needsAccessibility";
  }
  return "refused";
}

std::string_view reason_note(HotkeyFailureReason reason) {
  switch (reason) {
  case HotkeyFailureReason::InUse: return "Already in use";
  case HotkeyFailureReason::NeedsAccessibility: return "Needs Accessibility access";
  case HotkeyFailureReason::Invalid:
  case HotkeyFailureReason::Refused: break;
  }
  return "This shortcut can't be used";
}

// Filled by position, so the fields must stand in slot order: recording, dictation, screenshot,
// stop.
DesiredAccelerators desired_accelerators(const settings::Settings& settings) {
  return {settings.hotkey, settings.dictation_hotkey, settings.screenshot_hotkey,
          settings.agent_window_enabled ? settings.agent_stop_hotkey : std::nullopt};
}

HotkeyRegistry::HotkeyRegistry(std::shared_ptr<input::GlobalShortcuts> shortcuts,
                               HotkeyActionSink on_action)
    : shortcuts_(std::move(shortcuts)), on_action_(std::move(on_action)) {}

HotkeySlot HotkeyRegistry::slot(HotkeyAction action) const {
  std::lock_guard lock(slots_mutex_);
  return slots_[slot_index(action)];
}

// Reads all four slots under one lock, so the result shows a single moment. Each note views a
// string literal and stays valid without the registry.
HotkeyFailureSnapshot HotkeyRegistry::failure_snapshot() const {
  std::lock_guard lock(slots_mutex_);
  HotkeyFailureSnapshot snapshot;
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (const auto* failed = std::get_if<SlotFailed>(&slots_[i]))
      snapshot[i] = SlotFailure{failed->accelerator, reason_note(failed->reason)};
  return snapshot;
}

void HotkeyRegistry::set_slot(HotkeyAction action, HotkeySlot slot) {
  std::lock_guard lock(slots_mutex_);
  slots_[slot_index(action)] = std::move(slot);
}

void HotkeyRegistry::unregister_hotkey(HotkeyAction action) {
  std::optional<std::string> accelerator;
  {
    // The lock ends with this block, before the facility is called, so readers of the slots do not
    // wait for that call.
    std::lock_guard lock(slots_mutex_);
    HotkeySlot& slot = slots_[slot_index(action)];
    if (const auto* registered = std::get_if<SlotRegistered>(&slot)) {
      // Copied out first, because assigning `SlotUnset` destroys the text `registered` points to.
      accelerator = registered->accelerator;
      slot = SlotUnset{};
    }
  }
  if (!accelerator) return;
  auto shortcut = input::parse_accelerator(*accelerator);
  if (!shortcut) return;
  // Nothing is left to do about a facility that cannot give the key back.
  (void)shortcuts_->unregister_shortcut(*shortcut);
  log::info(kTarget, "Global hotkey unregistered: {}", *accelerator);
}

void HotkeyRegistry::register_hotkey(HotkeyAction action,
                                     const std::optional<std::string>& accelerator) {
  // Giving the old key back first lets the same accelerator be registered again without clashing
  // with this slot's own hold on it. A failed slot is left as it is, which `record_failure` needs
  // to recognise a repeat.
  unregister_hotkey(action);
  if (!accelerator || accelerator->empty()) {
    // Clears an earlier failure too, which `unregister_hotkey` leaves in the slot.
    set_slot(action, SlotUnset{});
    return;
  }
  // The keyboard's Fn key reaches no program, so it cannot start a dictation.
  if (action == HotkeyAction::Dictation && *accelerator == "Fn") {
    record_failure(action, *accelerator, HotkeyFailureReason::Invalid, "the fn tap did not start");
    return;
  }
  auto shortcut = input::parse_accelerator(*accelerator);
  if (!shortcut) {
    record_failure(action, *accelerator, HotkeyFailureReason::Invalid, shortcut.error().message);
    return;
  }
  auto registered =
      shortcuts_->register_shortcut(*shortcut, [sink = on_action_, action](input::KeyState state) {
        sink(action, key_state_of(state));
      });
  if (!registered) {
    const std::string& error = registered.error().message;
    // The reason is read from the error's text: "Control+Alt+H is already registered by another
    // program" gives InUse, while "No key of this keyboard types NumEq" gives Refused.
    const auto reason = error.find(kAlreadyRegistered) != std::string::npos
                            ? HotkeyFailureReason::InUse
                            : HotkeyFailureReason::Refused;
    record_failure(action, *accelerator, reason, error);
    return;
  }
  log::info(kTarget, "Global hotkey registered: {}", *accelerator);
  // Stores the text as given, so `ctrl+shift+s` keeps that spelling and is parsed again when the
  // key is given back.
  set_slot(action, SlotRegistered{*accelerator});
}

Status HotkeyRegistry::register_extra_shortcut(std::string_view accelerator,
                                               std::function<void(recording::KeyState)> handler) {
  VORMA_ASSIGN_OR_RETURN(auto shortcut, input::parse_accelerator(accelerator));
  return shortcuts_->register_shortcut(shortcut,
                                       [handler = std::move(handler)](input::KeyState state) {
                                         // An empty handler is accepted and its events are
                                         // dropped; calling an empty `std::function` would throw.
                                         if (handler) handler(key_state_of(state));
                                       });
}

Status HotkeyRegistry::unregister_extra_shortcut(std::string_view accelerator) {
  VORMA_ASSIGN_OR_RETURN(auto shortcut, input::parse_accelerator(accelerator));
  return shortcuts_->unregister_shortcut(shortcut);
}

void HotkeyRegistry::record_failure(HotkeyAction action, const std::string& accelerator,
                                    HotkeyFailureReason reason, const std::string& error) {
  // `slot` and `set_slot` each lock `slots_mutex_` themselves. It is not recursive, so it must not
  // be held here.
  const HotkeySlot present = slot(action);
  const auto* failed = std::get_if<SlotFailed>(&present);
  // A retry that fails the same way (another program still holds the key)
  // is not news.
  if (failed != nullptr && failed->accelerator == accelerator && failed->reason == reason)
    log::debug(kRegistryTarget, "Global hotkey '{}' still not registered", accelerator);
  else
    log::warn(kRegistryTarget, "Global hotkey '{}' not registered ({}): {}", accelerator,
              reason_note(reason), error);
  set_slot(action, SlotFailed{accelerator, reason});
}

} // namespace vorma::app::hotkey
