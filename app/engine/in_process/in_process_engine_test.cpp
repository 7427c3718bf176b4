/*
 * Drives the in-process speech engine through its public interfaces, from creation through model
 * loading and session start to session stop and shutdown. The EngineRig fixtures replace the
 * timer, capture and session control with recorders, so a test queues work, releases it by hand
 * and then compares events, log lines, database rows and recorded calls. Loads still run on
 * threads of their own, so tests wait for their results instead of reading them at once. Most
 * session tests follow one order: load the models, stage a meeting, start it, then stop it. Events
 * are cleared between steps, so that each check sees just the step before it.
 */
#include "app/engine/in_process/in_process_engine.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/engine/in_process/engine_status.h"
#include "app/engine/in_process/model_loading.h"
#include "app/engine/in_process/testing/engine_rig.h"
#include "app/engine/persistence/testing/dispatch_speakers.h"
#include "app/tray/tray_refresh.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using testing::EngineRig;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Leaves the microphone unset, so the start falls back to the saved one or the default.
SessionStartRequest start_for(std::string meeting) {
  return SessionStartRequest{std::move(meeting), std::nullopt};
}

// Counts matching lines, not occurrences: a line holding the text twice adds one.
std::size_t count_lines(const vorma::testing::LogCapture& logs, std::string_view text) {
  std::size_t n = 0;
  for (const auto& line : logs.lines())
    n += line.message.find(text) != std::string::npos;
  return n;
}

// ---- creation and status ----------------------------------------------------

class EngineRecord : public EngineRig {};

// The capture must exist before make_engine, because the backend line is logged during creation.
TEST_F(EngineRecord, BeforeTheFirstLoadNothingIsLoadedOrCaptured) {
  vorma::testing::LogCapture logs;
  make_engine();
  EXPECT_TRUE(logs.contains("Engine: in-process vorma-inference backend"));
  EXPECT_FALSE(engine_->is_running());
  EXPECT_FALSE(engine_->is_ready());
  EXPECT_FALSE(engine_->is_variant_loaded(settings::AsrModelVersion::V2));
  EXPECT_FALSE(engine_->has_dictation_tap());
  EXPECT_FALSE(engine_->is_capturing_mic());
  EXPECT_TRUE(engine_->model_statuses().empty());
  EXPECT_EQ(engine_->capture_session(), nullptr);
  EXPECT_TRUE(engine_->is_deaf_to_own_audio());
  EXPECT_FALSE(engine_->active_meeting_id());
}

// The engine has several base classes, so its address as one interface may differ from its address
// as another. Each comparison converts engine.get() to the interface on the left first, so
// equality means the same object. The engine is not started, so the empty default hooks are not
// filled in.
TEST_F(EngineRecord, RegisteredUnderEveryInterfaceItFills) {
  auto engine = create_engine(session_);
  register_engine(app_, engine);
  EXPECT_EQ(app_.managed<SpeechEngine>().get(), engine.get());
  EXPECT_EQ(app_.managed<ReloadableEngine>().get(), engine.get());
  EXPECT_EQ(app_.managed<transcript::SessionVocabularySink>().get(), engine.get());
  EXPECT_EQ(app_.managed<database::LiveRecording>().get(), engine.get());
}

// The first Ready is a change and builds the menu once, the repeated Ready builds nothing, and
// Recording brings the count to 2. Creating the tray itself adds no set_menu call.
TEST_F(EngineRecord, AStatusIsStoredOnceAndTheTrayMenuRebuiltOnlyOnChange) {
  ASSERT_TRUE(tray::create_main_tray(app_));
  auto tray = std::dynamic_pointer_cast<shell::testing::FakeTray>(tracker_->tray());
  ASSERT_NE(tray, nullptr);
  const auto menus = [&] {
    // The copy gives begin and end the same list; calling state() once for each could pair
    // iterators of two different lists.
    const auto calls = tray->state().calls;
    return std::count(calls.begin(), calls.end(), "set_menu");
  };
  // As the engine's own threads report it (the menu is built there).
  const auto report = [&](database::EngineStatus status) {
    // Joining at once keeps the reports in order and finishes each before the menu count is read.
    std::thread([&] { set_engine_status(app_, status); }).join();
  };
  report(database::EngineStatus::Ready);
  report(database::EngineStatus::Ready);
  EXPECT_EQ(menus(), 1);
  EXPECT_EQ(engine_status_of(app_), database::EngineStatus::Ready);
  report(database::EngineStatus::Recording);
  EXPECT_EQ(menus(), 2);
}

// ---- which packs a tier needs -------------------------------------------------

class TierReadiness : public EngineRig {};

// Vad and Diarizer are shared by the tiers. The fast tier adds CtcVocab and Eou, v2 adds Asr and
// Preview, and v3 adds their multilingual forms. An unknown name falls back to v2 instead of being
// refused.
TEST_F(TierReadiness, EachTierNeedsItsOwnPacksAndTheSharedOnes) {
  struct Case {
    const char* tier;
    std::vector<ModelKind> installed;
    bool ready;
  };
  using enum ModelKind;
  // A failing case either lacks one pack of its tier or, for v3, holds a full set that belongs to
  // v2, so a plain count of packs would not pass.
  const Case cases[] = {
      {"fast", {Vad, Diarizer, CtcVocab, Eou}, true},
      {"fast", {Vad, Diarizer, CtcVocab}, false}, // Eou missing
      {"v2", {Vad, Diarizer, Asr, Preview}, true},
      {"v2", {Vad, Asr, Preview}, false},
      {"v3", {Vad, Diarizer, AsrMultilingual, PreviewMultilingual}, true},
      {"v3", {Vad, Diarizer, Asr, Preview}, false},
      {"anything", {Vad, Diarizer, Asr, Preview}, true}, // read as v2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tier) + " " + std::to_string(c.installed.size()));
    // A fresh manager for each case keeps packs marked complete by an earlier case from counting
    // here.
    auto downloads = build_download_manager(dir_.path() / "m");
    for (ModelKind kind : c.installed) {
      // The lock lasts for one pass of the loop, so it is free again when the readiness check
      // below reads the same state.
      std::lock_guard lock(downloads->state()->mutex);
      downloads->state()->value.models[kind].status = PackStatus::Complete;
    }
    EXPECT_EQ(models_ready_for_variant(*downloads, c.tier), c.ready);
  }
  // With an empty second argument the manager counts v2 as ready though no pack was marked
  // complete; the cases above leave that argument out.
  EXPECT_TRUE(models_ready_for_variant(*build_download_manager(dir_.path() / "e", {}), "v2"));
}

// ---- loading, restart and coalescing --------------------------------------------

class ModelLoads : public EngineRig {};

// With the packs in place, start only queues the first load: nothing loads until the 2.5 s timer
// task runs. The load then reports readiness once and queues the probe.
TEST_F(ModelLoads, InstalledModelsLoadOnceAfterTheFirstLoadDelay) {
  vorma::testing::LogCapture logs;
  install_v2();
  start_engine();
  EXPECT_TRUE(engine_->is_running());
  EXPECT_TRUE(logs.contains("InProcessEngine: initial download complete — loading models now"));
  // The list holds the tasks still waiting: 2500 ms here, and only 3000 ms once this one has run
  // and the load is done.
  EXPECT_EQ(timer_.delays(), (std::vector<std::chrono::milliseconds>{2500ms}));
  EXPECT_EQ(loads_started(), 0);

  ASSERT_EQ(timer_.run_pending(), 1u);
  ASSERT_TRUE(wait_ready());
  EXPECT_TRUE(logs.contains("mark=engine_load_released"));
  EXPECT_EQ(loads_started(), 1);
  EXPECT_TRUE(engine_->is_variant_loaded(settings::AsrModelVersion::V2));
  EXPECT_FALSE(engine_->is_variant_loaded(settings::AsrModelVersion::Fast));
  EXPECT_EQ(count_events("modelsReady"), 1u);
  // Nothing parked: the after-load task probes the microphone 3 s later.
  ASSERT_TRUE(wait_timers(1));
  EXPECT_EQ(timer_.delays(), (std::vector<std::chrono::milliseconds>{3000ms}));
  timer_.run_pending();
  EXPECT_EQ(control_->calls(), Lines{"mic probe"});
}

// A restart during a load must not start a second load beside it. It sets the deferred flag, and
// the running load, once finished, queues the owed reload.
TEST_F(ModelLoads, ARestartDuringTheFirstLoadIsDeferredAndLoadsAfterIt) {
  vorma::testing::LogCapture logs;
  install_v2();
  // The closed gate keeps the first load unfinished, so the restart below is certain to meet it in
  // flight.
  close_gate();
  start_engine();
  timer_.run_pending();
  ASSERT_TRUE(wait_loads_started(1));

  engine_->restart(app_, {});
  // The restart returns with just this line and the flag set; the gate is still closed, so no
  // reload can have run yet.
  EXPECT_EQ(count_lines(logs, "coalescing (reload deferred)"), 1u);
  EXPECT_TRUE(state_->downloads->reload_deferred().load());

  open_gate();
  ASSERT_TRUE(wait_ready());
  // The owed reload runs a second later, as its own load.
  ASSERT_TRUE(wait_timers(2)); // and the after-load probe
  // Both tasks come from the one finished load: 1000 ms for the owed reload and 3000 ms for the
  // probe. Running them starts load number two, which replaces the worker set already in place.
  EXPECT_EQ(timer_.delays(), (std::vector<std::chrono::milliseconds>{1000ms, 3000ms}));
  timer_.run_pending();
  ASSERT_TRUE(wait_loads_started(2));
  EXPECT_TRUE(logs.contains("InProcessEngine::restart — replacing LoadedPipeline with new models"));
}

// The opposite order to the test above: the restart loads without waiting for the 2.5 s, and the
// first-load task then finds a load in flight and gives up.
TEST_F(ModelLoads, ARestartBeforeTheDelayLoadsAtOnceAndTheFirstLoadStandsDown) {
  vorma::testing::LogCapture logs;
  install_v2();
  close_gate();
  start_engine();
  engine_->restart(app_, {});
  ASSERT_TRUE(wait_loads_started(1));

  EXPECT_EQ(timer_.run_pending(), 1u); // the first-load task, while the restart loads
  EXPECT_TRUE(logs.contains("InProcessEngine: first load coalesced — a load is already in flight"));
  open_gate();
  ASSERT_TRUE(wait_ready());
  // Still one load: the first-load task dropped its request and left no second load behind.
  EXPECT_EQ(loads_started(), 1);
}

TEST_F(ModelLoads, ShutdownJoinsEveryWorkerAndEmptiesTheSlot) {
  // Loading comes before the log capture, so the lines found below can only come from shutdown.
  load_ready();
  vorma::testing::LogCapture logs;
  engine_->shutdown();
  EXPECT_FALSE(engine_->is_ready());
  for (const char* worker :
       {"mic audio worker", "sys audio worker", "mic commit worker", "sys commit worker"})
    EXPECT_TRUE(
        logs.contains(std::string("InProcessEngine::shutdown — ") + worker + " exited cleanly"))
        << worker;
}

// A load whose packs are marked installed but missing on disk fails.
class FailedLoads : public EngineRig {
protected:
  // The parked meeting is settled just after the error goes out, on the
  // loader's thread, so its row is awaited rather than read once.
  std::string settled_rows(const std::string& sql, const std::string& expected) {
    // Polls about once a millisecond, up to 3000 times, and stops early on a match. The final read
    // is returned even after a timeout, so a failed assertion shows the value the row really had.
    for (int i = 0; i < 3000 && rows(sql) != expected; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return rows(sql);
  }
};

// A failed load must not leave the meeting stuck in 'restarting'. Its row moves to 'ended', the
// rescue is called for it, and no pending start remains for a later load to pick up.
TEST_F(FailedLoads, AParkedResumeOfARestartingMeetingEnds) {
  exec("INSERT INTO meeting (id, startedAt, state, title) VALUES ('m1', 1, 'restarting', 'x')");
  // Parks the resume before the load fails, so the failure has a waiting meeting to settle.
  ASSERT_TRUE(session::stage_restart_recovery(*session_, "m1"));
  fail_load();
  EXPECT_EQ(count_events("error modelLoad fatal: InProcessEngine: "), 1u);
  EXPECT_EQ(settled_rows("SELECT state FROM meeting WHERE id = 'm1'", "ended"), "ended");
  EXPECT_EQ(control_->calls(), Lines{"rescue m1"});
  EXPECT_FALSE(session_->pending().has_pending_start());
  // The flag goes down right after the error is out: a later restart loads
  // again (one that comes before it only defers the reload).
  install_v2();
  bool loaded = false;
  // Up to 100 tries of 100 ms each. A try that comes before the flag drops only defers, so one
  // call might never load. The target is 2 because the failed load already counts as the first.
  for (int i = 0; i < 100 && !loaded; ++i) {
    engine_->restart(app_, {});
    loaded = wait_loads_started(2, 100ms);
  }
  EXPECT_TRUE(loaded);
}

// Unlike the resumed meeting above, this one never recorded, so its row is deleted instead of
// being marked ended.
TEST_F(FailedLoads, AParkedNewStartLosesItsStartingRow) {
  exec("INSERT INTO meeting (id, startedAt, state, title) VALUES ('m2', 1, 'starting', 'x')");
  ASSERT_TRUE(session_->pending().set_pending_start(session::PendingRecording{
      session::StartRequest{.kind = 0, .label = std::nullopt, .meeting_id = "m2", .source = ""},
      {}}));
  // The start is parked first, because the failure settles only what is waiting at that moment.
  fail_load();
  EXPECT_EQ(count_events("error modelLoad fatal"), 1u);
  EXPECT_EQ(settled_rows("SELECT count(*) FROM meeting WHERE id = 'm2'", "0"), "0");
}

// A resume waits for post-stop work only if that work is running and keep_armed is false. With
// post-stop work running, false gives "resume after post-stop m" while true gives "promote m".
TEST_F(ModelLoads, AParkedStartIsDispatchedWhenTheModelsAreReady) {
  struct Case {
    const char* name;
    bool keep_armed;
    bool post_stop_running;
    const char* call;
  };
  const Case cases[] = {
      {"resume after post-stop", false, true, "resume after post-stop m"},
      {"resume now", false, false, "promote m"},
      {"rescued resume skips the wait", true, true, "promote m"},
  };
  make_engine();
  engine_->start(app_, {}); // keeps the handle; nothing installed, so it waits
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_->in_flight = c.post_stop_running;
    engine_->dispatch_parked_start(session::TakenPending{
        session::PendingResume{.meeting_id = "m", .link = std::nullopt, .keep_armed = c.keep_armed},
        1});
    // The engine and its call list are shared by the cases, so only the newest call belongs to
    // this one.
    EXPECT_EQ(control_->calls().back(), c.call);
  }
}

// ---- the models-ready wait --------------------------------------------------------

class ModelsReadyWait : public EngineRig {
protected:
  // Starts the engine with no packs installed and holds back its blocking wait. The receiver
  // already exists by then, so messages sent before run_waiter still count for it.
  void start_waiting() {
    hold_blocking_ = true;
    start_engine();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(held_blocking_.size(), 1u);
  }
  // Moves the held task onto a real thread, so it can be used once per start_waiting. The test
  // joins that thread and removes it from blocking_.
  void run_waiter() { blocking_.emplace_back(std::move(held_blocking_.front())); }
  void flood(int messages) {
    for (int i = 0; i < messages; ++i)
      state_->downloads->models_ready().send({ModelKind::Vad});
  }
};

// One message is enough to queue the first load. It may arrive before or after the waiter begins
// to receive, since the channel keeps it.
TEST_F(ModelsReadyWait, AMessageStartsTheFirstLoad) {
  vorma::testing::LogCapture logs;
  start_waiting();
  EXPECT_TRUE(logs.contains("InProcessEngine: waiting for models-ready signal"));
  run_waiter();
  flood(1);
  blocking_.back().join();
  blocking_.pop_back();
  EXPECT_EQ(timer_.delays(), (std::vector<std::chrono::milliseconds>{2500ms}));
}

// A waiter that missed messages checks the installed packs itself. Here they are complete, so it
// queues the load without needing another message.
TEST_F(ModelsReadyWait, ALaggedWaiterLoadsWhenTheModelsAreInstalled) {
  vorma::testing::LogCapture logs;
  start_waiting();
  install_v2();
  // Four messages more than the channel holds push out the four oldest, which gives the "4 missed"
  // checked below.
  flood(static_cast<int>(kModelsReadyCapacity) + 4);
  run_waiter();
  blocking_.back().join();
  blocking_.pop_back();
  EXPECT_TRUE(logs.contains("lagged (4 missed); models installed"));
  EXPECT_EQ(timer_.delays(), (std::vector<std::chrono::milliseconds>{2500ms}));
}

// The same lag with no packs installed: the check fails, so the waiter goes back to the channel
// instead of loading too early.
TEST_F(ModelsReadyWait, ALaggedWaiterWaitsOnWhileModelsAreMissing) {
  vorma::testing::LogCapture logs;
  start_waiting();
  // One message over the capacity loses exactly one and leaves a full channel, so the next receive
  // returns at once and the join below cannot hang.
  flood(static_cast<int>(kModelsReadyCapacity) + 1);
  run_waiter();
  // Still waiting after the lag, it takes the next kept message.
  blocking_.back().join();
  blocking_.pop_back();
  EXPECT_TRUE(logs.contains("lagged (1 missed); still waiting"));
  EXPECT_EQ(timer_.delays(), (std::vector<std::chrono::milliseconds>{2500ms}));
}

// Without a closing channel the waiter would block for good. Closing must end it and queue no
// load.
TEST_F(ModelsReadyWait, AClosedChannelEndsTheWaitWithoutALoad) {
  vorma::testing::LogCapture logs;
  start_waiting();
  run_waiter();
  // Destroying the download manager destroys the sending side, which the waiting receive reports
  // as Closed.
  state_->downloads.reset();
  blocking_.back().join();
  blocking_.pop_back();
  EXPECT_TRUE(
      logs.contains("InProcessEngine: models-ready channel closed before first load: Closed"));
  EXPECT_TRUE(timer_.delays().empty());
}

// ---- session start ----------------------------------------------------------------

class SessionStart : public EngineRig {};

// The caller gets the internal reason, while the windows get a message written for the user; both
// are checked because they differ on purpose.
TEST_F(SessionStart, RefusedWhileNoWorkerSetIsLoaded) {
  vorma::testing::LogCapture logs;
  start_engine(); // nothing installed: no load
  stage("m");
  auto started = engine_->start_session(start_for("m"));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "engine workers not ready");
  EXPECT_EQ(events(),
            Lines{"error recordingStart: Models are still loading. Try again in a moment."});
  EXPECT_TRUE(logs.contains("start_session: engine workers not ready — refusing start"));
}

// A start for a tier that is not loaded is refused both times, but the follow-up differs: missing
// packs lead to a download request, installed ones to a reload.
TEST_F(SessionStart, RefusedForAnotherTierWithARestartOrADownload) {
  load_ready();
  stage("m");
  set_tier(settings::AsrModelVersion::V3);
  // Taken before the start so that the test can read the request the refusal sends.
  auto requests = state_->downloads->take_request_receiver();
  ASSERT_TRUE(requests);

  clear_events();
  auto refused = engine_->start_session(start_for("m"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "ASR model variant reloading");
  EXPECT_EQ(events(), Lines{"error recordingStart: Models are updating. Try again in a moment."});
  // Only the two multilingual packs are requested; Vad and Diarizer are already there from the
  // loaded tier.
  auto asked = requests->try_recv();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->kinds,
            (std::vector<ModelKind>{ModelKind::AsrMultilingual, ModelKind::PreviewMultilingual}));

  // With the tier's packs installed the reload is asked for; the staged start defers it.
  install(ModelKind::AsrMultilingual);
  install(ModelKind::PreviewMultilingual);
  clear_events();
  EXPECT_FALSE(engine_->start_session(start_for("m")));
  EXPECT_EQ(count_events("error recordingStart"), 1u);
  EXPECT_TRUE(state_->downloads->reload_deferred().load());
  // With the packs installed there is nothing to fetch, so the second refusal sends no download
  // request.
  EXPECT_FALSE(requests->try_recv());
}

// The mute events must come before sessionStarted, so the windows drop any mute left from an
// earlier session before they show the new one. The meeting is also persisted before the live call
// is announced.
TEST_F(SessionStart, GoesLiveWithBothSourcesUnmutedFirst) {
  load_ready();
  control_->resume = true;
  stage("m");
  clear_events();
  ASSERT_TRUE(engine_->start_session(start_for("m")));
  EXPECT_EQ(events(), (Lines{"muteChanged microphone unmuted", "muteChanged system unmuted",
                             "sessionStarted m m resume"}));
  EXPECT_EQ(engine_status_of(app_), database::EngineStatus::Recording);
  EXPECT_EQ(rows("SELECT state FROM meeting WHERE id = 'm'"), "recording");
  EXPECT_EQ(control_->calls(), (Lines{"persist m", "live call started m"}));
  EXPECT_EQ(engine_->active_meeting_id(), "m");
  ASSERT_EQ(captures_.size(), 1u);
  EXPECT_EQ(captures_[0].start_stamp, 42u);
}

// The requested microphone wins over the saved one: "usb" over "headset" gives "usb", marked
// explicit. Without a request "headset" is used but not marked, and with neither the id stays
// empty.
TEST_F(SessionStart, TheRequestsMicrophoneIsExplicitTheSavedOneIsNot) {
  struct Case {
    std::optional<std::string> requested;
    std::optional<std::string> saved;
    std::optional<std::string> used;
    bool explicit_mic;
  };
  const Case cases[] = {
      {"usb", "headset", "usb", true},
      {std::nullopt, "headset", "headset", false},
      {std::nullopt, std::nullopt, std::nullopt, false},
  };
  load_ready();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used.value_or("(default)"));
    // Writing null clears the "headset" saved by the case before; skipping the write would let it
    // leak into the last case.
    ASSERT_TRUE(state_->settings->update_settings(
        Json{{"selectedMicDeviceUID", c.saved ? Json(*c.saved) : Json(nullptr)}}));
    captures_.clear();
    // Gives each case a meeting of its own: m-usb, m-headset and m-default.
    stage("m-" + c.used.value_or("default"));
    ASSERT_TRUE(engine_->start_session(SessionStartRequest{std::nullopt, c.requested}));
    ASSERT_EQ(captures_.size(), 1u);
    EXPECT_EQ(captures_[0].mic_id, c.used);
    EXPECT_EQ(captures_[0].explicit_mic, c.explicit_mic);
    // Ends the session so that the next case can stage and start again.
    engine_->stop_session_any(StopReason::User);
  }
}

// The capture is already running when persisting fails, so the start must undo it: stop once,
// report one error, and clear the starting slot and meeting id so that a later start is not
// blocked.
TEST_F(SessionStart, AFailedGoLiveStopsTheCaptureAgain) {
  vorma::testing::LogCapture logs;
  load_ready();
  control_->fail_persist = true;
  stage("m");
  clear_events();
  auto started = engine_->start_session(start_for("m"));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "Failed to commit meeting identity at go-live");
  EXPECT_EQ(count_events("error recordingStart: Couldn't start the recording. Please try again."),
            1u);
  // Counts errors of every kind, which shows that undoing the start raised no second one.
  EXPECT_EQ(count_events("error"), 1u);
  const auto calls = control_->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "stopped reason 3"), 1);
  EXPECT_TRUE(logs.contains("start_session: go-live commit failed — aborting started capture"));
  auto s = session_->lock_session();
  EXPECT_FALSE(s->starting_slot);
  EXPECT_FALSE(s->meeting_id);
}

// ---- session stop -----------------------------------------------------------------

class SessionStop : public EngineRig {
protected:
  // Returns the new session's generation, which a stop must match to take effect. EXPECT is used
  // because ASSERT cannot appear in a function that returns a value. Clearing the events leaves
  // only those of the stop.
  std::uint64_t go_live(const std::string& meeting) {
    stage(meeting);
    EXPECT_TRUE(engine_->start_session(start_for(meeting)));
    clear_events();
    return session_->lock_session()->generation;
  }
  // Matches on the start of the text, so "stopped reason 3" counts while "live call stopped m"
  // does not.
  std::size_t stops() {
    const auto calls = control_->calls();
    return std::count_if(calls.begin(), calls.end(),
                         [](const std::string& c) { return c.starts_with("stopped"); });
  }
};

// A discarded meeting is still announced, with a mark on its event, and its live call is stopped
// like that of a kept one.
TEST_F(SessionStop, StopsAndAnnouncesKeptAndDiscardedMeetings) {
  load_ready();
  {
    // The enclosing block lets go of the table before the stop, which has to empty it.
    auto table = state_->live_picks->lock();
    table->picks["u1"] = speaker::LivePick{.speaker_id = "ana"};
    table->tentative_times["u1"] = 3.0;
  }
  go_live("kept");
  engine_->stop_session_any(StopReason::User);
  EXPECT_EQ(events(), Lines{"sessionStopped kept"});
  EXPECT_EQ(control_->calls().back(), "live call stopped kept");
  EXPECT_EQ(engine_status_of(app_), database::EngineStatus::Ready);
  EXPECT_TRUE(state_->live_picks->lock()->picks.empty());
  EXPECT_TRUE(state_->live_picks->lock()->tentative_times.empty());
  EXPECT_FALSE(session_->lock_session()->stopping);

  control_->discard = true;
  go_live("gone");
  engine_->stop_session_any(StopReason::CallEnded);
  EXPECT_EQ(events(), Lines{"sessionStopped gone discarded"});
  EXPECT_EQ(control_->calls().back(), "live call stopped gone");
}

// Stopping settles the picks still deferred and then empties the whole store, so nothing carries
// over into the next recording.
TEST_F(SessionStop, AppliesEachDeferredPickOnceAndEmptiesTheLivePickStore) {
  auto speakers = std::make_shared<testing::DispatchSpeakers>();
  // Registered before the session starts, so the picks applied at the stop reach this recorder.
  app_.manage<speaker::LiveSpeakerServices>(speakers);
  load_ready();
  go_live("kept");
  {
    auto held = state_->live_picks->lock();
    held->deferred_picks["system"] = speaker::DeferredPick{true, 6.0, "ana", "s1", 5.0};
    held->deferred_picks["microphone"] = speaker::DeferredPick{true, 2.0, "bo", "m1", 1.0};
    held->deferred_picks["empty"] = speaker::DeferredPick{}; // holds no pick
    held->picks["u1"] = speaker::LivePick{false, 0, "cy"};   // never settled: dropped
    held->recent_lines["system"].push_back({"s1", 5.0, false});
    held->tentative_times["u1"] = 3.0;
    held->taps["u1"] = 3.5;
  }
  engine_->stop_session_any(StopReason::User);
  // Two calls from three deferred entries: the empty one is skipped, and m1 comes before s1
  // although s1 was stored first. The plain pick for u1 causes no call.
  EXPECT_EQ(speakers->calls_made(), (std::vector<std::string>{"stop m1 bo", "stop s1 ana"}));
  auto held = state_->live_picks->lock();
  EXPECT_TRUE(held->picks.empty());
  EXPECT_TRUE(held->recent_lines.empty());
  EXPECT_TRUE(held->tentative_times.empty());
  EXPECT_TRUE(held->taps.empty());
  EXPECT_TRUE(held->deferred_picks.empty());
}

// Taking the change also clears it, so each check covers only the step before it. The first take,
// its result ignored, discards whatever loading left behind.
TEST_F(SessionStop, AStartAndAStopEachWakeTheCallDetection) {
  load_ready();
  (void)state_->session_change->take();
  const auto generation = go_live("m");
  EXPECT_TRUE(state_->session_change->take());

  // One below the live generation stands for an older session, so this stop is ignored and must
  // not wake the detection either.
  engine_->stop_session(generation - 1, StopReason::User); // nothing stops
  EXPECT_FALSE(state_->session_change->take());
  engine_->stop_session_any(StopReason::User);
  EXPECT_TRUE(state_->session_change->take());
}

// Covers three stops that must not act: one with an old generation, one that arrives while another
// is under way, and one that finds only a staged start.
TEST_F(SessionStop, StaleStagedOrConcurrentStopsDoNothing) {
  vorma::testing::LogCapture logs;
  load_ready();
  const auto generation = go_live("m");

  engine_->stop_session(generation - 1, StopReason::User); // an older session's
  EXPECT_EQ(stops(), 0u);
  EXPECT_EQ(count_lines(logs, "skipped — nothing to stop (stale or already done)"), 1u);

  // Holds the first stop inside the control, so the session is still stopping when the second
  // request is made.
  control_->hold_stop = true;
  auto first =
      std::async(std::launch::async, [&] { engine_->stop_session(generation, StopReason::User); });
  control_->wait_stop_entered();
  auto second =
      std::async(std::launch::async, [&] { engine_->stop_session_any(StopReason::User); });
  // The sleep gives the second stop time to reach its wait, but the result does not depend on it:
  // if it comes late, it finds the session already stopped and is skipped too.
  std::this_thread::sleep_for(20ms); // the second one is waiting on the first
  // Must come before the two get calls, which would otherwise wait forever on the held stop.
  control_->release_stop();
  first.get();
  second.get();
  EXPECT_EQ(stops(), 1u);
  // Two skips in all: the old generation earlier and the second concurrent stop.
  EXPECT_EQ(count_lines(logs, "skipped — nothing to stop"), 2u);
  engine_->wait_until_stopped();

  // A start staged but not live is left alone.
  stage("next");
  engine_->stop_session_any(StopReason::User);
  EXPECT_EQ(stops(), 1u);
  EXPECT_TRUE(session_->lock_session()->starting_slot);
}

// With the workers gone, the stop cannot finish the meeting as usual, so it sends no event and
// makes no stop call. It must still clear the stopping flag, or the session would stay marked as
// stopping.
TEST_F(SessionStop, WithoutAWorkerSetNothingIsPersistedOrAnnounced) {
  vorma::testing::LogCapture logs;
  load_ready();
  go_live("m");
  engine_->shutdown();
  engine_->stop_session_any(StopReason::User);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(stops(), 0u);
  EXPECT_TRUE(logs.contains("stop_session: workers not ready, dropping SessionStopped"));
  EXPECT_FALSE(session_->lock_session()->stopping);
}

} // namespace
} // namespace vorma::app::engine
