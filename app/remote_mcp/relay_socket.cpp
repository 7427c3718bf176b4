// The only source file that sees Boost.Beast: it compiles slowly.
#include "app/remote_mcp/relay_socket.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "app/http/tls_client.h"
#include "app/remote_mcp/relay_wire.h"
#include "vorma-core/thread.h"

namespace vorma::app::remote_mcp {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto kOpenLimit = std::chrono::seconds(15);
constexpr auto kSendLimit = std::chrono::seconds(75);
constexpr auto kCloseLimit = std::chrono::seconds(5);

using PlainSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// What a header value may hold: visible characters, spaces and tabs.
bool valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
  }
  return true;
}

// One connection. Opening runs the I/O on the caller's thread; afterwards a
// thread of the connection's own runs every read, write and close, so the
// socket is never used from two threads at once.
template <class Socket> class BeastConnection final : public RelayConnection {
  static constexpr bool kTls = std::is_same_v<Socket, TlsSocket>;

public:
  explicit BeastConnection(FrameHandler on_frame) : on_frame_(std::move(on_frame)) {}
  ~BeastConnection() override { close(); }

  Status open(const RelayConnectRequest& request) {
    if (!valid_header_value(request.authorization)) return fail("failed to parse header value");
    const RelayEndpoint& relay = request.endpoint;
    VORMA_TRY(make_socket(relay));

    std::optional<std::string> failure; // empty text: the handshake succeeded
    bool timed_out = false;
    tcp::resolver resolver(io_);
    asio::steady_timer limit(io_, kOpenLimit);
    limit.async_wait([&](beast::error_code ec) {
      if (ec) return; // cancelled: the opening ended in time
      timed_out = true;
      resolver.cancel();
      beast::get_lowest_layer(*socket_).cancel();
    });
    auto finish = [&](std::string outcome) {
      failure = std::move(outcome);
      limit.cancel();
    };
    std::function<void()> upgrade = [&] {
      socket_->set_option(websocket::stream_base::decorator(
          [authorization = request.authorization](websocket::request_type& upgrade_request) {
            upgrade_request.erase(http::field::user_agent);
            upgrade_request.set(http::field::authorization, authorization);
          }));
      socket_->async_handshake(relay_authority(relay), request.target,
                               [&](beast::error_code ec) { finish(ec ? ec.message() : ""); });
    };
    resolver.async_resolve(relay.host, std::to_string(relay.port),
                           [&](beast::error_code ec, const tcp::resolver::results_type& addresses) {
                             if (ec) return finish(ec.message());
                             beast::get_lowest_layer(*socket_).async_connect(
                                 addresses,
                                 [&](beast::error_code connect_ec, const tcp::endpoint&) {
                                   if (connect_ec) return finish(connect_ec.message());
                                   if constexpr (kTls) {
                                     socket_->next_layer().async_handshake(
                                         ssl::stream_base::client, [&](beast::error_code tls_ec) {
                                           if (tls_ec) return finish("tls: " + tls_ec.message());
                                           upgrade();
                                         });
                                   } else {
                                     upgrade();
                                   }
                                 });
                           });
    io_.run();
    io_.restart();
    if (timed_out) return fail("timed out");
    if (!failure) return fail("the connection ended during the handshake");
    if (!failure->empty()) return fail(*failure);
    return {};
  }

  // Starts the connection's thread and its reading.
  Status start() {
    beast::get_lowest_layer(*socket_).expires_never();
    socket_->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    socket_->read_message_max(kMaxFrameBytes);
    socket_->text(true);
    socket_->control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::close) deliver({RelayFrame::Kind::Other, {}});
    });
    work_.emplace(asio::make_work_guard(io_));
    read_next();
    auto thread = NamedThread::spawn("relay-io", [this] { io_.run(); });
    if (!thread)
      return fail("Failed to start the relay connection's thread: {}", thread.error().message);
    thread_ = std::move(*thread);
    return {};
  }

  bool send_text(std::string_view text) override {
    if (closing_) return false;
    auto sent = std::make_shared<std::promise<bool>>();
    std::future<bool> outcome = sent->get_future();
    asio::post(io_, [this, message = std::make_shared<std::string>(text), sent] {
      writing_ = true;
      socket_->async_write(asio::buffer(*message),
                           [this, message, sent](beast::error_code ec, std::size_t) {
                             writing_ = false;
                             sent->set_value(!ec);
                           });
    });
    if (outcome.wait_for(kSendLimit) != std::future_status::ready) return false;
    return outcome.get();
  }

  void close() override {
    if (closing_.exchange(true)) return;
    if (!thread_.joinable()) return;
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    asio::post(io_, [this, closed] {
      // A write still under way (one that ran late) cannot share the socket
      // with a close frame: the socket just goes.
      if (writing_) {
        beast::error_code ignored;
        beast::get_lowest_layer(*socket_).socket().close(ignored);
        closed->set_value();
        return;
      }
      socket_->async_close(websocket::close_code::normal,
                           [closed](beast::error_code) { closed->set_value(); });
    });
    (void)done.wait_for(kCloseLimit);
    work_.reset();
    io_.stop();
    thread_.join();
  }

private:
  Status make_socket(const RelayEndpoint& relay) {
    if constexpr (kTls) {
      tls_.emplace(ssl::context::tls_client);
      if (auto set = app::http::configure_tls_client(*tls_); !set)
        return fail("tls: {}", set.error());
      socket_ = std::make_unique<Socket>(io_, *tls_);
      if (auto named = app::http::expect_tls_server(socket_->next_layer(), relay.host); !named)
        return fail("tls: {}", named.error());
    } else {
      socket_ = std::make_unique<Socket>(io_);
    }
    return {};
  }

  void read_next() {
    socket_->async_read(buffer_, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        deliver({RelayFrame::Kind::Ended, {}});
        return;
      }
      if (socket_->got_text())
        deliver({RelayFrame::Kind::Text, beast::buffers_to_string(buffer_.data())});
      else
        deliver({RelayFrame::Kind::Other, {}});
      buffer_.consume(buffer_.size());
      read_next();
    });
  }

  void deliver(RelayFrame frame) {
    if (!closing_) on_frame_(std::move(frame));
  }

  asio::io_context io_;
  std::optional<ssl::context> tls_;
  std::unique_ptr<Socket> socket_;
  beast::flat_buffer buffer_;
  FrameHandler on_frame_;
  std::atomic<bool> closing_{false};
  bool writing_ = false; // the connection's thread only
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  NamedThread thread_;
};

template <class Socket>
Result<std::unique_ptr<RelayConnection>> open_connection(const RelayConnectRequest& request,
                                                         FrameHandler on_frame) {
  auto connection = std::make_unique<BeastConnection<Socket>>(std::move(on_frame));
  VORMA_TRY(connection->open(request));
  VORMA_TRY(connection->start());
  return std::unique_ptr<RelayConnection>(std::move(connection));
}

class BeastRelayConnector final : public RelayConnector {
public:
  Result<std::unique_ptr<RelayConnection>> connect(const RelayConnectRequest& request,
                                                   FrameHandler on_frame) override {
    if (request.endpoint.secure) return open_connection<TlsSocket>(request, std::move(on_frame));
    return open_connection<PlainSocket>(request, std::move(on_frame));
  }
};

} // namespace

std::shared_ptr<RelayConnector> websocket_relay_connector() {
  return std::make_shared<BeastRelayConnector>();
}

} // namespace vorma::app::remote_mcp
