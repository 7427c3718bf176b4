#include "app/commands/dispatch.h"

#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/testing/answers.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app {
namespace {

using testing::Answers;

class DispatchTest : public ::testing::Test {
protected:
  // Tasks hold the handle: let them end before it goes.
  void TearDown() override { runtime.shutdown(); }

  shell::testing::FakeShell shell;
  Runtime runtime{2, 1};
  AppHandle app{shell, runtime};
  Answers answers;
};

// Test-only bodies, run through rows of their own.
CommandResult read_generation(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto generation, call.arg<std::uint64_t>("generation"));
  return Json(generation);
}
CommandResult read_flag(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto flag, call.arg<bool>("fresh"));
  return Json(flag);
}
CommandResult read_text(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto text, call.arg<std::string>("title"));
  return Json(text);
}
CommandResult read_optional_app(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto app, call.optional_arg<std::string>("app"));
  return app.has_value() ? Json(*app) : Json("no app");
}
CommandResult needs_state(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  return Json(true);
}
CommandResult fails(CommandContext&) { return fail("Failed to do it: boom"); }
CommandResult fails_with_bad_bytes(CommandContext&) { return fail("Failed to open \xff.wav"); }
CommandResult throws(CommandContext&) { throw std::runtime_error("kaput"); }
CommandResult unwritable(CommandContext&) { return Json{{"ok", "fine"}, {"bad", "a\xff"}}; }
CommandResult unwritable_key(CommandContext&) { return Json{{"\xc3", 1}}; }
CommandResult writable_unicode(CommandContext&) { return Json("Grüße ✓ 𝄞"); }
CommandResult echo_label(CommandContext& call) { return Json(call.window_label()); }
CommandTextResult writes_text(CommandContext&) { return JsonText{R"("Grüße \"ok\"")"}; }
CommandTextResult text_fails(CommandContext&) { return fail("Failed to write it: \xff"); }
CommandTextResult text_throws(CommandContext&) { throw std::runtime_error("torn"); }

std::promise<void>* g_release = nullptr; // set by the test that holds a body back
CommandResult waits_for_release(CommandContext& call) {
  g_release->get_future().wait();
  return Json(call.command());
}

TEST_F(DispatchTest, UnknownNamesAreLeftToTheShellUntouched) {
  const std::string names[] = {"",
                               "perf_mar", // 8 bytes
                               std::string(43, 'a'),
                               "Agent_ask",
                               "agent_ask ",
                               "agent_as",
                               "agent_askk",
                               "AGENT_ASK",
                               "agent-ask"};
  vorma::testing::LogCapture logs;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto call = answers.call(name);
    EXPECT_FALSE(dispatch_command(app, std::move(call)));
    // The caller still owns the call, to refuse it with its own text.
    EXPECT_EQ(call.name, name);
    EXPECT_FALSE(call.responder.answered());
  }
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(DispatchTest, SyncCommandAnswersBeforeReturning) {
  EXPECT_TRUE(dispatch_command(app, answers.call("app_get_environment")));
  ASSERT_EQ(answers.count(), 1u); // no waiting: the answer is already there
  EXPECT_TRUE(answers.at(0).ok);
  EXPECT_EQ(answers.at(0).value, "production");
  EXPECT_EQ(answers.at(0).thread, std::this_thread::get_id());
}

TEST_F(DispatchTest, PendingCommandsAnswerInTheirOwnMode) {
  // Synchronous: at once.
  const CommandRow pending_sync{"test_pending", 2, CommandMode::Sync, nullptr};
  run_command(app, pending_sync, answers.call("test_pending"));
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_FALSE(answers.at(0).ok);
  EXPECT_EQ(answers.at(0).value, "test_pending is not available in this build yet");

  // Asynchronous: from a runtime task.
  Answers later;
  const CommandRow pending_async{"test_pending_async", 2, CommandMode::Async, nullptr};
  run_command(app, pending_async, later.call("test_pending_async"));
  ASSERT_TRUE(later.wait_for(1));
  EXPECT_FALSE(later.at(0).ok);
  EXPECT_EQ(later.at(0).value, "test_pending_async is not available in this build yet");
  EXPECT_NE(later.at(0).thread, std::this_thread::get_id());
}

TEST_F(DispatchTest, AsyncCommandReturnsBeforeItsBodyRuns) {
  std::promise<void> release;
  g_release = &release;
  const CommandRow row{"test_async", 2, CommandMode::Async, waits_for_release};
  run_command(app, row, answers.call("test_async"));
  EXPECT_EQ(answers.count(), 0u); // the body is held back, and the caller is free
  release.set_value();
  ASSERT_TRUE(answers.wait_for(1));
  EXPECT_TRUE(answers.at(0).ok);
  EXPECT_EQ(answers.at(0).value, "test_async");
  EXPECT_NE(answers.at(0).thread, std::this_thread::get_id());
  g_release = nullptr;
}

std::shared_future<void>* g_held = nullptr; // released by the test that holds bodies back
CommandResult waits_while_held(CommandContext& call) {
  g_held->wait();
  return Json(call.command());
}

// Bodies that wait for minutes run on the blocking pool: however many wait,
// the runtime's workers still answer every other call.
TEST(DispatchBlockingTest, LongWaitsLeaveTheWorkersFree) {
  shell::testing::FakeShell shell;
  Runtime runtime{2, 4};
  AppHandle app{shell, runtime};
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  g_held = &held;

  const CommandRow waiting{"test_waiting", 2, CommandMode::Blocking, waits_while_held};
  std::vector<Answers> waits(3); // more than there are workers
  for (Answers& answers : waits)
    run_command(app, waiting, answers.call("test_waiting"));
  Answers quick;
  run_command(app, CommandRow{"test_async", 2, CommandMode::Async, echo_label},
              quick.call("test_async"));
  ASSERT_TRUE(quick.wait_for(1));
  EXPECT_EQ(quick.at(0).value, "main");
  for (const Answers& answers : waits)
    EXPECT_EQ(answers.count(), 0u);

  release.set_value();
  for (const Answers& answers : waits) {
    ASSERT_TRUE(answers.wait_for(1));
    EXPECT_EQ(answers.at(0).value, "test_waiting");
  }
  runtime.shutdown();
  g_held = nullptr;
}

// A call made while the runtime shuts down is answered, never left waiting.
TEST(DispatchBlockingTest, CallsAfterShutdownAreRefused) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  runtime.shutdown();
  for (CommandMode mode : {CommandMode::Async, CommandMode::Blocking}) {
    Answers answers;
    run_command(app, CommandRow{"test_async", 2, mode, echo_label}, answers.call("test_async"));
    EXPECT_EQ(answers.count(), 1u);
  }
}

TEST_F(DispatchTest, ConcurrentAsyncCallsGetTheirOwnAnswers) {
  const CommandRow row{"test_async", 2, CommandMode::Async, echo_label};
  std::vector<Answers> calls(8);
  for (std::size_t i = 0; i < calls.size(); ++i)
    run_command(app, row, calls[i].call("test_async", Json::object(), "w" + std::to_string(i)));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ASSERT_TRUE(calls[i].wait_for(1));
    EXPECT_EQ(calls[i].at(0).value, "w" + std::to_string(i));
  }
  for (const auto& call : calls)
    EXPECT_EQ(call.count(), 1u);
}

struct OutcomeCase {
  const char* label;
  CommandBody body;
  bool ok;
  std::string text; // the answer's string, or the start of it
};

TEST_F(DispatchTest, OutcomesAnswerOnceInBothModes) {
  const OutcomeCase cases[] = {
      {"error passes through", fails, false, "Failed to do it: boom"},
      {"error made valid text", fails_with_bad_bytes, false, "Failed to open \xEF\xBF\xBD.wav"},
      {"body throws", throws, false, "command test_body failed: kaput"},
      {"unwritable string", unwritable, false, "[json.exception.type_error.316] invalid UTF-8"},
      {"unwritable key", unwritable_key, false, "[json.exception.type_error.316] incomplete UTF-8"},
      {"unicode is fine", writable_unicode, true, "Grüße ✓ 𝄞"},
      {"text answer", writes_text, true, "Grüße \"ok\""},
      {"text body's error", text_fails, false, "Failed to write it: \xEF\xBF\xBD"},
      {"text body throws", text_throws, false, "command test_body failed: torn"},
  };
  vorma::testing::LogCapture logs;
  for (const OutcomeCase& c : cases) {
    for (CommandMode mode : {CommandMode::Sync, CommandMode::Async, CommandMode::Blocking}) {
      SCOPED_TRACE(std::string(c.label) + " (mode " + std::to_string(static_cast<int>(mode)) + ")");
      Answers answer;
      run_command(app, CommandRow{"test_body", 2, mode, c.body}, answer.call("test_body"));
      ASSERT_TRUE(answer.wait_for(1));
      const auto got = answer.at(0);
      EXPECT_EQ(got.ok, c.ok);
      ASSERT_TRUE(got.value.is_string());
      EXPECT_EQ(got.value.get<std::string>().rfind(c.text, 0), 0u) << got.value.dump();
      EXPECT_NO_THROW((void)got.value.dump()); // the shell can always write the answer
      EXPECT_EQ(answer.count(), 1u);
    }
  }
  EXPECT_TRUE(logs.contains("Command test_body failed: kaput"));
}

struct ArgCase {
  const char* label;
  CommandBody body;
  Json args;
  bool ok;
  Json answer;
};

TEST_F(DispatchTest, ArgumentsAreDecodedStrictly) {
  const std::string missing = "command test_args missing required key ";
  const std::string bad_generation = "invalid args `generation` for command `test_args`: ";
  const ArgCase cases[] = {
      {"u64", read_generation, {{"generation", 7}}, true, 7},
      {"u64 max", read_generation, {{"generation", UINT64_MAX}}, true, UINT64_MAX},
      {"u64 missing", read_generation, Json::object(), false, missing + "generation"},
      {"u64 null", read_generation, {{"generation", nullptr}}, false, missing + "generation"},
      {"no args at all", read_generation, nullptr, false, missing + "generation"},
      {"args not an object", read_generation, Json::array({7}), false, missing + "generation"},
      {"u64 negative",
       read_generation,
       {{"generation", -1}},
       false,
       bad_generation + "expected an unsigned integer, got a negative number"},
      {"u64 fraction",
       read_generation,
       {{"generation", 1.5}},
       false,
       bad_generation + "expected an unsigned integer, got a floating-point number"},
      {"u64 string",
       read_generation,
       {{"generation", "5"}},
       false,
       bad_generation + "expected an unsigned integer, got string"},
      {"u64 boolean",
       read_generation,
       {{"generation", true}},
       false,
       bad_generation + "expected an unsigned integer, got boolean"},
      {"bool", read_flag, {{"fresh", false}}, true, false},
      {"bool from number",
       read_flag,
       {{"fresh", 1}},
       false,
       "invalid args `fresh` for command `test_args`: expected a boolean, got number"},
      {"string", read_text, {{"title", "Standup"}}, true, "Standup"},
      {"optional absent", read_optional_app, Json::object(), true, "no app"},
      {"optional null", read_optional_app, {{"app", nullptr}}, true, "no app"},
      {"optional given", read_optional_app, {{"app", "zoom"}}, true, "zoom"},
  };
  for (const ArgCase& c : cases) {
    SCOPED_TRACE(c.label);
    Answers answer;
    run_command(app, CommandRow{"test_args", 2, CommandMode::Sync, c.body},
                answer.call("test_args", c.args));
    ASSERT_EQ(answer.count(), 1u);
    EXPECT_EQ(answer.at(0).ok, c.ok);
    EXPECT_EQ(answer.at(0).value, c.answer);
  }
}

TEST_F(DispatchTest, WrongTypeOfOtherArgumentsNamesKeyCommandAndReason) {
  run_command(app, CommandRow{"test_args", 2, CommandMode::Sync, read_text},
              answers.call("test_args", {{"title", 5}}));
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_FALSE(answers.at(0).ok);
  EXPECT_EQ(answers.at(0).value.get<std::string>(),
            "invalid args `title` for command `test_args`: "
            "[json.exception.type_error.302] type must be string, but is number");
}

TEST_F(DispatchTest, AsyncArgumentErrorComesFromTheTask) {
  run_command(app, CommandRow{"test_args", 2, CommandMode::Async, read_generation},
              answers.call("test_args"));
  ASSERT_TRUE(answers.wait_for(1));
  EXPECT_FALSE(answers.at(0).ok);
  EXPECT_EQ(answers.at(0).value, "command test_args missing required key generation");
  EXPECT_NE(answers.at(0).thread, std::this_thread::get_id());
}

TEST_F(DispatchTest, StateLookupFailsUntilStateIsRegistered) {
  const CommandRow row{"test_state", 2, CommandMode::Sync, needs_state};
  run_command(app, row, answers.call("test_state"));
  app.register_state(std::make_shared<AppState>());
  run_command(app, row, answers.call("test_state"));
  ASSERT_EQ(answers.count(), 2u);
  EXPECT_FALSE(answers.at(0).ok);
  EXPECT_EQ(answers.at(0).value, "state not managed for field `state` on command `test_state`");
  EXPECT_TRUE(answers.at(1).ok);
  EXPECT_EQ(answers.at(1).value, true);
}

TEST_F(DispatchTest, StoppedRuntimeStillAnswersTheCall) {
  runtime.shutdown();
  EXPECT_TRUE(dispatch_command(app, answers.call("agent_ask")));
  // The task was refused; the dropped call is rejected rather than left waiting.
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_FALSE(answers.at(0).ok);
}

} // namespace
} // namespace vorma::app
