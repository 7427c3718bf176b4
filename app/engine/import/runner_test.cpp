#include "app/engine/import/runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/commands/testing/command_fixture.h"
#include "app/engine/import_batch.h"
#include "app/session/session.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using State = CompanionImportState;

constexpr const char* kPhoneId = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";

ImportRequest plain(std::string path) {
  return ImportRequest{.path = std::move(path), .companion = {}, .replaces = {}};
}

ImportRequest phone(std::string id) {
  return ImportRequest{.path = "/tmp/phone.m4a",
                       .companion =
                           CompanionImport{.meeting_id = std::move(id), .file_name = "phone.m4a"},
                       .replaces = {}};
}

int count_lines(const vorma::testing::LogCapture& logs, std::string_view text) {
  int n = 0;
  for (const auto& line : logs.lines())
    n += line.message.find(text) != std::string::npos;
  return n;
}

// --- The wait reason -------------------------------------------------------

TEST(ImportWaitReason, RecordingThenCallThenNothing) {
  FinishingWatch watch;
  const Clock::time_point t0{};
  struct Case {
    ImportWaitInputs inputs;
    std::optional<BatchWait> reason;
  } cases[] = {
      {{.pending_start = true, .now = t0}, BatchWait::Recording},
      {{.session_busy = true, .call_on_mic = true, .now = t0}, BatchWait::Recording},
      // Finishing does not count while a recording runs or is parked.
      {{.session_busy = true, .finishing = true, .now = t0}, BatchWait::Recording},
      {{.call_on_mic = true, .now = t0}, BatchWait::Call},
      {{.now = t0}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(import_wait_reason(watch, c.inputs), c.reason);
    EXPECT_FALSE(watch.since);
  }
}

TEST(ImportWaitReason, FinishingLastsAtMostTheLimitWithOneWarning) {
  vorma::testing::LogCapture logs;
  FinishingWatch watch;
  const Clock::time_point t0 = Clock::time_point{} + 1h;
  const auto finishing = [&](Clock::duration at, bool call = false) {
    return import_wait_reason(watch, {.finishing = true, .call_on_mic = call, .now = t0 + at});
  };
  EXPECT_EQ(finishing(0s), BatchWait::Finishing);
  EXPECT_EQ(finishing(599s), BatchWait::Finishing);
  EXPECT_EQ(finishing(-5s), BatchWait::Finishing); // a clock that went back
  EXPECT_EQ(finishing(600s, true), BatchWait::Call);
  EXPECT_EQ(finishing(601s), std::nullopt);
  EXPECT_EQ(finishing(900s), std::nullopt);
  EXPECT_EQ(count_lines(logs, "import batch: finishing wait timed out"), 1);

  // A recording in between starts a new stretch, with its own warning.
  EXPECT_EQ(import_wait_reason(watch, {.session_busy = true, .now = t0 + 901s}),
            BatchWait::Recording);
  EXPECT_EQ(finishing(902s), BatchWait::Finishing);
  EXPECT_EQ(finishing(902s + 600s), std::nullopt);
  EXPECT_EQ(count_lines(logs, "import batch: finishing wait timed out"), 2);
}

// --- Settling ----------------------------------------------------------------

// A batch whose current item was taken at generation 0, with one more file
// queued behind it.
ImportBatchState batch_with_current(const ImportRequest& request, bool preempted,
                                    bool generation_changed) {
  ImportBatchState batch;
  batch.current_item_id = 7;
  batch.next_id = 9;
  batch.total = 2;
  batch.taken = 1;
  batch.plain_files_started = request.companion ? 0 : 1;
  batch.current = CurrentImport{.companion_meeting_id =
                                    request.companion ? std::optional(request.companion->meeting_id)
                                                      : std::nullopt,
                                .preempted = preempted};
  batch.cancel_generation = generation_changed ? 1 : 0;
  batch.queue.push_back({8, plain("/tmp/next.wav")});
  if (request.companion) batch.companion_states[request.companion->meeting_id] = State::Running;
  return batch;
}

TEST(SettleImport, OutcomeByPreemptionAndGeneration) {
  const ImportOutcome cancelled = ImportOutcome::Cancelled;
  struct Case {
    const char* name;
    ImportTaskOutcome outcome;
    bool preempted, generation_changed;
    State state;
    SettleStep step;
    bool requeued, wakes;
  } cases[] = {
      {"preempted", cancelled, true, false, State::Requeued, SettleStep::Retry, true, false},
      {"preempted, batch cancelled", cancelled, true, true, State::Dropped, SettleStep::Retry,
       false, false},
      {"cancelled", cancelled, false, false, State::Cancelled, SettleStep::Stop, false, true},
      {"cancelled, batch cancelled", cancelled, false, true, State::Cancelled, SettleStep::Stop,
       false, true},
      {"busy", AdmitError::busy(), false, false, State::Queued, SettleStep::Retry, true, false},
      {"busy, batch cancelled", AdmitError::busy(), false, true, State::Dropped, SettleStep::Retry,
       false, false},
      {"rejected", AdmitError::rejected("Unsupported file. x"), false, false, State::Refused,
       SettleStep::Advance, false, false},
      {"models not ready", AdmitError::models_not_ready(), false, false, State::Rejected,
       SettleStep::Stop, false, false},
      {"failed before the start", AdmitError::failed("x"), false, false, State::Rejected,
       SettleStep::Stop, false, false},
      {"start failed", AdmitError::start_failed(), true, false, State::Rejected, SettleStep::Stop,
       false, false},
      {"finished", ImportOutcome::Finished, false, false, State::Imported, SettleStep::Advance,
       false, true},
      {"finished, batch cancelled", ImportOutcome::Finished, false, true, State::Imported,
       SettleStep::Advance, false, true},
      {"failed", ImportOutcome::Failed, false, false, State::Failed, SettleStep::Advance, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QueuedImport item{7, phone(kPhoneId)};
    ImportBatchState batch = batch_with_current(item.request, c.preempted, c.generation_changed);
    const SettledImport settled = settle_import(batch, item, 0, c.outcome);
    EXPECT_EQ(settled.step, c.step);
    EXPECT_EQ(settled.state, c.state);
    EXPECT_EQ(batch.companion_states[kPhoneId], c.state);
    EXPECT_EQ(settled.preempted, c.preempted);
    EXPECT_FALSE(settled.quiet);
    EXPECT_EQ(settled.wake_sync, c.wakes);
    EXPECT_FALSE(batch.current);
    if (c.requeued) {
      ASSERT_EQ(batch.queue.size(), 2u);
      EXPECT_EQ(batch.queue.front(), item); // under its own id, at the front
      EXPECT_TRUE(batch.front_was_requeued);
      EXPECT_FALSE(batch.current_item_id);
      EXPECT_EQ(batch.taken, 0u);
    } else if (c.step == SettleStep::Retry) {
      EXPECT_EQ(batch.queue.size(), 1u); // the cancelled item is finished with
      EXPECT_FALSE(batch.front_was_requeued);
    }
  }
}

TEST(SettleImport, PutsAPlainFileBackUnderAFreshIdWhenItHasNone) {
  const QueuedImport item{7, plain("/tmp/a.wav")};
  ImportBatchState batch = batch_with_current(item.request, false, false);
  batch.current_item_id.reset();
  const SettledImport settled = settle_import(batch, item, 0, AdmitError::busy());
  EXPECT_EQ(settled.step, SettleStep::Retry);
  EXPECT_FALSE(settled.state); // plain files have no companion state
  EXPECT_TRUE(batch.companion_states.empty());
  ASSERT_EQ(batch.queue.size(), 2u);
  EXPECT_EQ(batch.queue.front().id, 9u);
  EXPECT_EQ(batch.next_id, 10u);
  EXPECT_EQ(batch.plain_files_started, 0u);
  EXPECT_EQ(batch.taken, 0u);
  EXPECT_FALSE(settled.wake_sync);
}

TEST(SettleImport, RetriedPhoneRecordingsStayQuietExceptForTheFileItself) {
  struct Case {
    ImportTaskOutcome outcome;
    bool retried, quiet;
  } cases[] = {
      {AdmitError::models_not_ready(), true, true},
      {AdmitError::models_not_ready(), false, false},
      {AdmitError::rejected("Unsupported file. x"), true, false},
  };
  for (const Case& c : cases) {
    const QueuedImport item{7, phone(kPhoneId)};
    ImportBatchState batch = batch_with_current(item.request, false, false);
    if (c.retried) batch.retried_ids.insert(kPhoneId);
    EXPECT_EQ(settle_import(batch, item, 0, c.outcome).quiet, c.quiet);
  }
}

TEST(SettleImport, ADroppedPhoneRecordingIsForgottenQuietly) {
  const QueuedImport item{7, phone(kPhoneId)};
  ImportBatchState batch = batch_with_current(item.request, true, false);
  batch.current->discard = true;
  batch.retried_ids.insert(kPhoneId);
  const SettledImport settled = settle_import(batch, item, 0, ImportOutcome::Cancelled);
  EXPECT_TRUE(settled.quiet);
  EXPECT_FALSE(settled.state);
  EXPECT_FALSE(batch.companion_states.contains(kPhoneId));
  EXPECT_FALSE(batch.retried_ids.contains(kPhoneId));
  EXPECT_EQ(batch.queue.size(), 1u); // pre-empted but dropped: not put back
}

TEST(IsImportCancelled, GenerationThenPreemption) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  EXPECT_FALSE(is_import_cancelled(app, 0)); // no batch yet
  auto batch = app.managed_or_make<ImportBatch>();
  EXPECT_FALSE(is_import_cancelled(app, 0));
  {
    auto held = batch->lock_import_batch();
    held->cancel_generation = 1;
    held->current = CurrentImport{};
  }
  EXPECT_TRUE(is_import_cancelled(app, 0));
  EXPECT_FALSE(is_import_cancelled(app, 1));
  batch->lock_import_batch()->current->preempted = true;
  EXPECT_TRUE(is_import_cancelled(app, 1));
  runtime.shutdown();
}

// --- The runner loop -----------------------------------------------------------

// The runner over scripted files: each file's outcomes in turn, waits that
// run when the test ticks, a clock the test moves and inputs it sets.
class ImportRunnerLoop : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    app_.manage(batch_);
    ImportRunnerHooks hooks;
    hooks.run_file = [this](AppHandle&, const ImportRequest& request, std::uint64_t) {
      return next_outcome(request);
    };
    hooks.run_after = [this](std::chrono::milliseconds, std::function<void()> task) {
      std::lock_guard lock(mutex_);
      waits_.push_back(std::move(task));
    };
    hooks.now = [this] {
      std::lock_guard lock(mutex_);
      return now_;
    };
    hooks.read_wait_inputs = [this](AppHandle&) {
      std::lock_guard lock(mutex_);
      if (inputs_fail_) throw std::runtime_error("inputs unreadable");
      return inputs_;
    };
    hooks.probe_calls = [this](AppHandle&) { ++probes_; };
    app_.manage(std::make_shared<ImportRunnerHooks>(std::move(hooks)));
  }
  void TearDown() override { runtime_.shutdown(); }

  ImportTaskOutcome next_outcome(const ImportRequest& request) {
    std::function<ImportTaskOutcome()> step;
    {
      std::lock_guard lock(mutex_);
      ran_.push_back(request.path.filename().string());
      auto& script = scripts_[request.path.filename().string()];
      if (script.empty()) return ImportOutcome::Finished;
      step = std::move(script.front());
      script.pop_front();
    }
    return step();
  }
  void script(std::string file, std::function<ImportTaskOutcome()> step) {
    std::lock_guard lock(mutex_);
    scripts_[std::move(file)].push_back(std::move(step));
  }
  void script(std::string file, ImportTaskOutcome outcome) {
    script(std::move(file), [outcome] { return outcome; });
  }
  void set_inputs(ImportWaitInputs inputs) {
    std::lock_guard lock(mutex_);
    inputs_ = inputs;
  }

  void admit(std::vector<ImportRequest> requests) {
    std::expected<Enqueued, AdmitError> queued;
    {
      auto held = batch_->lock_import_batch();
      for (const auto& request : requests)
        if (request.companion)
          held->companion_states[request.companion->meeting_id] = State::Queued;
      queued = held->enqueue_imports(std::move(requests), false);
    }
    ASSERT_TRUE(queued);
    if (queued->start_runner) start_import_runner(app_);
  }

  // Waits (bounded) until the runner waits for a tick or has ended.
  bool quiet() {
    for (int i = 0; i < 20000; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (!waits_.empty()) return true;
      }
      if (!batch_->lock_import_batch()->runner_running) {
        // Let the last emissions of an ended runner finish.
        std::this_thread::sleep_for(2ms);
        if (!batch_->lock_import_batch()->runner_running) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  bool waiting() {
    std::lock_guard lock(mutex_);
    return !waits_.empty();
  }
  // One second passes: the waiting pass runs.
  void tick(Clock::duration by = 1s) {
    std::deque<std::function<void()>> due;
    {
      std::lock_guard lock(mutex_);
      now_ += by;
      due.swap(waits_);
    }
    for (auto& task : due)
      task();
  }
  std::vector<std::string> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }
  std::vector<std::string> rejections() {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      if (e.event == "import:rejected") out.push_back(e.payload["message"].get<std::string>());
    return out;
  }
  std::optional<BatchWait> wait_reason() { return batch_->lock_import_batch()->wait_reason; }

  std::shared_ptr<ImportBatch> batch_ = std::make_shared<ImportBatch>();
  std::mutex mutex_;
  std::map<std::string, std::deque<std::function<ImportTaskOutcome()>>> scripts_;
  std::vector<std::string> ran_;
  std::deque<std::function<void()>> waits_;
  Clock::time_point now_ = Clock::time_point{} + 1h;
  ImportWaitInputs inputs_;
  bool inputs_fail_ = false;
  std::atomic<int> probes_{0};
};

TEST_F(ImportRunnerLoop, WaitsWhileARecordingRunsThenImportsEveryFile) {
  set_inputs({.session_busy = true});
  admit({plain("/tmp/a.wav"), plain("/tmp/b.wav")});
  ASSERT_TRUE(quiet());
  EXPECT_TRUE(waiting());
  EXPECT_EQ(wait_reason(), BatchWait::Recording);
  EXPECT_TRUE(ran().empty());

  set_inputs({});
  tick();
  ASSERT_TRUE(quiet());
  EXPECT_FALSE(waiting());
  EXPECT_EQ(ran(), (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_EQ(probes_.load(), 2); // after each settled file
  EXPECT_FALSE(batch_->lock_import_batch()->status());
}

TEST_F(ImportRunnerLoop, TheFirstPlainFileStartsDuringACallAndTheNextWaits) {
  for (bool finishing : {false, true}) {
    SCOPED_TRACE(finishing ? "finishing" : "call");
    ran_.clear();
    set_inputs({.finishing = finishing, .call_on_mic = !finishing});
    admit({plain("/tmp/a.wav"), plain("/tmp/b.wav")});
    ASSERT_TRUE(quiet());
    EXPECT_EQ(ran(), std::vector<std::string>{"a.wav"});
    EXPECT_EQ(wait_reason(), finishing ? BatchWait::Finishing : BatchWait::Call);
    tick();
    ASSERT_TRUE(quiet());
    EXPECT_EQ(ran(), std::vector<std::string>{"a.wav"});
    set_inputs({});
    tick();
    ASSERT_TRUE(quiet());
    EXPECT_EQ(ran(), (std::vector<std::string>{"a.wav", "b.wav"}));
  }
}

TEST_F(ImportRunnerLoop, FinishingWaitEndsAfterTheLimitWithOneWarning) {
  vorma::testing::LogCapture logs;
  set_inputs({.finishing = true});
  admit({plain("/tmp/a.wav"), plain("/tmp/b.wav"), plain("/tmp/c.wav")});
  ASSERT_TRUE(quiet());
  EXPECT_EQ(ran(), std::vector<std::string>{"a.wav"});
  tick(599s);
  ASSERT_TRUE(quiet());
  EXPECT_EQ(ran(), std::vector<std::string>{"a.wav"});
  tick(2s);
  ASSERT_TRUE(quiet());
  EXPECT_EQ(ran(), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
  EXPECT_EQ(count_lines(logs, "import batch: finishing wait timed out"), 1);
}

TEST_F(ImportRunnerLoop, ARejectedFileIsSkippedWithOneAnnouncement) {
  script("a.wav", AdmitError::rejected("Unsupported file. nope"));
  admit({plain("/tmp/a.wav"), plain("/tmp/b.wav")});
  ASSERT_TRUE(quiet());
  EXPECT_EQ(ran(), (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_EQ(rejections(), std::vector<std::string>{"Unsupported file. nope"});
}

TEST_F(ImportRunnerLoop, ModelsNotReadyEndsTheBatch) {
  script("a.wav", AdmitError::models_not_ready());
  admit({plain("/tmp/a.wav"), plain("/tmp/b.wav")});
  ASSERT_TRUE(quiet());
  EXPECT_EQ(ran(), std::vector<std::string>{"a.wav"});
  EXPECT_EQ(rejections(), std::vector<std::string>{
                              "Models aren't ready yet. Finish downloading before importing."});
  EXPECT_FALSE(batch_->lock_import_batch()->status());
}

TEST_F(ImportRunnerLoop, BusyAtDecodingPutsTheFileBackAtTheFrontSilently) {
  script("a.wav", AdmitError::busy());
  admit({plain("/tmp/a.wav"), plain("/tmp/b.wav")});
  ASSERT_TRUE(quiet());
  ASSERT_TRUE(waiting());
  {
    auto held = batch_->lock_import_batch();
    ASSERT_EQ(held->queue.size(), 2u);
    EXPECT_EQ(held->queue.front().request.path, "/tmp/a.wav");
    EXPECT_TRUE(held->front_was_requeued);
  }
  tick();
  ASSERT_TRUE(quiet());
  EXPECT_EQ(ran(), (std::vector<std::string>{"a.wav", "a.wav", "b.wav"}));
  EXPECT_TRUE(rejections().empty());
}

TEST_F(ImportRunnerLoop, APreemptedPhoneImportReturnsToTheFront) {
  // The recording start marks the running item, which then ends cancelled.
  script("phone.m4a", [this] {
    batch_->lock_import_batch()->current->preempted = true;
    return ImportTaskOutcome(ImportOutcome::Cancelled);
  });
  script("phone.m4a", [this] {
    EXPECT_EQ(batch_->lock_import_batch()->companion_states[kPhoneId], State::Running);
    return ImportTaskOutcome(ImportOutcome::Finished);
  });
  set_inputs({});
  admit({phone(kPhoneId), plain("/tmp/b.wav")});
  ASSERT_TRUE(quiet());
  ASSERT_TRUE(waiting());
  EXPECT_EQ(batch_->lock_import_batch()->companion_states[kPhoneId], State::Requeued);
  EXPECT_EQ(batch_->lock_import_batch()->queue.front().request, phone(kPhoneId));
  tick();
  ASSERT_TRUE(quiet());
  EXPECT_EQ(ran(), (std::vector<std::string>{"phone.m4a", "phone.m4a", "b.wav"}));
  EXPECT_EQ(batch_->lock_import_batch()->companion_states[kPhoneId], State::Imported);
  EXPECT_TRUE(rejections().empty());
}

TEST_F(ImportRunnerLoop, RetryWhileTheRerunRunsIsRefusedAndTheFileImportedOnce) {
  state_->session = std::make_shared<session::SessionRegistry>();
  const ImportRequest rerun{.path = "/tmp/a.wav", .companion = {}, .replaces = "killed-row"};
  std::optional<std::string> refusal;
  // The user's Retry on the failed row arrives while its rerun is running.
  script("a.wav", [this, &rerun, &refusal] {
    auto again = queue_import_requests(app_, {rerun});
    std::lock_guard lock(mutex_);
    if (!again) refusal = admit_error_text(again.error());
    return ImportTaskOutcome(ImportOutcome::Finished);
  });
  admit({rerun});
  ASSERT_TRUE(quiet());
  std::lock_guard lock(mutex_);
  EXPECT_EQ(refusal, "This file is already being imported.");
  EXPECT_EQ(ran_, std::vector<std::string>{"a.wav"});
}

TEST_F(ImportRunnerLoop, ARetriedPhoneRecordingsSecondRefusalIsQuiet) {
  script("phone.m4a", AdmitError::start_failed());
  batch_->lock_import_batch()->retried_ids.insert(kPhoneId);
  admit({phone(kPhoneId)});
  ASSERT_TRUE(quiet());
  EXPECT_TRUE(rejections().empty());
  EXPECT_EQ(batch_->lock_import_batch()->companion_states[kPhoneId], State::Rejected);
}

TEST_F(ImportRunnerLoop, AFileTaskThatEndsEarlyCountsAsFailed) {
  vorma::testing::LogCapture logs;
  script("phone.m4a", []() -> ImportTaskOutcome { throw std::runtime_error("decoder blew up"); });
  admit({phone(kPhoneId), plain("/tmp/b.wav")});
  ASSERT_TRUE(quiet());
  EXPECT_TRUE(logs.contains("import batch: file task ended early: decoder blew up"));
  EXPECT_EQ(batch_->lock_import_batch()->companion_states[kPhoneId], State::Failed);
  EXPECT_EQ(ran(), (std::vector<std::string>{"phone.m4a", "b.wav"}));
}

TEST_F(ImportRunnerLoop, ARunnerFailureAbandonsTheBatch) {
  vorma::testing::LogCapture logs;
  set_inputs({.session_busy = true});
  admit({phone(kPhoneId), plain("/tmp/b.wav")});
  ASSERT_TRUE(quiet());
  {
    std::lock_guard lock(mutex_);
    inputs_fail_ = true;
  }
  tick();
  ASSERT_TRUE(quiet());
  EXPECT_TRUE(logs.contains("import batch: runner panicked"));
  auto held = batch_->lock_import_batch();
  EXPECT_FALSE(held->runner_running);
  EXPECT_FALSE(held->status());
  EXPECT_EQ(held->companion_states[kPhoneId], State::Dropped);
  EXPECT_TRUE(ran().empty());
}

} // namespace
} // namespace vorma::app::engine
