#include "app/export/actions/slack_action.h"

namespace vorma::app::exports {

ActionResult run_slack_action(AppHandle&, std::shared_ptr<database::DbPool>, std::string_view,
                              const ResolvedAction&) {
  return std::unexpected(ActionFailure{"not built yet", 0});
}
std::string build_slack_text(std::string_view document) { return std::string(document); }
std::string slack_line_to_mrkdwn(std::string_view line) { return std::string(line); }
std::string slack_inline_to_mrkdwn(std::string_view text) { return std::string(text); }
std::string wrap_delimited_spans(std::string_view text, std::string_view, char) {
  return std::string(text);
}

} // namespace vorma::app::exports
