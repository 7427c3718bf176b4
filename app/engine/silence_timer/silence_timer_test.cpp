/*
 * Drives the silence timer's loop on fake time and checks when cards are offered, what they say
 * and what they leave in the session. Most tests call run_silence_timer on the test's own thread
 * with a clock whose sleep advances `now` by 15 seconds, so that ten minutes are 40 passes without
 * real waiting. The fixture puts a session, a database and fake neighbours into the application
 * state and goes live with meeting "m1" before each test. The stop always comes from inside the
 * fake sleep, since the loop looks at its flags only around a wait. One later test uses the real
 * thread through the session events.
 */
#include "app/engine/silence_timer/silence_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/database/testing/library_fixture.h"
#include "app/engine/engine_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/thread.h"

namespace vorma::app::engine {
namespace {

constexpr std::int64_t kGoLive = 1'700'000'000'000; // Unix ms
constexpr std::int64_t kWakeMs = kSilenceTimerWake.count();

// Records every card; answers `shown` (or the next of `answers` while any are left).
class FakeNotices final : public DesktopNotices {
public:
  struct Shown {
    NotificationCard card;
    bool meeting_active = false;
    std::string thread;
  };
  // The hook is copied under the lock and called after it is released, so that it may read this
  // fake or change the session without blocking on `mutex`. The card is recorded before the answer
  // is known, so held-back cards are in `cards` too.
  bool show_notification(AppHandle&, NotificationCard card, bool meeting_active) override {
    std::function<void()> during;
    bool answer;
    {
      std::lock_guard lock(mutex);
      cards.push_back({std::move(card), meeting_active, current_thread_name()});
      answer = answers.empty() ? true : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      during = while_showing;
    }
    if (during) during();
    return answer;
  }
  bool disclosure_nudge_enabled() override { return false; }

  std::vector<Shown> all() {
    std::lock_guard lock(mutex);
    return cards;
  }
  std::vector<std::uint32_t> minutes() {
    std::vector<std::uint32_t> out;
    // A card without minutes shows up as 0, a value the timer never produces, since its smallest
    // is 10.
    for (const auto& c : all())
      out.push_back(c.card.data.silent_minutes.value_or(0));
    return out;
  }

  std::mutex mutex;
  std::vector<Shown> cards;
  std::vector<bool> answers;
  // Runs in the middle of the timer's pass, after the session was read and before the nudge is
  // written back.
  std::function<void()> while_showing;
};

class FakeImports final : public ImportActivity {
public:
  bool import_in_progress() override { return running.load(); }
  std::atomic<bool> running{false};
};

class SilenceTimerTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    state->session = std::make_shared<session::SessionRegistry>();
    state->db = pool_;
    app.register_state(state);
    app.manage<DesktopNotices>(notices);
    app.manage<ImportActivity>(imports);
    go_live("m1", kGoLive);
  }
  void TearDown() override { runtime.shutdown(); }

  // What the recording control does at a go-live.
  void go_live(std::string meeting_id, std::int64_t at_ms) {
    auto session = state->session->lock_session();
    session->meeting_id = std::move(meeting_id);
    // The new generation is what tells the timer that a card belongs to an earlier recording.
    ++session->generation;
    session->last_speech_ms = at_ms;
    session->silence_nudges = 0;
  }
  // What segment dispatch does on a line.
  void speech_at(std::int64_t at_ms) {
    auto session = state->session->lock_session();
    session->last_speech_ms = at_ms;
    session->silence_nudges = 0;
  }
  session::SessionState session_copy() { return *state->session->lock_session(); }

  // Runs the timer's loop here for `passes` wake-ups, 15 s of fake time each;
  // `after_wake(pass)` runs as each wait ends, before the pass reads anything.
  // Returns the pass at which each card was offered.
  std::vector<int> run_passes(int passes, std::function<void(int)> after_wake = nullptr) {
    // Takes a generation as start_silence_timer does but spawns no thread, so one test can call
    // this several times.
    const std::uint64_t generation = state->silence_timer->generation.fetch_add(1) + 1;
    state->silence_timer->running.store(true);
    std::vector<int> offered_at;
    int pass = 0;
    // Passes count from 1, and a card that is held back is listed as well, because the hook runs
    // whatever the answer is.
    notices->while_showing = [&] { offered_at.push_back(pass); };
    SilenceTimerClock clock{
        .now_ms = [&] { return now; },
        .sleep =
            [&](std::chrono::milliseconds wait) {
              EXPECT_EQ(wait, kSilenceTimerWake);
              // The wait after the last pass only stops the timer. The loop checks again right
              // after the sleep, so no further pass reads the session and `now` stays at the last
              // pass.
              if (pass == passes) {
                state->silence_timer->running.store(false);
                return;
              }
              now += wait.count();
              ++pass;
              if (after_wake) after_wake(pass);
            },
    };
    run_silence_timer(app, *state->silence_timer, generation, clock);
    // The hook refers to locals of this function and must not outlive the call.
    notices->while_showing = nullptr;
    return offered_at;
  }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<FakeNotices> notices = std::make_shared<FakeNotices>();
  std::shared_ptr<FakeImports> imports = std::make_shared<FakeImports>();
  // Carries on from one run_passes call to the next, so a second run starts where the first ended.
  std::int64_t now = kGoLive;
};

TEST_F(SilenceTimerTest, SilentRecordingIsNudgedAtTenMinutesThenEveryTen) {
  // 40 wake-ups of 15 s are exactly 10 minutes after the go-live.
  EXPECT_EQ(run_passes(80), (std::vector<int>{40, 80}));
  // The first card counts one nudge and moves the last speech to pass 40, so the second comes 40
  // passes later and says 10 * (1 + 1) = 20.
  EXPECT_EQ(notices->minutes(), (std::vector<std::uint32_t>{10, 20}));
  const auto session = session_copy();
  EXPECT_EQ(session.silence_nudges, 2u);
  EXPECT_EQ(session.last_speech_ms, kGoLive + 80 * kWakeMs);
}

TEST_F(SilenceTimerTest, NineMinutesFiftyNineIsNotQuiet) {
  speech_at(kGoLive + kWakeMs - 599'000); // at the first wake: 9 min 59 s of silence
  // Pass 1 sees 599,000 ms, just under the limit of 600,000; pass 2 sees 614,000 ms and offers the
  // card. Its minutes come from the nudge count, not from the measured silence, so they read 10.
  EXPECT_EQ(run_passes(2), (std::vector<int>{2}));
  EXPECT_EQ(notices->minutes(), (std::vector<std::uint32_t>{10}));
}

TEST_F(SilenceTimerTest, SpeechAfterACardStartsTheCountAgain) {
  const auto offered = run_passes(120, [&](int pass) {
    // Runs before pass 50 reads the session. The ten minutes start again there, which puts the
    // next card at 50 + 40 = 90, and the cleared nudge count makes it say 10 instead of 20.
    if (pass == 50) speech_at(now);
  });
  EXPECT_EQ(offered, (std::vector<int>{40, 90}));
  EXPECT_EQ(notices->minutes(), (std::vector<std::uint32_t>{10, 10}));
}

TEST_F(SilenceTimerTest, LastSpeechInTheFutureCountsAsJustNow) {
  speech_at(kGoLive + 3'600'000);
  // Pass 40 is ten minutes after the go-live and still 50 minutes before the last speech. The
  // negative difference is clamped to 0.
  EXPECT_TRUE(run_passes(40).empty());
}

TEST_F(SilenceTimerTest, NoCardWithoutAMeetingOrALastSpeech) {
  {
    auto session = state->session->lock_session();
    session->last_speech_ms.reset();
  }
  // 41 passes go one past the point where a card would otherwise be due.
  EXPECT_TRUE(run_passes(41).empty());
  {
    auto session = state->session->lock_session();
    session->last_speech_ms = kGoLive;
    session->meeting_id.reset();
  }
  // The clock already stands 41 passes after the go-live, so with a meeting this run would offer a
  // card on its first pass. Only the missing meeting id prevents it.
  EXPECT_TRUE(run_passes(41).empty());
}

TEST_F(SilenceTimerTest, HeldBackCardIsOfferedAgainNextPass) {
  notices->answers = {false, false};
  // The first two cards are refused and the third is accepted, as the list of answers is then
  // empty. A refusal leaves the last speech alone, so the retry comes 15 seconds later and not
  // after another ten minutes.
  EXPECT_EQ(run_passes(42), (std::vector<int>{40, 41, 42}));
  // Nothing counted for the cards not shown.
  EXPECT_EQ(notices->minutes(), (std::vector<std::uint32_t>{10, 10, 10}));
  const auto session = session_copy();
  EXPECT_EQ(session.silence_nudges, 1u);
  EXPECT_EQ(session.last_speech_ms, kGoLive + 42 * kWakeMs);
}

TEST_F(SilenceTimerTest, ImportSuppressesTheCard) {
  imports->running = true;
  const auto offered = run_passes(45, [&](int pass) {
    // The hook runs before pass 44 asks about imports. By then the silence has lasted 44 * 15 s =
    // 11 minutes, so the card is due at once.
    if (pass == 44) imports->running = false;
  });
  EXPECT_EQ(offered, (std::vector<int>{44}));
}

TEST_F(SilenceTimerTest, CardShownAfterANewGoLiveLeavesTheNewSessionAlone) {
  // The recording is stopped and another goes live while the card is on its way.
  auto& registry = *state->session;
  const std::uint64_t generation = state->silence_timer->generation.fetch_add(1) + 1;
  state->silence_timer->running.store(true);
  int pass = 0;
  // Changes the session from inside the card call, which relies on the timer not holding the
  // session lock at that moment.
  notices->while_showing = [&] { go_live("m2", now); };
  SilenceTimerClock clock{.now_ms = [&] { return now; },
                          .sleep =
                              [&](std::chrono::milliseconds wait) {
                                // The 41st wait ends the loop, so that pass 40 is the last one to
                                // read the session.
                                if (++pass > 40) state->silence_timer->running.store(false);
                                now += wait.count();
                              }};
  run_silence_timer(app, *state->silence_timer, generation, clock);
  ASSERT_EQ(notices->all().size(), 1u);
  const auto session = *registry.lock_session();
  EXPECT_EQ(session.meeting_id, "m2");
  // Would be 1 if the nudge for m1 had been counted against the new recording.
  EXPECT_EQ(session.silence_nudges, 0u);
  EXPECT_EQ(session.last_speech_ms, kGoLive + 40 * kWakeMs); // m2's go-live, not the nudge
}

TEST_F(SilenceTimerTest, StopAndRestartWithinOneWakeLeavesOnlyTheNewTimer) {
  speech_at(kGoLive - kQuietAfterMs); // quiet already: any pass would nudge
  vorma::testing::LogCapture logs;
  auto& timer = *state->silence_timer;
  const std::uint64_t old_generation = timer.generation.fetch_add(1) + 1;
  timer.running.store(true);
  SilenceTimerClock old_clock{.now_ms = [&] { return now; },
                              .sleep =
                                  [&](std::chrono::milliseconds wait) {
                                    now += wait.count();
                                    // What the stop and the next start do meanwhile.
                                    timer.running.store(false);
                                    // After this wait `running` is true again, so the changed
                                    // generation is the only sign that the old timer was
                                    // overtaken.
                                    timer.generation.fetch_add(1);
                                    timer.running.store(true);
                                  }};
  run_silence_timer(app, timer, old_generation, old_clock);
  // The silence was long enough at this wake-up, so a missing second check after the sleep would
  // have shown a card.
  EXPECT_TRUE(notices->all().empty());
  EXPECT_TRUE(
      logs.contains("Silence timer stopped (generation " + std::to_string(old_generation) + ")"));
  EXPECT_TRUE(timer.running.load()); // the old timer left the new one's flag alone
  // The new timer nudges as usual.
  EXPECT_EQ(run_passes(1), (std::vector<int>{1}));
}

TEST_F(SilenceTimerTest, CardNamesTheMeetingItsJoinLinkAndCallApp) {
  exec("INSERT INTO meeting (id, startedAt, meetingUrl) VALUES "
       "('m1', 1, 'https://meet.example.com/abc-defg-hij')");
  {
    auto session = state->session->lock_session();
    session->call.link = session::CallLinkApp{.linked_app = 0, .app_on_mic = true};
  }
  ASSERT_EQ(run_passes(40).size(), 1u);
  const auto shown = notices->all().at(0);
  EXPECT_TRUE(shown.meeting_active);
  EXPECT_EQ(shown.card.kind, notifications::NotificationKind::RecordingQuiet);
  // The id and the timestamp are checked apart from the data, which is compared as a whole below.
  EXPECT_TRUE(is_uuid_v4(shown.card.id));
  EXPECT_GT(shown.card.timestamp, 0u);
  const std::string app_name = recording::call_app_label(recording::CallAppCatalogue{}, 0).second;
  OrderedJson expected = OrderedJson::object();
  expected["appName"] = app_name;
  expected["meetingId"] = "m1";
  expected["actions"] = OrderedJson::parse(R"([{"id":"stop","label":"Stop recording"}])");
  expected["joinUrl"] = "https://meet.example.com/abc-defg-hij";
  expected["quietReason"] = "silence";
  expected["sessionGeneration"] = session_copy().generation;
  expected["silentMinutes"] = 10;
  // Compares the serialized text, so the order of the keys counts as well as their values.
  EXPECT_EQ(notifications::notification_data_json(shown.card.data).dump(), expected.dump());
}

TEST_F(SilenceTimerTest, CardWithoutJoinLinkOrCallAppLeavesThemOut) {
  ASSERT_EQ(run_passes(40).size(), 1u); // no meeting row at all
  // Fields without a value are absent from the JSON, not written as null.
  EXPECT_EQ(notifications::notification_data_json(notices->all().at(0).card.data).dump(),
            R"({"meetingId":"m1","actions":[{"id":"stop","label":"Stop recording"}],)"
            R"("quietReason":"silence","sessionGeneration":)" +
                std::to_string(session_copy().generation) + R"(,"silentMinutes":10})");
}

TEST_F(SilenceTimerTest, QuietMinutesSaturate) {
  {
    auto session = state->session->lock_session();
    session->silence_nudges = std::numeric_limits<std::uint32_t>::max();
  }
  // 10 * (4294967295 + 1) does not fit in 32 bits, so the card carries the largest value instead.
  ASSERT_EQ(run_passes(40).size(), 1u);
  EXPECT_EQ(notices->minutes(),
            (std::vector<std::uint32_t>{std::numeric_limits<std::uint32_t>::max()}));
  // An increment here would wrap to 0 and the next card would say 10 minutes again.
  EXPECT_EQ(session_copy().silence_nudges, std::numeric_limits<std::uint32_t>::max());
}

// The real thread: started and stopped by the session's events.
TEST_F(SilenceTimerTest, SessionEventsStartAndStopTheTimerThread) {
  vorma::testing::LogCapture logs;
  std::mutex clock_mutex;
  std::int64_t fake_now = kGoLive;
  // Must be registered before the start, because start_silence_timer copies the clock when it
  // spawns the thread.
  app.manage(std::make_shared<SilenceTimerClock>(SilenceTimerClock{
      .now_ms =
          [&] {
            std::lock_guard lock(clock_mutex);
            return fake_now;
          },
      .sleep =
          [&](std::chrono::milliseconds wait) {
            // About one real millisecond stands for 15 seconds, so the 40 wake-ups to the first
            // card pass quickly.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard lock(clock_mutex);
            fake_now += wait.count();
          },
  }));
  const auto wait_until = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Asks once more after the loop, so running out of time gives false and fails the assertion at
    // the caller.
    return done();
  };

  start_silence_timer("utterance", app); // not a session event
  EXPECT_FALSE(state->silence_timer->running.load());
  start_silence_timer("sessionStarted", app);
  EXPECT_TRUE(state->silence_timer->running.load());
  const std::uint64_t generation = state->silence_timer->generation.load();
  ASSERT_TRUE(wait_until([&] { return !notices->all().empty(); }));
  // The thread's name shows that the card came from the spawned timer and not from the test's own
  // thread.
  EXPECT_EQ(notices->all().at(0).thread, "silence-timer");

  start_silence_timer("sessionStopped", app);
  EXPECT_FALSE(state->silence_timer->running.load());
  // The stop only clears the flag; the thread ends after its current sleep. Its closing log line
  // is awaited because the clock uses this test's locals by reference.
  ASSERT_TRUE(wait_until([&] {
    return logs.contains("Silence timer stopped (generation " + std::to_string(generation) + ")");
  }));
}

TEST(SilenceTimer, WithoutApplicationStateNothingStarts) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  // No state was registered on this handle, so the start returns before it touches a generation or
  // spawns a thread.
  start_silence_timer("sessionStarted", app); // skipped, not waited for
  runtime.shutdown();
}

} // namespace
} // namespace vorma::app::engine
