/*
 * Drives post_webhook against local HTTP and TLS servers and checks both the returned
 * WebhookOutcome and what the server received. The fixture puts a recording sleeper into the
 * options, so backoff and rate-limit waits are read from a list instead of being slept through. A
 * typical test sets the server's answers, posts, then compares outcome, waits and requests.
 * Attempts and requests are counted apart: rate-limit repeats and redirect hops add requests but
 * no attempts. The last two tests cover the JSON forms of outcomes and header lists.
 */
#include "app/webhook/sender.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/http/testing/local_http_server.h"
#include "app/http/testing/local_tls_server.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/recording_sleeper.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::webhook {
namespace {

using namespace std::chrono_literals;
using http::testing::CannedResponse;
using http::testing::LocalHttpServer;
using http::testing::LocalTlsServer;

using vorma::testing::RecordingSleeper;

// A port on which nothing listens: bound once, then released.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero from the initialiser, which lets bind pick a free one; getsockname then
  // reads back which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // getsockname also reads this value, so it must hold the buffer size before the call.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// GoogleTest builds a new fixture for each test, so recorded waits, requests and options start
// fresh; within one test they add up, which tests that loop over cases have to allow for.
class WebhookSender : public ::testing::Test {
protected:
  WebhookSender() { options_.sleeper = &sleeper_; }

  // Leaves tls_verification at its default, which the self-signed certificate test relies on being
  // on.
  WebhookRequest request(std::string url) const {
    return {.url = std::move(url),
            .method = "POST",
            .headers = {},
            .body = R"({"id":"m1"})",
            .content_type = "application/json",
            .authorization = std::nullopt};
  }
  // The default limit of 3 leaves room for both backoff waits, 2 s and 4 s.
  WebhookOutcome post(const WebhookRequest& request, std::uint32_t limit = 3) {
    return post_webhook(request, limit, options_);
  }

  // Declared before options_, which points to it, so it is destroyed after options_.
  RecordingSleeper sleeper_;
  DeliveryOptions options_;
  LocalHttpServer server_;
};

// Any change to the query string, body or credentials on the way would show here; the answer's own
// body does not reach a successful outcome.
TEST_F(WebhookSender, CreatedOnTheFirstTrySendsTheRequestAsGiven) {
  server_.respond(201, "ignored");
  auto hook = request(server_.url("/hook?x=1"));
  hook.authorization = "Bearer t0ken";

  const auto outcome = post(hook);

  EXPECT_EQ(outcome, (WebhookOutcome{true, 201, 1, std::nullopt}));
  EXPECT_TRUE(sleeper_.waits().empty());
  const auto received = server_.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/hook?x=1");
  EXPECT_EQ(received[0].body, R"({"id":"m1"})");
  EXPECT_EQ(received[0].header("content-type"), "application/json");
  EXPECT_EQ(received[0].header("authorization"), "Bearer t0ken");
}

// The error is the status, then a colon and the body; an empty body drops the colon too. Two
// further attempts would be allowed, yet one request is made and nothing waits.
TEST_F(WebhookSender, ClientErrorsEndAtOnceWithTheBodyInTheError) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  for (const Case& c : {Case{404, "no such hook", "HTTP 404: no such hook"},
                        Case{404, "", "HTTP 404"}, Case{400, "bad", "HTTP 400: bad"}}) {
    SCOPED_TRACE(c.error);
    server_.respond(c.status, c.body);
    // The server keeps the requests of earlier cases, so the check is on growth by one, not on a
    // total.
    const auto before = server_.requests().size();
    EXPECT_EQ(post(request(server_.url("/hook"))),
              (WebhookOutcome{false, static_cast<std::uint16_t>(c.status), 1, c.error}));
    EXPECT_EQ(server_.requests().size(), before + 1);
  }
  EXPECT_TRUE(sleeper_.waits().empty());
}

// Covers where the wait comes from: a readable Retry-After header first, then retry_after in the
// JSON body, then 1 s. Results are held between 0 and 30 s, so 120 becomes 30 s and -4 becomes 0.
TEST_F(WebhookSender, RateLimitWaitsComeFromTheAnswer) {
  const std::string soon = [] {
    // An HTTP date ten seconds from now.
    const auto at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + 10s);
    // HTTP dates are in GMT, so the time is broken down as UTC rather than local time.
    std::tm utc{};
    ::gmtime_r(&at, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return std::string(text);
  }();
  struct Case {
    std::string name;
    CannedResponse limited;
    // Bounds on the single wait, both inclusive. They differ just for the date case: its text has
    // whole seconds and time passes before the sender reads it, so 10 s may shrink towards 8 s.
    std::chrono::milliseconds low, high;
  };
  const std::vector<Case> cases = {
      {"decimal seconds", {.status = 429, .headers = {"Retry-After: 2.5"}}, 2500ms, 2500ms},
      {"clamped to 30 s", {.status = 429, .headers = {"Retry-After: 120"}}, 30s, 30s},
      {"negative is none", {.status = 429, .headers = {"Retry-After: -4"}}, 0ms, 0ms},
      {"an HTTP date", {.status = 429, .headers = {"Retry-After: " + soon}}, 8s, 10s},
      {"a past date",
       {.status = 429, .headers = {"Retry-After: Wed, 21 Oct 2015 07:28:00 GMT"}},
       0ms,
       0ms},
      {"the JSON body", {.status = 429, .body = R"({"retry_after":0.5})"}, 500ms, 500ms},
      {"an unreadable header falls to the body",
       {.status = 429, .body = R"({"retry_after":3})", .headers = {"Retry-After: soon"}},
       3s,
       3s},
      {"nothing at all", {.status = 429, .body = "slow down"}, 1s, 1s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sleeper_.clear();
    // The index of the case gives each its own path, such as /limited-0, so scripts and request
    // counts do not mix.
    const std::string target = "/limited-" + std::to_string(&c - cases.data());
    // One 429 and then a 200: the sender must wait once and send again.
    server_.script(target, {c.limited, {.status = 200}});

    const auto outcome = post(request(server_.url(target)));

    // Attempts stays at 1 although two requests went out, because a repeat after a rate limit
    // belongs to the same attempt.
    EXPECT_EQ(outcome, (WebhookOutcome{true, 200, 1, std::nullopt}));
    ASSERT_EQ(sleeper_.waits().size(), 1u);
    EXPECT_GE(sleeper_.waits()[0], c.low);
    EXPECT_LE(sleeper_.waits()[0], c.high);
    EXPECT_EQ(server_.request_count(target), 2u);
  }
}

TEST_F(WebhookSender, RateLimitLogWritesTheWaitInItsShortestUnit) {
  testing::LogCapture logs;
  // Four rate limits stay below the cap of five waits, so a single post runs through all four log
  // forms before the 204 ends it.
  server_.script("/a", {{.status = 429, .headers = {"Retry-After: 2.5"}},
                        {.status = 429, .headers = {"Retry-After: 0.5"}},
                        {.status = 429, .headers = {"Retry-After: 1"}},
                        {.status = 429, .headers = {"Retry-After: 0"}},
                        {.status = 204}});
  EXPECT_TRUE(post(request(server_.url("/a"))).success);
  EXPECT_TRUE(logs.contains("[webhook] rate limited, waiting 2.5s before retrying"));
  EXPECT_TRUE(logs.contains("[webhook] rate limited, waiting 500ms before retrying"));
  EXPECT_TRUE(logs.contains("[webhook] rate limited, waiting 1s before retrying"));
  EXPECT_TRUE(logs.contains("[webhook] rate limited, waiting 0s before retrying"));
}

// The first request plus one after each of five waits makes six. The sixth 429 then ends the post
// as a client error, with attempts still 1 and no backoff wait.
TEST_F(WebhookSender, SixRateLimitsInARowStopAfterFiveWaits) {
  server_.respond(429, "too many", {"Retry-After: 1"});

  const auto outcome = post(request(server_.url("/hook")));

  EXPECT_EQ(outcome, (WebhookOutcome{false, 429, 1, "HTTP 429: too many"}));
  EXPECT_EQ(sleeper_.waits(), std::vector<std::chrono::milliseconds>(5, 1s));
  EXPECT_EQ(server_.requests().size(), 6u);
}

TEST_F(WebhookSender, ServerErrorsAreRetriedWithGrowingWaits) {
  server_.respond(503, "busy");

  const auto outcome = post(request(server_.url("/hook")));

  // Unlike a client error, a server error leaves the body out: "busy" does not appear.
  EXPECT_EQ(outcome, (WebhookOutcome{false, 503, 3, "HTTP 503"}));
  // Waits lie between attempts, so three attempts give two waits and none follows the last.
  EXPECT_EQ(sleeper_.waits(), (std::vector<std::chrono::milliseconds>{2s, 4s}));
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(WebhookSender, ARecoveredServerSucceedsOnALaterAttempt) {
  testing::LogCapture logs;
  // The answers are served in order: the first attempt gets the 500, the second the 200.
  server_.script("/hook", {{.status = 500}, {.status = 200}});
  EXPECT_EQ(post(request(server_.url("/hook"))), (WebhookOutcome{true, 200, 2, std::nullopt}));
  EXPECT_EQ(sleeper_.waits(), (std::vector<std::chrono::milliseconds>{2s}));
  EXPECT_TRUE(logs.contains("[webhook] Attempt 1/3 failed: HTTP 500 — retrying"));
}

// With no HTTP answer the status stays empty, but the failure is retried with the same waits as a
// server error.
TEST_F(WebhookSender, AnUnreachablePortFailsEveryAttemptWithoutAStatus) {
  testing::LogCapture logs;
  const auto outcome = post(request(fmt::format("http://127.0.0.1:{}/hook", closed_port())));

  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.status_code, std::nullopt);
  EXPECT_EQ(outcome.attempts, 3u);
  ASSERT_TRUE(outcome.error.has_value());
  // The wording comes from the network layer, so the test asks just for some text.
  EXPECT_FALSE(outcome.error->empty());
  EXPECT_EQ(sleeper_.waits(), (std::vector<std::chrono::milliseconds>{2s, 4s}));
  EXPECT_TRUE(logs.contains("[webhook] Attempt 2/3 failed: "));
  // The log line announces a retry, so the last attempt must not write one.
  EXPECT_FALSE(logs.contains("[webhook] Attempt 3/3"));
}

// The refusal comes before any connection: attempts is 0, no status is set and nothing waits.
// Either an Authorization value or a custom header is enough to cause it.
TEST_F(WebhookSender, CredentialsNeverGoUnencryptedToAnotherMachine) {
  // 192.0.2.0/24 is reserved for documentation: nothing would answer there.
  const struct {
    std::string name;
    std::string url;
    std::optional<std::string> authorization;
    std::vector<WebhookHeader> headers;
  } cases[] = {
      {"an Authorization value", "http://192.0.2.7/hook", "Bearer t0ken", {}},
      {"a custom header", "http://192.0.2.7:8080/hook", std::nullopt, {{"X-Api-Key", "k"}}},
      {"a host that only starts like loopback", "http://127.example/hook", "Bearer t0ken", {}},
      {"an upper-case scheme", "HTTP://192.0.2.7/hook", "Bearer t0ken", {}},
  };
  // The third case catches a check by text prefix, since 127.example is a host name and not a
  // loopback address; the fourth catches a scheme comparison that minds upper case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto hook = request(c.url);
    hook.authorization = c.authorization;
    hook.headers = c.headers;
    const auto outcome = post(hook);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.attempts, 0u);
    EXPECT_EQ(outcome.status_code, std::nullopt);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_TRUE(outcome.error->starts_with(
        "Refused to send the Authorization header and custom headers unencrypted to "))
        << *outcome.error;
    EXPECT_TRUE(outcome.error->ends_with(": use an https address")) << *outcome.error;
    // The error may name the host, but the path must not appear in it.
    EXPECT_EQ(outcome.error->find("/hook"), std::string::npos) << "the address stays out";
  }
  EXPECT_TRUE(sleeper_.waits().empty());

  // To the loopback host plain http is fine.
  server_.respond(200, "ok");
  auto local = request(server_.url("/hook"));
  local.authorization = "Bearer t0ken";
  EXPECT_TRUE(post(local).success);
  // Index 0 is this post, since the refused ones were not addressed to this server.
  EXPECT_EQ(server_.requests().at(0).header("authorization"), "Bearer t0ken");
}

// Headers that repeat the content type or authorization in any letter case are dropped, as are a
// name with a space and a value with a control character. A tab inside a value is allowed, and
// both X-One entries survive in their places.
TEST_F(WebhookSender, CustomHeadersGoInOrderButNeverReplaceTheTwoOwnedOnes) {
  auto hook = request(server_.url("/hook"));
  hook.authorization = "Bearer real";
  hook.headers = {
      {"X-One", "1"},    {"content-type", "text/plain"}, {"AUTHORIZATION", "Bearer fake"},
      {"Bad Name", "x"}, {"X-Bad-Value", "a\x01z"},      {"X-Tab", "a\tb"},
      {"X-One", "2"}};

  ASSERT_TRUE(post(hook).success);

  const auto received = server_.requests().at(0);
  EXPECT_EQ(received.header("content-type"), "application/json");
  EXPECT_EQ(received.header("authorization"), "Bearer real");
  std::vector<std::string> custom;
  // Recorded names are in lower case. "bad name" is matched as well, so that it would show up in
  // the list if it were sent.
  for (const auto& [name, value] : received.headers)
    if (name.starts_with("x-") || name == "bad name") custom.push_back(name + "=" + value);
  EXPECT_EQ(custom, (std::vector<std::string>{"x-one=1", "x-tab=a\tb", "x-one=2"}));
  // A lookup by name could hide a second content-type, so the entries are counted.
  EXPECT_EQ(std::count_if(received.headers.begin(), received.headers.end(),
                          [](const auto& h) { return h.first == "content-type"; }),
            1);
}

// Letter case is normalised, but nothing is trimmed: "post " with its trailing space is refused,
// as is an empty method. The error quotes the method as it was given.
TEST_F(WebhookSender, PutOrPostInAnyCaseIsSentAndAnyOtherMethodRefusedUnsent) {
  struct Case {
    std::string given;
    std::string sent; // empty: refused
  };
  for (const Case& c : std::vector<Case>{{"post", "POST"},
                                         {"PoSt", "POST"},
                                         {"put", "PUT"},
                                         {"PUT", "PUT"},
                                         {"patch", ""},
                                         {"DELETE", ""},
                                         {"post ", ""},
                                         {"", ""}}) {
    SCOPED_TRACE(c.given);
    const std::size_t before = server_.requests().size();
    auto hook = request(server_.url("/hook"));
    hook.method = c.given;
    const WebhookOutcome outcome = post(hook);
    if (c.sent.empty()) {
      EXPECT_EQ(outcome,
                (WebhookOutcome{false, std::nullopt, 0,
                                "Web-hook method must be PUT or POST, not \"" + c.given + "\""}));
      EXPECT_EQ(server_.requests().size(), before);
      continue;
    }
    ASSERT_TRUE(outcome.success);
    EXPECT_EQ(server_.requests().back().method, c.sent);
    EXPECT_EQ(server_.requests().back().body, R"({"id":"m1"})");
  }
}

// A method change, as many clients make from POST to GET after 301 or 302, must not happen here.
// The hop is part of the same attempt, so attempts stays 1.
TEST_F(WebhookSender, RedirectsWithinTheOriginKeepMethodBodyAndCredentials) {
  for (int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    const std::string from = "/from-" + std::to_string(status);
    const std::string to = "/to-" + std::to_string(status);
    server_.script(from, {{.status = status, .headers = {"Location: " + to}}});
    server_.script(to, {{.status = 201}});
    auto hook = request(server_.url(from));
    hook.method = "put";
    hook.authorization = "Basic abc";
    hook.headers = {{"X-Key", "k"}};

    EXPECT_EQ(post(hook), (WebhookOutcome{true, 201, 1, std::nullopt}));

    // The newest request is the one made after the redirect.
    const auto last = server_.requests().back();
    EXPECT_EQ(last.target, to);
    EXPECT_EQ(last.method, "PUT");
    EXPECT_EQ(last.body, R"({"id":"m1"})");
    EXPECT_EQ(last.header("authorization"), "Basic abc");
    EXPECT_EQ(last.header("x-key"), "k");
  }
}

// A 303 points to a result to fetch, so the content type has to go along with the body it
// described.
TEST_F(WebhookSender, SeeOtherGoesOnAsAGetWithoutBody) {
  server_.script("/hook", {{.status = 303, .headers = {"Location: /result"}}});
  server_.script("/result", {{.status = 200}});

  EXPECT_TRUE(post(request(server_.url("/hook"))).success);

  const auto last = server_.requests().back();
  EXPECT_EQ(last.target, "/result");
  EXPECT_EQ(last.method, "GET");
  EXPECT_EQ(last.body, "");
  EXPECT_FALSE(last.has_header("content-type"));
}

TEST_F(WebhookSender, RedirectsToAnotherOriginCarryNoCredentials) {
  // A second server running beside server_ has a different port and therefore counts as another
  // origin.
  LocalHttpServer other;
  other.respond(200, "");
  server_.script("/hook", {{.status = 307, .headers = {"Location: " + other.url("/landing")}}});
  auto hook = request(server_.url("/hook"));
  hook.authorization = "Bearer secret";
  hook.headers = {{"X-Api-Key", "secret"}};

  EXPECT_TRUE(post(hook).success);

  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].header("authorization"), "Bearer secret");
  const auto received = other.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].body, R"({"id":"m1"})");
  // Method, body and content type still travel to the new origin; just the authorization and the
  // custom headers are held back.
  EXPECT_EQ(received[0].header("content-type"), "application/json");
  EXPECT_FALSE(received[0].has_header("authorization"));
  EXPECT_FALSE(received[0].has_header("x-api-key"));
}

// /r0 to /r10 is exactly ten hops and succeeds. A limit of 1 keeps retries from adding further
// requests to the counts.
TEST_F(WebhookSender, RedirectChainsStopAfterTen) {
  // Ten hops are followed; the eleventh redirect fails the attempt.
  for (int hop = 0; hop < 10; ++hop)
    server_.script("/r" + std::to_string(hop),
                   {{.status = 302, .headers = {"Location: /r" + std::to_string(hop + 1)}}});
  server_.script("/r10", {{.status = 200}});
  EXPECT_TRUE(post(request(server_.url("/r0")), 1).success);

  server_.script("/loop", {{.status = 302, .headers = {"Location: /loop"}}});
  const auto outcome = post(request(server_.url("/loop")), 1);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.attempts, 1u);
  // The 302 is not reported as the status: a chain that is too long counts as a failure without an
  // answer.
  EXPECT_EQ(outcome.status_code, std::nullopt);
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_TRUE(outcome.error->starts_with("Too many redirects: more than 10 in a row"))
      << *outcome.error;
  // The first request and ten followed redirects make eleven; the eleventh 302 is not followed.
  EXPECT_EQ(server_.request_count("/loop"), 11u);
}

// With no target to follow, the 302 itself is judged, and it is not a success.
TEST_F(WebhookSender, ARedirectWithoutLocationIsTheAnswer) {
  server_.respond(302, "");
  EXPECT_EQ(post(request(server_.url("/hook")), 1), (WebhookOutcome{false, 302, 1, "HTTP 302"}));
}

// A limit of 1 also turns off the rate-limit waits, which do not count as attempts: the 429 is
// returned at once in spite of its Retry-After.
TEST_F(WebhookSender, OneAttemptNeverWaits) {
  server_.respond(429, "", {"Retry-After: 3"});
  EXPECT_EQ(post(request(server_.url("/hook")), 1), (WebhookOutcome{false, 429, 1, "HTTP 429"}));
  server_.respond(503, "");
  EXPECT_EQ(post(request(server_.url("/hook")), 1), (WebhookOutcome{false, 503, 1, "HTTP 503"}));
  EXPECT_TRUE(sleeper_.waits().empty());
}

TEST_F(WebhookSender, SelfSignedCertificateNeedsVerificationOffOrItsAuthority) {
  vorma::testing::TempFolder dir("vorma-webhook-tls");
  LocalTlsServer tls;
  tls.respond(200, "");

  auto hook = request(tls.url("/hook"));
  const auto refused = post(hook, 1);
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.status_code, std::nullopt);
  // The handshake fails first, so no HTTP request, and thus no body, reaches the server.
  EXPECT_TRUE(tls.requests().empty());

  hook.tls_verification = false;
  EXPECT_EQ(post(hook, 1), (WebhookOutcome{true, 200, 1, std::nullopt}));

  hook.tls_verification = true;
  // The bundle lies in dir, which therefore has to stay in scope until the last post.
  options_.ca_file = tls.write_ca_bundle(dir.path() / "ca.pem");
  EXPECT_EQ(post(hook, 1), (WebhookOutcome{true, 200, 1, std::nullopt}));
  // Just the two accepted posts arrived; the refused one left no trace.
  EXPECT_EQ(tls.requests().size(), 2u);
}

// The text is compared whole, so key order matters, and absent values must appear as null rather
// than be left out.
TEST(WebhookOutcomeJson, KeysInOrderWithNullsForAbsentValues) {
  EXPECT_EQ(outcome_to_json({true, 201, 1, std::nullopt}).dump(),
            R"({"success":true,"statusCode":201,"attempts":1,"error":null})");
  EXPECT_EQ(outcome_to_json({false, std::nullopt, 0, "Failed"}).dump(),
            R"({"success":false,"statusCode":null,"attempts":0,"error":"Failed"})");
}

// Headers are a list and not a map, so a repeated name keeps both values in order. Rejected are an
// object in place of the list, an entry without a value and a name that is not a string.
TEST(WebhookHeadersJson, RoundTripsAndRejectsMalformedLists) {
  const std::vector<WebhookHeader> headers{{"X-A", "1"}, {"X-A", "2"}};
  const auto text = headers_to_json(headers).dump();
  EXPECT_EQ(text, R"([{"name":"X-A","value":"1"},{"name":"X-A","value":"2"}])");
  EXPECT_EQ(headers_from_json(Json::parse(text)), headers);
  for (const char* bad : {R"({"name":"a"})", R"([{"name":"a"}])", R"([{"name":1,"value":"v"}])"})
    EXPECT_FALSE(headers_from_json(Json::parse(bad)).has_value()) << bad;
}

} // namespace
} // namespace vorma::app::webhook
