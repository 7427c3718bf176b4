/*
 * Turns calls from the windows into reads of the dictation manager and posts to its driver, and
 * answers JSON null where there is nothing to report. Arguments are parsed before the application
 * state is looked at, so a bad one is an error even without a state. Variant and destination
 * changes travel as commands through the driver's channel, while the two getters build their JSON
 * under the mutex of the field they read.
 */
#include "app/dictation/dictation_commands.h"

#include "app/dictation/dictation_events.h"
#include "app/dictation/dictation_panel.h"
#include "app/dictation/dictation_toggle.h"
#include "app/dictation/target_app.h"
#include "app/frame/app_handle.h"

namespace vorma::app::dictation {

namespace {

// The choice named by `key`; any other text is an argument error.
template <class T, class Parse>
Result<T> choice_arg(CommandContext& call, std::string_view key, Parse parse,
                     std::string_view expected) {
  VORMA_ASSIGN_OR_RETURN(auto text, call.arg<std::string>(key));
  if (auto parsed = parse(text)) return *parsed;
  return fail("invalid args `{}` for command `{}`: unknown variant `{}`, expected {}", key,
              call.command(), text, expected);
}

// A success without a value, as distinct from an error result.
OrderedJson null() { return OrderedJson(nullptr); }

} // namespace

CommandResult dictation_toggle_command(CommandContext& call) {
  // Without a state the call still succeeds. The toggle's own result is discarded, so the caller
  // learns nothing about it from the null.
  if (call.app().state()) (void)dictation_toggle(call.app());
  return null();
}

CommandResult dictation_cancel_command(CommandContext& call) {
  cancel_dictation(call.app());
  return null();
}

CommandResult dictation_set_variant_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto variant,
                         choice_arg<DictationVariant>(call, "variant", parse_dictation_variant,
                                                      "`refined` or `asSpoken`"));
  if (!call.app().state()) return null();
  auto manager = dictation_manager(call.app());
  // The check and the send are separate steps: if the dictation ends in between, the idle driver
  // drops the command. The send's result is discarded, so a full channel also answers null.
  if (manager->active.load())
    (void)send_dictation_command(*manager, std::make_unique<SetDictationVariant>(variant));
  return null();
}

CommandResult dictation_set_destination_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto destination, choice_arg<DictationDestination>(
                                               call, "destination", parse_dictation_destination,
                                               "`app` or `clipboard`"));
  if (!call.app().state()) return null();
  auto manager = dictation_manager(call.app());
  if (manager->active.load())
    (void)send_dictation_command(*manager, std::make_unique<SetDictationDestination>(destination));
  return null();
}

CommandResult dictation_active_controls_command(CommandContext& call) {
  if (!call.app().state()) return null();
  auto manager = dictation_manager(call.app());
  // Held while the JSON is built, because emit_dictation_event replaces the controls under the
  // same mutex.
  std::lock_guard lock(manager->controls_mutex);
  if (!manager->active_controls) return null();
  return active_controls_json(*manager->active_controls);
}

CommandResult dictation_blocked_command(CommandContext& call) {
  if (!call.app().state()) return null();
  auto manager = dictation_manager(call.app());
  std::lock_guard lock(manager->refusal_mutex);
  if (!manager->shown_refusal) return null();
  // The same object that a blocked event carries under `reason`.
  return dictation_blocked_reason(*manager->shown_refusal);
}

CommandResult dictation_reveal_panel_command(CommandContext& call) {
  // A negative epoch fails here, before the panel is touched.
  VORMA_ASSIGN_OR_RETURN(auto epoch, call.arg<std::uint64_t>("epoch"));
  reveal_dictation_panel(call.app(), epoch);
  return null();
}

CommandResult dictation_list_running_apps_command(CommandContext& call) {
  OrderedJson answer = OrderedJson::array();
  auto desktop = desktop_windows(call.app());
  // Without a desktop the answer is an empty array rather than null, so the caller gets a list
  // either way.
  if (!desktop) return answer;
  for (const DictationTarget& target : list_running_apps(*desktop)) {
    OrderedJson entry = OrderedJson::object();
    entry["appId"] = target.app_id;
    entry["appName"] = target.name;
    answer.push_back(std::move(entry));
  }
  return answer;
}

} // namespace vorma::app::dictation
