/*
 * Runs webhook_test_command with JSON arguments against a local server, from argument parsing to
 * the serialised outcome. The delivery options are registered on the application handle, which is
 * where the command looks them up, so waits would land in the recording sleeper.
 */
#include "app/webhook/webhook_commands.h"

#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/http/testing/local_http_server.h"
#include "app/webhook/sender.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/recording_sleeper.h"

namespace vorma::app::webhook {
namespace {

using vorma::testing::RecordingSleeper;

// Member order matters: app_ is built from shell_ and runtime_, and its options point to sleeper_,
// so all three are declared before it and outlive it.
class WebhookTestCommand : public ::testing::Test {
protected:
  WebhookTestCommand() : runtime_(1, 1), app_(shell_, runtime_) {
    auto options = std::make_shared<DeliveryOptions>();
    options->sleeper = &sleeper_;
    app_.manage(options);
  }

  // A complete, valid set of arguments that tests alter one key at a time. The method is in lower
  // case and must arrive as POST.
  Json args(std::string target) const {
    return Json{{"url", server_.url(target)},
                {"method", "post"},
                {"authHeader", "Bearer abc"},
                {"headers", Json::array({{{"name", "X-Test"}, {"value", "1"}}})},
                {"body", "# Test"},
                {"contentType", "text/markdown"},
                {"tlsVerification", true}};
  }
  CommandResult call(Json arguments) {
    CommandContext context("webhook_test", std::move(arguments), "main", app_);
    return webhook_test_command(context);
  }

  RecordingSleeper sleeper_;
  http::testing::LocalHttpServer server_;
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
};

TEST_F(WebhookTestCommand, PostsOnceWithTheGivenCredentialsAndAnswersTheOutcome) {
  server_.respond(200, "");

  auto answer = call(args("/hook"));

  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->dump(), R"({"success":true,"statusCode":200,"attempts":1,"error":null})");
  const auto received = server_.requests().at(0);
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.body, "# Test");
  EXPECT_EQ(received.header("content-type"), "text/markdown");
  EXPECT_EQ(received.header("authorization"), "Bearer abc");
  EXPECT_EQ(received.header("x-test"), "1");
}

// The command passes a limit of 1, so the 429 comes straight back with its body in the error
// instead of being waited out for 2 s.
TEST_F(WebhookTestCommand, ARateLimitIsOneAttemptAndNoWait) {
  server_.respond(429, "slow", {"Retry-After: 2"});

  auto answer = call(args("/hook"));

  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->dump(),
            R"({"success":false,"statusCode":429,"attempts":1,"error":"HTTP 429: slow"})");
  EXPECT_TRUE(sleeper_.waits().empty());
  EXPECT_EQ(server_.requests().size(), 1u);
}

// Null is a valid value here and means no authorization, while a mistyped value for the other
// arguments fails the command.
TEST_F(WebhookTestCommand, NoAuthorizationWhenTheHeaderIsNull) {
  auto arguments = args("/hook");
  arguments["authHeader"] = nullptr;
  ASSERT_TRUE(call(arguments).has_value());
  EXPECT_FALSE(server_.requests().at(0).has_header("authorization"));
}

// Covers a wrong type, a header entry without a value, a string in place of a boolean and an
// absent key. These are command errors, not outcomes with success false.
TEST_F(WebhookTestCommand, MalformedArgumentsFailTheCommandWithoutSending) {
  for (const auto& [key, value] : std::vector<std::pair<std::string, Json>>{
           {"url", 5}, {"headers", Json::array({{{"name", "X"}}})}, {"tlsVerification", "yes"}}) {
    SCOPED_TRACE(key);
    auto arguments = args("/hook");
    arguments[key] = value;
    EXPECT_FALSE(call(arguments).has_value());
  }
  auto missing = args("/hook");
  missing.erase("body");
  EXPECT_FALSE(call(missing).has_value());
  // Checked once at the end, so it covers all four calls.
  EXPECT_TRUE(server_.requests().empty());
}

} // namespace
} // namespace vorma::app::webhook
