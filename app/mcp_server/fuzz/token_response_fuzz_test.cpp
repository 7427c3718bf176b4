// The token endpoint's readers are private to the client's source, which is
// compiled into this test whole to reach them.
#include "app/auth/token_endpoint.cpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"
#include "app/mcp_server/fuzz/token_text_checks.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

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
