// The turns that carry out a next step proposed after a meeting ("proposed"):
// published to the bubble with the step's status following them, run with a
// prompt that quotes the step as data (and says whether the meeting's
// transcript can be read through the library), never spoken, and renewed
// from the current settings of the step's workspace before they run.
//
//   auto kind = make_proposed_kind(app, core, profile, step, "m-1");
//   admit_question(app, core, kind, step.title, {.kind = TurnKind::Proposed});
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/host/turn_host.h"
#include "app/settings/agent_identity.h"

namespace vorma::app::agent_window {

inline constexpr std::string_view kStepDropped = "agent do-it dropped reason=meeting_off";

// The step prompt: the approved step's title and detail and the meeting id
// as JSON strings, and whether its transcript can be read (`reads_library`).
std::string step_prompt(const TurnNextStep& step, std::string_view meeting_id, bool reads_library);

std::shared_ptr<TurnHost> make_proposed_kind(AppHandle& app, std::shared_ptr<TurnCore> core,
                                             settings::AgentProfile profile, TurnNextStep step,
                                             std::string meeting_id);

} // namespace vorma::app::agent_window
