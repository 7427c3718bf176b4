// The token endpoint's readers are private to the client's source, which is
// compiled into this test whole to reach them.
#include "app/auth/token_endpoint.cpp"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

// The beginnings of the tokens in the seed lines: an error text that holds
// one has echoed a secret.
constexpr std::array<std::string_view, 5> kTokenPrefixes = {"ya29.", "1//0g", "EwBwA", "M.R3_",
                                                            "eyJ"};

void expect_no_token(std::string_view text) {
  for (std::string_view prefix : kTokenPrefixes)
    if (text.find(prefix) != std::string_view::npos)
      throw std::runtime_error("an error text holds a token: " + std::string(text));
}

// A token endpoint's body read as the grant of a 2xx answer and as the
// endpoint's error of any other. A grant must have an expiry that can be
// stored; a refusal must not repeat what it read.
bool read_token_answer(std::string_view input) {
  auto grant = auth::parse_grant(input);
  if (grant) {
    if (!std::isfinite(grant->expires_at))
      throw std::runtime_error("a grant whose expiry is not a finite time");
  } else {
    expect_no_token(grant.error().message);
  }
  const auto refusal = auth::parse_endpoint_error(input);
  return grant.has_value() || refusal.has_value();
}

TEST(TokenResponseFuzz, EveryBodyGivesAGrantARefusalOrAnErrorWithoutItsTokens) {
  expect_seeds_read(token_response_lines(), read_token_answer);
  const ReaderCounts counts =
      fuzz_reader("token endpoint readers", token_response_lines(), read_token_answer);
  EXPECT_GT(counts.values, 0u);
  EXPECT_GT(counts.errors, 0u);
}

} // namespace
} // namespace vorma::app::mcp_server::fuzz
