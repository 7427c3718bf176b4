// Which assistant each meeting uses: a meeting's stored choice (absent: the
// active workspace; "none": no assistant) carried into the live recording,
// the assistant stopped or re-targeted when the effective one changes, and
// merged meetings keeping an "off" choice.
//
//   VORMA_TRY(reselect_assistant(app, state, meeting_id, choice));   //
//   db_set_meeting_agent_workspace
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
struct AppState;
} // namespace vorma::app

namespace vorma::app::agent_window {

// Stores the choice on the meeting row and applies it to the live state.
Status reselect_assistant(AppHandle& app, std::shared_ptr<AppState> state,
                          std::string_view meeting_id, std::optional<std::string> choice);
void assistant_for_meeting(AppHandle& app, std::shared_ptr<AppState> state,
                           std::string_view meeting_id, std::optional<std::string> choice);
void merge_keeps_assistant_off(AppHandle& app, std::shared_ptr<AppState> state,
                               std::string_view first_id, std::string_view second_id);

// Start-up: registers the meeting-choice hook.
void start_selection(AppHandle& app);

} // namespace vorma::app::agent_window
