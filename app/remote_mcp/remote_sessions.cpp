/*
 * Runs one MCP server session per relay session id, each on its own thread between an input queue
 * and an output that sends upstream. A session starts in `open_`, takes lines from `feed`, and
 * moves to `retired_` once cancelled; its thread is joined later by `reap` or the destructor, so
 * cancelling does not wait for it. Neither container has a lock, so calls must come from one
 * thread at a time.
 */
#include "app/remote_mcp/remote_sessions.h"

#include <utility>

#include "app/mcp_bridge/client/bridge_context.h"
#include "app/mcp_server/catalogue/surface_listing.h"
#include "app/mcp_server/handler/server_handler.h"
#include "app/remote_mcp/session_io.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app::remote_mcp {

namespace {

constexpr const char* kTarget = "vorma_app::remote_mcp";

// Copies of a stop source share one state, so stopping this copy stops the session's own.
struct RequestStop {
  std::stop_source source;
  void operator()() { source.request_stop(); }
};

} // namespace

// The thread holds its own references to the queue and the flag, not to the Session, so a Session
// can move between containers while it runs.
struct RemoteSessions::Session {
  std::shared_ptr<SessionInput> input = std::make_shared<SessionInput>();
  std::stop_source stop;
  // Cancels the session when the link is cancelled.
  std::optional<std::stop_callback<RequestStop>> follow_link;
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
  NamedThread thread;
};

RemoteSessions::RemoteSessions(std::optional<std::filesystem::path> library_folder,
                               std::stop_token link)
    : library_folder_(std::move(library_folder)), link_(std::move(link)) {}

RemoteSessions::~RemoteSessions() {
  close_all();
  // All are cancelled before the first join, so the threads wind down together.
  for (auto& session : retired_)
    session->thread.join();
}

void RemoteSessions::open(const down::Open& open, std::shared_ptr<UpSink> upstream) {
  if (!library_folder_) return;
  if (auto earlier = open_.find(open.session); earlier != open_.end()) retire(earlier);
  reap();
  // Retired threads count too: with 31 open and 1 still finishing, the sum is 32 and a new session
  // is refused.
  if (open_.size() + retired_.size() >= kMaxRemoteSessions) {
    log::warn(kTarget, "[remote-mcp] {} sessions are running; refusing another",
              kMaxRemoteSessions);
    return;
  }

  auto session = std::make_unique<Session>();
  // If the link is already cancelled, the callback runs right here and the session starts out
  // cancelled.
  session->follow_link.emplace(link_, RequestStop{session->stop});
  const mcp_bridge::Mode mode = mcp_bridge::Mode::remote(open.writes);
  auto context = std::make_shared<mcp_bridge::BridgeContext>(*library_folder_, mode,
                                                             mcp_server::list_surface(mode));
  // The linked client's label stays: the client's own `initialize` cannot replace it.
  context->offer_client({open.client, std::nullopt});
  auto handler = std::make_shared<mcp_server::McpServerHandler>(std::move(context));
  auto output = std::make_shared<SessionOutput>(open.session, std::move(upstream));

  auto thread = NamedThread::spawn("remote-session", [input = session->input,
                                                      output = std::move(output),
                                                      handler = std::move(handler),
                                                      stop = session->stop.get_token(),
                                                      finished = session->finished] {
    if (auto served = mcp_server::serve_jsonrpc(input, output, handler, {.stop = stop}); !served)
      log::warn(kTarget, "[remote-mcp] session failed to start: {}", served.error().message);
    // Set last, so a join after seeing it has almost nothing left to wait for.
    finished->store(true);
  });
  if (!thread) {
    log::warn(kTarget, "[remote-mcp] session failed to start: {}", thread.error().message);
    return;
  }
  session->thread = std::move(*thread);
  open_.emplace(open.session, std::move(session));
}

void RemoteSessions::feed(const down::Msg& message) {
  auto it = open_.find(message.session);
  if (it == open_.end()) return;
  // Indent -1 keeps the JSON on one line, with newlines inside strings escaped; invalid UTF-8 is
  // replaced, where the default would throw.
  std::string line = message.message.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (it->second->input->push(std::move(line)) == SessionInput::Push::Overflow) {
    // The link never waits on one session: one that falls this far behind goes.
    log::warn(kTarget, "[remote-mcp] a session's input is full; closing that session");
    retire(it);
  }
}

void RemoteSessions::close(std::string_view session_id) {
  if (auto it = open_.find(session_id); it != open_.end()) retire(it);
}

void RemoteSessions::close_all() {
  while (!open_.empty())
    retire(open_.begin());
}

void RemoteSessions::reap() {
  std::erase_if(retired_, [](std::unique_ptr<Session>& session) {
    if (!session->finished->load()) return false;
    session->thread.join();
    return true;
  });
}

void RemoteSessions::retire(
    std::map<std::string, std::unique_ptr<Session>, std::less<>>::iterator it) {
  it->second->stop.request_stop();
  // Moved out before the erase, which would otherwise destroy the Session and its thread handle.
  retired_.push_back(std::move(it->second));
  open_.erase(it);
}

} // namespace vorma::app::remote_mcp
