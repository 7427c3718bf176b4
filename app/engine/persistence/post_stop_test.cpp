/*
 * Tests the two halves of finishing a stopped recording against fakes that log their calls.
 * `PostStopTest` mostly runs `post_stop_work` on the test's own thread, over a folder laid out by
 * hand, and reads back files, events and the slot. `PostStopHooksTest` starts the after-meeting
 * chain on its real thread and waits for that thread to go idle before it looks at the log. The
 * order of the logged calls is part of what is checked.
 */
#include "app/engine/persistence/post_stop.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <future>
#include <thread>

#include "app/audio/segment_manifest.h"
#include "app/engine/persistence/testing/stop_fixture.h"
#include "app/frame/background_threads.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/thread.h"
#include "vorma-core/thread_group.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;
using testing::stop::kMeeting;
using testing::stop::write_text;

class PostStopTest : public testing::stop::StopFixture {
protected:
  // A resumed meeting's folder after the stop moved its second stretch in.
  void resumed_folder(bool with_mix = true) {
    write_text(folder(kMeeting) / "audio_0.mp3", "first");
    // Left out to act out a run whose mix was not produced.
    if (with_mix) write_text(folder(kMeeting) / "audio.mp3", "second");
    write_text(folder(kMeeting) / "audio.data", "pcm");
    write_text(folder(kMeeting) / "mic.raw", "old");
    write_text(folder(kMeeting) / "system.raw", "old");
    // The offset at which the second stretch starts; the file disappears once the run is in the
    // manifest.
    audio::write_pending_offset(folder(kMeeting), 62.5);
  }
  PostStopJob job(double offset, bool recording = true) {
    // Each job claims the slot for real, so the one before it must have released its own; while
    // the slot is held the claim is empty.
    return PostStopJob{.claim = state->recording->post_stop.claim_meeting_generation(kMeeting),
                       .meeting_id = std::string(kMeeting),
                       .generation = 4,
                       .meeting_dir = folder(kMeeting),
                       .mix_done = make_mix_done(),
                       .offset = offset,
                       .audio_recording_enabled = recording};
  }
  bool present(std::string_view name) { return fs::exists(folder(kMeeting) / name); }
};

TEST_F(PostStopTest, ResumedRunIsListedAndTheRawsRetired) {
  resumed_folder();
  auto work = job(62.5);
  // Copied before the job is moved away, so the signal can still be checked afterwards.
  const MixDone mix_done = work.mix_done;
  vorma::testing::LogCapture logs;
  post_stop_work(app, std::move(work));

  auto manifest = audio::load_segment_manifest(folder(kMeeting) / "segments.json");
  ASSERT_TRUE(manifest) << manifest.error().message;
  // The first stretch starts at 0 and the resumed one at the job's offset, 62.5.
  EXPECT_EQ(*manifest, (std::vector<audio::AudioSegment>{{"audio_0.mp3", 0}, {"audio.mp3", 62.5}}));
  EXPECT_FALSE(present("mic.raw"));
  EXPECT_FALSE(present("system.raw"));
  EXPECT_FALSE(present(".pending_offset"));
  EXPECT_EQ(events("audio:processed"), std::vector<std::string>{fmt::format("\"{}\"", kMeeting)});
  EXPECT_TRUE(mix_done->take());
  EXPECT_FALSE(state->recording->post_stop.post_stop_in_flight(kMeeting));
  // Compares the whole list, so an extra, absent or reordered call fails. Enrolment and archiving
  // come before the files are retired, and `queue_row_maybes` comes last, after the `mix_done`
  // signal.
  EXPECT_EQ(calls->calls(), (std::vector<std::string>{
                                fmt::format("auto_enrol {} audio.data 62.5", kMeeting),
                                fmt::format("archive_voiceref_audio {}", kMeeting),
                                fmt::format("emit_enrol_outcomes {} 0", kMeeting),
                                fmt::format("on_meeting_ended {}", kMeeting),
                                fmt::format("queue_row_maybes {}", kMeeting),
                            }));
  EXPECT_TRUE(logs.contains("post-stop: starting for meeting 3f2b6c1e (audio retention: enabled)"));
  EXPECT_TRUE(logs.contains("post-stop: completed for meeting 3f2b6c1e in "));
}

TEST_F(PostStopTest, FilesByRetentionAndMix) {
  struct Case {
    std::string name;
    bool recording;
    bool with_mix;
    double offset;
    bool raws_retired;
    bool manifest;
    bool processed;
  };
  // Recording off makes `has_mix` false but still retires the raws and lists the run, without an
  // event. Recording on without a mix takes the warning branch and leaves the folder alone. With a
  // mix and offset 0 the raws go and the event is sent, yet no manifest is written and
  // .pending_offset stays.
  const std::vector<Case> cases = {
      {"recording off: no mix check, raws retired, manifest appended", false, false, 62.5, true,
       true, false},
      {"no audio.mp3: everything kept for a later retry", true, false, 62.5, false, false, false},
      {"first recording: nothing to list", true, true, 0, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder(kMeeting));
    // Moves the start of the events counted to here, so an earlier case's "audio:processed" is not
    // counted again.
    events_from = shell.emitted().size();
    resumed_folder(c.with_mix);
    vorma::testing::LogCapture logs;
    post_stop_work(app, job(c.offset, c.recording));
    EXPECT_EQ(!present("mic.raw") && !present("system.raw"), c.raws_retired);
    EXPECT_EQ(present("segments.json"), c.manifest);
    // The pending offset and the manifest exclude each other: the offset is kept exactly when the
    // run was not listed.
    EXPECT_EQ(present(".pending_offset"), !c.manifest);
    EXPECT_EQ(events("audio:processed").size(), c.processed ? 1u : 0u);
    EXPECT_EQ(logs.contains("post-stop: no audio.mp3 present — keeping .pending_offset (and any "
                            "old-scheme raws) for a later retry"),
              c.recording && !c.with_mix);
  }
}

TEST_F(PostStopTest, ArchiveFailureIsLoggedAndWorkGoesOn) {
  // Makes the fake's `archive_voiceref_audio` report failure, which must cost a log line and
  // nothing more.
  speakers->archive_ok = false;
  write_text(folder(kMeeting) / "audio.mp3", "mix");
  vorma::testing::LogCapture logs;
  post_stop_work(app, job(0));
  EXPECT_TRUE(logs.contains("post-stop: voiceref archive failed meeting=3f2b6c1e mints=none"));
  EXPECT_EQ(events("audio:processed").size(), 1u);
}

TEST_F(PostStopTest, AssistantEndOfMeetingTurnWhenAWorkspaceIsSetUp) {
  settings::Settings settings;
  // The window switch, an identity and at least one workspace are needed together; without any one
  // of them the meeting would get `on_meeting_ended` instead.
  settings.agent_window_enabled = true;
  settings::AgentIdentity identity;
  identity.name = "Ada";
  settings.agents.identity = identity;
  settings::AgentWorkspace workspace;
  workspace.id = "w1";
  workspace.dir = "/tmp/w";
  settings.agents.workspaces.push_back(workspace);
  use_settings(settings);
  post_stop_work(app, job(0));
  // The 4 is the generation that `job` sets, passed through to the assistant.
  EXPECT_TRUE(calls->has(fmt::format("end_of_meeting {} 4", kMeeting)));
  EXPECT_FALSE(calls->has(fmt::format("on_meeting_ended {}", kMeeting)));
}

TEST_F(PostStopTest, WithoutTheStateFilesAreStillFinished) {
  resumed_folder();
  shell::testing::FakeShell bare_shell;
  // Shares the runtime but has neither the state nor the fixture's fakes, which is why the call
  // log stays empty below.
  AppHandle bare{bare_shell, runtime};
  // The claim is made in the fixture's registry, which the bare handle cannot reach.
  auto work = job(62.5);
  post_stop_work(bare, std::move(work));
  EXPECT_FALSE(present("mic.raw"));
  EXPECT_TRUE(present("segments.json"));
  EXPECT_TRUE(calls->calls().empty());
  // Nobody could release the slot.
  EXPECT_TRUE(state->recording->post_stop.post_stop_in_flight(kMeeting));
}

TEST_F(PostStopTest, SpawnRunsOnThePostStopThread) {
  std::string thread;
  // Runs on the post-stop thread and writes a local by reference, so the test must wait for the
  // slot before it reads `thread` or returns.
  speakers->on_enrol = [&] { thread = vorma::current_thread_name(); };
  auto work = job(0);
  spawn_post_stop(app, std::move(work));
  // The slot is released at the very end of the work, so enrolment has run by now.
  ASSERT_TRUE(post_stop_done(kMeeting));
  EXPECT_EQ(thread, "post-stop");
}

TEST_F(PostStopTest, RegistryKeepsOneHolderAndIgnoresStaleReleases) {
  auto& registry = state->recording->post_stop;
  const auto first = registry.claim_meeting_generation(kMeeting);
  ASSERT_TRUE(first);
  // One holder per meeting: a second claim comes back empty instead of replacing the first.
  EXPECT_FALSE(registry.claim_meeting_generation(kMeeting));
  registry.release_post_stop_slot(kMeeting, *first);
  const auto second = registry.claim_meeting_generation(kMeeting);
  ASSERT_TRUE(second);
  // Tokens differ between claims for the same meeting; that is how a late release by the first
  // holder is told from the second holder's.
  EXPECT_NE(*first, *second);
  registry.release_post_stop_slot(kMeeting, *first); // stale: the newer entry stays
  EXPECT_TRUE(registry.post_stop_in_flight(kMeeting));
  // The second claim still holds the slot, so the wait has to run into its 20 ms deadline and
  // report failure.
  EXPECT_FALSE(registry.wait_until_free(kMeeting, std::chrono::steady_clock::now() +
                                                      std::chrono::milliseconds(20)));
  registry.release_post_stop_slot(kMeeting, *second);
  EXPECT_FALSE(registry.post_stop_in_flight(kMeeting));
}

class PostStopHooksTest : public testing::stop::StopFixture {
protected:
  void run(MixDone mix_done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    run_post_stop_hooks(app, std::string(kMeeting), std::move(mix_done), timeout);
    finish_chain(app);
  }
  // Waits for the after-meeting chain's thread.
  static void finish_chain(AppHandle& on) {
    // Allows more time than the 5 s that `run` gives the wait for `mix_done`, so a chain that
    // times out there can still finish. Takes the handle as an argument because some tests use an
    // app of their own.
    EXPECT_TRUE(background_threads(on).wait_until_idle(std::chrono::seconds(30)));
  }
  // Notified before anyone waits: the signal has to be kept for the chain, which reaches its wait
  // later.
  static MixDone signalled() {
    auto done = make_mix_done();
    done->notify();
    return done;
  }
};

TEST_F(PostStopHooksTest, PostMeetingTaskOutcomesChooseTheActions) {
  const std::string id(kMeeting);
  struct Case {
    int answer;
    std::vector<std::string> after_task;
  };
  // 3 runs the actions and then queues the summary, 2 leaves delivery to a newer run and calls
  // nothing, and the other answers start the actions.
  const std::vector<Case> cases = {
      {3, {"run_post_meeting_actions " + id, "enqueue_summary " + id}},
      {2, {}},
      {0, {"start_post_meeting_actions " + id}},
      {1, {"start_post_meeting_actions " + id}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Each case gets its own log, fakes and app, so the expected list need not account for the
    // calls of earlier cases.
    auto log = std::make_shared<testing::stop::CallLog>();
    auto after = std::make_shared<testing::stop::FakeAfterMeeting>(log);
    auto sweeps = std::make_shared<testing::stop::FakeSpeakers>(log);
    after->task_answer = c.answer;
    shell::testing::FakeShell case_shell;
    AppHandle case_app{case_shell, runtime};
    case_app.register_state(state);
    case_app.manage<AfterMeetingWork>(after);
    case_app.manage<RecordingSpeakerWork>(sweeps);
    vorma::testing::LogCapture logs;
    run_post_stop_hooks(case_app, id, signalled(), std::chrono::seconds(5));
    finish_chain(case_app);
    // The part common to all cases: the claim with kind 0 and reason 1, the sweep, then the task
    // holding the fake's token 7. For answer 3 the two calls of that case follow, which makes five
    // entries.
    std::vector<std::string> expected = {"claim_summarize_slot " + id + " 0 1",
                                         "run_anchor_sweep " + id,
                                         "post_meeting_task " + id + " 7"};
    expected.insert(expected.end(), c.after_task.begin(), c.after_task.end());
    EXPECT_EQ(log->calls(), expected);
    EXPECT_EQ(logs.contains("a newer run for this meeting delivers it"), c.answer == 2);
    EXPECT_FALSE(logs.contains("mix_done timeout"));
  }
}

TEST_F(PostStopHooksTest, BusySummarySlotIsLoggedAndTheTaskRunsUnclaimed) {
  // The claim now comes back empty, which the fake's log shows as "none" in place of a token.
  after_meeting->slot_free = false;
  vorma::testing::LogCapture logs;
  run(signalled());
  EXPECT_TRUE(logs.contains("[post-stop] in-flight slot owned by another stream — auto-summarize "
                            "for 3f2b6c1e will queue"));
  EXPECT_TRUE(calls->has(fmt::format("post_meeting_task {} none", kMeeting)));
}

TEST_F(PostStopHooksTest, ExportProceedsWhenMixDoneNeverComes) {
  vorma::testing::LogCapture logs;
  // Nobody notifies this signal, so the chain can go on only by running out its 30 ms.
  run(make_mix_done(), std::chrono::milliseconds(30));
  EXPECT_TRUE(logs.contains("[post-stop] mix_done timeout for meeting 3f2b6c1e — proceeding to "
                            "auto-export without waiting further"));
  EXPECT_TRUE(calls->has(fmt::format("start_post_meeting_actions {}", kMeeting)));
}

TEST_F(PostStopHooksTest, TheWaitForTheMixLeavesTheWorkersFree) {
  vorma::testing::LogCapture logs;
  const MixDone mix_done = make_mix_done();
  // Far longer than the 10 s waits below, so the chain cannot get past its wait by timing out
  // while the two tasks are being checked.
  run_post_stop_hooks(app, std::string(kMeeting), mix_done, std::chrono::minutes(2));
  // The fixture's runtime has one worker and one blocking thread: a chain
  // waiting on either would hold these tasks back.
  std::promise<void> answered, answered_blocking;
  runtime.spawn([&] { answered.set_value(); });
  runtime.spawn_blocking([&] { answered_blocking.set_value(); });
  EXPECT_EQ(answered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answered_blocking.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
  // Given only after both tasks have answered, which proves they ran while the chain was still
  // waiting.
  mix_done->notify();
  finish_chain(app);
  EXPECT_TRUE(calls->has(fmt::format("start_post_meeting_actions {}", kMeeting)));
  EXPECT_FALSE(logs.contains("mix_done timeout"));
}

TEST_F(PostStopHooksTest, HooksStartedOnceTheRuntimeShutDownStillFinish) {
  // The chain has a thread of its own, but its sweep and its task go through the runtime; both
  // must still be carried out after the shutdown.
  runtime.shutdown();
  run(signalled());
  // The 7 shows that the claimed token reached the task.
  EXPECT_TRUE(calls->has(fmt::format("post_meeting_task {} 7", kMeeting)));
  EXPECT_TRUE(calls->has(fmt::format("start_post_meeting_actions {}", kMeeting)));
}

TEST_F(PostStopHooksTest, WithoutTheStateNothingRuns) {
  shell::testing::FakeShell bare_shell;
  AppHandle bare{bare_shell, runtime};
  // Registered so that a chain started by mistake would leave its calls in the log.
  bare.manage<AfterMeetingWork>(after_meeting);
  vorma::testing::LogCapture logs;
  run_post_stop_hooks(bare, std::string(kMeeting), signalled());
  // Returns without a word; the warning checked below comes from the direct call above.
  run_post_stop_hooks_for(bare, std::string(kMeeting), signalled());
  app::testing::drain(runtime);
  EXPECT_TRUE(calls->calls().empty());
  EXPECT_TRUE(logs.contains("[post-stop] AppState unavailable for meeting 3f2b6c1e — skipping the "
                            "auto-export hook"));
}

TEST_F(PostStopHooksTest, EventWithTextGoesToOneWindowWithoutPayload) {
  // The label becomes the target, so only that window is addressed.
  ASSERT_TRUE(emit_event_with_text(app, "main", "voice_reference:receipts_parked"));
  const auto sent = shell.emitted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "voice_reference:receipts_parked");
  EXPECT_EQ(sent[0].target, "main");
  EXPECT_TRUE(sent[0].payload.is_null());

  // The space and the '!' are outside the allowed characters. The count of one below shows that
  // the refusal came before anything was sent.
  EXPECT_FALSE(emit_event_with_text(app, "main", "bad event!"));
  EXPECT_EQ(shell.emitted().size(), 1u);
}

} // namespace
} // namespace vorma::app::engine
