#include "platform/shell/channel.h"

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/shell/testing/fake_shell.h"

namespace vorma::shell {
namespace {

class FakePage final : public PageConnection {
public:
  explicit FakePage(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void send(std::string text) override {
    sent.push_back(Json::parse(text));
    raw.push_back(std::move(text));
  }
  std::vector<Json> sent;
  std::vector<std::string> raw; // the same messages as sent

private:
  std::string label_;
};

class ChannelHubTest : public ::testing::Test {
protected:
  testing::FakeShell shell;
  ChannelHub hub{shell};
  std::shared_ptr<FakePage> main = std::make_shared<FakePage>("main");
  std::shared_ptr<FakePage> dictation = std::make_shared<FakePage>("dictation");

  std::uint64_t listen(const std::shared_ptr<FakePage>& page, const char* event, int id) {
    hub.receive(page, Json{{"t", "listen"}, {"id", id}, {"event", event}}.dump());
    const Json& reply = page->sent.back();
    EXPECT_EQ(reply["t"], "listening");
    EXPECT_EQ(reply["id"], id);
    return reply["listener"].get<std::uint64_t>();
  }
};

TEST_F(ChannelHubTest, InvokeReachesTheHandlerWithTheCallersLabelAndAnswersOnce) {
  CommandInvocation seen;
  hub.set_invoke_handler([&](CommandInvocation&& call) {
    seen = call;
    call.responder.resolve(Json{{"echo", call.args["x"]}});
    call.responder.resolve(Json("second answer is ignored"));
    return true;
  });
  hub.receive(dictation, R"({"t":"invoke","id":7,"cmd":"perf_mark","args":{"x":1}})");
  EXPECT_EQ(seen.name, "perf_mark");
  EXPECT_EQ(seen.window_label, "dictation");
  ASSERT_EQ(dictation->sent.size(), 1u);
  EXPECT_EQ(dictation->sent[0],
            (Json{{"t", "result"}, {"id", 7}, {"ok", true}, {"value", {{"echo", 1}}}}));
}

// An answer written as text reaches the page as the same message a value
// would make, and still only once.
TEST_F(ChannelHubTest, ATextAnswerIsTheMessageItsValueWouldMake) {
  const std::string text = R"([{"id":"m1","title":"Café \"x\"","n":1.5,"z":null}])";
  hub.set_invoke_handler([&](CommandInvocation&& call) {
    call.responder.resolve_text(text);
    call.responder.resolve(Json("second answer is ignored"));
    return true;
  });
  hub.receive(main, R"({"t":"invoke","id":9,"cmd":"db_fetch_meetings"})");
  ASSERT_EQ(main->raw.size(), 1u);
  EXPECT_EQ(main->raw[0], result_message(9, true, OrderedJson::parse(text)));
}

// A responder that has no text deliverer hands the parsed value on; text that
// is not JSON rejects the call.
TEST(Responder, TextWithoutATextDelivererArrivesAsItsValue) {
  std::vector<std::pair<bool, OrderedJson>> answers;
  const auto record = [&](bool ok, OrderedJson value) { answers.emplace_back(ok, value); };
  Responder(record, "a").resolve_text(R"({"b":1,"a":[true,null]})");
  Responder(record, "broken").resolve_text("{\"cut\":");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].first);
  EXPECT_EQ(answers[0].second.dump(), R"({"b":1,"a":[true,null]})");
  EXPECT_FALSE(answers[1].first);
  EXPECT_EQ(answers[1].second, "command broken answered with text that is not JSON");
}

TEST_F(ChannelHubTest, UnknownCommandsAndUnansweredCallsAreRejected) {
  hub.set_invoke_handler([](CommandInvocation&& call) { return call.name == "dropped_call"; });
  hub.receive(main, R"({"t":"invoke","id":1,"cmd":"no_such_command"})");
  hub.receive(main, R"({"t":"invoke","id":2,"cmd":"dropped_call"})");
  ASSERT_EQ(main->sent.size(), 2u);
  EXPECT_EQ(main->sent[0]["ok"], false);
  EXPECT_EQ(main->sent[0]["error"], "command no_such_command not found");
  EXPECT_EQ(main->sent[1]["id"], 2);
  EXPECT_EQ(main->sent[1]["ok"], false);
}

TEST_F(ChannelHubTest, EventsReachListenersOfTheTargetedWindowsOnly) {
  const auto on_main = listen(main, "db:invalidated", 1);
  const auto on_dictation = listen(dictation, "db:invalidated", 1);
  listen(dictation, "other:event", 2);
  main->sent.clear();
  dictation->sent.clear();

  hub.emit("db:invalidated", Json::array({"meetings"}), std::nullopt);
  hub.emit("db:invalidated", Json::array({"tags"}), std::string("dictation"));

  ASSERT_EQ(main->sent.size(), 1u);
  EXPECT_EQ(main->sent[0], (Json{{"t", "event"},
                                 {"listener", on_main},
                                 {"event", "db:invalidated"},
                                 {"payload", {"meetings"}}}));
  ASSERT_EQ(dictation->sent.size(), 2u);
  EXPECT_EQ(dictation->sent[1]["listener"], on_dictation);
  EXPECT_EQ(dictation->sent[1]["payload"], Json::array({"tags"}));
}

TEST_F(ChannelHubTest, ReadyPayloadTextGoesOutAsItStandsAndReachesNativeListeners) {
  std::vector<std::pair<Json, std::string>> heard;
  hub.listen("engine:event", [&](const Json& payload, const std::string& source) {
    heard.emplace_back(payload, source);
  });
  const auto on_main = listen(main, "engine:event", 1);
  listen(dictation, "engine:event", 1);
  main->raw.clear();
  dictation->raw.clear();

  // Bytes a tree would not keep: the key order and the number's own spelling.
  const std::string payload = R"({"type":"utterance","text":"é","startTime":1e-7,"a":1})";
  hub.emit_payload_text("engine:event", payload, std::nullopt);
  hub.emit_payload_text("engine:event", R"({"type":"modelsReady"})", std::string("dictation"));

  ASSERT_EQ(main->raw.size(), 1u);
  EXPECT_EQ(main->raw[0], R"({"t":"event","listener":)" + std::to_string(on_main) +
                              R"(,"event":"engine:event","payload":)" + payload + "}");
  ASSERT_EQ(dictation->raw.size(), 2u);
  EXPECT_EQ(Json::parse(dictation->raw[1])["payload"], (Json{{"type", "modelsReady"}}));
  // In-process listeners hear every emission, with no window as the source.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].first["startTime"], 1e-7);
  EXPECT_EQ(heard[0].second, "");
}

TEST_F(ChannelHubTest, PageEmitsReachNativeListenersAndPages) {
  Json native_payload;
  std::string native_source;
  hub.listen("notification:ready", [&](const Json& payload, const std::string& source) {
    native_payload = payload;
    native_source = source;
  });
  listen(main, "notification:ready", 1);
  main->sent.clear();
  hub.receive(dictation,
              R"({"t":"emit","event":"notification:ready","payload":{"id":"a"},"target":null})");
  EXPECT_EQ(native_payload, (Json{{"id", "a"}}));
  EXPECT_EQ(native_source, "dictation");
  ASSERT_EQ(main->sent.size(), 1u);
  EXPECT_EQ(main->sent[0]["payload"], (Json{{"id", "a"}}));

  hub.receive(dictation, R"({"t":"emit","event":"notification:ready","target":"nobody"})");
  EXPECT_EQ(main->sent.size(), 1u);
}

TEST_F(ChannelHubTest, ListenersEndWithUnlistenOrTheirPageOnly) {
  const auto listener = listen(main, "e:x", 1);
  hub.receive(dictation, Json{{"t", "unlisten"}, {"listener", listener}}.dump());
  main->sent.clear();
  hub.emit("e:x", nullptr, std::nullopt);
  EXPECT_EQ(main->sent.size(), 1u) << "another page cannot remove this page's listener";

  hub.detach(*main);
  hub.emit("e:x", nullptr, std::nullopt);
  EXPECT_EQ(main->sent.size(), 1u);
}

TEST_F(ChannelHubTest, MalformedMessagesAreIgnored) {
  hub.set_invoke_handler([](CommandInvocation&&) { return true; });
  for (const char* text : {"not json", "[]", R"({"t":"invoke","cmd":"x"})", R"({"t":"warp"})",
                           R"({"t":"listen","id":1})"}) {
    hub.receive(main, text);
  }
  EXPECT_TRUE(main->sent.empty());
}

TEST_F(ChannelHubTest, ShellOperationsFollowThePolicyAndActOnTheCallersWindow) {
  auto main_window = shell.add_window("main");
  main_window->update([](testing::FakeWindow::State& s) { s.maximized = true; });
  hub.set_shell_op_policy([](std::string_view label, std::string_view op) {
    return label == "main" && op != "start_dragging";
  });
  hub.receive(main, R"({"t":"shell","id":1,"op":"window_state"})");
  hub.receive(main, R"({"t":"shell","id":2,"op":"start_dragging"})");
  hub.receive(main, R"({"t":"shell","id":3,"op":"teleport"})");
  ASSERT_EQ(main->sent.size(), 3u);
  EXPECT_EQ(main->sent[0]["value"]["maximized"], true);
  EXPECT_EQ(main->sent[1]["ok"], false);
  EXPECT_EQ(main->sent[2]["ok"], false);
  const auto calls = main_window->state().calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "start_dragging"), 0) << "refused, yet it ran";
  EXPECT_EQ(main_window->state().drags, 0);
}

TEST_F(ChannelHubTest, WrongTypedArgumentsAreAnsweredWithAnErrorAndChangeNothing) {
  struct Case {
    const char* message;
    const char* error;
  };
  const Case cases[] = {
      {R"({"t":"shell","id":1,"op":"set_min_size","args":{"width":"wide","height":300}})",
       "shell operation set_min_size: width must be a number of pixels"},
      {R"({"t":"shell","id":2,"op":"set_min_size","args":{"width":400,"height":null}})",
       "shell operation set_min_size: height must be a number of pixels"},
      {R"({"t":"shell","id":3,"op":"set_window_frame","args":{"x":1e300,"y":0}})",
       "shell operation set_window_frame: x must be a number of pixels"},
      {R"({"t":"shell","id":4,"op":"set_window_frame","args":{"width":true}})",
       "shell operation set_window_frame: width must be a number of pixels"},
      {R"({"t":"shell","id":5,"op":"set_min_size","args":[400,300]})",
       "shell operation set_min_size needs its arguments as an object"},
      {R"({"t":"shell","id":6,"op":"minimize","args":"now"})",
       "shell operation minimize needs its arguments as an object"},
  };
  auto main_window = shell.add_window("main");
  hub.set_shell_op_policy([](std::string_view, std::string_view) { return true; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    main->sent.clear();
    ASSERT_NO_THROW(hub.receive(main, c.message));
    ASSERT_EQ(main->sent.size(), 1u);
    EXPECT_EQ(main->sent[0]["ok"], false);
    EXPECT_EQ(main->sent[0]["error"], c.error);
  }
  EXPECT_TRUE(main_window->state().calls.empty());

  // Well-typed arguments still work, and missing ones count as 0.
  main->sent.clear();
  hub.receive(main, R"({"t":"shell","id":7,"op":"set_min_size","args":{"width":400.9}})");
  hub.receive(main, R"({"t":"shell","id":8,"op":"set_window_frame","args":null})");
  ASSERT_EQ(main->sent.size(), 2u);
  EXPECT_EQ(main->sent[0]["ok"], true) << main->sent[0].dump();
  EXPECT_EQ(main->sent[1]["ok"], true) << main->sent[1].dump();
  EXPECT_EQ(main_window->state().min_width, 400);
  EXPECT_EQ(main_window->state().min_height, 0);
  EXPECT_EQ(main_window->state().frame, (Frame{0, 0, 0, 0}));
}

TEST_F(ChannelHubTest, AShellOperationThatThrowsIsAnsweredAndTheChannelLivesOn) {
  auto main_window = shell.add_window("main");
  hub.set_shell_op_policy([](std::string_view, std::string_view op) -> bool {
    if (op == "minimize") throw std::runtime_error("policy table is corrupt");
    return true;
  });
  ASSERT_NO_THROW(hub.receive(main, R"({"t":"shell","id":1,"op":"minimize"})"));
  hub.receive(main, R"({"t":"shell","id":2,"op":"set_focus"})");
  ASSERT_EQ(main->sent.size(), 2u);
  EXPECT_EQ(main->sent[0]["ok"], false);
  EXPECT_EQ(main->sent[0]["error"], "shell operation minimize failed: policy table is corrupt");
  EXPECT_EQ(main->sent[1]["ok"], true);
  EXPECT_FALSE(main_window->state().minimized);
}

TEST_F(ChannelHubTest, WindowControlsActOnTheCallersWindow) {
  auto main_window = shell.add_window("main");
  hub.set_shell_op_policy([](std::string_view, std::string_view) { return true; });
  const char* messages[] = {
      R"({"t":"shell","id":1,"op":"toggle_maximize"})",
      R"({"t":"shell","id":2,"op":"toggle_maximize"})",
      R"({"t":"shell","id":3,"op":"minimize"})",
      R"({"t":"shell","id":4,"op":"set_focus"})",
      R"({"t":"shell","id":5,"op":"close"})",
  };
  for (const char* message : messages)
    hub.receive(main, message);
  ASSERT_EQ(main->sent.size(), 5u);
  for (const auto& reply : main->sent)
    EXPECT_EQ(reply["ok"], true) << reply.dump();
  const auto& calls = main_window->state().calls;
  for (const char* call : {"maximize", "unmaximize", "minimize", "set_focus", "close"})
    EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
  EXPECT_TRUE(main_window->state().closed);
}

TEST_F(ChannelHubTest, WithoutAPolicyNoShellOperationRuns) {
  auto main_window = shell.add_window("main");
  hub.receive(main, R"({"t":"shell","id":1,"op":"minimize"})");
  ASSERT_EQ(main->sent.size(), 1u);
  EXPECT_EQ(main->sent[0]["error"], "shell operation minimize is not allowed for window main");
  EXPECT_FALSE(main_window->state().minimized);
}

TEST_F(ChannelHubTest, ResultsSurviveInvalidUtf8) {
  hub.set_invoke_handler([](CommandInvocation&& call) {
    call.responder.resolve(Json(std::string("bad \xff byte")));
    return true;
  });
  hub.receive(main, R"({"t":"invoke","id":1,"cmd":"x"})");
  ASSERT_EQ(main->sent.size(), 1u);
  EXPECT_EQ(main->sent[0]["ok"], true);
}

} // namespace
} // namespace vorma::shell
