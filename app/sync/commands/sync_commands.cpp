/*
 * Connects the front end's sync commands to the sync service. A typical command decodes its
 * arguments, then hands a lambda to run_operation, which finds the service, runs the lambda on the
 * blocking pool and translates whatever failure comes back. The lambdas can therefore return the
 * service's internal texts untouched. Commands that answer with data fill a local through the
 * lambda and return it after the operation has succeeded.
 */
#include "app/sync/commands/sync_commands.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "app/commands/command_context.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/sync/commands/sync_error_text.h"
#include "app/sync/real/sync_service.h"

namespace vorma::app::sync {
namespace {

// Fails while the application's state can't be had or holds no service yet. The caller gets a
// shared pointer, so the service stays alive for the whole operation even if the state lets go of
// it.
Result<std::shared_ptr<SyncService>> service_of(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->sync) return fail(translate_sync_error("Sync isn't ready yet."));
  return state->sync;
}

// Runs `operation` on the blocking pool with its own reference to the
// service; a failure, or a task that ended abnormally, is rejected with the
// user's sentence.
Status run_operation(CommandContext& call, std::function<Status(SyncService&)> operation) {
  // A missing service is reported here, already translated, and nothing is queued.
  VORMA_ASSIGN_OR_RETURN(auto service, service_of(call));
  auto done = run_blocking(call.app(), [service, operation = std::move(operation)]() -> Status {
    // An exception becomes an ordinary failure, so it takes the same way through the translation:
    // "boom" turns into "sync: command failed: boom", which is logged while the page reads the
    // generic sentence.
    try {
      return operation(*service);
    } catch (const std::exception& e) {
      return fail("sync: command failed: {}", e.what());
    } catch (...) {
      return fail(std::string("sync: command failed: task panicked"));
    }
  });
  if (!done) return fail(translate_sync_error(done.error().message));
  return {};
}

} // namespace

CommandResult sync_status_command(CommandContext& call) {
  OrderedJson view;
  // The lambda writes to a local by reference, so this relies on run_operation not returning
  // before the operation has ended.
  VORMA_TRY(run_operation(call, [&view](SyncService& sync) -> Status {
    view = sync.status();
    return {};
  }));
  return view;
}

CommandResult sync_notices_seen_command(CommandContext& call) {
  VORMA_TRY(run_operation(call, [](SyncService& sync) { return sync.notices_seen(); }));
  return OrderedJson(nullptr);
}

CommandResult sync_available_command(CommandContext& call) {
  // Only the state is asked for, not the service, so the answer is true even while other commands
  // still say that sync isn't ready.
  VORMA_TRY(call.state());
  return OrderedJson(true);
}

CommandResult sync_cancel_pairing_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto service, service_of(call));
  // Runs on the calling thread and reports no failure of its own; only a missing service can
  // reject this command.
  service->cancel_pairing();
  return OrderedJson(nullptr);
}

CommandResult sync_confirm_pairing_command(CommandContext& call) {
  VORMA_TRY(run_operation(call, [](SyncService& sync) { return sync.confirm_pairing(); }));
  return OrderedJson(nullptr);
}

CommandResult sync_join_command(CommandContext& call) {
  // All arguments are read before anything runs, so a missing one rejects the command without
  // touching the service.
  VORMA_ASSIGN_OR_RETURN(auto label, call.arg<std::string>("label"));
  VORMA_ASSIGN_OR_RETURN(auto code, call.arg<std::string>("code"));
  VORMA_ASSIGN_OR_RETURN(auto device_name, call.arg<std::string>("deviceName"));
  VORMA_TRY(run_operation(call, [label, code, device_name](SyncService& sync) {
    return sync.join(label, code, device_name);
  }));
  return OrderedJson(nullptr);
}

CommandResult sync_turn_on_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto device_name, call.arg<std::string>("deviceName"));
  VORMA_TRY(run_operation(call, [device_name](SyncService& sync) { return sync.turn_on(device_name); }));
  return OrderedJson("started");
}

// Runs the same operation as sync_turn_on_command; the two differ only in what they answer.
CommandResult sync_enable_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto device_name, call.arg<std::string>("deviceName"));
  VORMA_TRY(run_operation(call, [device_name](SyncService& sync) { return sync.turn_on(device_name); }));
  return OrderedJson(nullptr);
}

CommandResult sync_start_pairing_command(CommandContext& call) {
  OrderedJson offer;
  VORMA_TRY(run_operation(call, [&offer](SyncService& sync) -> Status {
    auto made = sync.offer_pairing();
    // The offer's error is a bare string, so it is wrapped as a Status here to reach the
    // translation in run_operation.
    if (!made) return fail(std::move(made.error()));
    offer = desktop_offer_json(*made);
    return {};
  }));
  return offer;
}

CommandResult sync_start_phone_pairing_command(CommandContext& call) {
  OrderedJson offer;
  VORMA_TRY(run_operation(call, [&offer](SyncService& sync) -> Status {
    auto made = sync.offer_phone_pairing();
    if (!made) return fail(std::move(made.error()));
    offer = phone_offer_json(*made);
    return {};
  }));
  return offer;
}

CommandResult sync_remove_device_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_TRY(run_operation(call, [id](SyncService& sync) { return sync.remove_device(id); }));
  return OrderedJson(nullptr);
}

CommandResult sync_reset_command(CommandContext& call) {
  VORMA_TRY(run_operation(call, [](SyncService& sync) { return sync.reset(); }));
  return OrderedJson(nullptr);
}

CommandResult sync_leave_command(CommandContext& call) {
  VORMA_TRY(run_operation(call, [](SyncService& sync) { return sync.leave(); }));
  return OrderedJson(nullptr);
}

CommandResult sync_resend_meeting_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_TRY(run_operation(call, [meeting_id](SyncService& sync) {
    return sync.resend_meeting(meeting_id);
  }));
  return OrderedJson(nullptr);
}

} // namespace vorma::app::sync
