#include "app/mcp_bridge/host/listener.h"

#include <unistd.h>

#include <future>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "app/frame/app_handle.h"
#include "app/frame/runtime_io.h"
#include "app/frame/state.h"
#include "app/mcp_bridge/host/accept_retry.h"
#include "app/mcp_bridge/host/agent_jobs.h"
#include "app/mcp_bridge/host/socket_claim.h"
#include "app/mcp_bridge/wire/bridge_socket.h"
#include "platform/ipc/local_socket.h"
#include "vorma-core/log.h"

namespace vorma::app::mcp_bridge {

namespace asio = boost::asio;
using Protocol = asio::local::stream_protocol;
using boost::system::error_code;

struct BridgeListener::Impl : std::enable_shared_from_this<Impl> {
  Impl(AppHandle& app, std::filesystem::path socket, BridgeListenerOptions options,
       SocketClaim claim)
      : app(app), socket_path(std::move(socket)), options(options), claim(std::move(claim)),
        strand(asio::make_strand(runtime_io_context(app.runtime()))), acceptor(strand),
        pause(strand) {}

  // A listener that goes with its process's runtime takes its socket along.
  ~Impl() {
    if (!stopped) ::unlink(socket_path.c_str());
  }

  Status bind() {
    VORMA_ASSIGN_OR_RETURN(OwnedFd listening, ipc::listen_private_socket(socket_path));
    error_code ec;
    if (acceptor.assign(Protocol(), listening.get(), ec); ec) return fail("{}", ec.message());
    listening.release(); // the acceptor closes it from now on
    return {};
  }

  void accept_next() {
    acceptor.async_accept(asio::make_strand(runtime_io_context(app.runtime())),
                          [self = shared_from_this()](const error_code& ec, Protocol::socket peer) {
                            self->on_accept(ec, std::move(peer));
                          });
  }

  void on_accept(const error_code& ec, Protocol::socket peer) {
    if (stopped) return;
    if (ec) {
      if (retry.failed(ec.message()) == AcceptRetry::Next::Stop) return close();
      pause.expires_after(options.accept_pause);
      pause.async_wait([self = shared_from_this()](const error_code& waited) {
        if (!waited && !self->stopped) self->accept_next();
      });
      return;
    }
    retry.accepted();
    hand_over(std::move(peer));
    accept_next();
  }

  // The peer must be the user; a process inside an agent job is held to the
  // library surface.
  void hand_over(Protocol::socket peer) {
    auto credentials = ipc::peer_credentials(peer.native_handle());
    if (!credentials) {
      log::debug(kListenerTarget, "[mcp-bridge] connection error: {}", credentials.error().message);
      return;
    }
    if (credentials->uid != ::geteuid()) {
      log::debug(kListenerTarget, "[mcp-bridge] connection error: peer of user {} refused",
                 credentials->uid);
      return;
    }
    auto caller = BridgeCaller::Ordinary;
    if (auto jobs = app.managed<AgentJobs>();
        jobs && descends_from_agent_job(credentials->pid, jobs->process_groups()))
      caller = BridgeCaller::AgentJob;
    error_code ec;
    const int fd = peer.release(ec);
    if (ec) return;
    serve_bridge_connection(app, fd, caller, options.limits);
  }

  void close() {
    if (stopped) return;
    stopped = true;
    error_code ignored;
    acceptor.close(ignored);
    pause.cancel();
    ::unlink(socket_path.c_str());
    claim.reset();
  }

  AppHandle& app;
  const std::filesystem::path socket_path;
  const BridgeListenerOptions options;
  std::optional<SocketClaim> claim;
  asio::strand<asio::io_context::executor_type> strand;
  Protocol::acceptor acceptor;
  asio::steady_timer pause;
  AcceptRetry retry;
  bool stopped = false;
};

Result<std::shared_ptr<BridgeListener>> BridgeListener::start(AppHandle& app,
                                                              const std::filesystem::path& socket,
                                                              BridgeListenerOptions options) {
  auto bound = [&]() -> Result<std::shared_ptr<Impl>> {
    VORMA_ASSIGN_OR_RETURN(auto claim, SocketClaim::take(socket));
    VORMA_TRY(claim.remove_stale_socket());
    auto impl = std::make_shared<Impl>(app, socket, options, std::move(claim));
    VORMA_TRY(impl->bind());
    return impl;
  }();
  if (!bound) {
    log::warn(kListenerTarget, "[mcp-bridge] bind failed: {}", bound.error().message);
    return std::unexpected(bound.error());
  }
  log::info(kListenerTarget, "[mcp-bridge] listening for vorma_mcp requests");
  auto impl = *bound;
  asio::post(impl->strand, [impl] { impl->accept_next(); });
  return std::shared_ptr<BridgeListener>(new BridgeListener(std::move(impl)));
}

BridgeListener::~BridgeListener() = default;

void BridgeListener::stop() {
  // On the listener's strand, beside its accept handler.
  std::promise<void> done;
  auto stopped = done.get_future();
  asio::post(impl_->strand, [impl = impl_, &done] {
    impl->close();
    done.set_value();
  });
  stopped.wait();
}

Status start_bridge_listener(AppHandle& app, const AppState& state) {
  if (state.data_dir.empty()) {
    log::warn(kListenerTarget, "[mcp-bridge] no data dir; listener not started");
    return {};
  }
  auto socket = bridge_socket_path(state.data_dir);
  if (!socket) {
    log::warn(kListenerTarget, "[mcp-bridge] bind failed: {}", socket.error().message);
    return {};
  }
  (void)BridgeListener::start(app, *socket);
  return {};
}

} // namespace vorma::app::mcp_bridge
