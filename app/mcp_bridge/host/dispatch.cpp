#include "app/mcp_bridge/host/dispatch.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "app/database/pool.h"
#include "app/engine/import/mcp_import.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/mcp_bridge/host/activity_row.h"
#include "app/mcp_bridge/host/live_context.h"
#include "app/mcp_server/catalogue/surface_listing.h"
#include "app/mcp_server/catalogue/tool_catalogue.h"
#include "app/mcp_server/tools/read_tools.h"
#include "app/mcp_server/tools/tool_effects.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/mcp_server/tools/transcript_wait.h"
#include "app/mcp_server/tools/write_tools.h"
#include "app/settings/store.h"
#include "app/text/data_block.h"
#include "vorma-core/log.h"

namespace vorma::app::mcp_bridge {

namespace {

using mcp_server::McpSurface;
using mcp_server::ToolGroup;
using mcp_server::ToolId;
using Duration = std::chrono::steady_clock::duration;

constexpr std::string_view kTarget = "vorma_app::mcp_bridge::dispatch";

// One request on its way: what every continuation needs.
struct Call {
  AppHandle& app;
  std::shared_ptr<AppState> state;
  std::shared_ptr<const settings::Settings> settings;
  std::optional<PendingActivity> pending;
  ReplyDone done;
  std::stop_token client_gone;
  // Until the row is written, the writer it takes counts as one to come, so
  // that no index merge step starts in its way. Not held while a transcript
  // wait (of up to many seconds) runs.
  std::optional<database::WriterToCome> writer_to_come = {};

  void expect_writer() {
    if (pending && state && !writer_to_come) writer_to_come.emplace(state->db->expect_writer());
  }
};
using CallPtr = std::shared_ptr<Call>;

long long whole_us(Duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

// Writes the row and logs where the call's time went: its own work and the
// row's wait for the writer.
void write_row(const CallPtr& call, activity::ActivityOutcome outcome, Duration worked) {
  if (!call->pending) return;
  const Duration waited = write_activity_row(call->app, *call->pending, outcome);
  log::debug(kTarget, "[mcp-bridge] call {}: work={}us row_wait={}us", call->pending->entry.label,
             whole_us(worked), whole_us(waited));
}

struct ToolRun {
  ToolId id;
  Json args;
  McpSurface surface = McpSurface::Owner;
};

// On a blocking-pool thread: the row first, so that the client sees the
// reply only once the row exists.
void complete(const CallPtr& call, HostReply reply, Duration worked = {}) {
  using activity::ActivityOutcome;
  write_row(call, reply_is_error(reply) ? ActivityOutcome::Error : ActivityOutcome::Ok, worked);
  call->writer_to_come.reset();
  call->done(std::move(reply));
}

void complete_later(const CallPtr& call, HostReply reply) {
  call->app.runtime().spawn_blocking(
      [call, reply = std::move(reply)]() mutable { complete(call, std::move(reply)); });
}

// The client hung up before its tool ran: the tool never runs, the row says
// so, and the reply goes nowhere.
void complete_cancelled(const CallPtr& call) {
  call->app.runtime().spawn_blocking([call] {
    write_row(call, activity::ActivityOutcome::Cancelled, {});
    call->writer_to_come.reset();
    call->done(McpReply{reply::Failed{std::string(kClientGone)}});
  });
}

// Runs `work` on the blocking pool; a throw answers `panicked` instead.
template <class Work> void run_blocking_reply(const CallPtr& call, HostReply panicked, Work work) {
  call->app.runtime().spawn_blocking(
      [call, panicked = std::move(panicked), work = std::move(work)]() mutable {
        std::optional<HostReply> reply;
        const auto start = std::chrono::steady_clock::now();
        try {
          reply.emplace(work());
        } catch (...) {
          reply.emplace(std::move(panicked));
        }
        complete(call, std::move(*reply), std::chrono::steady_clock::now() - start);
      });
}

HostReply panicked_reply() { return McpReply{reply::Failed{std::string(kDispatchPanicked)}}; }

// What the library and remote surfaces get of a read tool's structured value.
McpReply fenced(McpReply reply) {
  if (const auto* value = std::get_if<reply::Structured>(&reply)) {
    const std::string compact = value->value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return reply::Text{text::library_result_block(compact), false};
  }
  return reply;
}

McpReply run_tool_now(const CallPtr& call, const ToolRun& run,
                      const mcp_server::ToolCallContext& context) {
  auto& db = *call->state->db;
  const bool reads = run.id.group == ToolGroup::Read;
  auto outcome = reads ? mcp_server::read_tools(db, run.id.index, run.args, context.read_view())
                       : mcp_server::write_tools(db, run.id.index, run.args, context);
  auto [effects, reply] = mcp_server::tool_outcome_to_reply(std::move(outcome));
  if (reads && run.surface != McpSurface::Owner) reply = fenced(std::move(reply));
  if (run.surface != McpSurface::Library) mcp_server::apply_tool_effects(call->app, effects);
  return std::move(reply);
}

// On a runtime worker: the moment's context, then the tool on the blocking pool.
void start_tool(const CallPtr& call, std::shared_ptr<const ToolRun> run) {
  call->expect_writer();
  if (call->client_gone.stop_requested()) return complete_cancelled(call);
  mcp_server::ToolCallContext context;
  context.live = capture_live_context(*call->state);
  context.surface = run->surface;
  if (run->surface != McpSurface::Library) {
    if (call->pending) context.client_name = call->pending->extras.client_name;
    if (call->settings) context.calendar = call->settings->calendar;
  }
  run_blocking_reply(call, panicked_reply(),
                     [call, run, context = std::move(context)]() -> HostReply {
                       return run_tool_now(call, *run, context);
                     });
}

// A read tool first waits for the transcript when it asks to (only
// get-transcript does); nothing else waits.
void run_tool(const CallPtr& call, ToolRun tool) {
  auto run = std::make_shared<const ToolRun>(std::move(tool));
  if (run->id.group != ToolGroup::Read) return start_tool(call, std::move(run));
  if (mcp_server::transcript_wait_request(run->args, run->id.index, run->surface))
    call->writer_to_come.reset(); // taken again when the tool starts
  mcp_server::wait_for_transcript(call->app, run->args, run->id.index, run->surface,
                                  call->client_gone, [call, run] { start_tool(call, run); });
}

struct Router {
  CallPtr call;
  BridgeCaller caller;

  void operator()(msg::McpTool& m) const {
    const auto id = mcp_server::classify_tool(m.name);
    if (!id) return complete_later(call, McpReply{reply::Text{"Unknown tool: " + m.name, true}});
    if (id->group == ToolGroup::Local) {
      return run_blocking_reply(call, panicked_reply(),
                                [call = call, args = std::move(m.args)]() -> HostReply {
                                  return mcp_server::import_file_entry(
                                      call->app, args, engine::McpClientAccess::ReadWrite);
                                });
    }
    run_tool(call, {*id, std::move(m.args), McpSurface::Owner});
  }

  void operator()(msg::ReadTool& m) const {
    const auto id = mcp_server::classify_tool(m.name);
    if (!id || id->group != ToolGroup::Read)
      return complete_later(call, McpReply{reply::Text{std::string(kOnlyReads), true}});
    run_tool(call, {*id, std::move(m.args), McpSurface::Library});
  }

  void operator()(msg::RemoteTool& m) const {
    // The gate let through only read tools and, with writes, write tools.
    const auto id = mcp_server::classify_tool(m.name);
    if (!id || id->group == ToolGroup::Local)
      return complete_later(call, McpReply{reply::Text{std::string(kOnlyLocal), true}});
    run_tool(call, {*id, std::move(m.args), McpSurface::Remote});
  }

  void operator()(msg::McpPrompt& m) const {
    run_blocking_reply(
        call, panicked_reply(),
        [call = call, name = std::move(m.name), args = std::move(m.args)]() -> HostReply {
          return mcp_server::meeting_prompt_entry(*call->state->db, name, args);
        });
  }

  void operator()(msg::McpResourceRead& m) const {
    run_blocking_reply(call, panicked_reply(),
                       [call = call, uri = std::move(m.uri)]() -> HostReply {
                         return mcp_server::read_resource_entry(*call->state->db, uri);
                       });
  }

  void operator()(msg::McpResourceList&) const {
    run_blocking_reply(call, panicked_reply(), [call = call]() -> HostReply {
      return mcp_server::list_resources_entry(*call->state->db);
    });
  }

  void operator()(msg::StartImport& m) const {
    // An agent job may not import; the import refuses a read-only caller.
    const auto access = caller == BridgeCaller::AgentJob ? engine::McpClientAccess::ReadOnly
                                                         : engine::McpClientAccess::ReadWrite;
    HostReply panicked =
        ImportReply{std::nullopt, ImportRejection{ImportRejection::Reason::Unavailable,
                                                  std::string(kDispatchPanicked)}};
    run_blocking_reply(call, std::move(panicked),
                       [call = call, request = std::move(m), access]() -> HostReply {
                         return mcp_server::start_import_entry(call->app, request, access);
                       });
  }

  void operator()(msg::ListSurface& m) const {
    // Answered from the catalogue alone: no blocking work, no row.
    call->app.runtime().spawn(
        [call = call, mode = m.mode] { call->done(mcp_server::list_surface(mode)); });
  }
};

} // namespace

void dispatch_bridge_request(AppHandle& app, BridgeRequest request, BridgeCaller caller,
                             ReplyDone done, std::stop_token client_gone) {
  if (caller == BridgeCaller::AgentJob) hold_to_library(request);
  auto state = app.state();
  if (state && !state->db) state = nullptr;
  std::shared_ptr<const settings::Settings> snapshot;
  if (state && state->settings) snapshot = state->settings->snapshot();

  std::optional<std::string> refusal;
  if (!state)
    refusal = std::string(kStateUnavailable);
  else
    refusal = gate_request(
        request.message, snapshot ? snapshot->mcp_permissions : settings::McpPermissions{}, caller);

  auto call =
      std::make_shared<Call>(Call{app, std::move(state), std::move(snapshot),
                                  open_activity(request), std::move(done), std::move(client_gone)});
  call->expect_writer();
  if (refusal) return complete_later(call, refusal_reply(request.message, std::move(*refusal)));
  std::visit(Router{call, caller}, request.message);
}

} // namespace vorma::app::mcp_bridge
