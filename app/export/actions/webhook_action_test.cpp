#include "app/export/actions/webhook_action.h"

#include <gtest/gtest.h>

#include "app/export/actions/testing/actions_fixture.h"
#include "app/http/testing/local_http_server.h"

namespace vorma::app::exports {
namespace {

using http::testing::CannedResponse;
using http::testing::LocalHttpServer;

constexpr std::string_view kMeeting = "6e1d2b3c-4f5a-4b6c-9d7e-8f9a0b1c2d3e";
constexpr std::string_view kAction = "a6f0c3d2-1b4e-4c5d-8e9f-0a1b2c3d4e5f";

class WebhookActionTest : public testing::ActionsTest {
protected:
  void SetUp() override {
    ActionsTest::SetUp();
    add_meeting(kMeeting, "Quarterly Planning", 1'700'000'000);
  }

  ResolvedAction hook(std::string url,
                      settings::WebhookMethod method = settings::WebhookMethod::Post) {
    ResolvedAction action;
    action.id = std::string(kAction);
    action.name = "Team hook";
    settings::WebhookDestination destination;
    destination.url = std::move(url);
    destination.method = method;
    action.destination = destination;
    action.payload = settings::DocumentTemplate{"t", "Title only", "# {title:raw}\n"};
    action.filename_rule = "{date}-{time}-{title}";
    return action;
  }

  void store_credentials(std::string authorization, std::string headers_json) {
    credentials_->put("Vorma", fmt::format("vorma-webhook-auth-{}", kAction),
                      std::move(authorization));
    credentials_->put("Vorma", fmt::format("vorma-webhook-headers-{}", kAction),
                      std::move(headers_json));
  }

  ActionResult run(const ResolvedAction& action) {
    return run_webhook_action(app_, pool_, kMeeting, action);
  }
};

TEST_F(WebhookActionTest, DocumentGoesOutWithTheStoredCredentials) {
  LocalHttpServer server;
  server.respond(200, "ok");
  store_credentials("Bearer s3cret", R"([{"name":"X-Team","value":"notes"}])");
  const ActionResult done = run(hook(server.url("/in/{id}")));
  ASSERT_TRUE(done) << done.error().message;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, fmt::format("/in/{}", kMeeting));
  EXPECT_EQ(requests[0].header("authorization"), "Bearer s3cret");
  EXPECT_EQ(requests[0].header("x-team"), "notes");
  EXPECT_TRUE(requests[0].header("content-type").starts_with("text/markdown"));
  EXPECT_EQ(requests[0].body, "# Quarterly Planning\n");
}

TEST_F(WebhookActionTest, JsonPayloadIsSentAsJsonWithPut) {
  LocalHttpServer server;
  server.respond(204, "");
  ResolvedAction action = hook(server.url("/in"), settings::WebhookMethod::Put);
  action.payload = settings::JsonPayload{};
  const ActionResult done = run(action);
  ASSERT_TRUE(done) << done.error().message;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_TRUE(requests[0].header("content-type").starts_with("application/json"));
  EXPECT_NE(requests[0].body.find(kMeeting), std::string::npos);
}

TEST_F(WebhookActionTest, ARedirectToAnotherOriginDropsTheAuthorization) {
  LocalHttpServer target;
  target.respond(200, "ok");
  LocalHttpServer first;
  first.respond(307, "", {"Location: " + target.url("/moved")});
  store_credentials("Bearer s3cret", "[]");
  const ActionResult done = run(hook(first.url("/in")));
  ASSERT_TRUE(done) << done.error().message;
  ASSERT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(first.requests()[0].header("authorization"), "Bearer s3cret");
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_FALSE(target.requests()[0].has_header("authorization"));
}

TEST_F(WebhookActionTest, AFailingEndpointIsTriedThreeTimes) {
  LocalHttpServer server;
  server.respond(500, "down");
  const ActionResult done = run(hook(server.url("/in")));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().attempts, 3u);
  EXPECT_FALSE(done.error().message.empty());
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(sleeper_.waits(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2),
                                                                      std::chrono::seconds(4)}));
}

TEST_F(WebhookActionTest, FailuresBeforeDeliveryCarryNoAttempts) {
  LocalHttpServer server;
  server.respond(200, "ok");

  const ActionResult missing = run_webhook_action(
      app_, pool_, "7f7f7f7f-7f7f-4f7f-8f7f-7f7f7f7f7f7f", hook(server.url("/in")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            (ActionFailure{"Meeting not found: 7f7f7f7f-7f7f-4f7f-8f7f-7f7f7f7f7f7f", 0}));

  store_credentials("Bearer s3cret", "not json");
  const ActionResult headers = run(hook(server.url("/in")));
  ASSERT_FALSE(headers);
  EXPECT_TRUE(headers.error().message.starts_with("Couldn't read custom headers: "))
      << headers.error().message;
  EXPECT_EQ(headers.error().attempts, 0u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebhookActionTest, PendingCredentialMoveHoldsDeliveriesBack) {
  settings::SettingsStore::Options options;
  options.frozen.actions = Json::object();
  state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                               settings::Settings{}, options);
  LocalHttpServer server;
  server.respond(200, "ok");
  const ActionResult done = run(hook(server.url("/in")));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            (ActionFailure{"Saved webhook credentials aren't available on this launch; vorma will "
                           "retry moving them next time you open it",
                           0}));
  EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace vorma::app::exports
