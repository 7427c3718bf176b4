/*
 * Finishes a stopped recording in two chains, each on a background thread of its own.
 * `spawn_post_stop` runs `post_stop_work`, which settles voice references, files and events,
 * signals `mix_done` and frees the post-stop slot. `run_post_stop_hooks` claims the summary slot
 * and then runs the sweep, the summary task and the post-meeting actions. The chains meet in
 * `mix_done`: the actions wait for it, up to a timeout, so that they find the finished audio.
 */
#include "app/engine/persistence/post_stop.h"

#include <future>
#include <memory>
#include <system_error>
#include <utility>

#include "app/audio/meeting_folder.h"
#include "app/audio/segment_manifest.h"
#include "app/database/invalidation.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/background_threads.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/speaker/live_speaker_services.h"
#include "platform/shell/shell.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;
using speaker::short_id;

constexpr std::string_view kTarget = "vorma_app::engine::persistence::post_stop";

// The post-meeting task's answers this chain tells apart.
constexpr int kSummarySlotBusy = 3;
// Answers other than these two, 0 and 1 among them, lead to the actions being started.
constexpr int kNewerRunDelivers = 2;

// Whether the assistant's end-of-meeting turn is due under these settings.
bool end_of_meeting_due(const settings::Settings& settings) {
  return settings.agent_window_enabled && settings.agents.identity.has_value() &&
         !settings.agents.workspaces.empty();
}

// The body of the after-meeting chain, on a thread of its own (its wait is
// long and must hold neither a runtime worker nor a blocking thread that the
// work it waits for may need): the anchor sweep, then the automatic summary
// beside the wait for the post-stop thread, then the post-meeting actions.
void auto_export_after_mix(AppHandle& app, std::string meeting_id,
                           std::optional<std::uint64_t> summary_claim, MixDone mix_done,
                           std::chrono::milliseconds timeout) {
  const auto neighbours = recording_neighbours_of(app);
  // The sweep's outcome does not matter here, nor does a failure of it.
  (void)run_blocking(app, [&app, &neighbours, &meeting_id]() -> Status {
    neighbours.speakers->run_anchor_sweep(app, meeting_id);
    return {};
  });

  // The task alone owns the promise: a task the runtime drops unrun breaks
  // it, and the wait below still ends.
  auto outcome = std::make_shared<std::promise<int>>();
  // Taken before the promise's pointer is moved into the task; after that `outcome` is null on
  // this thread.
  auto task_done = outcome->get_future();
  app.runtime().spawn_blocking([&app, outcome = std::move(outcome),
                                after = neighbours.after_meeting, meeting_id, summary_claim] {
    try {
      outcome->set_value(after->post_meeting_task(app, meeting_id, summary_claim));
    } catch (...) {
      // Carried over to `task_done.get()` below, which throws it again on the chain's thread.
      outcome->set_exception(std::current_exception());
    }
  });
  // The task is queued before this wait, so the summary can progress while the audio is still
  // being finished. A null `mix_done` means there is nothing to wait for.
  if (mix_done && !mix_done->wait_for(timeout))
    log::warn(kTarget,
              "[post-stop] mix_done timeout for meeting {} — proceeding to auto-export without "
              "waiting further",
              short_id(meeting_id));
  int answer = 0;
  try {
    // Has no timeout: it ends when the task answers, throws or is dropped. A standard exception,
    // the broken promise's `std::future_error` included, leaves `answer` at 0, so the actions are
    // started even when the task failed.
    answer = task_done.get();
  } catch (const std::exception& e) {
    log::error(kTarget, "[post-stop] post-meeting task for {} failed: {}", short_id(meeting_id),
               e.what());
  }

  // The order matters: the actions are called first and the summary is queued only once that call
  // has returned.
  if (answer == kSummarySlotBusy) {
    neighbours.after_meeting->run_post_meeting_actions(app, meeting_id);
    neighbours.after_meeting->enqueue_summary(app, meeting_id);
  } else if (answer == kNewerRunDelivers) {
    log::info(kTarget,
              "[post-stop] skipping auto-export for {} — a newer run for this meeting delivers it",
              short_id(meeting_id));
  } else {
    neighbours.after_meeting->start_post_meeting_actions(app, meeting_id);
  }
}

} // namespace

void spawn_post_stop(AppHandle& app, PostStopJob job) {
  // The thread owns a copy; the original stays here for the failure path. The
  // exit joins the thread, so a quit right after a stop still finishes the meeting.
  auto started = spawn_background(app, "post-stop",
                                  [&app, job]() mutable { post_stop_work(app, std::move(job)); });
  // From here the thread's copy of the job answers for the slot and the signal.
  if (started) return;
  log::error(kTarget, "Failed to spawn post-stop thread: {}", started.error().message);
  // No thread will do this now. A slot left claimed would refuse the meeting's next claim, and a
  // chain waiting on `mix_done` would sit out its full timeout.
  if (auto state = app.state(); state && job.claim)
    state->recording->post_stop.release_post_stop_slot(job.meeting_id, *job.claim);
  if (job.mix_done) job.mix_done->notify();
}

void retire_old_raws(const fs::path& meeting_dir) {
  // Passing an error code keeps a failed removal from throwing; its value is not read.
  std::error_code ec;
  fs::remove(meeting_dir / audio::kMicRawFile, ec);
  fs::remove(meeting_dir / audio::kSystemRawFile, ec);
}

// Keeps a fixed order: voice work before any file is retired, then the files, the events, the
// `mix_done` signal and last the slot. Without the application state the voice archive, assistant
// and slot steps are skipped, but the files are still finished and the signal is still given.
void post_stop_work(AppHandle& app, PostStopJob job) {
  const auto started = std::chrono::steady_clock::now();
  log::info(kTarget, "post-stop: starting for meeting {} (audio retention: {})",
            short_id(job.meeting_id), job.audio_recording_enabled ? "enabled" : "disabled");
  const auto state = app.state();
  const auto neighbours = recording_neighbours_of(app);
  const fs::path data_file = job.meeting_dir / audio::kDataFile;

  speaker::AutoEnrolResult enrolled;
  if (state) {
    EnrolSource source;
    source.data_file = data_file;
    enrolled = neighbours.speakers->auto_enrol(app, job.meeting_id, source, job.offset);
  }

  // False with retention off even when an audio.mp3 lies in the folder, so "audio:processed" is
  // not sent then.
  const bool has_mix =
      job.audio_recording_enabled && audio::path_present(job.meeting_dir / audio::kMixedFile);

  if (state &&
      !neighbours.speakers->archive_voiceref_audio(app, job.meeting_id, data_file, job.offset))
    log::info(kTarget, "post-stop: voiceref archive failed meeting={} mints=none",
              short_id(job.meeting_id));

  // With retention on and no audio.mp3 nothing is touched. Otherwise the run joins the manifest at
  // its offset: a resumed run at 62.5 lists audio_0.mp3 at 0 and audio.mp3 at 62.5.
  if (has_mix || !job.audio_recording_enabled) {
    retire_old_raws(job.meeting_dir);
    audio::append_segment_manifest(job.meeting_dir, job.offset);
  } else {
    log::warn(kTarget, "post-stop: no audio.mp3 present — keeping .pending_offset (and any "
                       "old-scheme raws) for a later retry");
  }

  bool end_of_meeting = false;
  if (state && state->settings) end_of_meeting = end_of_meeting_due(*state->settings->snapshot());

  neighbours.speakers->emit_enrol_outcomes(app, job.meeting_id, enrolled);

  if (has_mix) {
    if (auto sent = database::emit_to_windows(app, "audio:processed", OrderedJson(job.meeting_id));
        !sent)
      log::error(kTarget, "Failed to emit audio:processed: {}", sent.error().message);
  }

  // The assistant gets one of the two calls, not both; only the end-of-meeting turn is told the
  // session's generation.
  if (end_of_meeting)
    neighbours.assistant->end_of_meeting(app, job.meeting_id, job.generation);
  else if (state)
    neighbours.assistant->on_meeting_ended(app, job.meeting_id);

  log::info(kTarget, "post-stop: completed for meeting {} in {}", short_id(job.meeting_id),
            duration_text(std::chrono::steady_clock::now() - started));
  // Comes after the file work, so a chain it wakes finds the files settled. That chain may already
  // be running while the steps below go on.
  if (job.mix_done) job.mix_done->notify();

  if (state) {
    neighbours.speakers->queue_row_maybes(app, job.meeting_id);
    // Released last, so whoever waits for the slot to become free finds the work above done.
    if (job.claim) state->recording->post_stop.release_post_stop_slot(job.meeting_id, *job.claim);
  }
}

void run_post_stop_hooks(AppHandle& app, std::string meeting_id, MixDone mix_done) {
  run_post_stop_hooks(app, std::move(meeting_id), std::move(mix_done), kMixDoneTimeout);
}

void run_post_stop_hooks(AppHandle& app, std::string meeting_id, MixDone mix_done,
                         std::chrono::milliseconds mix_done_timeout) {
  if (!app.state()) {
    log::warn(kTarget,
              "[post-stop] AppState unavailable for meeting {} — skipping the auto-export hook",
              short_id(meeting_id));
    return;
  }
  // Kind 0: the automatic summary; reason 1: after a recording.
  auto claim = recording_neighbours_of(app).after_meeting->claim_summarize_slot(meeting_id, 0, 1);
  // An empty claim does not stop the chain; it is handed on to the task as it is.
  if (!claim)
    log::info(kTarget,
              "[post-stop] in-flight slot owned by another stream — auto-summarize for {} will "
              "queue",
              short_id(meeting_id));
  // `meeting_id` is copied into the thread because the failure log below still reads it, while
  // `mix_done` is moved.
  auto started = spawn_background(
      app, "post-stop-hooks",
      [&app, meeting_id, claim, mix_done = std::move(mix_done), mix_done_timeout]() mutable {
        auto_export_after_mix(app, std::move(meeting_id), claim, std::move(mix_done),
                              mix_done_timeout);
      });
  if (!started)
    log::warn(kTarget, "[post-stop] after-meeting chain for {} not started: {}",
              short_id(meeting_id), started.error().message);
}

void run_post_stop_hooks_for(AppHandle& app, std::string meeting_id, MixDone mix_done) {
  if (!app.state()) return;
  run_post_stop_hooks(app, std::move(meeting_id), std::move(mix_done));
}

Status emit_event_with_text(AppHandle& app, std::string_view label, std::string_view event) {
  // Checked before the shell is called, so a refused name emits nothing and the caller gets the
  // error.
  if (!database::valid_event_name(event))
    return fail(
        "Invalid event name \"{}\": only letters, digits, '-', '/', ':' and '_' are allowed",
        event);
  app.shell().emit(event, OrderedJson(), std::string(label));
  return {};
}

} // namespace vorma::app::engine
