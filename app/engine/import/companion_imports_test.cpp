#include "app/engine/import/companion_imports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/engine/import/runner.h"
#include "app/engine/import_batch.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using State = CompanionImportState;

constexpr const char* kPhoneId = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";
constexpr const char* kWatchId = "0b7e2d4a-1c3f-4a5b-8d6e-9f0a1b2c3d4e";

StagedRecording staged(std::string id) {
  return StagedRecording{.meeting_id = std::move(id),
                         .local_path = "/tmp/staged/rec.m4a",
                         .file_name = "Recording 12.m4a",
                         .device_name = "Ada's iPhone",
                         .recorded_start_ms = 1'700'000'000'500,
                         .watch = false};
}

// The hand-over with the runner held back: its files never run here.
class CompanionImports : public ::testing::Test {
protected:
  CompanionImports() {
    app_.manage(batch_);
    ImportRunnerHooks hooks;
    hooks.read_wait_inputs = [](AppHandle&) { return ImportWaitInputs{.session_busy = true}; };
    hooks.run_after = [](std::chrono::milliseconds, std::function<void()>) {};
    app_.manage(std::make_shared<ImportRunnerHooks>(std::move(hooks)));
    app_.register_state(std::make_shared<AppState>());
  }
  ~CompanionImports() override { runtime_.shutdown(); }

  std::vector<std::string> queued_events() {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      if (e.event == "sync:recording-queued") out.push_back(e.payload.dump());
    return out;
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
  std::shared_ptr<ImportBatch> batch_ = std::make_shared<ImportBatch>();
};

TEST_F(CompanionImports, AnIdThatIsNotALowercaseUuidIsRefusedBeforeAnythingElse) {
  vorma::testing::LogCapture logs;
  for (const char* id : {"../../etc", "3F2B8C1E-9A4D-4E6F-B1C2-7D8E9F0A1B2C", "", "m1"}) {
    SCOPED_TRACE(id);
    enqueue_companion_recording(app_, staged(id));
    EXPECT_EQ(companion_import_state(app_, id), static_cast<std::uint8_t>(State::Rejected));
  }
  EXPECT_TRUE(batch_->lock_import_batch()->queue.empty());
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_TRUE(logs.contains("import: companion refused"));
}

TEST_F(CompanionImports, ARecordingInTheBatchIsNotQueuedTwice) {
  vorma::testing::LogCapture logs;
  for (State state : {State::Queued, State::Requeued, State::Running}) {
    batch_->lock_import_batch()->companion_states[kPhoneId] = state;
    enqueue_companion_recording(app_, staged(kPhoneId));
    EXPECT_EQ(companion_import_state(app_, kPhoneId), static_cast<std::uint8_t>(state));
  }
  EXPECT_TRUE(batch_->lock_import_batch()->queue.empty());
  EXPECT_TRUE(batch_->lock_import_batch()->retried_ids.empty());
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_TRUE(logs.contains("import: companion already queued id=3f2b8c1e"));
}

TEST_F(CompanionImports, AConcludedRecordingHandedOverAgainIsARetry) {
  batch_->lock_import_batch()->companion_states[kPhoneId] = State::Imported;
  enqueue_companion_recording(app_, staged(kPhoneId));
  EXPECT_TRUE(batch_->lock_import_batch()->retried_ids.contains(kPhoneId));
  EXPECT_TRUE(queued_events().empty()); // a retry is not announced again
}

TEST_F(CompanionImports, ANewRecordingIsQueuedAndAnnounced) {
  enqueue_companion_recording(app_, staged(kPhoneId));
  {
    auto held = batch_->lock_import_batch();
    ASSERT_EQ(held->queue.size(), 1u);
    const ImportRequest& request = held->queue.front().request;
    EXPECT_EQ(request.path, "/tmp/staged/rec.m4a");
    EXPECT_EQ(request.companion, (CompanionImport{.meeting_id = kPhoneId,
                                                  .file_name = "Recording 12.m4a",
                                                  .recorded_start = 1'700'000'000.5,
                                                  .watch = false}));
    EXPECT_FALSE(held->retried_ids.contains(kPhoneId));
  }
  EXPECT_EQ(companion_import_state(app_, kPhoneId), static_cast<std::uint8_t>(State::Queued));
  EXPECT_EQ(queued_events(), std::vector<std::string>{R"({"name":"Ada's iPhone"})"});
}

TEST_F(CompanionImports, StatesAreReadAndForgotten) {
  EXPECT_EQ(companion_import_state(app_, kPhoneId), kNoCompanionState);
  {
    auto held = batch_->lock_import_batch();
    held->companion_states[kPhoneId] = State::Failed;
    held->retried_ids.insert(kPhoneId);
  }
  EXPECT_EQ(companion_import_state(app_, kPhoneId), 8);
  forget_companion_import(app_, kPhoneId);
  EXPECT_EQ(companion_import_state(app_, kPhoneId), kNoCompanionState);
  EXPECT_TRUE(batch_->lock_import_batch()->retried_ids.empty());
}

TEST_F(CompanionImports, DroppingForgetsQueuedRecordingsAndMarksTheRunningOne) {
  EXPECT_FALSE(drop_companion_imports(app_)); // nothing to drop
  {
    auto held = batch_->lock_import_batch();
    held->queue.push_back(
        {1, ImportRequest{.path = "/tmp/a.wav", .companion = {}, .replaces = {}}});
    held->queue.push_back(
        {2, ImportRequest{.path = "/tmp/w.m4a",
                          .companion = CompanionImport{.meeting_id = kWatchId, .file_name = {}},
                          .replaces = {}}});
    held->total = 3;
    held->companion_states[kWatchId] = State::Queued;
    held->companion_states[kPhoneId] = State::Running;
    held->retried_ids.insert(kWatchId);
    held->current = CurrentImport{.companion_meeting_id = kPhoneId};
  }
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(drop_companion_imports(app_));
  auto held = batch_->lock_import_batch();
  EXPECT_FALSE(held->companion_states.contains(kWatchId));
  EXPECT_FALSE(held->retried_ids.contains(kWatchId));
  EXPECT_TRUE(held->current->discard);
  // The running one keeps its state until it settles.
  EXPECT_EQ(held->companion_states[kPhoneId], State::Running);
  EXPECT_TRUE(logs.contains("import: companions dropped queued=1 taken=true"));
}

} // namespace
} // namespace vorma::app::engine
