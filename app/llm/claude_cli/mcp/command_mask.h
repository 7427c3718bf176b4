// The MCP server command as the settings row shows it, with the keys written
// into it masked as saved API keys are: the address's password and secret
// query values, a secret flag's value, a secret header or variable's value,
// and any word that looks like a key.
//
//   mask_command_text("npx srv --api-key sk-abc")  // "npx srv --api-key ••••••••••••"
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::llm::claude_cli {

// The mask saved keys show: twelve bullets.
inline constexpr std::string_view kKeyMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"
                                             "\u2022\u2022\u2022\u2022";

// "program arg arg…" with each secret masked; the program itself is kept.
std::string masked_command(std::string_view program, const std::vector<std::string>& args);

// A server address with its password and secret query values masked.
std::string masked_url(std::string_view url);

} // namespace vorma::app::llm::claude_cli
