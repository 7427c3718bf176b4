#include "app/mcp_bridge/host/connection.h"

#include <memory>
#include <stop_token>
#include <string>
#include <utility>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <poll.h>
#include <unistd.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime_io.h"
#include "app/mcp_bridge/host/dispatch.h"
#include "app/mcp_bridge/host/host_reply.h"
#include "vorma-core/log.h"

namespace vorma::app::mcp_bridge {

namespace {

namespace asio = boost::asio;
using Protocol = asio::local::stream_protocol;
using boost::system::error_code;

// Every handler of one connection runs on its strand, one at a time.
class Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection(AppHandle& app, asio::io_context& io, BridgeCaller caller,
             const ConnectionLimits& limits)
      : app_(app), caller_(caller), limits_(limits), strand_(asio::make_strand(io)),
        socket_(strand_), timer_(strand_) {}

  bool adopt(int fd) {
    error_code ec;
    socket_.assign(Protocol(), fd, ec);
    if (ec) log::debug(kListenerTarget, "[mcp-bridge] connection error: {}", ec.message());
    return !ec;
  }

  void start() {
    asio::post(strand_, [self = shared_from_this()] { self->read_request(); });
  }

private:
  void read_request() {
    timer_.expires_after(limits_.request_deadline);
    timer_.async_wait([self = shared_from_this()](const error_code& ec) {
      if (!ec && !self->line_read_) self->end("no message within 10s");
    });
    // One byte beyond the cap for the line feed that ends a line of the
    // largest size allowed.
    asio::async_read_until(
        socket_, asio::dynamic_buffer(buffer_, limits_.max_request_bytes + 1), '\n',
        [self = shared_from_this()](const error_code& ec, std::size_t n) { self->on_line(ec, n); });
  }

  void on_line(const error_code& ec, std::size_t length) {
    if (closed_) return;
    line_read_ = true;
    timer_.cancel();
    std::string_view line;
    if (!ec)
      line = std::string_view(buffer_).substr(0, length);
    else if (ec == asio::error::eof)
      line = buffer_; // the end of the stream ends the line
    else if (ec == asio::error::not_found)
      return end("request line over the size limit");
    else
      return end(ec.message());

    auto request = read_bridge_request(line);
    if (!request) return end(request.error().message);
    buffer_.clear();
    buffer_.shrink_to_fit();
    watch_client();
    dispatch_bridge_request(
        app_, std::move(*request), caller_,
        [self = shared_from_this()](HostReply reply) {
          // Encoded here, on the thread that formed the reply, so the strand
          // only writes.
          auto line = std::make_shared<std::string>(host_reply_line(reply));
          asio::post(self->strand_, [self, line = std::move(line)]() mutable {
            self->write_reply(std::move(line));
          });
        },
        client_gone_.get_token());
  }

  // While the request is served: a client that hangs up (closes its end, as
  // a cancelled call does) stops the work meant for it. Bytes after the
  // request line are read and dropped; a client that only shut its sending
  // side still gets its reply.
  void watch_client() {
    socket_.async_read_some(
        asio::buffer(scrap_), [self = shared_from_this()](const error_code& ec, std::size_t) {
          if (self->closed_ || self->replying_ || ec == asio::error::operation_aborted) return;
          if (!ec) return self->watch_client();
          if (ec == asio::error::eof && !self->peer_closed()) return; // half closed
          self->client_gone_.request_stop();
          self->end("the client hung up before the reply");
        });
  }

  // Whether both directions of the connection are shut, not just the peer's
  // sending side.
  bool peer_closed() {
    pollfd state{socket_.native_handle(), POLLIN, 0};
    return ::poll(&state, 1, 0) == 1 && (state.revents & (POLLHUP | POLLERR)) != 0;
  }

  void write_reply(std::shared_ptr<std::string> line) {
    if (closed_) return;
    replying_ = true;
    timer_.expires_after(limits_.reply_deadline);
    timer_.async_wait([self = shared_from_this()](const error_code& ec) {
      if (!ec && !self->closed_) self->end("reply not taken in time");
    });
    asio::async_write(socket_, asio::buffer(*line),
                      [self = shared_from_this(), line](const error_code& ec, std::size_t) {
                        if (self->closed_) return;
                        self->timer_.cancel();
                        if (ec) return self->end(ec.message());
                        self->close();
                      });
  }

  void end(std::string_view reason) {
    log::debug(kListenerTarget, "[mcp-bridge] connection error: {}", reason);
    close();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    error_code ignored;
    timer_.cancel();
    socket_.shutdown(Protocol::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  AppHandle& app_;
  const BridgeCaller caller_;
  const ConnectionLimits limits_;
  asio::strand<asio::io_context::executor_type> strand_;
  Protocol::socket socket_;
  asio::steady_timer timer_;
  std::string buffer_;
  char scrap_[512];
  bool line_read_ = false;
  bool replying_ = false;
  bool closed_ = false;
  std::stop_source client_gone_;
};

} // namespace

void serve_bridge_connection(AppHandle& app, int fd, BridgeCaller caller,
                             const ConnectionLimits& limits) {
  auto connection =
      std::make_shared<Connection>(app, runtime_io_context(app.runtime()), caller, limits);
  if (!connection->adopt(fd)) {
    ::close(fd);
    return;
  }
  connection->start();
}

} // namespace vorma::app::mcp_bridge
