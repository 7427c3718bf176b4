/*
 * Checks who may start the model server during a recording, what each start leaves behind, and the
 * orphan sweep. The fixture tests run real kicks and judge them by log lines, the last error,
 * recorded starts, activity rows and progress events. Since a kick returns before its task has
 * run, they drain the pool or poll with `eventually` before looking at results. The two plain
 * tests call the naming, yield and row functions directly and start no server.
 */
#include "app/llm/llm_server_kick.h"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/llm/testing/local_model_fixture.h"
#include "app/session/session.h"
#include "platform/process/testing/process_probe.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::llm {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using process::testing::eventually;

// The properties the server is to report. The context size reaches the row unchanged, while the
// model name is expected there as "Qwen3.5-4B", without the quantisation and file suffix.
constexpr const char* kProps =
    R"({"default_generation_settings":{"n_ctx":32768},"model_alias":"Qwen3.5-4B-Q4_K_M.gguf"})";

class KickTest : public testing::LocalModelTest {
protected:
  void kick(KickReason reason) { kick_llama_server(server_, app_, reason); }
};

// The recording stays live throughout, so the reason alone decides between refusal and start.
TEST_F(KickTest, ASummaryKickDuringARecordingIsRefusedAndAUserKickStarts) {
  install({{"props", kProps}});
  go_live("m1");

  kick(KickReason::Summary);
  // The refusal happens inside the kick itself; draining gives a wrongly queued start the chance
  // to show up in the checks below.
  drain_blocking();
  EXPECT_TRUE(logs_.contains("llama-server start (Summary) refused: a recording is live"));
  EXPECT_EQ(llama_server_last_error(*server_), kStartYieldsToRecording);
  EXPECT_TRUE(starts().empty());
  EXPECT_EQ(server_rows(), "");

  kick(KickReason::User);
  // Needs no wait: the kick clears the yield text before it returns.
  EXPECT_EQ(llama_server_last_error(*server_), std::nullopt);
  // The announcement comes last, after the log line and the row.
  ASSERT_TRUE(eventually([&] { return !progress_events().empty(); }));
  EXPECT_TRUE(logs_.contains("Bundled llama-server ready"));
  EXPECT_TRUE(server_->ready());
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(progress_events(), std::vector<std::string>{"complete 1 Model ready"});

  const auto row = rows("SELECT reason, label, provider, outcome, errorCode, dataFlow, "
                        "contextTokens, model FROM activity");
  // A user's start is filed under the summary reason.
  EXPECT_EQ(row, "server-start-summary|Built-in|Built-in|ok|NULL|local|32768|Qwen3.5-4B");
  const auto details = json::parse(rows("SELECT details FROM activity"));
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details.begin().key(), "loadMs") << details.dump();
  // The timings are real and differ from run to run, so the duration is compared with the sum of
  // its two parts.
  EXPECT_EQ(rows("SELECT durationMs FROM activity"),
            std::to_string(details["loadMs"].get<std::int64_t>() +
                           details["preflightMs"].get<std::int64_t>()));
}

TEST_F(KickTest, AKickDuringAStartIsNotRefusedByARecording) {
  install({{"unhealthy", 2}});
  // The hook runs during the first start's health wait, so the recording and the second kick both
  // arrive while that start is under way. The second kick therefore passes the yield test and ends
  // as a skip.
  time_.on_next_pause = [&] {
    go_live("m1");
    kick(KickReason::Summary);
  };
  kick(KickReason::PreWarm);
  ASSERT_TRUE(eventually([&] { return logs_.contains("llama-server start skipped"); }));
  EXPECT_TRUE(logs_.contains("Bundled llama-server ready"));
  EXPECT_FALSE(logs_.contains("refused"));
  // One launch and one row for two kicks, since the skipped one records nothing.
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(rows("SELECT reason, outcome FROM activity"), "server-start-prewarm|ok");
}

TEST_F(KickTest, TheYieldIsAskedAgainRightBeforeTheStart) {
  install();
  // Holding the pool opens a gap between the two yield tests: the kick's own test passes, then the
  // recording begins, and the task's test refuses.
  hold_blocking_pool();
  kick(KickReason::Dictation); // nothing records yet: the start is queued
  go_live("m1");
  release_blocking_pool();
  drain_blocking();
  EXPECT_TRUE(logs_.contains("llama-server start (Dictation) refused: a recording is live"));
  // The refusal is logged first, then the general line for a skipped outcome.
  EXPECT_TRUE(logs_.contains("llama-server start skipped"));
  EXPECT_EQ(llama_server_last_error(*server_), kStartYieldsToRecording);
  EXPECT_TRUE(starts().empty());
  EXPECT_EQ(server_rows(), "");
}

TEST_F(KickTest, AFailedStartIsARowOnlyOnceTheFilesAreInPlace) {
  // Nothing is installed yet, so the failure is logged but leaves no row.
  kick(KickReason::Settings);
  drain_blocking();
  EXPECT_TRUE(logs_.contains("llama-server startup deferred: LLM model not yet downloaded"));
  EXPECT_EQ(server_rows(), "");

  // The port is taken before the kick, so the start fails with the files in place, which is the
  // case that earns a row.
  squat_port();
  install();
  kick(KickReason::Download);
  drain_blocking();
  EXPECT_EQ(llama_server_last_error(*server_), port_in_use_message(server_->options().port));
  // The columns a failed start has no figures for stay NULL.
  EXPECT_EQ(server_rows(),
            "server-start-download|Built-in|Built-in|error|provider-error|local|NULL|NULL|NULL");
  // The taken port ends the attempt before a server is launched.
  EXPECT_TRUE(starts().empty());
  EXPECT_TRUE(progress_events().empty());
}

TEST(KickReasons, NamesRowsAndWhoYields) {
  struct Case {
    KickReason reason;
    const char* name;
    const char* row_reason;
  };
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  auto state = std::make_shared<AppState>();
  state->session = std::make_shared<session::SessionRegistry>();
  session::GoLive go;
  go.meeting_id = "m";
  go.live_mark = go.now = 1;
  // The session is live from here on, but the app cannot see it until the state is registered
  // below.
  session::go_live(*state->session->lock_session(), std::move(go));
  // This server is never started, so neither a pending start nor a running child can influence the
  // yield test.
  LlamaServer server(LlamaServerOptions{.models_root = "/nowhere"});
  const Case cases[] = {{KickReason::PreWarm, "PreWarm", "server-start-prewarm"},
                        {KickReason::Settings, "Settings", "server-start-settings"},
                        {KickReason::Download, "Download", "server-start-download"},
                        {KickReason::Summary, "Summary", "server-start-summary"},
                        {KickReason::Dictation, "Dictation", "server-start-dictation"},
                        {KickReason::User, "User", "server-start-summary"},
                        {KickReason::DictationRefine, "DictationRefine", "server-start-dictation"}};
  for (const Case& c : cases) {
    EXPECT_EQ(kick_reason_name(c.reason), c.name);
    EXPECT_EQ(activity::activity_reason_name(kick_activity_reason(c.reason)), c.row_reason);
    // Without the application state nothing records.
    EXPECT_FALSE(must_yield_to_recording(c.reason, server, app)) << c.name;
  }
  // From here the recording is visible, and the same calls yield for every reason but User and
  // DictationRefine.
  app.register_state(state);
  for (const Case& c : cases)
    EXPECT_EQ(must_yield_to_recording(c.reason, server, app),
              c.reason != KickReason::User && c.reason != KickReason::DictationRefine)
        << c.name;
  runtime.shutdown();
}

TEST(ServerStartRows, CarryTheStartsFiguresAndSaturate) {
  const auto started = started_server_row(
      KickReason::PreWarm, 12.5, {.n_ctx = 4096, .model = "m", .preflight_ms = 7, .load_ms = 1200});
  EXPECT_EQ(started.details, R"({"loadMs":1200,"preflightMs":7})");
  // 7 ms of preflight and 1200 ms of loading make 1207.
  EXPECT_EQ(started.duration_ms, 1207);
  EXPECT_EQ(started.started_at, 12.5);
  EXPECT_EQ(started.context_tokens, 4096);
  EXPECT_EQ(started.model, "m");
  EXPECT_EQ(started.outcome, activity::ActivityOutcome::Ok);

  // Adding 5 to the largest value would overflow, so the duration stays at that maximum. The size
  // and model left out stay absent.
  const auto huge =
      started_server_row(KickReason::PreWarm, 0,
                         {.preflight_ms = 5, .load_ms = std::numeric_limits<std::int64_t>::max()});
  EXPECT_EQ(huge.duration_ms, std::numeric_limits<std::int64_t>::max());
  EXPECT_FALSE(huge.context_tokens || huge.model);

  // The error class is derived from the message text, and the elapsed time is passed through as
  // given.
  const auto failed = failed_server_row(KickReason::Summary, 3, "Local LLM is still loading", 42);
  EXPECT_EQ(failed.outcome, activity::ActivityOutcome::Error);
  EXPECT_EQ(failed.error_code, activity::ActivityErrorCode::NotReady);
  EXPECT_EQ(failed.duration_ms, 42);
  EXPECT_FALSE(failed.details);
  EXPECT_EQ(failed.label, "Built-in");
  EXPECT_EQ(failed.data_flow, activity::DataFlow::Local);
}

TEST_F(KickTest, TheOrphanSweepRunsTwoPassesThatReclaimNothing) {
  // The defaults are checked apart, because the sweep below runs with zero delays to avoid the 30
  // second gap.
  EXPECT_EQ(OrphanSweepTiming{}.first, 0ms);
  EXPECT_EQ(OrphanSweepTiming{}.gap, 30s);
  sweep_orphan_llama_servers(runtime_, server_, {.first = 0ms, .gap = 0ms});
  // Waiting for pass 2 is enough: pass 1 logs its line before it schedules the second.
  ASSERT_TRUE(
      eventually([&] { return logs_.contains("llama-server orphan sweep pass=2 reclaimed=0"); }));
  const auto lines = logs_.lines();
  const auto at = [&](std::string_view text) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const auto& line) { return line.message == text; });
  };
  // Both iterators point into the same copy of the log. If the line of pass 1 were missing, its
  // search would give the end, which is not before pass 2, and the check would fail.
  EXPECT_LT(at("llama-server orphan sweep pass=1 reclaimed=0"),
            at("llama-server orphan sweep pass=2 reclaimed=0"));
}

} // namespace
} // namespace vorma::app::llm
