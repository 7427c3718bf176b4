#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "app/auth/internal/callback_handler.h"
#include "app/http/form_encoding.h"
#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"
#include "vorma-core/utf8.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

using auth::internal::CallbackQuery;

// The state the seed lines' sign-in waits for.
constexpr std::string_view kExpectedState = "Hk4mQ9r2V0xYb7Lp3Wn8Zc1Td6Fs5Ga0Jq2Ue9Oi4Ry";

// What form decoding gives must be UTF-8 (it reaches logs and pages) and must
// survive being encoded again: the token form sends the code back as decoded.
void check_form_decoding(std::string_view input) {
  const http::FormPairs pairs = http::decode_form(input);
  for (const auto& [key, value] : pairs)
    if (!is_valid_utf8(key) || !is_valid_utf8(value))
      throw std::runtime_error("a decoded key or value is not UTF-8");
  if (http::decode_form(http::encode_form(pairs)) != pairs)
    throw std::runtime_error("the decoded pairs change when encoded and decoded again");
}

// The /callback handler on a decoded query: the waiting sign-in hears one
// message and the browser gets exactly one page, at once or (for a code)
// once the sign-in's answer goes; here the answer is dropped unanswered.
void check_callback(const CallbackQuery& query) {
  std::promise<auth::CallbackMsg> sender;
  std::future<auth::CallbackMsg> outcome = sender.get_future();
  auth::internal::OutcomeSlot slot(std::move(sender));
  int pages = 0;
  std::string page;
  auto settles =
      auth::internal::handle_oauth_callback(slot, kExpectedState, query, [&](std::string shown) {
        ++pages;
        page = std::move(shown);
      });
  if (outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    throw std::runtime_error("the sign-in heard nothing");
  auth::CallbackMsg message = outcome.get();
  const bool code = std::holds_alternative<auth::callback::Code>(message);
  if (code != (settles != nullptr))
    throw std::runtime_error("a code without its page, or a page without a code");
  if (code && std::get<auth::callback::Code>(message).code != query.code)
    throw std::runtime_error("the sign-in heard another code");
  message = auth::callback::StateMismatch{}; // drops a code's responder unanswered
  if (pages != 1 || page != auth::render_error_page(std::nullopt))
    throw std::runtime_error("the browser did not get the one generic page");
}

bool read_callback_query(std::string_view input) {
  check_form_decoding(input);
  auto query = auth::internal::decode_callback_query(input);
  if (!query) return false;
  check_callback(*query);
  return true;
}

TEST(CallbackQueryFuzz, EveryQueryDecodesOrIsRefusedAndTheHandlerAnswersOnce) {
  expect_seeds_read(callback_query_lines(), read_callback_query);
  const ReaderCounts counts =
      fuzz_reader("callback query readers", callback_query_lines(), read_callback_query);
  EXPECT_GT(counts.values, 0u);
  EXPECT_GT(counts.errors, 0u);
}

} // namespace
} // namespace vorma::app::mcp_server::fuzz
