/*
 * Drives `send_with_retry` over real HTTP against a local server that plays back scripted answers,
 * and checks how many requests went out, how long the waits were and what was logged. The
 * fixture's `send` loads a script and makes the call, with a recording sleeper in place of the
 * real one. When a script is shorter than the number of attempts, its last answer serves the
 * remaining requests. Request counts and recorded waits add up over a test, so loops take a count
 * beforehand or clear the sleeper.
 */
#include "app/calendar/http_retry.h"

#include <gtest/gtest.h>

#include "app/http/testing/local_http_server.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/recording_sleeper.h"

namespace vorma::app::calendar {
namespace {

using namespace std::chrono_literals;
using http::testing::CannedResponse;
using http::testing::LocalHttpServer;
using std::chrono::milliseconds;

// An answer cut short: the server promises 100 bytes, sends one and hangs
// up, so the client fails without a response.
const CannedResponse kCutShort{
    .status = 200, .body = "x", .headers = {"Content-Length: 100"}, .omit_length = true};

// `omit_length` keeps its default here, so unlike `kCutShort` these answers arrive complete and
// reach the status checks.
CannedResponse answer(int status, std::vector<std::string> headers = {}, std::string body = "") {
  return {.status = status, .body = std::move(body), .headers = std::move(headers)};
}

// GoogleTest builds a new fixture for each test, so the server's count and the recorded waits
// start afresh there, but not between the rounds of a loop inside one test.
class SendWithRetry : public ::testing::Test {
protected:
  Result<http::Response> send(const std::vector<CannedResponse>& script) {
    server_.script("/calendars", script);
    return send_with_retry(*client_, request_, sleeper_);
  }
  // Counts across all scripts loaded so far in the test; a loop must subtract the count it took
  // before its own `send`.
  std::size_t sent() const { return server_.request_count("/calendars"); }

  // Declared before `request_`, whose URL is built from it: members are initialised in declaration
  // order.
  LocalHttpServer server_;
  Result<http::HttpClient> client_ = http::HttpClient::create({.timeout = 10s});
  // The first test compares method, headers and body with what the server received, so a change
  // here has to be made there too.
  http::Request request_{
      .method = "POST",
      .url = server_.url("/calendars"),
      .headers = {{"Authorization", "Bearer t0k"}, {"Accept", "application/json"}},
      .body = "{}"};
  vorma::testing::RecordingSleeper sleeper_;
};

TEST_F(SendWithRetry, TransportFailuresBackOffAndTheRequestIsResentAsGiven) {
  // Must exist before the call, or the warnings it is meant to catch are missed.
  vorma::testing::LogCapture logs;
  // The three cut answers use up attempts 0, 1 and 2; attempt 3, the last one allowed, gets the
  // 200.
  auto response = send({kCutShort, kCutShort, kCutShort, answer(200, {}, "ok")});

  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "ok");
  EXPECT_EQ(sleeper_.waits(), (std::vector<milliseconds>{200ms, 400ms, 800ms}));
  ASSERT_EQ(sent(), 4u);
  for (const auto& received : server_.requests()) {
    EXPECT_EQ(received.method, "POST");
    // Looked up in lower case although sent as "Authorization": header names do not depend on
    // case.
    EXPECT_EQ(received.header("authorization"), "Bearer t0k");
    EXPECT_EQ(received.header("accept"), "application/json");
    EXPECT_EQ(received.body, "{}");
  }
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  EXPECT_EQ(lines[0].target, "vorma_app::auth::http");
  EXPECT_TRUE(lines[0].message.starts_with("HTTP attempt 0 failed: ")) << lines[0].message;
  EXPECT_TRUE(lines[0].message.ends_with(", backing off 200ms")) << lines[0].message;
  // Attempts are numbered from 0, so the third failure is attempt 2, and its wait is 200 ms
  // doubled twice.
  EXPECT_TRUE(lines[2].message.starts_with("HTTP attempt 2 failed: ")) << lines[2].message;
  EXPECT_TRUE(lines[2].message.ends_with(", backing off 800ms")) << lines[2].message;
  // The request's bearer token must not turn up in the log text.
  for (const auto& line : lines)
    EXPECT_EQ(line.message.find("t0k"), std::string::npos);
}

TEST_F(SendWithRetry, AFourthTransportFailureIsTheError) {
  // A single entry is enough, as it answers all four attempts.
  auto response = send({kCutShort});

  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().message.starts_with("Network error after 3 retries: "))
      << response.error().message;
  EXPECT_EQ(sent(), 4u);
  // Four requests but three waits: the last failure returns at once instead of sleeping first.
  EXPECT_EQ(sleeper_.waits(), (std::vector<milliseconds>{200ms, 400ms, 800ms}));
}

TEST_F(SendWithRetry, RateLimitsWaitTheirRetryAfterUpToThirtySeconds) {
  struct Case {
    std::vector<std::string> headers;
    std::vector<milliseconds> waits; // empty: the 429 came back at once
  };
  // 30 equals the cap and is still waited, while 31 is over it. A zero is a real wait of 0 ms, not
  // a missing header. Values that do not parse as whole seconds fall back to the first back-off,
  // 200 ms.
  const Case cases[] = {
      {{"Retry-After: 30"}, {30s}},
      {{"Retry-After: 0"}, {0ms}},
      {{"Retry-After:  +5 "}, {5s}},
      {{"Retry-After: 31"}, {}},
      {{"Retry-After: 99999999999999999999"}, {200ms}}, // past 64 bits: not a number
      {{"Retry-After: Wed, 21 Oct 2015 07:28:00 GMT"}, {200ms}},
      {{"Retry-After: 1.5"}, {200ms}},
      {{"Retry-After: -1"}, {200ms}},
      {{}, {200ms}},
  };
  for (const auto& c : cases) {
    const std::string label = c.headers.empty() ? "no header" : c.headers[0];
    sleeper_.clear();
    const std::size_t before = sent();
    // The 200 is reached only if the 429 was retried, so the final status tells the two outcomes
    // apart.
    auto response = send({answer(429, c.headers), answer(200)});
    ASSERT_TRUE(response) << label;
    EXPECT_EQ(sleeper_.waits(), c.waits) << label;
    EXPECT_EQ(response->status, c.waits.empty() ? 429 : 200) << label;
    EXPECT_EQ(sent() - before, c.waits.empty() ? 1u : 2u) << label;
  }
}

TEST_F(SendWithRetry, RetriesAreLoggedWithStatusAttemptAndWait) {
  vorma::testing::LogCapture logs;
  // Attempt 0 waits the 1 s it was asked for while the back-off moves from 200 to 400 ms; attempt
  // 1 waits those 400 ms; attempt 2 asks for 31 s and is returned without a wait.
  auto response =
      send({answer(429, {"Retry-After: 1"}), answer(500), answer(429, {"Retry-After: 31"})});

  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 429);
  // The back-off doubles after a Retry-After wait too.
  EXPECT_EQ(sleeper_.waits(), (std::vector<milliseconds>{1s, 400ms}));
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, log::Level::Info);
  EXPECT_EQ(lines[0].message, "HTTP 429 Too Many Requests (attempt 0); honouring Retry-After 1s");
  EXPECT_EQ(lines[1].level, log::Level::Warn);
  EXPECT_EQ(lines[1].message, "HTTP 500 Internal Server Error (attempt 1); backing off 400ms");
  EXPECT_EQ(lines[2].level, log::Level::Warn);
  EXPECT_EQ(lines[2].message, "Retry-After 31s exceeds cap 30s, surfacing error");
}

TEST_F(SendWithRetry, ServerErrorsAreRetriedThreeTimesThenReturned) {
  // 503 shares the branch of 429 and, without a Retry-After, uses the plain back-off; 500 and 502
  // take the general 5xx branch. The schedule is the same for all three.
  for (const int status : {503, 500, 502}) {
    sleeper_.clear();
    const std::size_t before = sent();
    auto response = send({answer(status, {}, "down")});
    ASSERT_TRUE(response) << status;
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->body, "down");
    EXPECT_EQ(sent() - before, 4u) << status;
    EXPECT_EQ(sleeper_.waits(), (std::vector<milliseconds>{200ms, 400ms, 800ms})) << status;
  }
}

TEST_F(SendWithRetry, OtherAnswersComeBackAfterTheFirstAttempt) {
  for (const int status : {200, 204, 400, 401, 403, 404, 302}) {
    const std::size_t before = sent();
    // The spare 200 would be served to a second request, so a wrong retry shows in the count and,
    // for the other statuses, in the status.
    auto response = send({answer(status, {}, "b"), answer(200)});
    ASSERT_TRUE(response) << status;
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(sent() - before, 1u) << status;
  }
  // The sleeper is not cleared inside the loop, so this covers every status above.
  EXPECT_TRUE(sleeper_.waits().empty());
}

} // namespace
} // namespace vorma::app::calendar
