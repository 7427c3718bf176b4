// A WebSocket relay for tests: a Boost.Beast server on 127.0.0.1, plain or
// behind TLS with a certificate for "localhost" made at start (the test CA of
// the local TLS server). It answers the upgrade as the test says; each
// connection then becomes a peer that keeps its upgrade request and the
// texts, frames and close it received, and sends what the test gives it.
//
//   WebSocketTestRelay relay(WebSocketTestRelay::Security::Tls);
//   ::setenv("SSL_CERT_FILE", relay.write_ca_bundle(dir / "ca.pem").c_str(), 1);
//   auto peer = relay.peer(0);
//   EXPECT_EQ(peer->header("authorization"), "Bearer …");
//   peer->send_text(R"({"t":"peer"})");
//   peer->close("expired");
#pragma once

#include <openssl/ssl.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "app/http/testing/local_tls_server.h"

namespace vorma::app::http::testing {

namespace relay_net {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
} // namespace relay_net

// How long a test waits for something the relay should see before it gives up.
inline constexpr std::chrono::seconds kWebSocketRelaySafetyNet{10};

// One connection as the relay sees it.
class WebSocketTestPeer {
public:
  virtual ~WebSocketTestPeer() = default;

  std::string target;
  // Upgrade request headers by lower-case name, in the order they came.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return std::nullopt;
  }

  // The `index`-th text message received, once it has come.
  std::optional<std::string> text(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kWebSocketRelaySafetyNet, [&] { return texts_.size() > index; }))
      return std::nullopt;
    return texts_[index];
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  // The `index`-th binary message received, once it has come.
  std::optional<std::vector<std::uint8_t>> frame(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kWebSocketRelaySafetyNet, [&] { return frames_.size() > index; }))
      return std::nullopt;
    return frames_[index];
  }
  // Waits until the connection has ended.
  bool wait_gone() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWebSocketRelaySafetyNet, [&] { return gone_; });
  }
  // The close message the client sent, once the connection has ended: its
  // code (none for a close without a close frame) and reason.
  std::optional<relay_net::websocket::close_reason> close_received() {
    if (!wait_gone()) return std::nullopt;
    std::lock_guard lock(mutex_);
    return close_;
  }

  void send_text(std::string text) { queue(Out::Text, std::move(text)); }
  void send_binary(std::string bytes) { queue(Out::Binary, std::move(bytes)); }
  void send_ping() { queue(Out::Ping, {}); }
  // A close with the normal code and `reason`, or with no close frame at all.
  void close(std::optional<std::string> reason = std::string()) {
    queue(reason ? Out::CloseWithReason : Out::CloseBare, reason.value_or(""));
  }
  // Cuts the TCP connection without a close message.
  void drop() { queue(Out::Drop, {}); }

protected:
  enum class Out { Text, Binary, Ping, CloseWithReason, CloseBare, Drop };
  // Sends on the connection's own thread, in the order asked for.
  virtual void queue(Out kind, std::string data) = 0;

  void received_text(std::string text) {
    {
      std::lock_guard lock(mutex_);
      texts_.push_back(std::move(text));
    }
    changed_.notify_all();
  }
  void received_frame(std::vector<std::uint8_t> bytes) {
    {
      std::lock_guard lock(mutex_);
      frames_.push_back(std::move(bytes));
    }
    changed_.notify_all();
  }
  void ended(std::optional<relay_net::websocket::close_reason> close) {
    {
      std::lock_guard lock(mutex_);
      gone_ = true;
      close_ = std::move(close);
    }
    changed_.notify_all();
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
  std::vector<std::vector<std::uint8_t>> frames_;
  bool gone_ = false;
  std::optional<relay_net::websocket::close_reason> close_;
};

class WebSocketTestRelay : private tls_detail::TlsIdentity {
public:
  enum class Security { Plain, Tls };
  enum class Upgrade {
    Accept,      // upgrades and reads what the client sends
    Deaf,        // upgrades, then never reads: a close message gets no answer
    NotFound,    // answers the upgrade request with 404
    Unavailable, // answers the upgrade request with 503
    Silent,      // takes the TCP connection and never answers
  };

  explicit WebSocketTestRelay(Security security = Security::Plain,
                              Upgrade upgrade = Upgrade::Accept)
      : security_(security), upgrade_(upgrade),
        acceptor_(io_, {relay_net::asio::ip::make_address("127.0.0.1"), 0}) {
    if (security_ == Security::Tls) {
      SSL_CTX_up_ref(context());
      tls_.emplace(context());
    }
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  // Drops every connection as it stands; a test that wants a close frame
  // sent closes its peer first.
  ~WebSocketTestRelay() {
    work_.reset();
    io_.stop();
    thread_.join();
  }
  WebSocketTestRelay(const WebSocketTestRelay&) = delete;
  WebSocketTestRelay& operator=(const WebSocketTestRelay&) = delete;

  int port() const { return acceptor_.local_endpoint().port(); }
  bool tls() const { return security_ == Security::Tls; }
  // Writes the certificate that a client must trust as a CA bundle file.
  std::string write_ca_bundle(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << certificate_pem();
    return file.string();
  }

  // The `index`-th connection upgraded (or, when the upgrade is refused,
  // whose upgrade request was read), once it has.
  std::shared_ptr<WebSocketTestPeer> peer(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kWebSocketRelaySafetyNet, [&] { return ready_.size() > index; }))
      return nullptr;
    return ready_[index];
  }
  // Connections upgraded (or refused) so far, without waiting.
  std::size_t requests() const {
    std::lock_guard lock(mutex_);
    return ready_.size();
  }
  // TCP connections taken so far.
  std::size_t connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  bool wait_for_connection() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWebSocketRelaySafetyNet, [&] { return connections_ > 0; });
  }

private:
  template <class Stream> class Peer;

  void accept() {
    acceptor_.async_accept([this](relay_net::beast::error_code ec, relay_net::tcp::socket socket) {
      if (ec) return;
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      changed_.notify_all();
      if (upgrade_ == Upgrade::Silent) {
        silent_.push_back(std::move(socket));
      } else if (tls_) {
        using TlsStream = relay_net::beast::ssl_stream<relay_net::beast::tcp_stream>;
        start_peer(std::make_shared<Peer<TlsStream>>(
            *this, TlsStream(relay_net::beast::tcp_stream(std::move(socket)), *tls_)));
      } else {
        start_peer(std::make_shared<Peer<relay_net::beast::tcp_stream>>(
            *this, relay_net::beast::tcp_stream(std::move(socket))));
      }
      accept();
    });
  }

  template <class P> void start_peer(std::shared_ptr<P> peer) {
    peers_.push_back(peer);
    peer->start();
  }

  void peer_ready(std::shared_ptr<WebSocketTestPeer> peer) {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(peer));
    }
    changed_.notify_all();
  }

  template <class Stream>
  class Peer final : public WebSocketTestPeer, public std::enable_shared_from_this<Peer<Stream>> {
  public:
    Peer(WebSocketTestRelay& relay, Stream stream) : relay_(relay), ws_(std::move(stream)) {}

    void start() {
      auto self = this->shared_from_this();
      if constexpr (std::is_same_v<Stream, relay_net::beast::tcp_stream>) {
        read_request();
      } else {
        ws_.next_layer().async_handshake(relay_net::ssl::stream_base::server,
                                         [self](relay_net::beast::error_code ec) {
                                           if (ec) return self->ended(std::nullopt);
                                           self->read_request();
                                         });
      }
    }

  private:
    void read_request() {
      auto self = this->shared_from_this();
      relay_net::http::async_read(
          ws_.next_layer(), buffer_, request_,
          [self](relay_net::beast::error_code ec, std::size_t) {
            if (ec) return self->ended(std::nullopt);
            self->target = std::string(self->request_.target());
            for (const auto& field : self->request_) {
              std::string name(field.name_string());
              for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
              self->headers.emplace_back(std::move(name), std::string(field.value()));
            }
            if (self->relay_.upgrade_ == Upgrade::NotFound ||
                self->relay_.upgrade_ == Upgrade::Unavailable) {
              self->relay_.peer_ready(self);
              return self->refuse_upgrade();
            }
            self->ws_.read_message_max(64u << 20);
            self->ws_.async_accept(self->request_, [self](relay_net::beast::error_code accept_ec) {
              if (accept_ec) return self->ended(std::nullopt);
              self->open_ = true;
              // Only now may the test act as the relay.
              self->relay_.peer_ready(self);
              if (self->relay_.upgrade_ == Upgrade::Accept) self->read_next();
            });
          });
    }

    void refuse_upgrade() {
      auto self = this->shared_from_this();
      auto answer = std::make_shared<relay_net::http::response<relay_net::http::string_body>>(
          relay_.upgrade_ == Upgrade::NotFound ? relay_net::http::status::not_found
                                               : relay_net::http::status::service_unavailable,
          11);
      answer->body() = "not here";
      answer->prepare_payload();
      relay_net::http::async_write(
          ws_.next_layer(), *answer,
          [self, answer](relay_net::beast::error_code, std::size_t) { self->ended(std::nullopt); });
    }

    void read_next() {
      auto self = this->shared_from_this();
      ws_.async_read(frames_, [self](relay_net::beast::error_code ec, std::size_t) {
        if (ec) {
          self->open_ = false;
          if (ec == relay_net::websocket::error::closed) return self->ended(self->ws_.reason());
          return self->ended(std::nullopt);
        }
        if (self->ws_.got_text()) {
          self->received_text(relay_net::beast::buffers_to_string(self->frames_.data()));
        } else {
          const auto data = self->frames_.cdata();
          const auto* begin = static_cast<const std::uint8_t*>(data.data());
          self->received_frame(std::vector<std::uint8_t>(begin, begin + data.size()));
        }
        self->frames_.consume(self->frames_.size());
        self->read_next();
      });
    }

    void queue(Out kind, std::string data) override {
      relay_net::asio::post(ws_.get_executor(), [self = this->shared_from_this(), kind,
                                                 data = std::move(data)]() mutable {
        self->outbox_.emplace_back(kind, std::move(data));
        if (self->outbox_.size() == 1) self->send_next();
      });
    }
    void send_next() {
      auto self = this->shared_from_this();
      auto done = [self](relay_net::beast::error_code, std::size_t = 0) {
        self->outbox_.pop_front();
        if (!self->outbox_.empty()) self->send_next();
      };
      auto& [kind, data] = outbox_.front();
      switch (kind) {
      case Out::Text:
      case Out::Binary:
        ws_.text(kind == Out::Text);
        ws_.async_write(relay_net::asio::buffer(data), done);
        return;
      case Out::Ping: ws_.async_ping({}, done); return;
      case Out::CloseWithReason:
      case Out::CloseBare: {
        if (!open_) return done({});
        open_ = false;
        relay_net::websocket::close_reason reason;
        if (kind == Out::CloseWithReason)
          reason =
              relay_net::websocket::close_reason(relay_net::websocket::close_code::normal, data);
        ws_.async_close(reason, done);
        return;
      }
      case Out::Drop: {
        relay_net::beast::error_code ignored;
        relay_net::beast::get_lowest_layer(ws_).socket().shutdown(
            relay_net::tcp::socket::shutdown_both, ignored);
        relay_net::beast::get_lowest_layer(ws_).socket().close(ignored);
        return done({});
      }
      }
    }

    WebSocketTestRelay& relay_;
    relay_net::websocket::stream<Stream> ws_;
    relay_net::beast::flat_buffer buffer_;
    relay_net::beast::flat_buffer frames_;
    relay_net::http::request<relay_net::http::string_body> request_;
    std::deque<std::pair<Out, std::string>> outbox_;
    bool open_ = false;
  };

  const Security security_;
  const Upgrade upgrade_;
  relay_net::asio::io_context io_;
  std::optional<relay_net::asio::executor_work_guard<relay_net::asio::io_context::executor_type>>
      work_{relay_net::asio::make_work_guard(io_)};
  std::optional<relay_net::ssl::context> tls_;
  relay_net::tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<WebSocketTestPeer>> peers_; // the io thread only
  std::vector<relay_net::tcp::socket> silent_;            // the io thread only
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t connections_ = 0;
  std::vector<std::shared_ptr<WebSocketTestPeer>> ready_;
};

} // namespace vorma::app::http::testing
