// Turns of spoken questions open the reply window when their answer
// settles, so that whoever asked can answer back without the assistant's
// name. The key the window holds is the one the trigger compares a line's
// asker with.
//
//   auto kind = with_reply_window(app, make_question_kind(app, core, profile, ticket), reply);
#pragma once

#include <memory>
#include <string>

#include "app/agent_window/host/turn_host.h"
#include "app/agent_window/host/turn_request.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

class ReplyWindow;

// The identified speaker's label; else "microphone" for the user's own
// channel, the asker's label otherwise.
std::string reply_key(const RequestAsker& asker);

std::shared_ptr<TurnHost> with_reply_window(AppHandle& app, std::shared_ptr<TurnHost> inner,
                                            std::shared_ptr<ReplyWindow> window);

} // namespace vorma::app::agent_window
