#include <stdexcept>

#include <gtest/gtest.h>

#include "app/http/form_encoding.h"
#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"
#include "vorma-core/utf8.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

// The sign-in redirect's query as the loopback server decodes it. What comes
// out must be UTF-8 (it reaches logs and pages) and must survive being
// encoded again: the token form sends the code back as it was decoded.
bool read_callback_query(std::string_view input) {
  const http::FormPairs pairs = http::decode_form(input);
  for (const auto& [key, value] : pairs)
    if (!is_valid_utf8(key) || !is_valid_utf8(value))
      throw std::runtime_error("a decoded key or value is not UTF-8");
  if (http::decode_form(http::encode_form(pairs)) != pairs)
    throw std::runtime_error("the decoded pairs change when encoded and decoded again");
  return true;
}

TEST(CallbackQueryFuzz, EveryQueryDecodesToPairsThatSurviveEncoding) {
  expect_seeds_read(callback_query_lines(), read_callback_query);
  const ReaderCounts counts =
      fuzz_reader("callback query decoding", callback_query_lines(), read_callback_query);
  EXPECT_GT(counts.values, 0u);
}

} // namespace
} // namespace vorma::app::mcp_server::fuzz
