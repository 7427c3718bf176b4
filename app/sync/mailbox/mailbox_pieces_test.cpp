/*
 * Pins the small pure pieces under the mailbox client by fixed input and output: error wording,
 * the timestamp and text a signed request is built from, the size cap on answers, the reading of
 * error bodies, and the hiding of internal problem texts. Most tests sit on a boundary, such as
 * the ends of the 64-bit range or one byte past a limit. No test needs a server, and they share
 * nothing but the two integer bounds.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/sync/mailbox/hide_internal_problem.h"
#include "app/sync/mailbox/mailbox.h"
#include "app/sync/mailbox/request_signing.h"
#include "app/sync/mailbox/response_body.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::sync {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(MailboxErrorTextTest, ServerAndNetworkErrorsReadAsSentences) {
  // The tip epoch 3 is passed in but must not show up in the sentence.
  EXPECT_EQ(sync_error_text(MailboxError::server(409, "stale_epoch", 3)),
            "sync server error 409 stale_epoch");
  EXPECT_EQ(sync_error_text(MailboxError::other("Couldn't connect to server")),
            "sync network error: Couldn't connect to server");
}

// The stamp is now plus offset, held between 0 and the largest signed value although the result
// type is unsigned. 1000 - 5000 would be -4000 and gives 0; kMax - 5 + 10 would overflow by 5 and
// gives kMax.
TEST(RequestStampTest, TheTimestampSaturatesAndNeverGoesBelowZero) {
  const std::tuple<std::int64_t, std::int64_t, std::uint64_t> cases[] = {
      {1000, 0, 1000},  {1000, 600'000, 601'000}, {1000, -1000, 0},
      {1000, -5000, 0}, {kMax - 5, 10, kMax},     {5, kMin, 0},
      {0, kMax, kMax},
  };
  for (const auto& [now, offset, stamp] : cases)
    EXPECT_EQ(request_timestamp(now, offset), stamp) << now << " " << offset;
}

// The result is the first argument minus the second, so the order matters: 0 and 5 give -5. kMax -
// (-1) and kMin - 1 do not fit in 64 signed bits and stop at the nearer bound.
TEST(RequestStampTest, TheOffsetSaturatesAtTheBounds) {
  EXPECT_EQ(saturating_difference(1'700'000'600'000, 1'700'000'000'000), 600'000);
  EXPECT_EQ(saturating_difference(0, 5), -5);
  EXPECT_EQ(saturating_difference(kMax, -1), kMax);
  EXPECT_EQ(saturating_difference(kMin, 1), kMin);
}

TEST(RequestStampTest, TheCanonicalTextJoinsTheFieldsByLineFeeds) {
  RequestNonce nonce{};
  // Setting only the first byte shows both the byte order and the lower-case hex: "fe" and then 30
  // zeros, 32 digits for 16 bytes.
  nonce[0] = 0xfe;
  // The query stays part of the path, the body hash goes in as given, and no line feed follows the
  // last field.
  EXPECT_EQ(canonical_request_text({.method = "GET",
                                    .path = "/v1/groups/ab/roster?after=2",
                                    .timestamp_ms = 42,
                                    .nonce = nonce,
                                    .body_hash = "e3b0"}),
            "GET\n/v1/groups/ab/roster?after=2\n42\nfe" + std::string(30, '0') + "\ne3b0");
}

TEST(LimitedBodyTest, ADeclaredLengthOverTheLimitIsRefusedUnread) {
  LimitedBody body(10);
  EXPECT_TRUE(body.accept_declared(10));
  // An undeclared length passes here, which leaves the limit to be enforced as bytes are appended.
  EXPECT_TRUE(body.accept_declared(std::nullopt));
  EXPECT_FALSE(body.accept_declared(11));
  EXPECT_TRUE(body.too_large());
}

TEST(LimitedBodyTest, AtMostOneBytePastTheLimitIsKept) {
  LimitedBody exact(10);
  EXPECT_TRUE(exact.append("12345"));
  EXPECT_TRUE(exact.append("67890"));
  EXPECT_FALSE(exact.too_large());
  EXPECT_EQ(exact.take(), "1234567890");

  LimitedBody over(10);
  // One oversized chunk is cut, not dropped: of 1000 bytes 11 stay, the limit of 10 plus the one
  // that proves the excess.
  EXPECT_FALSE(over.append(std::string(1000, 'x')));
  EXPECT_TRUE(over.too_large());
  EXPECT_EQ(over.take().size(), 11u);
}

// A body counts as an error body only if it is JSON with a string under "error". Everything else,
// the empty body included, falls back to a code made from the status, here "http_404".
TEST(ErrorBodyParseTest, AnythingButAnErrorBodyIsAnHttpCode) {
  const std::pair<std::string_view, MailboxError> cases[] = {
      {R"({"error":"not_found"})", MailboxError::server(404, "not_found")},
      {R"({"error":"stale","tip_epoch":4})", MailboxError::server(404, "stale", 4)},
      {"<html>", MailboxError::server(404, "http_404")},
      {R"({"code":"x"})", MailboxError::server(404, "http_404")},
      {R"({"error":5})", MailboxError::server(404, "http_404")},
      {"", MailboxError::server(404, "http_404")},
  };
  for (const auto& [body, error] : cases)
    EXPECT_EQ(parse_error_body(404, body).error, error) << body;
  // `server_ms` is returned beside the error, so the comparisons above do not cover it.
  EXPECT_EQ(parse_error_body(401, R"({"error":"stale_timestamp","server_ms":12})").server_ms, 12);
}

// The match is on the four lower-case letters at the very start: "sync" alone is hidden, while
// "syn", "Sync stopped" and a "sync" later in the sentence pass unchanged.
TEST(HideInternalProblemTest, TextsBeginningWithSyncAreHidden) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"sync: no roster", "Something went wrong with sync. Try again."},
      {"sync network error: timed out", "Something went wrong with sync. Try again."},
      {"sync", "Something went wrong with sync. Try again."},
      {"Sync stopped because your computers disagree about which ones belong.",
       "Sync stopped because your computers disagree about which ones belong."},
      {"syn", "syn"},
      {"", ""},
      {"You can sync up to 16 devices. Remove one to add another.",
       "You can sync up to 16 devices. Remove one to add another."},
  };
  for (const auto& [problem, shown] : cases)
    EXPECT_EQ(hide_internal_problem(problem), shown) << problem;
}

TEST(HideInternalProblemTest, AHiddenTextIsLoggedAtWarn) {
  vorma::testing::LogCapture logs;
  (void)hide_internal_problem("sync: no roster");
  (void)hide_internal_problem("Pairing is already in progress.");
  // Two texts went in and only the hidden one may log. The assertion stops the test before
  // `lines()[0]` is read from an empty list.
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, vorma::log::Level::Warn);
  EXPECT_EQ(logs.lines()[0].message, "sync: problem_hidden err=sync: no roster");
}

} // namespace
} // namespace vorma::app::sync
