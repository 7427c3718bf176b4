#include "app/engine/import/import_cancel.h"

#include <cstdint>
#include <memory>

#include "app/engine/import/import_types.h"
#include "app/engine/import_batch.h"
#include "app/engine/persistence/manual_start.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/capture_live.h"
#include "app/session/session.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kCancelTarget = "vorma_app::engine::import::cancel";
constexpr std::string_view kRunnerTarget = "vorma_app::engine::import::runner";
constexpr std::string_view kImportTarget = "vorma_app::engine::import";

// What one hold of the session lock tells about who holds the session.
struct SessionHolder {
  bool taken = false;     // a recording or an import is active or starting
  bool recording = false; // a recording holds it (`session_slot_busy`)
};

SessionHolder read_session_holder(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->session) return {};
  auto session = state->session->lock_session();
  return {session::active_or_starting(*session), session_slot_busy(*session)};
}

} // namespace

bool slot_holds_import(AppHandle& app) {
  return app.managed_or_make<ActiveImportSlot>()->lock()->has_value();
}

std::optional<std::string> current_import_meeting(AppHandle& app) {
  auto held = app.managed_or_make<ActiveImportSlot>()->lock();
  if (!*held) return std::nullopt;
  return (*held)->meeting_id;
}

bool session_slot_busy(const session::SessionState& state) {
  // A live recording or a recording's own start; an import goes live without
  // a live mark and stages its claim as "imported", so neither counts.
  return session::capture_is_live(state) || state.busy != 0;
}

bool session_slot_busy(session::SessionRegistry& registry) {
  auto session = registry.lock_session();
  return session_slot_busy(*session);
}

bool import_batch_on_meeting(AppHandle& app) {
  const SessionHolder holder = read_session_holder(app);
  if (!holder.taken || holder.recording) return false;
  const std::optional<std::string> meeting = current_import_meeting(app);
  auto batch = app.managed_or_make<ImportBatch>()->lock_import_batch();
  return batch->batch_current_is(meeting ? std::optional<std::string_view>(*meeting)
                                         : std::nullopt);
}

bool import_blocks_recording(AppHandle& app) {
  const SessionHolder holder = read_session_holder(app);
  if (holder.recording) return false;
  return holder.taken || slot_holds_import(app);
}

bool request_import_cancel(AppHandle& app) {
  auto state = app.state();
  const bool busy = state && state->session && session_slot_busy(*state->session);
  bool cancelled = false;
  {
    auto batch = app.managed_or_make<ImportBatch>()->lock_import_batch();
    bool import_held = false;
    {
      auto slot = app.managed_or_make<ActiveImportSlot>()->lock();
      if (*slot) {
        (*slot)->cancel->store(true);
        import_held = true;
      }
    }
    if (import_held || (!busy && batch->current)) {
      batch->cancel_batch();
      cancelled = true;
    }
  }
  if (!cancelled) return false;
  log::info(kCancelTarget, "import: cancellation requested");
  // The queue is gone now; the front end need not wait for the import to wind down.
  emit_import_batch(app);
  return true;
}

bool preempt_phone_import(AppHandle& app, const MeetingIdentity& identity, const CallLink& link) {
  if (!create_starting_meeting(app, identity, link, /*promote_if_ready=*/false)) return false;
  auto state = app.state();
  const bool busy = state && state->session && session_slot_busy(*state->session);
  const std::optional<std::string> holder = current_import_meeting(app);

  // Without a phone import to stop, the parked start goes ahead on its own.
  bool only_resume = false;
  {
    auto batch = app.managed_or_make<ImportBatch>()->lock_import_batch();
    const bool running_phone_import =
        batch->batch_current_is(holder ? std::optional<std::string_view>(*holder) : std::nullopt);
    if (busy || !running_phone_import || batch->current->preempted) {
      only_resume = true;
    } else {
      batch->current->preempted = true;
      auto slot = app.managed_or_make<ActiveImportSlot>()->lock();
      if (*slot) {
        if ((*slot)->meeting_id == batch->current->companion_meeting_id) {
          (*slot)->cancel->store(true);
        } else {
          batch->current->preempted = false;
          only_resume = true;
        }
      }
      // An empty slot: the item is taken but its session has not begun; the
      // file task sees the flag before it announces the import.
    }
  }
  if (only_resume) {
    resume_parked_if_ready(app);
    return true;
  }
  log::info(kImportTarget, "import: phone import preempted by a recording start");
  return true;
}

CommandResult engine_cancel_import_batch_command(CommandContext& call) {
  AppHandle& app = call.app();
  bool pending = false;
  bool in_flight = false;
  {
    auto batch = app.managed_or_make<ImportBatch>()->lock_import_batch();
    pending = batch->total > 0;
    in_flight = batch->current.has_value();
    batch->cancel_batch();
  }
  log::info(kRunnerTarget, "import batch: cancelled pending={} in_flight={}", pending, in_flight);
  emit_import_batch(app);
  return OrderedJson(nullptr);
}

CommandResult engine_remove_queued_import_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(const std::uint64_t id, call.arg<std::uint64_t>("id"));
  AppHandle& app = call.app();
  bool removed = false;
  {
    auto batch = app.managed_or_make<ImportBatch>()->lock_import_batch();
    removed = batch->remove_queued_import(id);
  }
  log::info(kRunnerTarget, "import batch: remove id={} removed={}", id, removed);
  emit_import_batch(app);
  return OrderedJson(nullptr);
}

} // namespace vorma::app::engine
