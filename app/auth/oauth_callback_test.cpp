/*
 * Drives the loopback redirect server with real HTTP requests, and checks the page renderers
 * directly. Each server test starts a listener on the context of an `IoThread`, sends requests to
 * it, and reads the one-shot outcome for what the sign-in would be told. A request that delivers a
 * code stays open until its responder answers, so it is sent from another thread: the test takes
 * the code, answers it, and only then reads the page. Requests that need no answer from the
 * sign-in run on the test thread.
 */
#include "app/auth/oauth_callback.h"

#include <future>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/auth/testing/io_thread.h"
#include "app/http/http_client.h"

namespace vorma::app::auth {
namespace {

// Only letters, digits, `-` and `_`, so it can be pasted into a query without percent-encoding.
constexpr std::string_view kState = "expected-state_-0123456789";
const std::string kGenericErrorPage = render_error_page(std::nullopt);

// The sizes count bytes, so the middle dot (`\xC2\xB7`) counts as two. They catch a change in the
// parts of the pages that the substring checks below do not look at.
TEST(CallbackPages, HaveTheirFixedSizesAndWords) {
  EXPECT_EQ(kConnectedPage.size(), 728u);
  EXPECT_EQ(kSignedInPage.size(), 722u);
  EXPECT_EQ(kErrorPageTemplate.size(), 710u);
  EXPECT_TRUE(kConnectedPage.starts_with("<!doctype html>\n<html lang=\"en\">\n"));
  EXPECT_TRUE(kConnectedPage.ends_with("  </div>\n</body>\n</html>\n"));
  EXPECT_NE(kConnectedPage.find("<title>Connected \xC2\xB7 vorma</title>\n"), std::string::npos);
  EXPECT_NE(kConnectedPage.find("    <h1>Connected.</h1>\n"
                                "    <p>You can close this tab and return to vorma.</p>\n"),
            std::string::npos);
  EXPECT_NE(kSignedInPage.find("    <h1>Signed in.</h1>\n"
                               "    <p>Return to vorma to finish connecting.</p>\n"),
            std::string::npos);
  EXPECT_NE(kErrorPageTemplate.find("<title>Couldn't connect \xC2\xB7 vorma</title>\n"),
            std::string::npos);
  EXPECT_NE(kErrorPageTemplate.find("    <p>{{message}}</p>\n"), std::string::npos);
}

// No message and an empty message differ: the first gives the fallback sentence, the second an
// empty paragraph. A message that itself holds the placeholder comes out as written, because
// inserted text is not searched again.
TEST(CallbackPages, TheErrorPageShowsTheMessageEscaped) {
  struct Case {
    std::optional<std::string> message;
    std::string paragraph;
  };
  const Case cases[] = {
      {std::nullopt, "<p>Return to vorma to see what went wrong.</p>"},
      {"", "<p></p>"},
      {"a < b & \"c\" > 'd'", "<p>a &lt; b &amp; &quot;c&quot; &gt; &#39;d&#39;</p>"},
      {"<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
      {"{{message}} \xC3\xA9t\xC3\xA9", "<p>{{message}} \xC3\xA9t\xC3\xA9</p>"}, // not refilled
  };
  for (const Case& c : cases) {
    const std::string page = render_error_page(c.message);
    EXPECT_NE(page.find("    " + c.paragraph + "\n"), std::string::npos) << page;
    EXPECT_EQ(page.find("<script>"), std::string::npos);
  }
  EXPECT_EQ(escape_html("plain text"), "plain text");
}

class CallbackServerTest : public ::testing::Test {
protected:
  // 90 s, converted to milliseconds by the parameter. A test that needs another wait, or a fresh
  // outcome, calls `start` again.
  void SetUp() override { start(kPageAnswerWait); }

  void start(std::chrono::milliseconds answer_wait) {
    // The old server goes before the next one starts, so no test has two listeners alive.
    server_.reset();
    auto started = start_callback_server(io_.context(), std::string(kState), answer_wait);
    // A fatal failure here returns from `start` only; when that happens in `SetUp`, gtest does not
    // run the test body.
    ASSERT_TRUE(started.has_value()) << started.error().message;
    server_ = std::move(*started);
    EXPECT_NE(server_->port, 0);
  }

  std::string url(std::string_view target) const {
    return fmt::format("http://127.0.0.1:{}{}", server_->port, target);
  }

  // The 30 s client limit is shorter than the default 90 s page wait, so a code that a test
  // forgets to answer shows up as a failed request and not as the signed-in page.
  Result<http::Response> request(std::string_view target, std::string method = "GET") const {
    VORMA_ASSIGN_OR_RETURN(auto client,
                           http::HttpClient::create({.timeout = std::chrono::seconds(30)}));
    return client.send(
        {.method = std::move(method), .url = url(target), .headers = {}, .body = {}});
  }

  // The target is copied into the task because callers pass temporaries. The future of
  // `std::async` joins in its destructor, so a test that ends early still waits for its request.
  std::future<Result<http::Response>> request_async(std::string target) const {
    return std::async(std::launch::async, [this, target] { return request(target); });
  }

  // The page of a callback whose answer is at hand at once.
  std::string page(std::string_view target) const {
    // Blocks the test thread: the first valid code must not be sent this way, since nobody would
    // be left to answer it.
    auto answer = request(target);
    EXPECT_TRUE(answer.has_value());
    if (!answer) return {};
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->header("Content-Type"), "text/html; charset=utf-8");
    return answer->body;
  }

  bool outcome_ready() const {
    // A zero wait polls without taking the value. It needs a future that is still valid, so it
    // cannot follow `take_code` on the same server.
    return server_->outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  // A code's message; the test fails without one.
  callback::Code take_code() {
    // Blocks until the callback has arrived, which also orders the test: whatever is sent
    // afterwards is a later callback. The future gives its value once, so this works once per
    // server.
    CallbackMsg message = server_->outcome.get();
    EXPECT_TRUE(std::holds_alternative<callback::Code>(message));
    return std::get<callback::Code>(std::move(message));
  }

  // The code goes in as given; a caller that wants to test decoding passes it already encoded,
  // such as `4%2F0Abc`.
  std::string code_target(std::string_view code = "4/0Abc") const {
    return fmt::format("/callback?code={}&state={}", code, kState);
  }

  testing::IoThread io_; // first in, last out: the server goes before its io_context
  std::optional<CallbackServer> server_;
};

// The text is the error, a colon and a space, then the description, so a missing description
// leaves `server_error: `. That case also carries a code: the error wins over it.
TEST_F(CallbackServerTest, ARedirectWithoutACodeIsAnsweredAtOnce) {
  const struct {
    std::string target;
    std::string error; // the flow's Error text
  } cases[] = {
      {fmt::format("/callback?error=access_denied&error_description=User+cancelled&state={}",
                   kState),
       "access_denied: User cancelled"},
      {fmt::format("/callback?error=server_error&state={}&code=x", kState), "server_error: "},
      {fmt::format("/callback?state={}", kState), "missing code in callback"},
  };
  for (const auto& c : cases) {
    // The outcome is set once per server, so each case needs a new one.
    start(kPageAnswerWait);
    EXPECT_EQ(page(c.target), kGenericErrorPage) << c.target;
    CallbackMsg message = server_->outcome.get();
    ASSERT_TRUE(std::holds_alternative<callback::Error>(message)) << c.target;
    EXPECT_EQ(std::get<callback::Error>(message).message, c.error);
  }
}

TEST_F(CallbackServerTest, ARequestWithAnotherStateIsRefusedAndTheSignInGoesOn) {
  // Any local page or program can reach the port; only the state tells the
  // provider's redirect from theirs.
  const std::string targets[] = {
      "/callback?error=access_denied",
      "/callback?error=access_denied&error_description=User+cancelled&state=wrong",
      "/callback?state=guess&code=x",
      "/callback?code=x",
      fmt::format("/callback?code=x&state={}x", kState),
      fmt::format("/callback?code=x&state={}", kState.substr(1)),
      "/callback?code=x&state=",
      "/callback",
      "/callback?",
  };
  // Nine targets with two methods make 18 refusals, none of which may use up the outcome. The
  // states with one character too many and with the first one missing rule out a prefix or suffix
  // match.
  for (const auto& target : targets) {
    for (const std::string method : {"GET", "HEAD"}) {
      auto answer = request(target, method);
      ASSERT_TRUE(answer.has_value()) << target;
      EXPECT_EQ(answer->status, 400) << method << " " << target;
      // A reply to HEAD carries no body, so only GET can show the text.
      if (method == "GET") {
        EXPECT_EQ(answer->body, "Unknown sign-in state");
      }
    }
  }
  EXPECT_FALSE(outcome_ready());

  // The genuine redirect still gets through after all the refusals.
  auto pending = request_async(code_target("real"));
  callback::Code code = take_code();
  EXPECT_EQ(code.code, "real");
  code.done.succeed();
  EXPECT_EQ(pending.get()->body, kConnectedPage);
}

TEST_F(CallbackServerTest, ACodesPageWaitsForTheSignInsAnswer) {
  auto pending = request_async(code_target("4%2F0Abc") + "&scope=openid+email&authuser=0");
  // Declared after `pending`, so it is destroyed first: if an assertion ends the test early, the
  // dropped responder releases the page before the future joins its request.
  callback::Code code = take_code();
  EXPECT_EQ(code.code, "4/0Abc"); // decoded; other keys ignored
  code.done.succeed();
  code.done.fail("too late"); // a second answer is a no-op

  auto answer = pending.get();
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(answer->body, kConnectedPage);
  EXPECT_EQ(answer->body.size(), 728u);
}

TEST_F(CallbackServerTest, TheSignInsErrorMessageIsShownEscaped) {
  auto pending = request_async(code_target());
  // The responder is a temporary, dropped at the end of this statement; since it has answered by
  // then, the drop does not replace the message with the generic page.
  take_code().done.fail("Account <a@b> & friends");
  auto answer = pending.get();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->body, render_error_page("Account <a@b> & friends"));
  EXPECT_NE(answer->body.find("<p>Account &lt;a@b&gt; &amp; friends</p>"), std::string::npos);
}

TEST_F(CallbackServerTest, ADroppedResponderShowsTheGenericFailure) {
  auto pending = request_async(code_target());
  { callback::Code code = take_code(); }
  auto answer = pending.get();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->body, kGenericErrorPage);
}

TEST_F(CallbackServerTest, WithoutAnAnswerInTimeThePageSaysSignedIn) {
  // 20 ms in place of 90 s. The wait limits only the page: the code still reaches the sign-in.
  start(std::chrono::milliseconds(20));
  auto pending = request_async(code_target());
  callback::Code code = take_code();
  auto answer = pending.get();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->body, kSignedInPage);
  code.done.succeed(); // lost without effect
}

TEST_F(CallbackServerTest, OnlyTheFirstCallbackReachesTheSignIn) {
  // Taking this code before anything else is sent makes certain which callback was first. The
  // later ones are answered while it is still open, so one waiting page must not block the server.
  auto first = request_async(code_target("first"));
  callback::Code code = take_code();
  EXPECT_EQ(code.code, "first");

  // A reload while the first waits: its code has nobody to take it.
  EXPECT_EQ(page(code_target("second")), kGenericErrorPage);
  EXPECT_EQ(page(fmt::format("/callback?error=access_denied&state={}", kState)), kGenericErrorPage);

  code.done.succeed();
  EXPECT_EQ(first.get()->body, kConnectedPage);
}

TEST_F(CallbackServerTest, ARepeatedKeyIsRefusedWithoutTellingTheSignIn) {
  for (const std::string key : {"code", "state", "error", "error_description"}) {
    // The key stands at both ends of the query: for `error` this gives
    // `error=a&code=x&state=...&error=b`. The right state is present each time, so the refusal
    // comes from the repetition alone.
    auto answer = request(fmt::format("/callback?{0}=a&code=x&state={1}&{0}=b", key, kState));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(answer->header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer->body,
              fmt::format("Failed to deserialize query string: duplicate field `{}`", key));
  }
  EXPECT_FALSE(outcome_ready());
  // A repeated key of no interest is just ignored.
  auto pending = request_async(code_target() + "&scope=a&scope=b");
  take_code().done.succeed();
  EXPECT_EQ(pending.get()->body, kConnectedPage);
}

// The path is matched exactly, with case and trailing slash. An unknown path gives 404 whatever
// the method, so 405 is seen only on `/callback` itself.
TEST_F(CallbackServerTest, OtherPathsAndMethodsAreRefused) {
  struct Case {
    std::string method;
    std::string target;
    long status;
  };
  const Case cases[] = {
      {"GET", "/", 404},
      {"GET", "/callback/", 404},
      {"GET", "/Callback?code=x", 404},
      {"GET", "/favicon.ico", 404},
      {"POST", "/callback?code=x", 405},
      {"PUT", "/callback", 405},
      {"POST", "/other", 404},
  };
  for (const Case& c : cases) {
    auto answer = request(c.target, c.method);
    ASSERT_TRUE(answer.has_value()) << c.target;
    EXPECT_EQ(answer->status, c.status) << c.method << " " << c.target;
  }
  EXPECT_FALSE(outcome_ready());
}

TEST_F(CallbackServerTest, AHeadRequestIsACallbackAnsweredWithoutABody) {
  auto answer = request(fmt::format("/callback?error=access_denied&state={}", kState), "HEAD");
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  // The length is that of the page a GET would get, though no body follows.
  EXPECT_EQ(answer->header("Content-Length"), std::to_string(kGenericErrorPage.size()));
  EXPECT_EQ(answer->body, "");
  EXPECT_TRUE(std::holds_alternative<callback::Error>(server_->outcome.get()));
}

TEST_F(CallbackServerTest, StoppingClosesThePortButFinishesAWaitingPage) {
  auto pending = request_async(code_target());
  callback::Code code = take_code();
  const std::string target = url("/callback");
  // This runs off the server's threads, so the assignment returns once the listener is closed and
  // the request below can expect a refusal without any waiting or retry.
  server_->stop = {};

  auto client = http::HttpClient::create({.timeout = std::chrono::seconds(5)});
  ASSERT_TRUE(client.has_value());
  EXPECT_FALSE(client->send({.method = "GET", .url = target, .headers = {}, .body = {}})
                   .has_value()); // nothing listens any more

  code.done.succeed();
  auto answer = pending.get();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->body, kConnectedPage);
}

TEST_F(CallbackServerTest, StoppingBeforeAnyCallbackBreaksTheOutcome) {
  server_->stop = {};
  // The promise is destroyed unset when the server ends, so `get` throws instead of blocking for
  // ever.
  EXPECT_THROW(server_->outcome.get(), std::future_error);
}

} // namespace
} // namespace vorma::app::auth
