// Claude Code's permission conversation ("--permission-prompt-tool stdio"): a
// question arrives as a "control_request" line, our answer goes back as one
// "control_response" line on its standard input, and a refusal the tool made
// on its own arrives as a "permission_denied" system line.
//
//   if (auto request = parse_permission_request(line))
//     write_line(stdin, answer_consent(request->request_id, user_allows(*request)));
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/llm/cli_agent/records.h"

namespace vorma::app::llm::claude_cli {

using cli_agent::PermissionDenial;
using cli_agent::PermissionRequest;

// The message a refused tool call is given.
inline constexpr std::string_view kDeclinedMessage = "Your owner declined this.";

// A "can_use_tool" question with its identifier; nothing for any other line.
std::optional<PermissionRequest> parse_permission_request(std::string_view line);

// The answer line (compact JSON, keys in alphabetical order, one line feed).
std::string answer_consent(std::string_view request_id, bool allow);

// What a "permission_denied" system line says was refused, and why.
std::optional<PermissionDenial> permission_denial(std::string_view line);

} // namespace vorma::app::llm::claude_cli
