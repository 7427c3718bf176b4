// A relay server for tests: a Boost.Beast WebSocket server on 127.0.0.1,
// plain or behind TLS with a certificate for "localhost" made at start (the
// test CA of the local TLS server). Each connection becomes a peer that
// keeps its handshake request and the texts it received, and sends what the
// test gives it.
//
//   TestRelay relay(TestRelay::Security::Tls);
//   ::setenv("SSL_CERT_FILE", relay.write_ca_bundle(dir / "ca.pem").c_str(), 1);
//   auto peer = relay.peer(0);
//   EXPECT_EQ(peer->header("authorization"), "Bearer …");
//   peer->send_text(R"({"t":"code","code":"X"})");
#pragma once

#include <openssl/ssl.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/core.h>

#include "app/http/testing/local_tls_server.h"
#include "app/remote_mcp/relay_address.h"

namespace vorma::app::remote_mcp::testing {

namespace relay_net {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
} // namespace relay_net

inline constexpr std::chrono::seconds kRelaySafetyNet{10};

// One connection as the relay sees it.
class RelayPeer {
public:
  virtual ~RelayPeer() = default;

  std::string target;
  // Handshake headers by lower-case name, in the order they came.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return std::nullopt;
  }

  // The `index`-th text frame received, once it has come.
  std::optional<std::string> text(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kRelaySafetyNet, [&] { return texts_.size() > index; }))
      return std::nullopt;
    return texts_[index];
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  // Waits until the connection has ended.
  bool wait_gone() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kRelaySafetyNet, [&] { return gone_; });
  }

  virtual void send_text(std::string text) = 0;
  virtual void send_binary(std::string bytes) = 0;
  virtual void send_ping() = 0;
  virtual void close() = 0;

protected:
  void received(std::string text) {
    {
      std::lock_guard lock(mutex_);
      texts_.push_back(std::move(text));
    }
    changed_.notify_all();
  }
  void ended() {
    {
      std::lock_guard lock(mutex_);
      gone_ = true;
    }
    changed_.notify_all();
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
  bool gone_ = false;
};

class TestRelay : private http::testing::tls_detail::TlsIdentity {
public:
  enum class Security { Plain, Tls };

  explicit TestRelay(Security security = Security::Plain)
      : security_(security), acceptor_(io_, {relay_net::asio::ip::make_address("127.0.0.1"), 0}) {
    if (security_ == Security::Tls) {
      SSL_CTX_up_ref(context());
      tls_.emplace(context());
    }
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  // Drops every connection as it stands; a test that wants a close frame
  // sent closes its peer first.
  ~TestRelay() {
    work_.reset();
    io_.stop();
    thread_.join();
  }

  int port() const { return acceptor_.local_endpoint().port(); }
  RelayEndpoint endpoint() const {
    if (security_ == Security::Tls) return {true, "localhost", port()};
    return {false, "127.0.0.1", port()};
  }
  std::string base() const {
    if (security_ == Security::Tls) return fmt::format("wss://localhost:{}", port());
    return fmt::format("ws://127.0.0.1:{}", port());
  }
  // Writes the certificate that a client must trust as a CA bundle file.
  std::string write_ca_bundle(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << certificate_pem();
    return file.string();
  }

  // The `index`-th connection whose handshake succeeded, once it has.
  std::shared_ptr<RelayPeer> peer(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kRelaySafetyNet, [&] { return ready_.size() > index; }))
      return nullptr;
    return ready_[index];
  }
  std::size_t handshakes() const {
    std::lock_guard lock(mutex_);
    return ready_.size();
  }

private:
  template <class Stream> class Peer;

  void accept() {
    acceptor_.async_accept([this](relay_net::beast::error_code ec, relay_net::tcp::socket socket) {
      if (ec) return;
      if (tls_) {
        start_peer(
            std::make_shared<Peer<relay_net::beast::ssl_stream<relay_net::beast::tcp_stream>>>(
                *this, relay_net::beast::ssl_stream<relay_net::beast::tcp_stream>(std::move(socket),
                                                                                  *tls_)));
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

  void handshake_done(std::shared_ptr<RelayPeer> peer) {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(peer));
    }
    changed_.notify_all();
  }

  template <class Stream>
  class Peer final : public RelayPeer, public std::enable_shared_from_this<Peer<Stream>> {
  public:
    Peer(TestRelay& relay, Stream stream) : relay_(relay), ws_(std::move(stream)) {}

    void start() {
      auto self = this->shared_from_this();
      if constexpr (std::is_same_v<Stream, relay_net::beast::tcp_stream>) {
        read_request();
      } else {
        ws_.next_layer().async_handshake(relay_net::ssl::stream_base::server,
                                         [self](relay_net::beast::error_code ec) {
                                           if (ec) return self->ended();
                                           self->read_request();
                                         });
      }
    }

    void send_text(std::string text) override { queue(Out::Text, std::move(text)); }
    void send_binary(std::string bytes) override { queue(Out::Binary, std::move(bytes)); }
    void send_ping() override { queue(Out::Ping, {}); }
    void close() override { queue(Out::Close, {}); }

  private:
    void read_request() {
      auto self = this->shared_from_this();
      relay_net::http::async_read(
          ws_.next_layer(), buffer_, request_,
          [self](relay_net::beast::error_code ec, std::size_t) {
            if (ec) return self->ended();
            self->target = std::string(self->request_.target());
            for (const auto& field : self->request_) {
              std::string name(field.name_string());
              for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
              self->headers.emplace_back(std::move(name), std::string(field.value()));
            }
            self->ws_.read_message_max(64u << 20);
            self->ws_.async_accept(self->request_, [self](relay_net::beast::error_code accept_ec) {
              if (accept_ec) return self->ended();
              self->open_ = true;
              self->relay_.handshake_done(self);
              self->read_next();
            });
          });
    }

    void read_next() {
      auto self = this->shared_from_this();
      ws_.async_read(frames_, [self](relay_net::beast::error_code ec, std::size_t) {
        if (ec) {
          self->open_ = false;
          return self->ended();
        }
        if (self->ws_.got_text())
          self->received(relay_net::beast::buffers_to_string(self->frames_.data()));
        self->frames_.consume(self->frames_.size());
        self->read_next();
      });
    }

    enum class Out { Text, Binary, Ping, Close };

    // Everything the test sends goes out in the order it was asked for.
    void queue(Out kind, std::string data) {
      relay_net::asio::post(ws_.get_executor(), [self = this->shared_from_this(), kind,
                                                 data = std::move(data)]() mutable {
        self->outbox_.push_back({kind, std::move(data)});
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
      case Out::Close:
        if (!open_) return done({});
        open_ = false;
        ws_.async_close(relay_net::websocket::close_code::normal, done);
        return;
      }
    }

    TestRelay& relay_;
    relay_net::websocket::stream<Stream> ws_;
    relay_net::beast::flat_buffer buffer_;
    relay_net::beast::flat_buffer frames_;
    relay_net::http::request<relay_net::http::string_body> request_;
    std::deque<std::pair<Out, std::string>> outbox_;
    bool open_ = false;
  };

  const Security security_;
  relay_net::asio::io_context io_;
  std::optional<relay_net::asio::executor_work_guard<relay_net::asio::io_context::executor_type>>
      work_{relay_net::asio::make_work_guard(io_)};
  std::optional<relay_net::ssl::context> tls_;
  relay_net::tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<RelayPeer>> peers_; // the io thread only
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<RelayPeer>> ready_;
};

} // namespace vorma::app::remote_mcp::testing
