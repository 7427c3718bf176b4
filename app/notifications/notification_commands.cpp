/*
 * Answers card and slot requests from the notification service, which is looked up again on each
 * call. An argument that cannot be read ends the call with an error, whereas a missing service,
 * card or slot holder is an ordinary null.
 */
#include "app/notifications/notification_commands.h"

#include <cstdint>
#include <string>

#include "app/notifications/notifications.h"

namespace vorma::app::notifications {

CommandResult notification_get_data_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  auto service = notification_service(call.app());
  if (!service) return OrderedJson(nullptr);
  const auto card = service->windows().card(id);
  return card ? card_json(*card) : OrderedJson(nullptr);
}

CommandResult notification_slot_assignment_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto slot, call.arg<std::int64_t>("slot"));
  auto service = notification_service(call.app());
  // The range is checked while the slot is still 64 bits wide: 4294967296 would otherwise become
  // slot 0 in the cast below.
  if (!service || slot < 0 || slot >= kSlotCount) return OrderedJson(nullptr);
  const auto assignment = service->windows().slot_assignment(static_cast<int>(slot));
  return assignment ? slot_assignment_json(*assignment) : OrderedJson(nullptr);
}

CommandResult notification_show_test_command(CommandContext& call) {
  if (auto service = notification_service(call.app())) service->show_test(call.app());
  return OrderedJson(nullptr);
}

} // namespace vorma::app::notifications
