// The import batch runner: empties the batch one file at a time, waiting
// while a recording runs or starts, while the last recording's post-stop work
// or a summary still runs (later files only, at most 600 s), and while a call
// application holds the microphone; then settles each file in the batch.
//
//   if (enqueued->start_runner) start_import_runner(app);
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/engine/import/import_types.h"
#include "app/engine/import/session.h"
#include "app/engine/import_batch.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// Starts the runner as a detached task; at most one runs (the batch's
// runner-running flag, set by the admission that calls this).
void start_import_runner(AppHandle& app);

// The runner's cancellation probe for the item taken at `generation`: the
// batch was cancelled since, or the item was pre-empted by a recording start.
bool is_import_cancelled(AppHandle& app, std::uint64_t generation);

// One file's result as the runner sees it: a refusal, or how the session ended.
using ImportTaskOutcome = std::variant<AdmitError, ImportOutcome>;

// "rejected" for a refusal, else the session outcome's name.
std::string_view import_task_outcome_name(const ImportTaskOutcome& outcome);

// Runs one batch file on the calling (blocking) thread: settles a phone
// recording's meeting id against the library (already imported: Finished; an
// unfinished earlier import of it is removed first), decodes, gives up as
// Cancelled when the batch was cancelled or the item pre-empted meanwhile,
// then runs the import session with `is_import_cancelled` as its probe.
ImportTaskOutcome finish_import(AppHandle& app, const ImportRequest& request,
                                std::uint64_t generation);

// What the runner does next with a settled item.
enum class SettleStep : std::uint8_t { Advance = 0, Retry = 1, Stop = 2 };

struct SettledImport {
  SettleStep step = SettleStep::Advance;
  std::optional<CompanionImportState> state; // the companion state chosen
  bool preempted = false;                    // a recording start took the engine from it
  bool quiet = false;                        // its refusal is not announced
  bool wake_sync = false;                    // a phone recording concluded: tell the sync engine
};

// Settles the current item `item`, taken at `generation`, under the batch
// lock: records the companion state, puts the item back at the front for a
// retry, drops the rest of the batch for a stop, empties an exhausted batch.
SettledImport settle_import(ImportBatchState& batch, const QueuedImport& item,
                            std::uint64_t generation, const ImportTaskOutcome& outcome);

// The reason not to take an item now, from what the runner read. "Finishing"
// counts for at most `kFinishingWaitLimit` per stretch; the first pass past it
// logs one warning.
inline constexpr std::chrono::seconds kFinishingWaitLimit{600};

struct ImportWaitInputs {
  bool pending_start = false; // a recording start is parked
  bool session_busy = false;  // a recording or import session is active or starting
  bool finishing = false;     // post-stop work or a summary is in flight
  bool call_on_mic = false;   // a call application holds the microphone
  std::chrono::steady_clock::time_point now{};
};

struct FinishingWatch {
  std::optional<std::chrono::steady_clock::time_point> since;
  bool warned = false;
};

std::optional<BatchWait> import_wait_reason(FinishingWatch& watch, const ImportWaitInputs& inputs);

// The runner's seams, registered on the application handle by tests; every
// empty member takes its real form.
struct ImportRunnerHooks {
  // One batch file (default `finish_import`).
  std::function<ImportTaskOutcome(AppHandle&, const ImportRequest&, std::uint64_t)> run_file;
  // The import's admission and session (default `decode_import_file`,
  // `run_import_session`), used by `finish_import` and the MCP import.
  std::function<std::expected<AdmittedImport, AdmitError>(AppHandle&, const ImportRequest&)> decode;
  std::function<ImportOutcome(AppHandle&, AdmittedImport, std::optional<std::string>,
                              const ImportCancelProbe&)>
      run_session;
  // The one-second waits between passes (default the runtime's timer).
  std::function<void(std::chrono::milliseconds, std::function<void()>)> run_after;
  // The monotonic clock of the finishing limit.
  std::function<std::chrono::steady_clock::time_point()> now;
  // What the runner reads before each pass (default the application's state).
  std::function<ImportWaitInputs(AppHandle&)> read_wait_inputs;
  // After a settled item: offers a call that began meanwhile for recording
  // (default one capture-session probe handed to the start-up call probe).
  std::function<void(AppHandle&)> probe_calls;
};

// The registered hooks with every empty member filled by its default.
ImportRunnerHooks import_runner_hooks(AppHandle& app);

} // namespace vorma::app::engine
