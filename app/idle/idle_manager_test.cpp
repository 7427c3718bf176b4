/*
 * Drives `IdleManager` by hand with a fake model server, fake dictation indicators and two clocks
 * that move only when a test moves them; the activity log is read back from the library's
 * database. `fresh` builds the manager and its services, `set_policy` and `make_busy` set the
 * scene, and `tick` advances time and reports a stop. Nothing sleeps, and background work runs
 * inline, so results can be checked as soon as a call returns.
 */
#include "app/idle/idle_manager.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/download/download_state.h"
#include "app/llm/summarization_state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::idle {
namespace {

using namespace std::chrono_literals;
using settings::LlmWarmPolicy;

// Starts out running; `stops` also counts calls made while `running` is already false.
struct FakeServer final : LocalModelServer {
  bool is_running() override { return running; }
  void stop() override {
    ++stops;
    running = false;
  }
  bool running = true;
  int stops = 0;
};

// The dictation indicators; the last use is kept relative to the test clock.
struct FakeDictation final : DictationActivity {
  // Keeps a reference to the test's clock, not a copy, so `used_ago` is measured from the present
  // time at each check: 9.9 s ago stays 9.9 s ago however many ticks pass.
  explicit FakeDictation(const Clock::time_point& now) : now_(now) {}
  bool dictation_listening() const override { return listening; }
  bool assistant_listening() const override { return assistant; }
  std::optional<Clock::time_point> last_builtin_use() const override {
    if (!used_ago) return std::nullopt;
    return now_ - std::chrono::duration_cast<Clock::duration>(*used_ago);
  }
  std::uint32_t cleanups_in_flight() const override { return cleanups; }

  bool listening = false;
  bool assistant = false;
  std::optional<std::chrono::duration<double>> used_ago;
  std::uint32_t cleanups = 0;

private:
  const Clock::time_point& now_;
};

// What may keep the model busy.
enum class Busy {
  None,
  Recording,
  Downloading,
  AwaitingOnboarding, // a download phase that is not busy
  DictationListening,
  AssistantListening,
  UsedJustNow,    // 9.9 s before every tick
  UsedTenSecsAgo, // exactly 10 s: no longer recent
  CleanupInFlight,
  Summary,
};

class IdleManagerTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    fresh();
  }

  // A new manager over new services, the clock and the activity log back at the start.
  void fresh() {
    now_ = Clock::time_point{} + 1000h;
    wall_ = 1'700'000'000;
    detached_ = 0;
    // The database outlives a call to `fresh`, so rows from one table case would otherwise show up
    // in the next one's `activity_rows`.
    exec("DELETE FROM activity");
    server_ = std::make_shared<FakeServer>();
    dictation_ = std::make_shared<FakeDictation>(now_);
    session_ = std::make_shared<session::SessionRegistry>();
    summaries_ = std::make_shared<llm::SummarizationState>();
    downloads_ = std::make_shared<SharedDownloadState>();
    settings_ = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                          settings::default_settings());
    manager_ = std::make_shared<IdleManager>(IdleManagerParts{
        .dictation = dictation_,
        .session = session_,
        .summaries = summaries_,
        .downloads = downloads_,
        .settings = settings_,
        .server = server_,
        .activity = pool_,
        .now = [this] { return now_; },
        .wall_now = [this] { return wall_; },
        .run_in_background =
            [this](std::function<void()> work) {
              // Counts the hand-off, then does the work at once: `detached_` shows that the import
              // path used this hook, and the stop is already visible on return.
              ++detached_;
              work();
            },
    });
  }

  void set_policy(LlmWarmPolicy policy, std::uint32_t threshold = 120) {
    const char* name = policy == LlmWarmPolicy::PreWarm    ? "preWarm"
                       : policy == LlmWarmPolicy::KeepWarm ? "keepWarm"
                                                           : "evictOnIdle";
    auto changed = settings_->update_settings(
        Json{{"warmPolicy", {{"llm", name}, {"idleThresholdSecs", threshold}}}});
    // A failed `ASSERT_TRUE` leaves only this helper; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(changed) << changed.error().message;
  }

  void make_busy(Busy busy) {
    switch (busy) {
    case Busy::None: break;
    case Busy::Recording:
      ASSERT_TRUE(session::begin_session_if_idle(*session_, session::StartRequest::for_import("m1"),
                                                 session::StartProvenance::for_import()));
      break;
    case Busy::Downloading: set_download(DownloadPhase::Status::Downloading); break;
    case Busy::AwaitingOnboarding: set_download(DownloadPhase::Status::AwaitingOnboarding); break;
    case Busy::DictationListening: dictation_->listening = true; break;
    case Busy::AssistantListening: dictation_->assistant = true; break;
    case Busy::UsedJustNow: dictation_->used_ago = 9.9s; break;
    case Busy::UsedTenSecsAgo: dictation_->used_ago = 10s; break;
    case Busy::CleanupInFlight: dictation_->cleanups = 1; break;
    case Busy::Summary: start_summary(); break;
    }
  }
  void set_download(DownloadPhase::Status status) {
    std::lock_guard lock(downloads_->mutex);
    downloads_->value.phase.status = status;
  }
  void start_summary() {
    summaries_->lock_slot()->running =
        summaries_->new_run_record("m1", false, llm::SummaryTrigger::Automatic);
  }
  void end_summary() { summaries_->lock_slot()->running.reset(); }

  // Moves the clock on by `step` and ticks; whether this tick stopped the server.
  bool tick(std::chrono::duration<double> step = kTickInterval) {
    now_ += std::chrono::duration_cast<Clock::duration>(step);
    wall_ += step.count();
    // Compares the number of calls, not `running`, so a stop sent to a server that is already down
    // counts too.
    const int before = server_->stops;
    manager_->idle_tick();
    return server_->stops != before;
  }

  std::string activity_rows() {
    return rows("SELECT reason, startedAt, label, provider, dataFlow FROM activity ORDER BY id");
  }

  // Declared before `dictation_` and `manager_`, which read it by reference or through `this`:
  // members are destroyed in reverse order, so the clock outlives them.
  Clock::time_point now_;
  double wall_ = 0;
  std::shared_ptr<FakeServer> server_;
  std::shared_ptr<FakeDictation> dictation_;
  std::shared_ptr<session::SessionRegistry> session_;
  std::shared_ptr<llm::SummarizationState> summaries_;
  std::shared_ptr<SharedDownloadState> downloads_;
  std::shared_ptr<settings::SettingsStore> settings_;
  std::shared_ptr<IdleManager> manager_;
  int detached_ = 0;
};

TEST_F(IdleManagerTest, TheTickStopsTheServerOnlyUnderEvictOnIdleWhenNothingIsBusy) {
  struct Case {
    LlmWarmPolicy policy;
    Busy busy;
    int stopping_tick; // 1-based; 0: never within seven ticks
  };
  // The first idle tick only records the time; four ticks later 120 s have passed.
  const Case cases[] = {
      {LlmWarmPolicy::EvictOnIdle, Busy::None, 5},
      {LlmWarmPolicy::EvictOnIdle, Busy::AwaitingOnboarding, 5},
      {LlmWarmPolicy::EvictOnIdle, Busy::UsedTenSecsAgo, 5},
      {LlmWarmPolicy::KeepWarm, Busy::None, 0},
      {LlmWarmPolicy::PreWarm, Busy::None, 0},
      {LlmWarmPolicy::EvictOnIdle, Busy::Recording, 0},
      {LlmWarmPolicy::EvictOnIdle, Busy::Downloading, 0},
      {LlmWarmPolicy::EvictOnIdle, Busy::DictationListening, 0},
      {LlmWarmPolicy::EvictOnIdle, Busy::AssistantListening, 0},
      {LlmWarmPolicy::EvictOnIdle, Busy::UsedJustNow, 0},
      {LlmWarmPolicy::EvictOnIdle, Busy::CleanupInFlight, 0},
      {LlmWarmPolicy::EvictOnIdle, Busy::Summary, 0},
  };
  for (const Case& c : cases) {
    fresh();
    set_policy(c.policy);
    make_busy(c.busy);
    const std::string what =
        std::to_string(static_cast<int>(c.policy)) + "/" + std::to_string(static_cast<int>(c.busy));
    int stopped_at = 0;
    // Seven ticks reach 180 s past the first one, well over the 120 s threshold, so an unwanted
    // stop in a row expecting 0 would show.
    for (int i = 1; i <= 7 && stopped_at == 0; ++i) {
      if (tick()) stopped_at = i;
      // Only a counting tick keeps the time it started from.
      const bool counting = c.stopping_tick != 0 && stopped_at == 0;
      // In a row that stops at tick 5, the time is set after ticks 1 to 4 and gone after tick 5.
      // In the others it is empty after each tick.
      EXPECT_EQ(manager_->idle_since().has_value(), counting) << what << " tick " << i;
    }
    EXPECT_EQ(stopped_at, c.stopping_tick) << what;
    EXPECT_EQ(server_->running, c.stopping_tick == 0) << what;
  }
}

// The count runs from the first tick, so the next two see 89.9 s and 90.0 s. The first is under
// the 90 s threshold; the second meets it, since only a smaller `elapsed` returns early.
TEST_F(IdleManagerTest, TheThresholdComesFromTheSettingsAndExactlyReachingItIsEnough) {
  set_policy(LlmWarmPolicy::EvictOnIdle, 90);
  EXPECT_FALSE(tick()); // starts the count
  EXPECT_FALSE(tick(89.9s));
  EXPECT_TRUE(tick(0.1s));
}

TEST_F(IdleManagerTest, AStopIsLoggedAndRecordedWithoutAChangeEvent) {
  vorma::testing::LogCapture logs;
  set_policy(LlmWarmPolicy::EvictOnIdle, 120);
  tick();
  // The first tick puts the wall clock at 1700000030 and this one adds 120.5, which gives the
  // recorded 1700000150.5. The log says 120.5s because idle time counts from the first tick, not
  // from the start of the test.
  EXPECT_TRUE(tick(120.5s));
  EXPECT_TRUE(logs.contains("IdleManager: idle for 120.5s >= threshold 120s — stopping local LLM"));
  EXPECT_EQ(activity_rows(), "server-stop-idle|1700000150.5|Built-in|Built-in|local");
  EXPECT_FALSE(manager_->idle_since().has_value());
  EXPECT_TRUE(manager_->stopped_at() == now_);
}

// With the server down, `idle_tick` still calls `stop` at the threshold but skips the log line,
// the entry and `note_stop`. The countdown is cleared either way.
TEST_F(IdleManagerTest, WithTheServerDownTheThresholdNeitherLogsNorRecords) {
  vorma::testing::LogCapture logs;
  server_->running = false;
  tick();
  tick(120s);
  EXPECT_EQ(server_->stops, 1); // harmless, and clears a start in flight
  EXPECT_FALSE(logs.contains("IdleManager: idle for"));
  EXPECT_EQ(activity_rows(), "");
  EXPECT_FALSE(manager_->stopped_at().has_value());
  EXPECT_FALSE(manager_->idle_since().has_value());
}

// No policy is set here, so the stop at t=300 needs default settings that evict on idle with a
// threshold above 90 s and at most 120 s.
TEST_F(IdleManagerTest, ASummaryAcrossTicksRestartsTheCountFromZero) {
  EXPECT_FALSE(tick()); // t=30: count from here
  // Without the summary, the tick at t=150 would be 120 s after the first and stop the server. A
  // busy tick discards the start time; it doesn't pause the count.
  start_summary();
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(tick()); // t=60..150: busy, no count
  end_summary();
  EXPECT_FALSE(tick()); // t=180: count again from here
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(tick());
  EXPECT_TRUE(tick()); // t=300
}

TEST_F(IdleManagerTest, FocusOneTickBeforeTheThresholdRestartsTheCount) {
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(tick()); // counting since the first
  // The count stands at 90 s here (t=30 to t=120). After the reset, the tick at t=150 only stores
  // a new start, and the stop moves to t=270.
  manager_->clear_idle_since();
  EXPECT_FALSE(tick()); // the threshold would have been reached here
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(tick());
  EXPECT_TRUE(tick());
}

TEST_F(IdleManagerTest, AChangeOfPolicyRestartsTheCount) {
  tick();
  tick();
  // The single tick under "keepWarm" at t=90 clears the start time. Back under "evictOnIdle" the
  // count begins again at t=120, so the stop comes at t=240, not t=150.
  set_policy(LlmWarmPolicy::KeepWarm);
  EXPECT_FALSE(tick());
  EXPECT_FALSE(manager_->idle_since().has_value());
  set_policy(LlmWarmPolicy::EvictOnIdle);
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(tick());
  EXPECT_TRUE(tick());
}

// The import path has no countdown and doesn't ask `busy`, so a recording or a download doesn't
// hold it back, while a summary or use of the model does. The clocks don't move here, so the
// recorded time is the starting 1700000000.0.
TEST_F(IdleManagerTest, AnImportEvictsARunningServerThatNothingNeeds) {
  struct Case {
    const char* what;
    LlmWarmPolicy policy;
    Busy busy;
    bool running;
    bool evicts;
  };
  const Case cases[] = {
      {"evict on idle", LlmWarmPolicy::EvictOnIdle, Busy::None, true, true},
      // The import's own session and the downloads do not keep the model.
      {"a recording session", LlmWarmPolicy::EvictOnIdle, Busy::Recording, true, true},
      {"a download", LlmWarmPolicy::EvictOnIdle, Busy::Downloading, true, true},
      {"used 10 s ago", LlmWarmPolicy::EvictOnIdle, Busy::UsedTenSecsAgo, true, true},
      {"keep warm", LlmWarmPolicy::KeepWarm, Busy::None, true, false},
      {"pre-warm", LlmWarmPolicy::PreWarm, Busy::None, true, false},
      {"a summary", LlmWarmPolicy::EvictOnIdle, Busy::Summary, true, false},
      {"a clean-up in flight", LlmWarmPolicy::EvictOnIdle, Busy::CleanupInFlight, true, false},
      {"used just now", LlmWarmPolicy::EvictOnIdle, Busy::UsedJustNow, true, false},
      {"dictation listens", LlmWarmPolicy::EvictOnIdle, Busy::DictationListening, true, false},
      {"the assistant listens", LlmWarmPolicy::EvictOnIdle, Busy::AssistantListening, true, false},
      {"no server", LlmWarmPolicy::EvictOnIdle, Busy::None, false, false},
  };
  for (const Case& c : cases) {
    fresh();
    vorma::testing::LogCapture logs;
    set_policy(c.policy);
    make_busy(c.busy);
    server_->running = c.running;
    manager_->on_import_started();
    EXPECT_EQ(server_->stops, c.evicts ? 1 : 0) << c.what;
    // An eviction must go through `run_in_background`; a direct `stop` would leave `detached_` at
    // 0.
    EXPECT_EQ(detached_, c.evicts ? 1 : 0) << c.what;
    EXPECT_EQ(logs.contains("IdleManager: import started — evicting local LLM (EvictOnIdle)"),
              c.evicts)
        << c.what;
    EXPECT_EQ(activity_rows(),
              c.evicts ? "server-stop-recording|1700000000.0|Built-in|Built-in|local" : "")
        << c.what;
    EXPECT_EQ(manager_->stopped_at().has_value(), c.evicts) << c.what;
  }
}

TEST_F(IdleManagerTest, TheYieldSeesTheCleanUpsInFlight) {
  EXPECT_EQ(manager_->uses_in_progress(), 0u);
  // `uses_in_progress` hands on the count itself, while `local_model_in_use` asks only whether it
  // is nonzero.
  dictation_->cleanups = 2;
  EXPECT_EQ(manager_->uses_in_progress(), 2u);
  EXPECT_TRUE(manager_->local_model_in_use());
}

// With no handles given, `dictation` falls back to the base class, whose answers all mean idle,
// and `busy` skips the rest. The tick and the import both return at the policy check, and without
// `activity` there is nowhere to append an entry.
TEST(IdleManagerAlone, MissingHandlesReadAsIdleAndNeverStop) {
  IdleManager manager({});
  EXPECT_FALSE(manager.busy());
  manager.idle_tick(); // no settings: no policy to evict under
  EXPECT_FALSE(manager.idle_since().has_value());
  manager.on_import_started();
  manager.record_builtin_activity(activity::ActivityReason::ServerStopIdle, 1);
  EXPECT_FALSE(manager.stopped_at().has_value());
}

} // namespace
} // namespace vorma::app::idle
