// The turns of a question to the assistant ("asked", or "addressed" when a
// line of the meeting called on it): published to the bubble, run through
// the turn step with the assistant set-up they were asked of, renewed from
// the current settings before they run, and, with a reply ticket, recorded
// as the reply a follow-up refers to.
//
//   auto kind = make_question_kind(app, core, profile, core->reply.issue_ticket());
//   admit_question(app, core, kind, question, {});
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/host/turn_host.h"
#include "app/agent_window/prompt/invocation.h"
#include "app/agent_window/prompt/user_prompt.h"
#include "app/settings/agent_identity.h"

namespace vorma::app::agent_window {

inline constexpr std::string_view kWorkspaceGone =
    "That folder isn't one of the assistant's workspaces any more.";

// Far-side speech runs nothing unasked: a question from a voice other than
// the user's microphone waits for the user before every command and tool.
AccessLevel access_for(const TurnRequest& request);
// Keyed in or held to talk: 0; a line said in the meeting: 1; said just
// after it: 2.
SpokenPreamble preamble_for(const TurnRequest& request);

// What every run of a bubble turn shares: the assistant set-up, the turn's
// id and kind, the host's run state, the turn's progress, permission asks and
// streamed text shown in the bubble, and the host's run environment.
RunInputs bubble_run_inputs(AppHandle& app, const std::shared_ptr<TurnCore>& core,
                            const settings::AgentProfile& profile, const TurnRequest& request,
                            ProgressSink& progress);

// A kind's assistant set-up renewed from the current settings just before
// its run: the refusal when its workspace is gone, the new set-up when it
// changed, or neither (kept; also without settings).
struct Renewal {
  std::optional<std::string> refusal{};
  std::optional<settings::AgentProfile> changed{};
};
Renewal renew_profile(AppHandle& app, const settings::AgentProfile& profile);

std::shared_ptr<TurnHost> make_question_kind(AppHandle& app, std::shared_ptr<TurnCore> core,
                                             settings::AgentProfile profile,
                                             std::optional<ReplyTicket> ticket);

} // namespace vorma::app::agent_window
