#include "app/agent_window/selection.h"

namespace vorma::app::agent_window {

Status reselect_assistant(AppHandle&, std::shared_ptr<AppState>, std::string_view,
                          std::optional<std::string>) {
  return {};
}
void assistant_for_meeting(AppHandle&, std::shared_ptr<AppState>, std::string_view,
                           std::optional<std::string>) {}
void merge_keeps_assistant_off(AppHandle&, std::shared_ptr<AppState>, std::string_view,
                               std::string_view) {}
void start_selection(AppHandle&) {}

} // namespace vorma::app::agent_window
