/*
 * Follows a problem report from the page's JSON to the HTTP POST. The pure steps come first:
 * parsing the input, building the report body, formatting system facts and choosing the API base.
 * After them the sender runs against a local server, and the FeedbackCommand fixture runs the
 * whole command with that server put in place through an environment variable. That variable
 * belongs to the whole process, so the fixture saves it before a test and puts it back afterwards.
 */
#include "app/frame/problem_report.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/http/testing/local_http_server.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app {
namespace {

using http::testing::LocalHttpServer;

TEST(FeedbackInput, DefaultsAndUnknownKeys) {
  auto input = feedback_input_from_json(Json{{"message", "it broke"}, {"extra", 5}});
  ASSERT_TRUE(input.has_value()) << input.error().message;
  EXPECT_EQ(input->message, "it broke");
  EXPECT_FALSE(input->include_logs);
  EXPECT_FALSE(input->include_system_info);
  EXPECT_FALSE(input->reply_email.has_value());

  auto full = feedback_input_from_json(Json{{"message", "m"},
                                            {"includeLogs", true},
                                            {"includeSystemInfo", true},
                                            {"replyEmail", "a@b.io"}});
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(full->include_logs && full->include_system_info);
  EXPECT_EQ(full->reply_email, "a@b.io");
  // A null address counts as an absent one, whereas `false` is refused as a wrong type in the
  // Errors test below.
  EXPECT_FALSE(feedback_input_from_json(Json{{"message", "m"}, {"replyEmail", nullptr}})
                   ->reply_email.has_value());
}

TEST(FeedbackInput, Errors) {
  struct Case {
    Json value;
    std::string error;
  };
  // Messages are compared in full, including how the offending value is shown: the number 5
  // appears as integer `5`, while the string keeps its double quotes.
  const Case cases[] = {
      {Json::object(), "missing field `message`"},
      {Json{{"message", 5}}, "invalid type: integer `5`, expected a string"},
      {Json{{"message", "m"}, {"includeLogs", "yes"}},
       "invalid type: string \"yes\", expected a boolean"},
      {Json{{"message", "m"}, {"replyEmail", false}},
       "invalid type: boolean `false`, expected a string"},
      {Json::array(), "invalid type: sequence, expected struct FeedbackInput"},
  };
  for (const auto& c : cases) {
    auto input = feedback_input_from_json(c.value);
    ASSERT_FALSE(input.has_value()) << c.value.dump();
    EXPECT_EQ(input.error().message, c.error);
  }
}

TEST(BugReport, MinimalBodyHasOnlyTheFixedKeys) {
  FeedbackInput input;
  input.message = "hi \"there\"";
  // Comparing the dumped text instead of parsed values also pins the key order, and shows that
  // absent logs, email and system info leave out their keys instead of writing null.
  EXPECT_EQ(bug_report_json(input, std::nullopt, std::nullopt).dump(),
            R"({"message":"hi \"there\"","appVersion":"1.18.0","osVersion":"linux",)"
            R"("environment":"production"})");
  input.reply_email = "me@x.io";
  EXPECT_EQ(bug_report_json(input, std::nullopt, std::nullopt).dump(),
            R"({"message":"hi \"there\"","appVersion":"1.18.0","osVersion":"linux",)"
            R"("environment":"production","replyEmail":"me@x.io"})");
}

TEST(BugReport, FullBodyKeepsTheKeyOrder) {
  FeedbackInput input;
  input.message = "m";
  input.reply_email = "r@x.io";
  SystemInfo info{.os_version = "Debian GNU/Linux 12 (6.1.0)",
                  .architecture = "x86_64",
                  .cpu_cores = 8,
                  .memory_gb = 15,
                  .sync = SyncSupportIds{"0a1b2c3d", "deadbeef"}};
  // The two-part literals join into one string. The part with the OS version needs the `j`
  // delimiter, because its text contains a closing parenthesis followed by a quote, which would
  // end a plain raw string early. The top-level osVersion stays "linux" even when systemInfo
  // carries the detailed one.
  EXPECT_EQ(bug_report_json(input, "tail", info).dump(),
            R"({"message":"m","appVersion":"1.18.0","osVersion":"linux",)"
            R"("environment":"production","logs":"tail","replyEmail":"r@x.io",)"
            R"j("systemInfo":{"osVersion":"Debian GNU/Linux 12 (6.1.0)","architecture":"x86_64",)j"
            R"("cpuCores":8,"memoryGb":15,"syncGroup":"0a1b2c3d","syncDevice":"deadbeef"}})");
  // The two sync ids come and go together: without `sync` neither key is written.
  info.sync.reset();
  EXPECT_EQ(system_info_json(info).dump(),
            R"j({"osVersion":"Debian GNU/Linux 12 (6.1.0)","architecture":"x86_64",)j"
            R"("cpuCores":8,"memoryGb":15})");
}

TEST(SystemInfoText, OsVersionAndMemory) {
  system::OsRelease debian{.name = "Debian GNU/Linux", .version_id = "12", .pretty_name = ""};
  system::OsRelease arch{.name = "Arch Linux", .version_id = "", .pretty_name = ""};
  EXPECT_EQ(os_version_text(debian, "6.1.0-18-amd64"), "Debian GNU/Linux 12 (6.1.0-18-amd64)");
  // An empty version id must not leave a second space before the kernel release.
  EXPECT_EQ(os_version_text(arch, "6.7.1"), "Arch Linux (6.7.1)");
  // With no OS release the name falls back to "Linux", and a missing kernel release still leaves
  // its empty parentheses.
  EXPECT_EQ(os_version_text(std::nullopt, std::nullopt), "Linux ()");

  // Sizes round down to whole GiB but never below 1: 0 and 512 MiB both give 1, and 15.9 GiB gives
  // 15.
  EXPECT_EQ(memory_gibibytes(0), 1u);
  EXPECT_EQ(memory_gibibytes(512ull << 20), 1u);
  EXPECT_EQ(memory_gibibytes(static_cast<std::uint64_t>(15.9 * (1ull << 30))), 15u);

  // These values come from the machine running the test, so only lower bounds and the " ("
  // separator can be checked.
  const auto live = collect_system_info(std::nullopt);
  EXPECT_GE(live.cpu_cores, 1u);
  EXPECT_GE(live.memory_gb, 1u);
  EXPECT_NE(live.os_version.find(" ("), std::string::npos);
}

TEST(ApiBase, DefaultOverrideAndRefusedOverrides) {
  // An unset variable (null) and an empty one both select the default.
  EXPECT_EQ(api_base_address(nullptr), std::string(kDefaultApiBase));
  EXPECT_EQ(api_base_address(""), std::string(kDefaultApiBase));
  EXPECT_TRUE(kDefaultApiBase.starts_with("https://"));
  EXPECT_FALSE(kDefaultApiBase.ends_with("/"));
  // The trailing slash is dropped, so a path such as /v1/bug-report can be appended without
  // doubling it. Plain http is accepted here for a loopback address, but refused below for another
  // host.
  EXPECT_EQ(api_base_address("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
  EXPECT_EQ(api_base_address("https://staging.example.com"), "https://staging.example.com");
  EXPECT_FALSE(api_base_address("http://staging.example.com").has_value());
}

TEST(SendBugReport, ServerAnswers) {
  LocalHttpServer server;
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> error;
  };
  // Both 2xx answers succeed whatever their body. A redirect counts as a failure like 404 and 500,
  // and the body joins the message after a colon only when it is not empty.
  const Case cases[] = {
      {200, "ignored", std::nullopt},
      {204, "", std::nullopt},
      {404, "", "Server returned 404"},
      {500, "database down", "Server returned 500: database down"},
      {302, "", "Server returned 302"},
  };
  for (const auto& c : cases) {
    server.respond(c.status, c.body);
    auto sent = send_bug_report(server.base(), R"({"message":"m"})");
    if (c.error) {
      ASSERT_FALSE(sent.has_value()) << c.status;
      EXPECT_EQ(sent.error().message, *c.error);
    } else {
      // The streamed text is evaluated only if the expectation fails, which is when there is an
      // error to read.
      EXPECT_TRUE(sent.has_value()) << c.status << " " << sent.error().message;
    }
  }
  const auto requests = server.requests();
  // One request per case shows that the failing answers were not retried.
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/bug-report");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"message":"m"})");
}

TEST(SendBugReport, UnreachableServerIsARequestFailure) {
  // The address is copied out before the inner scope destroys the server, so the request goes to a
  // port where that server no longer listens. Only the message prefix is compared, since the rest
  // depends on the failure met.
  std::string base;
  {
    LocalHttpServer gone;
    base = gone.base();
  }
  auto sent = send_bug_report(base, "{}");
  ASSERT_FALSE(sent.has_value());
  EXPECT_TRUE(sent.error().message.starts_with("Request failed: ")) << sent.error().message;
}

// Points the command at the local server for the length of one test. Tests register the app state
// themselves, so one of them can leave it out.
class FeedbackCommand : public ::testing::Test {
protected:
  void SetUp() override {
    const char* previous = std::getenv(std::string(kApiBaseEnv).c_str());
    // Copies the text, because the pointer from getenv may stop being valid once setenv replaces
    // the variable.
    if (previous != nullptr) previous_base_ = previous;
    ::setenv(std::string(kApiBaseEnv).c_str(), server.base().c_str(), 1);
  }
  void TearDown() override {
    // An originally unset variable is removed again instead of being left as an empty string.
    if (previous_base_)
      ::setenv(std::string(kApiBaseEnv).c_str(), previous_base_->c_str(), 1);
    else
      ::unsetenv(std::string(kApiBaseEnv).c_str());
  }

  // Wraps the argument under "input", the name that the command's argument errors quote.
  CommandResult submit(Json input) {
    CommandContext call("feedback_submit", Json{{"input", std::move(input)}}, "main", app);
    return feedback_submit_command(call);
  }

  // Declaration order matters: `app` is built from `shell` and `runtime`, so they must come before
  // it, and it is destroyed before them.
  LocalHttpServer server;
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::optional<std::string> previous_base_;
};

TEST_F(FeedbackCommand, SendsTheReportAndAnswersNull) {
  app.register_state(std::make_shared<AppState>());
  auto answer = submit(Json{{"message", "crash"}, {"includeSystemInfo", true}});
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Json body = Json::parse(requests[0].body);
  EXPECT_EQ(body["message"], "crash");
  EXPECT_FALSE(body.contains("logs"));
  ASSERT_TRUE(body.contains("systemInfo"));
  // The fresh AppState yields no sync ids, so the system info is sent without them.
  EXPECT_FALSE(body["systemInfo"].contains("syncGroup"));
  EXPECT_GE(body["systemInfo"]["cpuCores"].get<int>(), 1);
}

TEST_F(FeedbackCommand, ServerErrorBecomesTheAnswer) {
  app.register_state(std::make_shared<AppState>());
  server.respond(503, "busy");
  auto answer = submit(Json{{"message", "m"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "Server returned 503: busy");
}

TEST_F(FeedbackCommand, ArgumentAndStateErrorsSendNothing) {
  // No state is registered in this test, yet the first call reports the bad argument, so arguments
  // are checked before state. The second call has a valid argument and therefore reaches the state
  // error.
  auto bad = submit(Json{{"includeLogs", true}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message,
            "invalid args `input` for command `feedback_submit`: missing field `message`");
  auto early = submit(Json{{"message", "m"}});
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().message,
            "state not managed for field `state` on command `feedback_submit`");
  EXPECT_TRUE(server.requests().empty());
}

// Replaces the address set by SetUp with a plain http one off the loopback. The refusal surfaces
// as a failure to build the client, not as a failed request, and TearDown still restores the saved
// value.
TEST_F(FeedbackCommand, PlainHttpOverrideOffTheLoopbackIsRefused) {
  app.register_state(std::make_shared<AppState>());
  ::setenv(std::string(kApiBaseEnv).c_str(), "http://reports.example.com", 1);
  auto answer = submit(Json{{"message", "m"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().message.starts_with("Failed to build HTTP client: "))
      << answer.error().message;
}

} // namespace
} // namespace vorma::app
