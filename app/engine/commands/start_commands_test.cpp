/*
 * Checks how the start and stop commands translate their arguments, with a rig that stands in for
 * the engine and the application. Starts are made to park, so parked() can tell from the pending
 * slot which kind was requested. Stops are observed through a switchable import hook and the
 * engine's list of stop reasons. A last test uses a bare application handle with no state
 * registered.
 */
#include "app/engine/commands/start_commands.h"

#include <gtest/gtest.h>

#include "app/engine/persistence/recording_neighbours.h"
#include "app/engine/persistence/testing/start_rig.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using testing::StartRig;

const std::string kEnded = "7d1c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";
const std::string kScheduled = "8e1c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";

class CancellingImports : public RecordingImportHooks {
public:
  // Returning true claims the stop request for the import, so `running` decides whether the
  // command goes on to the engine.
  bool request_import_cancel(AppHandle&) override { return running; }
  bool running = true;
};

class StartCommands : public StartRig {
protected:
  CommandResult call(std::string_view name, Json args) {
    CommandContext context(std::string(name), std::move(args), "main", app);
    // Any name other than the stop command's goes to the start command.
    return name == "engine_stop_session" ? engine_stop_session_command(context)
                                         : engine_start_session_command(context);
  }
  // What the start left parked: "resume <id>" or "row <state>".
  std::string parked() {
    // Taking the pending start also empties the slot, so one case in a loop cannot be mistaken for
    // the next.
    auto taken = state->session->pending().take_pending_start();
    if (!taken) return "nothing";
    if (const auto* resume = std::get_if<session::PendingResume>(&taken->start))
      return "resume " + resume->meeting_id;
    const auto& recording = std::get<session::PendingRecording>(taken->start);
    return "row " + meeting_state(recording.request.meeting_id);
  }
};

// With the models loading every start parks, which shows what each argument set asked for.
TEST_F(StartCommands, TheArgumentsChooseResumePickedCandidateFreshOrAutomatic) {
  engine->ready = false;
  add_meeting(kEnded, "ended");
  struct Case {
    Json args;
    bool auto_link;
    std::string parked;
    const char* log;
  };
  // The first case passes a resume id together with "fresh" to show that the resume wins. The
  // second names a meeting this test has not added: the start logs that it falls back and still
  // parks a row in state 'starting'. The last two must give the same result, as a false "fresh"
  // counts as absent.
  const Case cases[] = {
      {Json{{"resumeMeetingId", kEnded}, {"fresh", true}}, true, "resume " + kEnded,
       "Resume meeting requested: "},
      {Json{{"scheduledMeetingId", kScheduled}}, true, "row starting",
       "no longer current at click; falling back"},
      {Json{{"fresh", true}}, true, "row starting", nullptr},
      {Json::object(), false, "row starting", nullptr},
      {Json{{"fresh", false}}, true, "row starting", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    settings::Settings settings;
    settings.auto_link_recordings_to_meetings = c.auto_link;
    use_settings(settings);
    // A new capture for each case, so a matching line cannot come from an earlier one.
    vorma::testing::LogCapture logs;
    auto answer = call("engine_start_session", c.args);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, OrderedJson(nullptr));
    EXPECT_EQ(parked(), c.parked);
    if (c.log) {
      EXPECT_TRUE(logs.contains(c.log));
    }
  }
}

TEST_F(StartCommands, BadArgumentsAreRefusedBeforeAnyStart) {
  // A string is not converted to a flag, nor a number to an id below. The refusal comes from
  // argument parsing, so the engine records no start.
  EXPECT_FALSE(call("engine_start_session", Json{{"fresh", "yes"}}));
  EXPECT_FALSE(call("engine_start_session", Json{{"resumeMeetingId", 4}}));
  EXPECT_TRUE(engine->started().empty());
}

TEST_F(StartCommands, StopCancelsARunningImportElseStopsTheEngine) {
  auto imports = std::make_shared<CancellingImports>();
  app.manage<RecordingImportHooks>(imports);
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(call("engine_stop_session", Json::object()));
  EXPECT_TRUE(logs.contains("Stop requested: UI stop control"));
  // The import took the request, so the engine must not have been asked to stop as well.
  EXPECT_TRUE(engine->stops.empty());

  // With no import to cancel, the same command must reach the engine, exactly once and with the
  // user as the reason.
  imports->running = false;
  auto answer = call("engine_stop_session", Json::object());
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, OrderedJson(nullptr));
  EXPECT_EQ(engine->stops, std::vector<StopReason>{StopReason::User});
}

// No state is registered on this handle. The tray functions report NotStarted, whereas the front
// end's command still answers successfully and leaves just a log line.
TEST(StartCommandsWithoutState, TheTrayStartsDoNothing) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  EXPECT_EQ(start_recording_adhoc(app), StartOutcome::NotStarted);
  EXPECT_EQ(start_recording_fresh(app), StartOutcome::NotStarted);
  EXPECT_EQ(start_recording_scheduled(app, kScheduled), StartOutcome::NotStarted);
  vorma::testing::LogCapture logs;
  CommandContext context("engine_start_session", Json::object(), "main", app);
  ASSERT_TRUE(engine_start_session_command(context));
  EXPECT_TRUE(logs.contains("engine_start_session: AppState not available"));
}

} // namespace
} // namespace vorma::app::engine
