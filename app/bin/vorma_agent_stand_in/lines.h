// The output lines of the two agents the stand-in plays: Claude Code's
// stream-json lines and Codex's `exec --json` events, one JSON object per line
// (without the line feed), built from one scenario step.
//
//   for (const std::string& line : step_lines(Protocol::Claude, step)) out(line);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/json.h"

namespace vorma::stand_in {

enum class Protocol { Claude, Codex };

// The lines that the scenario step `step` (its "do" and fields) prints;
// none for a step the protocol has no line for.
std::vector<std::string> step_lines(Protocol protocol, const Json& step);

// One answer text piece.
std::string text_line(Protocol protocol, std::string_view text);

// Claude Code's permission question for a step "ask".
std::string permission_ask_line(const Json& step, std::string_view request_id);

// What a reply line on standard input says about `request_id`: "allowed",
// "denied", or none when it is no answer to it.
std::optional<std::string> reply_decision(std::string_view line, std::string_view request_id);

} // namespace vorma::stand_in
