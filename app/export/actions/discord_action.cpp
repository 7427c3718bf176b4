#include "app/export/actions/discord_action.h"

namespace vorma::app::exports {

ActionResult run_discord_action(AppHandle&, std::shared_ptr<database::DbPool>, std::string_view,
                                const ResolvedAction&) {
  return std::unexpected(ActionFailure{"not built yet", 0});
}
std::vector<std::string> split_discord_messages(std::string_view) { return {}; }

} // namespace vorma::app::exports
