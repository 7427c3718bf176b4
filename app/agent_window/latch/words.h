// What a line heard after a meeting says to the latch rather than to the
// assistant: a cancel phrase ("Nova, stop", "okay stop Nova"), a stop of the
// request being collected ("stop", "never mind"), a spoken workspace switch,
// or a line that names the assistant at all. Words are those of
// `utterance_words` ("please" dropped), and the name words those of
// `assistant_name_words`.
//
//   if (is_cancel_phrase("Hey Nova, cancel.", "Nova", {})) ...   // true
//   if (stops_the_request("Stop.", profile)) drop_request();
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/settings/agent_identity.h"
#include "app/settings/settings_agents.h"

namespace vorma::app::agent_window {

// After any leading "hey", "ok" and "okay": exactly one name word followed by
// a control phrase ("stop", "cancel", "never mind", "nevermind"), or a
// control phrase followed by one name word.
bool is_cancel_phrase(std::string_view line, std::string_view name,
                      std::span<const std::string> aliases);

// After any leading addressing words and one name word (at the front, else at
// the end), exactly a control phrase.
bool stops_the_request(std::string_view line, const settings::AgentProfile& profile);

// The assistant addressed by name, asked to switch to exactly one of
// `workspaces` ("Nova, switch to the research notes").
bool is_spoken_switch(std::string_view line, const settings::AgentProfile& profile,
                      std::span<const settings::AgentWorkspace> workspaces);

// Whether any word of the line is one of the assistant's name words.
bool mentions_name_word(std::string_view line, const settings::AgentProfile& profile);

} // namespace vorma::app::agent_window
