/*
 * Works through the queue of audio imports one file at a time, as a chain of tasks in which each
 * step schedules the next. A pass reads what the app is doing, then either ends, waits a second,
 * or takes an item and runs it on a blocking task; its outcome is settled into the shared batch
 * state, and another pass follows. The batch state is changed under its lock, while events,
 * logging and slow work happen after the lock is released. Recordings and calls come first: they
 * hold back the next file, and a file that was preempted goes back to the front of the queue.
 */
#include "app/engine/import/runner.h"

#include <exception>
#include <memory>
#include <utility>

#include "app/audio/storage.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/engine/import/companion_imports.h"
#include "app/engine/persistence/manual_start.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/llm/summarization_state.h"
#include "app/meetings/meeting_delete.h"
#include "app/recording/capture_reader.h"
#include "app/recording/outlook.h"
#include "app/recording/startup_probe.h"
#include "app/session/session.h"
#include "app/speaker/matcher.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {

namespace {

constexpr std::string_view kTarget = "vorma_app::engine::import::runner";
constexpr std::string_view kImportTarget = "vorma_app::engine::import";
constexpr std::chrono::seconds kPassDelay{1};

using Clock = std::chrono::steady_clock;

// Whatever an exception carries, as one line of text.
std::string exception_text(std::exception_ptr error) {
  // An exception_ptr can't be inspected directly, so it is thrown again here and caught by type.
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Whether the last recording's post-stop work still runs: the meeting that
// stopped last, or the one that went live last, holds its post-stop slot.
bool post_stop_running(AppState& state) {
  if (!state.session || !state.recording) return false;
  // The ids are copied out inside the inner scope, so the session lock is gone before the
  // post-stop slots are queried.
  std::optional<std::string> stopped, last_live;
  {
    auto session = state.session->lock_session();
    if (session->last_stop) stopped = session->last_stop->meeting_id;
    last_live = session->last_meeting_id;
  }
  const auto in_flight = [&](const std::optional<std::string>& id) {
    return id && state.recording->post_stop.post_stop_in_flight(*id);
  };
  // When both ids name the same meeting the second query is skipped.
  return in_flight(stopped) || (last_live != stopped && in_flight(last_live));
}

bool summary_running(AppState& state) {
  if (!state.summary_queue) return false;
  auto slot = state.summary_queue->lock_slot();
  return slot->running.has_value();
}

// Without app state the defaults are returned. The time is not filled in here; the pass sets it
// from its own clock hook.
ImportWaitInputs read_app_wait_inputs(AppHandle& app) {
  ImportWaitInputs inputs;
  const auto state = app.state();
  if (!state) return inputs;
  if (state->session) {
    inputs.pending_start = state->session->pending().has_pending_start();
    inputs.session_busy = session::session_active_or_starting(*state->session);
  }
  inputs.finishing = post_stop_running(*state) || summary_running(*state);
  inputs.call_on_mic = recording::call_detection_hooks(app).mic_user_app_mask() != 0;
  return inputs;
}

void probe_for_calls(AppHandle& app) {
  recording::startup_call_probe(
      app, recording::probe_capture_sessions(recording::mic_detection(app), 1));
}

// The runner's own state across its passes; owned by the chain of tasks that
// make up the runner, shared by nobody else.
struct RunnerTask {
  // Held by reference, so the app must outlive each task that still shares this state.
  AppHandle& app;
  ImportRunnerHooks hooks;
  FinishingWatch watch;
};
using RunnerPtr = std::shared_ptr<RunnerTask>;

// The failure guard: a step of the runner that throws ends the batch, so that
// the next admission starts a fresh runner.
void runner_failed(AppHandle& app, const std::string& cause) {
  log::error(kTarget, "import batch: runner panicked: {}", cause);
  auto batch = app.managed_or_make<ImportBatch>();
  // The temporary lock ends with this statement, so the event that follows is sent without it.
  batch->lock_import_batch()->abandon_batch();
  emit_import_batch(app);
}

// Wraps each scheduled step, since an exception in a detached task has no caller to reach. The
// step is dropped and the batch abandoned, and no further pass is scheduled from here.
template <class Step> void guarded(const RunnerPtr& run, Step&& step) {
  try {
    std::forward<Step>(step)();
  } catch (...) {
    runner_failed(run->app, exception_text(std::current_exception()));
  }
}

void runner_pass(const RunnerPtr& run);

// Spawns the pass instead of calling it, so successive files don't nest on the stack. The lambda's
// copy of the shared pointer keeps the runner's state alive until the task has run.
void pass_now(const RunnerPtr& run) {
  run->app.runtime().spawn([run] { guarded(run, [&] { runner_pass(run); }); });
}

void pass_later(const RunnerPtr& run) {
  run->hooks.run_after(kPassDelay, [run] { guarded(run, [&] { runner_pass(run); }); });
}

// Steps 8 to 10 of a pass: the refusal, the status, then the next pass.
void after_settled(const RunnerPtr& run, const SettledImport& settled,
                   const ImportTaskOutcome& outcome) {
  AppHandle& app = run->app;
  if (const auto* refusal = std::get_if<AdmitError>(&outcome);
      refusal && settled.step != SettleStep::Retry && !settled.quiet)
    emit_import_rejected(app, admit_error_text(*refusal));
  emit_import_batch(app);
  // A retry waits out the delay, because whatever was in the way is probably still there, and it
  // skips the call probe.
  if (settled.step == SettleStep::Retry) return pass_later(run);
  // A call that began during the import is offered for recording as at start-up.
  app.runtime().spawn_blocking([run] {
    try {
      run->hooks.probe_calls(run->app);
    } catch (...) {
      log::error(kTarget, "import batch: call probe failed: {}",
                 exception_text(std::current_exception()));
    }
    // Reached even when the probe threw, so a failed probe doesn't stall the queue.
    pass_now(run);
  });
}

// Runs once per file, after its blocking task. It settles the outcome under the lock, then acts on
// the returned copy, which is why the later tasks need no access to the batch to know what was
// decided.
void after_file(const RunnerPtr& run, const QueuedImport& item, std::uint64_t generation,
                const ImportTaskOutcome& outcome) {
  AppHandle& app = run->app;
  auto batch = app.managed_or_make<ImportBatch>();
  SettledImport settled;
  {
    auto held = batch->lock_import_batch();
    settled = settle_import(*held, item, generation, outcome);
  }
  if (settled.wake_sync) wake_sync_engine(app);
  log::info(kTarget, "import batch: settled outcome={} step={} preempted={} quiet={}",
            import_task_outcome_name(outcome), static_cast<int>(settled.step), settled.preempted,
            settled.quiet);
  // Without preemption the chain goes on at once; otherwise the parked start is resumed first, so
  // that the next pass sees the recording it has to wait for.
  if (!settled.preempted) return after_settled(run, settled, outcome);
  // The recording start that took the engine goes live now.
  app.runtime().spawn_blocking([run, settled, outcome] {
    try {
      if (run->app.state()) resume_parked_if_ready(run->app);
    } catch (...) {
      log::error(kTarget, "import batch: parked start task ended early: {}",
                 exception_text(std::current_exception()));
    }
    // Hops back from the blocking task to a normal one, and does so even if resuming failed.
    run->app.runtime().spawn(
        [run, settled, outcome] { guarded(run, [&] { after_settled(run, settled, outcome); }); });
  });
}

void run_file_task(const RunnerPtr& run, QueuedImport item, std::uint64_t generation) {
  run->app.runtime().spawn_blocking([run, item = std::move(item), generation] {
    // Starts as failed so that a task that throws is still settled and the runner moves on to the
    // next file.
    ImportTaskOutcome outcome = ImportOutcome::Failed;
    try {
      outcome = run->hooks.run_file(run->app, item.request, generation);
    } catch (...) {
      log::error(kTarget, "import batch: file task ended early: {}",
                 exception_text(std::current_exception()));
    }
    run->app.runtime().spawn([run, item, generation, outcome] {
      guarded(run, [&] { after_file(run, item, generation, outcome); });
    });
  });
}

// One turn of the runner. Exactly one of three things follows: the chain ends, the same pass is
// repeated later, or a file task starts that will lead to the next pass.
void runner_pass(const RunnerPtr& run) {
  AppHandle& app = run->app;
  auto batch = app.managed_or_make<ImportBatch>();
  // With no app state there is nothing to import into, so the batch is given up and the chain
  // ends.
  if (!app.state()) {
    batch->lock_import_batch()->abandon_batch();
    emit_import_batch(app);
    return;
  }
  // The inputs are gathered before the batch lock is taken, so the session and summary locks are
  // not nested inside it.
  ImportWaitInputs inputs = run->hooks.read_wait_inputs(app);
  inputs.now = run->hooks.now();
  const std::optional<BatchWait> reason = import_wait_reason(run->watch, inputs);
  TakenImport taken;
  {
    auto held = batch->lock_import_batch();
    taken = held->take_next_import(reason, inputs.pending_start);
  }
  emit_import_batch(app);
  switch (taken.kind) {
  // No task is scheduled here, so the runner's state is freed with its last reference and a new
  // runner is needed for further files.
  case TakenImport::Kind::Done: return;
  case TakenImport::Kind::Wait: return pass_later(run);
  case TakenImport::Kind::Item: return run_file_task(run, std::move(taken.item), taken.generation);
  }
}

// The leftover of an earlier, unfinished import of the same phone meeting.
constexpr std::string_view kLeftoverSql =
    "SELECT EXISTS(SELECT 1 FROM meeting WHERE id = ?1 AND source = 'imported' AND contentKind = "
    "'import' AND (state <> 'ended' OR stopCause IS 'recovered') AND EXISTS (SELECT 1 FROM "
    "sync_state WHERE k = 'phone_meeting:' || id AND substr(v, 1, 5) <> 'done:'))";

// What the library knows of a meeting id that came with the file: nothing, a meeting to keep, or
// the remains of an import to discard.
enum class SuppliedMeeting { None, Imported, Leftover };

// The selected column is not read; whether a row came back is the answer.
Result<bool> meeting_row_exists(database::Connection& conn, std::string_view id) {
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached("SELECT state FROM meeting WHERE id = ?1"));
  VORMA_TRY(stmt.bind_all(id));
  return stmt.step();
}

// The query yields a row in either case, so the column decides, not the step. A leftover is an
// imported meeting that has not ended or was recovered, and whose sync entry does not begin with
// "done:".
Result<bool> meeting_is_leftover(database::Connection& conn, std::string_view id) {
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(kLeftoverSql));
  VORMA_TRY(stmt.bind_all(id));
  VORMA_ASSIGN_OR_RETURN(bool row, stmt.step());
  return row && stmt.column_int64(0) != 0;
}

// Both queries run under one hold of the writer, so the row can't change between them through that
// connection. An error at any point is logged and reported as None, which lets the import go ahead
// as if the id were new.
SuppliedMeeting look_up_supplied_meeting(database::DbPool& pool, const std::string& id) {
  auto writer = pool.lock_writer();
  if (!writer) {
    log::warn(kImportTarget, "import: supplied id lookup: Failed to read state of meeting {}: {}",
              id, writer.error().message);
    return SuppliedMeeting::None;
  }
  auto exists = meeting_row_exists(writer->connection(), id);
  if (!exists) {
    log::warn(kImportTarget, "import: supplied id lookup: Failed to read state of meeting {}: {}",
              id, exists.error().message);
    return SuppliedMeeting::None;
  }
  if (!*exists) return SuppliedMeeting::None;
  auto leftover = meeting_is_leftover(writer->connection(), id);
  if (!leftover) {
    log::warn(kImportTarget,
              "import: supplied id lookup: Failed to read import state of meeting {}: {}", id,
              leftover.error().message);
    return SuppliedMeeting::None;
  }
  return *leftover ? SuppliedMeeting::Leftover : SuppliedMeeting::Imported;
}

// A phone recording's meeting id against the library: the outcome when the
// file need not (or cannot) be imported, nothing to go on importing.
std::optional<ImportTaskOutcome> settle_supplied_id(AppHandle& app, AppState& state,
                                                    const std::string& id) {
  switch (look_up_supplied_meeting(*state.db, id)) {
  case SuppliedMeeting::None: return std::nullopt;
  case SuppliedMeeting::Imported:
    log::info(kImportTarget, "import: supplied_id_exists id={}", speaker::short_id(id));
    // Counts as finished although nothing was imported, so the batch advances and the companion is
    // recorded as imported.
    return ImportOutcome::Finished;
  case SuppliedMeeting::Leftover: break;
  }
  // The lookup's writer guard has gone out of scope by now. The meeting is deleted before its
  // audio: if that fails the import fails, whereas audio that can't be removed is just logged.
  if (auto deleted = meetings::delete_meeting(*state.db, id); !deleted) {
    log::error(kImportTarget, "import: discard leftover {}: {}", speaker::short_id(id),
               deleted.error().message);
    return ImportOutcome::Failed;
  }
  if (!state.audio_dir.empty())
    if (auto removed = audio::delete_meeting_audio(state.audio_dir, id); !removed)
      log::warn(kImportTarget, "import: remove leftover audio dir: {}", removed.error().message);
  log::info(kImportTarget, "import: supplied_leftover_discarded id={}", speaker::short_id(id));
  database::emit_db_invalidated(app, {database::DbDomain::Imports});
  database::emit_meeting_gone(app, id);
  // The id is free again, so the caller imports the file as a new one.
  return std::nullopt;
}

} // namespace

std::string_view import_task_outcome_name(const ImportTaskOutcome& outcome) {
  if (const auto* ended = std::get_if<ImportOutcome>(&outcome)) return import_outcome_name(*ended);
  return "rejected";
}

// Fills each empty hook with the real implementation. Registered hooks may therefore replace just
// one, such as the clock, and leave the others at their defaults.
ImportRunnerHooks import_runner_hooks(AppHandle& app) {
  ImportRunnerHooks hooks;
  if (auto registered = app.managed<ImportRunnerHooks>()) hooks = *registered;
  if (!hooks.run_file) hooks.run_file = finish_import;
  if (!hooks.decode) hooks.decode = decode_import_file;
  if (!hooks.run_session) hooks.run_session = run_import_session;
  if (!hooks.run_after)
    hooks.run_after = [&runtime = app.runtime()](std::chrono::milliseconds delay,
                                                 std::function<void()> task) {
      runtime.run_after(delay, std::move(task));
    };
  if (!hooks.now) hooks.now = [] { return Clock::now(); };
  if (!hooks.read_wait_inputs) hooks.read_wait_inputs = read_app_wait_inputs;
  if (!hooks.probe_calls) hooks.probe_calls = probe_for_calls;
  return hooks;
}

// Takes the hooks once for the whole chain, with a fresh watch. It returns at once, as the first
// pass runs in its own task.
void start_import_runner(AppHandle& app) {
  pass_now(std::make_shared<RunnerTask>(RunnerTask{app, import_runner_hooks(app), {}}));
}

// True once the batch's cancel generation differs from the one the file started with, or when the
// current file was preempted. Without a batch it answers false.
bool is_import_cancelled(AppHandle& app, std::uint64_t generation) {
  const auto batch = app.managed<ImportBatch>();
  if (!batch) return false;
  auto held = batch->lock_import_batch();
  if (held->cancel_generation != generation) return true;
  return held->current && held->current->preempted;
}

// Decides why the next file must wait, or nothing if it may start. A recording outranks the rest,
// then unfinished post-stop or summary work, then a call on the microphone. The watch carries the
// start of the finishing wait from pass to pass, so the same one must be handed in each time.
std::optional<BatchWait> import_wait_reason(FinishingWatch& watch, const ImportWaitInputs& inputs) {
  const bool recording = inputs.pending_start || inputs.session_busy;
  if (inputs.finishing && !recording) {
    // Set on the first pass that sees the wait and kept afterwards, so the limit counts from there
    // and not from the latest pass.
    if (!watch.since) watch.since = inputs.now;
    // A clock that went back cannot tell how long the wait has lasted.
    if (inputs.now < *watch.since || inputs.now - *watch.since < kFinishingWaitLimit)
      return BatchWait::Finishing;
    if (!watch.warned) {
      watch.warned = true;
      log::warn(kTarget, "import batch: finishing wait timed out");
    }
    // Past the limit the unfinished work no longer blocks, but a call still does.
    return inputs.call_on_mic ? std::optional(BatchWait::Call) : std::nullopt;
  }
  // A recording or the end of the work clears the watch, so a later wait gets the full limit and
  // may warn again.
  watch = {};
  if (recording) return BatchWait::Recording;
  return inputs.call_on_mic ? std::optional(BatchWait::Call) : std::nullopt;
}

// Turns a file's outcome into the next step and updates the batch to match. The caller holds the
// batch lock, since the current item, queue, counters and companion states all change together.
SettledImport settle_import(ImportBatchState& batch, const QueuedImport& item,
                            std::uint64_t generation, const ImportTaskOutcome& outcome) {
  using State = CompanionImportState;
  SettledImport out;
  // Must be read before the current item is reset further down; the discard flag and the companion
  // id are taken early for the same reason.
  out.preempted = batch.current && batch.current->preempted;
  const bool generation_changed = batch.cancel_generation != generation;

  State state = State::Failed;
  if (const auto* refusal = std::get_if<AdmitError>(&outcome)) {
    switch (refusal->kind) {
    case AdmitError::Kind::Busy:
      // Busy is temporary, so the file is tried again, unless the generation moved on meanwhile;
      // it is then marked as dropped and not put back.
      state = generation_changed ? State::Dropped : State::Queued;
      out.step = SettleStep::Retry;
      break;
    case AdmitError::Kind::Rejected:
      state = State::Refused;
      out.step = SettleStep::Advance;
      break;
    default:
      // Any other refusal stops the batch, as opposed to Rejected, which concerns this file alone
      // and lets the next one run.
      state = State::Rejected;
      out.step = SettleStep::Stop;
      break;
    }
  } else {
    switch (std::get<ImportOutcome>(outcome)) {
    case ImportOutcome::Cancelled:
      // A cancellation has two sources: a preempted import is to be retried, while one without
      // preemption stops the batch.
      if (out.preempted) {
        state = generation_changed ? State::Dropped : State::Requeued;
        out.step = SettleStep::Retry;
      } else {
        state = State::Cancelled;
        out.step = SettleStep::Stop;
      }
      break;
    case ImportOutcome::Finished:
      state = State::Imported;
      out.step = SettleStep::Advance;
      break;
    case ImportOutcome::Failed:
      state = State::Failed;
      out.step = SettleStep::Advance;
      break;
    }
  }

  const bool discard = batch.current && batch.current->discard;
  const std::optional<std::string> companion_id =
      batch.current ? batch.current->companion_meeting_id : std::nullopt;
  if (discard) {
    // The companion imports were dropped while this one ran: it is forgotten.
    if (companion_id) {
      batch.companion_states.erase(*companion_id);
      batch.retried_ids.erase(*companion_id);
    }
    out.quiet = true;
  } else if (companion_id) {
    // A companion that was retried before stays quiet, so its repeated failures aren't announced
    // again; an outright refusal still is.
    out.quiet = state != State::Refused && batch.retried_ids.contains(*companion_id);
    batch.companion_states[*companion_id] = state;
    out.state = state;
  }

  batch.current.reset();
  const bool cancelled = generation_changed || discard;
  switch (out.step) {
  case SettleStep::Advance: break;
  case SettleStep::Stop:
    // The queue is emptied only while the generation is unchanged; after a change it is left as it
    // stands.
    if (!generation_changed) batch.drop_queued_imports();
    break;
  case SettleStep::Retry:
    // A cancelled or discarded file isn't requeued. Otherwise its start is taken back from the
    // counters, so with taken at 3 it drops to 2 and the next attempt raises it to 3 again instead
    // of counting the file twice.
    if (cancelled) break;
    if (!item.request.companion && batch.plain_files_started > 0) --batch.plain_files_started;
    if (batch.taken > 0) --batch.taken;
    std::uint64_t id = 0;
    // The item keeps its id if the batch still holds it, and gets the next free one otherwise.
    if (batch.current_item_id) {
      id = *batch.current_item_id;
      batch.current_item_id.reset();
    } else {
      id = batch.next_id++;
    }
    batch.queue.push_front(QueuedImport{id, item.request});
    batch.front_was_requeued = true;
    break;
  }
  // Evaluated after the requeue, so a batch whose last file is to be retried isn't cleared.
  if (batch.queue.empty()) batch.clear_batch();

  // Finished and cancelled both count as concluded; refusals and failures don't, and a retry is
  // excluded below because its file is still to come.
  const bool concluded = std::holds_alternative<ImportOutcome>(outcome) &&
                         std::get<ImportOutcome>(outcome) != ImportOutcome::Failed;
  out.wake_sync = companion_id && concluded && out.step != SettleStep::Retry;
  return out;
}

// The default file step, run on a blocking task: check a supplied meeting id, decode, check for
// cancellation, then run the session. The id comes first, so a meeting already in the library
// costs no decoding.
ImportTaskOutcome finish_import(AppHandle& app, const ImportRequest& request,
                                std::uint64_t generation) {
  const auto state = app.state();
  if (!state || !state->db) return ImportOutcome::Failed;
  const ImportRunnerHooks hooks = import_runner_hooks(app);
  if (request.companion)
    if (auto settled = settle_supplied_id(app, *state, request.companion->meeting_id))
      return *settled;

  auto admitted = hooks.decode(app, request);
  if (!admitted) return admitted.error();

  // Decoding can take a while, so cancellation is tested again before the session starts.
  // Generation and preemption are read under a single lock.
  bool cancelled = false;
  {
    auto batch = app.managed_or_make<ImportBatch>();
    auto held = batch->lock_import_batch();
    cancelled =
        held->cancel_generation != generation || (held->current && held->current->preempted);
  }
  if (cancelled) {
    log::info(kImportTarget, "import: cancelled before it was announced");
    { AdmittedImport released = std::move(*admitted); } // closes the file
    // The session claim the admission made is given back.
    if (state->session) session::reset_session(*state->session);
    return ImportOutcome::Cancelled;
  }
  // From here on the session can ask through this callback whether to stop; it takes the batch
  // lock on each call, so it must not be called with that lock held.
  return hooks.run_session(app, std::move(*admitted), std::nullopt,
                           [&app, generation] { return is_import_cancelled(app, generation); });
}

} // namespace vorma::app::engine
