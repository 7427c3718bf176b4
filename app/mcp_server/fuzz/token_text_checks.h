// The sign-in's secrets must never reach an error text (errors are logged):
// the beginnings of the tokens in the seed lines, and a check that a text
// holds none of them, for the token readers' random-input tests.
//
//   if (!grant) expect_no_token(grant.error().message);
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorma::app::mcp_server::fuzz {

inline constexpr std::array<std::string_view, 5> kTokenPrefixes = {"ya29.", "1//0g", "EwBwA",
                                                                   "M.R3_", "eyJ"};

inline void expect_no_token(std::string_view text) {
  for (std::string_view prefix : kTokenPrefixes)
    if (text.find(prefix) != std::string_view::npos)
      throw std::runtime_error("an error text holds a token: " + std::string(text));
}

} // namespace vorma::app::mcp_server::fuzz
