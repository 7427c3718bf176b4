/*
 * Turns the settings screen's hotkey requests into posted steps or a status read. Pause and resume
 * answer null once the step is queued, so a reply does not mean the shortcuts have changed yet.
 */
#include "app/hotkey/hotkey_commands.h"

#include "app/commands/command_context.h"
#include "app/hotkey/hotkey_registry.h"
#include "app/hotkey/hotkey_steps.h"

namespace vorma::app::hotkey {

CommandResult hotkey_pause_command(CommandContext& call) {
  queue_pause_hotkeys(call.app());
  return OrderedJson(nullptr);
}

CommandResult hotkey_resume_command(CommandContext& call) {
  queue_register_all_hotkeys(call.app());
  return OrderedJson(nullptr);
}

CommandResult hotkey_status_command(CommandContext& call) {
  // The pointer from `managed` is a temporary that lives until the call returns, which keeps the
  // raw pointer valid throughout.
  return hotkey_status_json(call.app().managed<HotkeyRegistry>().get());
}

OrderedJson hotkey_status_json(const HotkeyRegistry* registry) {
  OrderedJson status = OrderedJson::object();
  for (HotkeyAction action : kHotkeyActions) {
    // Written as null first, so each action has its key, in slot order, even without a registry.
    OrderedJson& entry = status[std::string(action_key(action))] = nullptr;
    if (registry == nullptr) continue;
    const HotkeySlot slot = registry->slot(action);
    if (const auto* failed = std::get_if<SlotFailed>(&slot))
      entry = OrderedJson{{"accelerator", failed->accelerator},
                          {"reason", reason_name(failed->reason)},
                          {"note", reason_note(failed->reason)}};
  }
  return status;
}

} // namespace vorma::app::hotkey
