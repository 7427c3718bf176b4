#include "app/export/actions/runner.h"

namespace vorma::app::exports {

bool action_is_configured(const settings::PostMeetingAction&, const webhook::DeliveryOptions&) {
  return false;
}
ActionResult run_action(AppHandle&, std::shared_ptr<database::DbPool>, std::string_view,
                        const ResolvedAction&) {
  return std::unexpected(ActionFailure{"not built yet", 0});
}
void run_action_task(AppHandle&, std::shared_ptr<database::DbPool>, std::string,
                     const ResolvedAction&) {}
std::vector<ActionTask> spawn_post_meeting_actions(AppHandle&, std::shared_ptr<database::DbPool>,
                                                   const settings::SettingsStore&,
                                                   std::string_view) {
  return {};
}
void start_post_meeting_actions(AppHandle&, std::shared_ptr<database::DbPool>,
                                const settings::SettingsStore&, std::string_view) {}
void run_post_meeting_actions(AppHandle&, std::shared_ptr<database::DbPool>,
                              const settings::SettingsStore&, std::string_view) {}

} // namespace vorma::app::exports
