// Which assistant each meeting uses: a meeting's stored choice (absent: the
// active workspace; "none": no assistant) carried into the live recording,
// the assistant stopped or re-targeted when the effective one changes, and
// merged meetings keeping an "off" choice.
//
//   VORMA_TRY(reselect_assistant(app, state, meeting_id, choice));   //
//   db_set_meeting_agent_workspace merge_keeps_assistant_off(app, state, primary_id, secondary_id);
//   // after a merge
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
struct AppState;
} // namespace vorma::app

namespace vorma::app::session {
struct SessionState;
}

namespace vorma::app::agent_window {

// The choice that switches the assistant off for a meeting (exactly these letters).
inline constexpr std::string_view kNoAssistantChoice = "none";

// A meeting's choice as the host hears of it: 2 a workspace or the active
// one; 1 off, the meeting being the live one; 0 off, the meeting not live.
std::uint8_t meeting_choice_kind(const std::optional<std::string>& choice, bool live);

// The live session's choice before and after a change.
struct AppliedChoice {
  std::optional<std::string> old_choice;
  std::optional<std::string> new_choice;
};

// With the session locked by the caller: when the session's meeting (the one
// the assistant is bound to) is `meeting_id`, its choice becomes `choice` and
// the old and new are given; otherwise nothing changes.
std::optional<AppliedChoice> apply_agent_choice(session::SessionState& session,
                                                std::string_view meeting_id,
                                                std::optional<std::string> choice);

// What a new choice does to the live assistant, one step each. The program's
// steps reach the host, the windows and the presence worker.
class ChoiceSteps {
public:
  virtual ~ChoiceSteps() = default;
  virtual void stop_turn(AppHandle& app) = 0;
  virtual void stop_latch(AppHandle& app) = 0;
  virtual void note_meeting_choice(AppHandle& app, std::string_view meeting_id,
                                   std::uint8_t kind) = 0;
  // "The assistant is off for this meeting, so these were cleared."
  virtual void clear_next_steps(AppHandle& app, std::string_view meeting_id) = 0;
  // The presence worker reconsiders the ear for the meeting.
  virtual void presence_meeting(AppHandle& app) = 0;
  virtual void warm_current_assistant(AppHandle& app) = 0;
  virtual void wake_host_tick(AppHandle& app) = 0;
  virtual void refresh_ear_look(AppHandle& app) = 0;
  // "agent:profile" to the bubble with the assistant that answers now.
  virtual void resolve_profile(AppHandle& app) = 0;
};

ChoiceSteps& program_choice_steps();

// Stores the choice on the meeting row, then applies it and tells the
// windows (meetings, meetingChrome, upcoming). A row that cannot be written
// fails with "Failed to set the workspace for {id}: {error}" and changes
// nothing else.
Status reselect_assistant(AppHandle& app, std::shared_ptr<AppState> state,
                          std::string_view meeting_id, std::optional<std::string> choice,
                          ChoiceSteps& steps = program_choice_steps());
// Applies a meeting's new choice to the live state: the session's copy when
// it is the live meeting, the host's turns, latch, next steps and windows.
void assistant_for_meeting(AppHandle& app, std::shared_ptr<AppState> state,
                           std::string_view meeting_id, std::optional<std::string> choice,
                           ChoiceSteps& steps = program_choice_steps());
// After two meetings were merged: when the first (the one kept) is off, or
// cannot be read, both are taken as off. The rows stay as they are.
void merge_keeps_assistant_off(AppHandle& app, std::shared_ptr<AppState> state,
                               std::string_view first_id, std::string_view second_id,
                               ChoiceSteps& steps = program_choice_steps());

// Start-up: registers the meeting-choice hook the meeting commands and the
// calendar link call.
void start_selection(AppHandle& app);

} // namespace vorma::app::agent_window
