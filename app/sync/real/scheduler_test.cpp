/*
 * Checks the scheduler on the test's own thread: nothing here calls start_sync_core, and time
 * comes from a StepClock. SchedulerTest replaces the tick body with a script, so waits, wake-ups
 * and log lines can be tied to outcomes chosen beforehand. RunTickTest runs run_tick itself over
 * steps that record their calls, and in its last test over the default ones. Tests of the whole
 * loop end it by calling shutdown from before_wait, because sync_scheduler returns only once the
 * core is stopping.
 */
#include "app/sync/real/scheduler.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/real/testing/scheduler_fakes.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::sync {
namespace {

using std::chrono::seconds;
using testing::RecordingListener;
using testing::StepClock;
using testing::TickScript;

// Leaves held, problems and gone at their defaults; a test that needs them sets them on the
// returned report.
TickReport report_of(std::uint64_t sent, std::uint64_t received, std::uint64_t applied,
                     bool companion = false) {
  TickReport report;
  report.sent = sent;
  report.received = received;
  report.applied = applied;
  report.companion_active = companion;
  return report;
}

class SchedulerTest : public ::testing::Test {
protected:
  // No listener, database or engine opener is passed, because the scripted body takes the place of
  // run_tick, which is what would use them.
  std::shared_ptr<SyncCore> make_core() {
    return SyncCore::create({.clock = clock_, .tick_body = script_.body()});
  }

  std::shared_ptr<StepClock> clock_ = std::make_shared<StepClock>();
  TickScript script_;
  vorma::testing::LogCapture logs_;
};

// One row for next_wait. pairing_done_ago is how far the clock moves on after the pairing stamp;
// unset means no pairing has finished.
struct WaitCase {
  const char* name;
  std::function<TickOutcome(SyncCore&)> body;
  std::optional<int> pairing_done_ago; // seconds
  seconds expected;
};

// Covers the branches of next_wait and the order they are tried in. A tick that sent something 3 s
// after a pairing gives 5 s, though the pairing alone would give 10 s. The rows at 179 s and 180 s
// sit on the two sides of the window's edge, and the error and throwing rows show that a failure
// gets no faster retry of its own.
TEST_F(SchedulerTest, TheNextWaitFollowsWhatTheTickDid) {
  auto outcome = [](TickOutcome o) { return [o](SyncCore&) { return o; }; };
  const std::vector<WaitCase> cases{
      {"sent", outcome(report_of(1, 0, 0)), std::nullopt, seconds(5)},
      {"received", outcome(report_of(0, 2, 0)), std::nullopt, seconds(5)},
      {"sent with a companion", outcome(report_of(1, 0, 0, true)), std::nullopt, seconds(5)},
      {"sent after a pairing", outcome(report_of(1, 0, 0)), 3, seconds(5)},
      {"only applied", outcome(report_of(0, 0, 4)), std::nullopt, seconds(60)},
      {"companion active", outcome(report_of(0, 0, 0, true)), std::nullopt, seconds(10)},
      {"nothing to do", outcome(NothingToDo{}), std::nullopt, seconds(60)},
      {"error", outcome(TickError{"sync: boom"}), std::nullopt, seconds(60)},
      {"panicked", [](SyncCore&) -> TickOutcome { throw std::runtime_error("bad"); }, std::nullopt,
       seconds(60)},
      {"pairing just done", outcome(NothingToDo{}), 0, seconds(10)},
      {"pairing 179 s ago", outcome(report_of(0, 0, 1)), 179, seconds(10)},
      {"error after a pairing", outcome(TickError{"x"}), 100, seconds(10)},
      {"pairing 180 s ago", outcome(NothingToDo{}), 180, seconds(60)},
      {"pairing long ago", outcome(NothingToDo{}), 5000, seconds(60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh clock and core for each row, so no pairing stamp or stored failure text carries over
    // from the row before.
    auto clock = std::make_shared<StepClock>();
    auto core = SyncCore::create({.clock = clock, .tick_body = c.body});
    if (c.pairing_done_ago) {
      // Stamped first and then aged by moving the clock, so next_wait measures exactly the number
      // of seconds in the row.
      core->pairing_done_at.set(clock->now());
      clock->advance(seconds(*c.pairing_done_ago));
    }
    EXPECT_EQ(run_scheduled_tick(*core), c.expected);
  }
}

// Five ticks give three lines. The report that only has a companion active moved nothing, and
// NothingToDo is neither an error nor a report, so both stay silent. Returned errors and thrown
// ones differ by tick_failed and tick_panicked.
TEST_F(SchedulerTest, ReportsEachOutcomeInItsOwnLine) {
  auto core = make_core();
  TickReport moved = report_of(2, 3, 4);
  moved.held = 1;
  moved.problems = {"a", "b"};
  script_.then(moved);
  script_.then(report_of(0, 0, 0, true));
  script_.then(TickError{"sync: engine lock poisoned"});
  script_.then([](SyncCore&) -> TickOutcome { throw std::runtime_error("disk on fire"); });
  script_.then(NothingToDo{});
  for (int i = 0; i < 5; ++i)
    run_scheduled_tick(*core);

  std::vector<std::string> lines;
  // The level goes in front of the message, so a line logged at the wrong level fails the
  // comparison too.
  for (const auto& line : logs_.lines())
    lines.push_back(std::string(log::level_name(line.level)) + " " + line.message);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "INFO sync: tick sent=2 received=3 applied=4 held=1 problems=2",
                       "WARN sync: tick_failed err=sync: engine lock poisoned",
                       "WARN sync: tick_panicked err=disk on fire",
                   }));
}

// With K for the keyring text and E for the other error, the ticks are K K K E K, nothing to do, K
// K. Logged are the first K, the E, the K after it and the K after the quiet tick, which cleared
// the stored text. That makes four lines from eight ticks.
TEST_F(SchedulerTest, AFailureRepeatedTickAfterTickIsLoggedOnce) {
  auto core = make_core();
  const std::string keyring = "sync: read device key: Keyring read failed for device: no bus";
  for (int i = 0; i < 3; ++i)
    script_.then(TickError{keyring});
  script_.then(TickError{"sync: engine lock poisoned"});
  script_.then(TickError{keyring});
  script_.then(NothingToDo{});
  script_.then(TickError{keyring});
  script_.then(TickError{keyring});
  for (int i = 0; i < 8; ++i)
    run_scheduled_tick(*core);

  std::vector<std::string> lines;
  for (const auto& line : logs_.lines())
    lines.push_back(line.message);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "sync: tick_failed err=" + keyring,
                       "sync: tick_failed err=sync: engine lock poisoned",
                       "sync: tick_failed err=" + keyring,
                       // A tick between that did not fail: the failure is news again.
                       "sync: tick_failed err=" + keyring,
                   }));
}

// The waits trace the loop: 10 s before the first tick, 60 s after the throw, 5 s after the report
// with sent=1, and 60 s after a third tick for which nothing was scripted.
TEST_F(SchedulerTest, TheLoopGoesOnAfterAFailedTick) {
  auto core = make_core();
  script_.then([](SyncCore&) -> TickOutcome { throw std::runtime_error("bad"); });
  script_.then(report_of(1, 0, 0));
  // Waits are numbered from 1. The loop checks for stopping right after each wait, so a shutdown
  // at wait n leaves n - 1 ticks: here four waits and three ticks.
  clock_->before_wait = [&](std::size_t n) {
    if (n == 4) core->shutdown();
  };
  sync_scheduler(*core);
  EXPECT_EQ(script_.ticks, 3);
  EXPECT_EQ(clock_->waits,
            (std::vector<seconds>{seconds(10), seconds(60), seconds(5), seconds(60)}));
  EXPECT_TRUE(logs_.contains("sync: tick_panicked err=bad"));
}

// The signal cuts the first wait short, so the first tick runs 0 s after the pairing. Eighteen
// waits of 10 s, waits[1] to waits[18], then fill the 180 s window exactly.
TEST_F(SchedulerTest, AfterAPairingTicksComeEveryTenSecondsForThreeMinutes) {
  auto core = make_core();
  clock_->before_wait = [&](std::size_t n) {
    if (n == 1) {
      // The pairing finishes while the scheduler waits: a tick runs at once.
      core->pairing_done_at.set(clock_->now());
      // Sent before the wait begins, so this also relies on the signal being kept until a wait
      // takes it; woke[0] checks that it was.
      core->kick_signal.notify();
    }
    // Stopping only at wait 22 leaves three waits past the window, indexes 19 to 21, to show that
    // the pace stays at 60 s.
    if (n == 22) core->shutdown();
  };
  sync_scheduler(*core);
  ASSERT_EQ(clock_->waits.size(), 22u);
  EXPECT_TRUE(clock_->woke[0]);
  // Ticks at 0 s, 10 s, … 170 s after the pairing wait 10 s; the one at 180 s waits 60 s.
  for (std::size_t i = 1; i <= 18; ++i)
    EXPECT_EQ(clock_->waits[i], seconds(10)) << "wait " << i;
  for (std::size_t i = 19; i < 22; ++i)
    EXPECT_EQ(clock_->waits[i], seconds(60)) << "wait " << i;
}

// Notifies do not queue up: however many arrive during a tick, one wake-up is pending when the
// loop waits again.
TEST_F(SchedulerTest, ThreeKicksDuringOneTickGiveExactlyOneMoreTick) {
  auto core = make_core();
  script_.then([](SyncCore& c) -> TickOutcome {
    kick(c);
    kick(c);
    kick(c);
    return NothingToDo{};
  });
  clock_->before_wait = [&](std::size_t n) {
    if (n == 4) core->shutdown();
  };
  sync_scheduler(*core);
  // Wait 1 runs out its time, wait 2 ends at once through the kicks, wait 3 runs out because
  // nothing was left over, and wait 4 is woken by the notify in shutdown.
  EXPECT_EQ(clock_->woke, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(script_.ticks, 3);
}

// Two ticks run before the shutdown at wait 3, yet one call is recorded: it comes from the start
// of sync_scheduler, not from the turns of the loop.
TEST_F(SchedulerTest, TheLoopAttributesReceivedMeetingsOnceAtStart) {
  auto core = make_core();
  auto listener = std::make_shared<RecordingListener>();
  ASSERT_TRUE(core->attach(listener));
  clock_->before_wait = [&](std::size_t n) {
    if (n == 3) core->shutdown();
  };
  sync_scheduler(*core);
  EXPECT_EQ(listener->calls(), std::vector<std::string>{"attribute_received"});
}

TEST_F(SchedulerTest, AFailedStartUpAttributionIsLoggedAndTheLoopRuns) {
  // Throws from attribute_received alone; the other overrides just complete the interface.
  class Throwing final : public SyncListener {
  public:
    void status_changed(const nlohmann::ordered_json&) override {}
    void changes_applied(std::span<const std::string>) override {}
    void attribute_received() override { throw std::runtime_error("no speakers"); }
    void group_changed() override {}
    void enqueue_recording(const engine::StagedRecording&) override {}
    std::uint8_t recording_state(std::string_view) override { return 255; }
    void forget_recording(std::string_view) override {}
  };
  auto core = make_core();
  ASSERT_TRUE(core->attach(std::make_shared<Throwing>()));
  clock_->before_wait = [&](std::size_t n) {
    if (n == 2) core->shutdown();
  };
  sync_scheduler(*core);
  EXPECT_TRUE(logs_.contains("sync: attribute_panicked err=no speakers"));
  // The shutdown comes at wait 2, so exactly one tick fits in, which proves the loop was entered
  // after the throw.
  EXPECT_EQ(script_.ticks, 1);
}

// Nine seconds is still quiet and ten is not, because nudge compares whole seconds with a strict
// less-than. With no stamp at all there is nothing to be quiet about, so the nudge goes through.
TEST_F(SchedulerTest, ANudgeWakesTheSchedulerOnlyTenSecondsAfterATickStarted) {
  struct NudgeCase {
    const char* name;
    std::optional<int> tick_started_ago;
    bool wakes;
  };
  for (const auto& c : std::vector<NudgeCase>{{"no tick yet", std::nullopt, true},
                                              {"5 s after", 5, false},
                                              {"9 s after", 9, false},
                                              {"10 s after", 10, true},
                                              {"an hour after", 3600, true}}) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<StepClock>();
    // No tick body is given and none is needed: nudge only raises the signal, and nothing here
    // waits on it.
    auto core = SyncCore::create({.clock = clock});
    if (c.tick_started_ago) {
      core->last_tick_started.set(clock->now());
      clock->advance(seconds(*c.tick_started_ago));
    }
    nudge(*core);
    // take reads the signal and clears it, so it shows whether the nudge got through without
    // running the loop.
    EXPECT_EQ(core->kick_signal.take(), c.wakes);
    // Unlike kick, a nudge leaves the flag alone, so the tick it wakes runs with kicked false.
    EXPECT_FALSE(core->kicked.load());
  }
}

TEST_F(SchedulerTest, AKickWakesTheSchedulerAndMarksTheNextTick) {
  auto core = make_core();
  // A nudge at this moment would be dropped, 0 s after a tick started; a kick does not look at the
  // stamp.
  core->last_tick_started.set(clock_->now());
  kick(*core);
  EXPECT_TRUE(core->kicked.load());
  EXPECT_TRUE(core->kick_signal.take());
  // The first take used up the wake-up, while the kicked flag is separate and stays set until
  // run_tick takes it.
  EXPECT_FALSE(core->kick_signal.take());
}

// run_tick over a library, an engine the test opens and steps that record their calls.
class RunTickTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // run_tick counts an engine without a database as nothing to do, so the fixture's engine needs
    // the pool to get as far as expire_sync_data.
    engine_->db = pool_;
  }

  // The lambdas read the fixture's members when they are called, not when the core is made, so a
  // test may change group, opened or driver_outcome before or after this call. They hold a bare
  // pointer to the fixture, so a core must not be used after its test ends.
  std::shared_ptr<SyncCore> make_core() {
    SyncSteps steps{
        .sweep_incoming = [this](database::Connection&, const std::filesystem::path& folder,
                                 std::uint64_t) -> Status {
          swept.push_back(folder);
          if (sweep_fails) return fail("disk full");
          return {};
        },
        .current_group = [this](database::DbPool&) { return group; },
        .expire_sync_data = [this](SyncEngine& engine, std::uint64_t now_ms,
                                   bool kicked) -> TickOutcome {
          // The step must receive the very engine that the opener handed out.
          EXPECT_EQ(&engine, engine_.get());
          EXPECT_GT(now_ms, 0u);
          expired_with.push_back(kicked);
          return driver_outcome;
        },
    };
    return SyncCore::create({.data_dir = dir_.path(),
                             .db = pool_,
                             .open_engine = [this](bool create) -> EngineOpen {
                               // A tick may open an engine but must not ask for one to be created.
                               EXPECT_FALSE(create);
                               return opened;
                             },
                             .steps = std::move(steps),
                             .clock = clock_,
                             .publish_status =
                                 [this](SyncCore&, bool forced) {
                                   published.push_back(forced ? "forced" : "unforced");
                                 }});
  }

  std::shared_ptr<SyncEngine> engine_ = std::make_shared<SyncEngine>();
  EngineOpen opened = engine_;
  // run_tick asks only whether a group is present, so the numbers in this id play no part.
  std::optional<vorma::sync::GroupId> group = vorma::sync::GroupId{1, 2, 3};
  TickOutcome driver_outcome = report_of(0, 0, 0);
  bool sweep_fails = false;
  std::vector<std::filesystem::path> swept;
  std::vector<bool> expired_with;
  std::vector<std::string> published;
  std::shared_ptr<StepClock> clock_ = std::make_shared<StepClock>();
  std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
  vorma::testing::LogCapture logs_;
};

// There is no attach here. The check for a listener comes before the engine is opened, so the step
// that does the work is not reached.
TEST_F(RunTickTest, WithoutAListenerTheTickFailsAsNotReady) {
  auto core = make_core();
  auto outcome = run_tick(*core);
  ASSERT_TRUE(std::holds_alternative<TickError>(outcome));
  EXPECT_EQ(std::get<TickError>(outcome).text, "Sync isn't ready yet.");
  EXPECT_TRUE(expired_with.empty());
}

TEST_F(RunTickTest, AnEngineThatCannotOpenFailsTheTickWithItsText) {
  // An error, as opposed to an empty engine pointer: the error fails the tick with its text, while
  // the empty pointer counts as nothing to do.
  opened = std::unexpected(std::string("sync: read device key: locked"));
  auto core = make_core();
  core->attach(listener_);
  auto outcome = run_tick(*core);
  ASSERT_TRUE(std::holds_alternative<TickError>(outcome));
  EXPECT_EQ(std::get<TickError>(outcome).text, "sync: read device key: locked");
  EXPECT_TRUE(expired_with.empty());
}

// The first pass has no engine, the second an engine but no group. Both publish unforced and leave
// the stamp unset, so such a tick does not make later nudges quiet.
TEST_F(RunTickTest, WithoutAnEngineOrAGroupThereIsNothingToDo) {
  for (bool engine_open : {false, true}) {
    SCOPED_TRACE(engine_open ? "no group" : "no engine");
    published.clear();
    if (engine_open)
      group.reset();
    else
      opened = std::shared_ptr<SyncEngine>{};
    auto core = make_core();
    core->attach(listener_);
    // Set directly instead of through kick, since run_tick is called by hand and needs no wake-up.
    core->kicked.store(true);
    EXPECT_TRUE(std::holds_alternative<NothingToDo>(run_tick(*core)));
    EXPECT_EQ(published, std::vector<std::string>{"unforced"});
    EXPECT_TRUE(expired_with.empty());
    EXPECT_FALSE(core->last_tick_started.get());
    EXPECT_TRUE(core->kicked.load()) << "the kick waits for a tick that runs";
    // Puts the engine back, so the second pass stops at the missing group and not at the engine
    // again.
    opened = engine_;
  }
  EXPECT_TRUE(listener_->calls().empty());
}

// Follows one full tick: the kick is taken, the start is stamped, the step's report comes back,
// the listener hears of it and the status goes out forced.
TEST_F(RunTickTest, ATickWithAppliedChangesTellsTheListener) {
  TickReport applied = report_of(0, 1, 2);
  applied.gone = {"m1", "m2"};
  driver_outcome = applied;
  auto core = make_core();
  core->attach(listener_);
  kick(*core);
  auto outcome = run_tick(*core);
  ASSERT_TRUE(std::holds_alternative<TickReport>(outcome));
  EXPECT_EQ(std::get<TickReport>(outcome).applied, 2u);
  // The order counts: the listener learns which ids are gone before it is asked to attribute.
  EXPECT_EQ(listener_->calls(),
            (std::vector<std::string>{"changes_applied m1 m2", "attribute_received"}));
  EXPECT_EQ(expired_with, std::vector<bool>{true});
  EXPECT_FALSE(core->kicked.load());
  EXPECT_EQ(core->last_tick_started.get(), clock_->now());
  EXPECT_EQ(published, std::vector<std::string>{"forced"});

  // The kick was taken: the next tick runs without it.
  run_tick(*core);
  EXPECT_EQ(expired_with, (std::vector<bool>{true, false}));
}

// Once expire_sync_data has run, the status is published forced whatever came out. Neither outcome
// applied anything, so the listener stays silent.
TEST_F(RunTickTest, ATickWithoutAppliedChangesOrWithAnErrorStillPublishes) {
  for (TickOutcome outcome : {TickOutcome{report_of(3, 0, 0)}, TickOutcome{TickError{"sync: x"}}}) {
    driver_outcome = outcome;
    published.clear();
    // attach works once per core, so each pass needs a new one; the listener is shared, and the
    // check after the loop covers both passes.
    auto core = make_core();
    core->attach(listener_);
    auto result = run_tick(*core);
    EXPECT_EQ(result.index(), outcome.index());
    EXPECT_EQ(published, std::vector<std::string>{"forced"});
  }
  EXPECT_TRUE(listener_->calls().empty());
}

TEST_F(RunTickTest, EveryTickSweepsTheIncomingFolderAndAFailedSweepOnlyWarns) {
  sweep_fails = true;
  auto core = make_core();
  core->attach(listener_);
  auto outcome = run_tick(*core);
  // The failed sweep does not show in the outcome, because sweep_incoming_files logs the error and
  // returns nothing to run_tick.
  EXPECT_TRUE(std::holds_alternative<TickReport>(outcome));
  EXPECT_EQ(swept, std::vector<std::filesystem::path>{dir_.path() / "sync" / "incoming"});
  EXPECT_TRUE(logs_.contains("sync: incoming_sweep_failed err=disk full"));
}

TEST_F(RunTickTest, AComputerWhereSyncWasNeverTurnedOnStaysQuiet) {
  const std::string keyring_line =
      "sync: keyring_unavailable err=sync: read device key: Keyring read failed for device: " +
      std::string(credentials::testing::MemoryCredentialStore::kCause);
  const struct {
    std::string name;
    bool keyring_out_of_reach;
    std::vector<std::string> sync_lines;
  } cases[] = {
      {"no device secret", false, {}},
      // Without a stored group there is no key to read: sync is off, said once.
      {"keyring out of reach", true, {keyring_line}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The shipped steps and engine slot over a credential store without a device secret.
    auto store = std::make_shared<credentials::testing::MemoryCredentialStore>();
    store->fail_all = c.keyring_out_of_reach;
    // No steps and no open_engine are passed to the core, so it fills in the default steps and
    // opens its engine through this slot.
    auto engines = std::make_shared<EngineSlot>(
        EngineSetup{.data_dir = dir_.path(),
                    .db = pool_,
                    .credentials = store,
                    .endpoint = {.address = "http://127.0.0.1:9", .tls_required = false},
                    .make_mailbox = {}});
    // Replaced before the core is built, so the list of waits starts empty for each case.
    clock_ = std::make_shared<StepClock>();
    auto core = SyncCore::create(
        {.data_dir = dir_.path(), .db = pool_, .engines = engines, .clock = clock_});
    auto listener = std::make_shared<RecordingListener>();
    core->attach(listener);
    logs_.clear();
    clock_->before_wait = [&](std::size_t n) {
      // Six waits mean five ticks, enough to show that neither the log line nor the credential
      // store call is repeated.
      if (n == 6) core->shutdown();
    };
    sync_scheduler(*core);
    EXPECT_EQ(listener->calls(), std::vector<std::string>{"attribute_received"});
    std::vector<std::string> sync_lines;
    // Other parts of the application log to the same capture, so only lines with the sync target
    // are compared.
    for (const auto& line : logs_.lines())
      if (line.target == "vorma_app::sync") sync_lines.push_back(line.message);
    EXPECT_EQ(sync_lines, c.sync_lines);
    EXPECT_EQ(store->calls().size(), 1u) << "later ticks leave the credential store alone";
    // After the first 10 s each wait is the idle one, with the keyring out of reach as well.
    EXPECT_EQ(clock_->waits, (std::vector<seconds>{seconds(10), seconds(60), seconds(60),
                                                   seconds(60), seconds(60), seconds(60)}));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "sync")) << "nothing was set up";
  }
}

} // namespace
} // namespace vorma::app::sync
