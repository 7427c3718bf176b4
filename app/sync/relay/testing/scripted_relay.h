// A relay for the link's tests: a Boost.Beast WebSocket server on 127.0.0.1,
// plain or behind TLS (a certificate for "localhost" made at start), that
// answers the upgrade as the test says and then lets the test act as the
// relay: send texts, frames, pings and closes with a reason of its choice,
// and see the frames and the close the link sent.
//
//   ScriptedRelay relay;                                     // or {Security::Tls}, {..,
//   Upgrade::NotFound} auto link = connect_pair_relay(relay.endpoint(), "ABCD2345", deadline,
//   control); auto peer = relay.peer(0); peer->send_text(R"({"t":"peer"})");
//   peer->close("expired");
#pragma once

#include <openssl/ssl.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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
#include "app/sync/endpoint/sync_endpoint.h"
#include "vorma-sync-core/bytes.h"

namespace vorma::app::sync::testing {

namespace scripted_net {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
} // namespace scripted_net

// How long a test waits for something the relay should see before it gives up.
inline constexpr std::chrono::seconds kScriptedRelaySafetyNet{10};

// One connection as the relay sees it.
class ScriptedPeer {
public:
  virtual ~ScriptedPeer() = default;

  std::string target;
  // Upgrade request headers by lower-case name, in the order they came.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return std::nullopt;
  }

  // The `index`-th binary message received, once it has come.
  std::optional<vorma::sync::Bytes> frame(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kScriptedRelaySafetyNet, [&] { return frames_.size() > index; }))
      return std::nullopt;
    return frames_[index];
  }
  // The close message the link sent, once it has come: its code (none for
  // a close without a close frame) and reason.
  std::optional<scripted_net::websocket::close_reason> close_received() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kScriptedRelaySafetyNet, [&] { return gone_; }))
      return std::nullopt;
    return close_;
  }

  virtual void send_text(std::string text) = 0;
  virtual void send_binary(std::string bytes) = 0;
  virtual void send_ping() = 0;
  // A close with the normal code and `reason`, or with no close frame at all.
  virtual void close(std::optional<std::string> reason) = 0;
  // Cuts the TCP connection without a close message.
  virtual void drop() = 0;

protected:
  void received(vorma::sync::Bytes bytes) {
    {
      std::lock_guard lock(mutex_);
      frames_.push_back(std::move(bytes));
    }
    changed_.notify_all();
  }
  void ended(std::optional<scripted_net::websocket::close_reason> close) {
    {
      std::lock_guard lock(mutex_);
      gone_ = true;
      close_ = std::move(close);
    }
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<vorma::sync::Bytes> frames_;
  bool gone_ = false;
  std::optional<scripted_net::websocket::close_reason> close_;
};

class ScriptedRelay : private http::testing::tls_detail::TlsIdentity {
public:
  enum class Security { Plain, Tls };
  enum class Upgrade {
    Accept,   // upgrades and reads what the link sends
    Deaf,     // upgrades, then never reads: a close message gets no answer
    NotFound, // answers the upgrade request with 404
    Silent,   // takes the TCP connection and never answers
  };

  explicit ScriptedRelay(Security security = Security::Plain, Upgrade upgrade = Upgrade::Accept)
      : security_(security), upgrade_(upgrade),
        acceptor_(io_, {scripted_net::asio::ip::make_address("127.0.0.1"), 0}) {
    if (security_ == Security::Tls) {
      SSL_CTX_up_ref(context());
      tls_.emplace(context());
    }
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  // Drops every connection as it stands.
  ~ScriptedRelay() {
    work_.reset();
    io_.stop();
    thread_.join();
  }

  int port() const { return acceptor_.local_endpoint().port(); }
  // The sync server address that leads to this relay.
  SyncEndpoint endpoint() const {
    if (security_ == Security::Tls) return {fmt::format("https://localhost:{}", port()), true};
    return {fmt::format("http://127.0.0.1:{}", port()), false};
  }
  std::string write_ca_bundle(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << certificate_pem();
    return file.string();
  }

  // The `index`-th connection whose upgrade request was read, once it has.
  std::shared_ptr<ScriptedPeer> peer(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kScriptedRelaySafetyNet, [&] { return ready_.size() > index; }))
      return nullptr;
    return ready_[index];
  }
  // Upgrade requests read so far, without waiting.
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
    return changed_.wait_for(lock, kScriptedRelaySafetyNet, [&] { return connections_ > 0; });
  }

private:
  template <class Stream> class Peer;

  void accept() {
    acceptor_.async_accept(
        [this](scripted_net::beast::error_code ec, scripted_net::tcp::socket socket) {
          if (ec) return;
          {
            std::lock_guard lock(mutex_);
            ++connections_;
          }
          changed_.notify_all();
          if (upgrade_ == Upgrade::Silent) {
            silent_.push_back(std::move(socket));
          } else if (tls_) {
            using TlsStream = scripted_net::beast::ssl_stream<scripted_net::beast::tcp_stream>;
            start_peer(std::make_shared<Peer<TlsStream>>(
                *this, TlsStream(scripted_net::beast::tcp_stream(std::move(socket)), *tls_)));
          } else {
            start_peer(std::make_shared<Peer<scripted_net::beast::tcp_stream>>(
                *this, scripted_net::beast::tcp_stream(std::move(socket))));
          }
          accept();
        });
  }

  template <class P> void start_peer(std::shared_ptr<P> peer) {
    peers_.push_back(peer);
    peer->start();
  }

  void request_read(std::shared_ptr<ScriptedPeer> peer) {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(peer));
    }
    changed_.notify_all();
  }

  template <class Stream>
  class Peer final : public ScriptedPeer, public std::enable_shared_from_this<Peer<Stream>> {
  public:
    Peer(ScriptedRelay& relay, Stream stream) : relay_(relay), ws_(std::move(stream)) {}

    void start() {
      auto self = this->shared_from_this();
      if constexpr (std::is_same_v<Stream, scripted_net::beast::tcp_stream>) {
        read_request();
      } else {
        ws_.next_layer().async_handshake(scripted_net::ssl::stream_base::server,
                                         [self](scripted_net::beast::error_code ec) {
                                           if (ec) return self->ended(std::nullopt);
                                           self->read_request();
                                         });
      }
    }

    void send_text(std::string text) override { queue(Out::Text, std::move(text)); }
    void send_binary(std::string bytes) override { queue(Out::Binary, std::move(bytes)); }
    void send_ping() override { queue(Out::Ping, {}); }
    void close(std::optional<std::string> reason) override {
      queue(reason ? Out::CloseWithReason : Out::CloseBare, reason.value_or(""));
    }
    void drop() override { queue(Out::Drop, {}); }

  private:
    void read_request() {
      auto self = this->shared_from_this();
      scripted_net::http::async_read(
          ws_.next_layer(), buffer_, request_,
          [self](scripted_net::beast::error_code ec, std::size_t) {
            if (ec) return self->ended(std::nullopt);
            self->target = std::string(self->request_.target());
            for (const auto& field : self->request_) {
              std::string name(field.name_string());
              for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
              self->headers.emplace_back(std::move(name), std::string(field.value()));
            }
            self->relay_.request_read(self);
            if (self->relay_.upgrade_ == Upgrade::NotFound) return self->answer_not_found();
            self->ws_.read_message_max(1u << 20);
            self->ws_.async_accept(self->request_,
                                   [self](scripted_net::beast::error_code accept_ec) {
                                     if (accept_ec) return self->ended(std::nullopt);
                                     self->open_ = true;
                                     if (self->relay_.upgrade_ == Upgrade::Accept)
                                       self->read_next();
                                   });
          });
    }

    void answer_not_found() {
      auto self = this->shared_from_this();
      auto answer = std::make_shared<scripted_net::http::response<scripted_net::http::string_body>>(
          scripted_net::http::status::not_found, 11);
      answer->body() = "no such room";
      answer->prepare_payload();
      scripted_net::http::async_write(ws_.next_layer(), *answer,
                                      [self, answer](scripted_net::beast::error_code, std::size_t) {
                                        self->ended(std::nullopt);
                                      });
    }

    void read_next() {
      auto self = this->shared_from_this();
      ws_.async_read(frames_, [self](scripted_net::beast::error_code ec, std::size_t) {
        if (ec) {
          self->open_ = false;
          if (ec == scripted_net::websocket::error::closed) return self->ended(self->ws_.reason());
          return self->ended(std::nullopt);
        }
        if (!self->ws_.got_text()) {
          const auto data = self->frames_.cdata();
          const auto* begin = static_cast<const std::uint8_t*>(data.data());
          self->received(vorma::sync::Bytes(begin, begin + data.size()));
        }
        self->frames_.consume(self->frames_.size());
        self->read_next();
      });
    }

    enum class Out { Text, Binary, Ping, CloseWithReason, CloseBare, Drop };

    // Everything the test sends goes out in the order it was asked for.
    void queue(Out kind, std::string data) {
      scripted_net::asio::post(ws_.get_executor(), [self = this->shared_from_this(), kind,
                                                    data = std::move(data)]() mutable {
        self->outbox_.emplace_back(kind, std::move(data));
        if (self->outbox_.size() == 1) self->send_next();
      });
    }
    void send_next() {
      auto self = this->shared_from_this();
      auto done = [self](scripted_net::beast::error_code, std::size_t = 0) {
        self->outbox_.pop_front();
        if (!self->outbox_.empty()) self->send_next();
      };
      auto& [kind, data] = outbox_.front();
      switch (kind) {
      case Out::Text:
      case Out::Binary:
        ws_.text(kind == Out::Text);
        ws_.async_write(scripted_net::asio::buffer(data), done);
        return;
      case Out::Ping: ws_.async_ping({}, done); return;
      case Out::CloseWithReason:
      case Out::CloseBare: {
        if (!open_) return done({});
        open_ = false;
        scripted_net::websocket::close_reason reason;
        if (kind == Out::CloseWithReason)
          reason = scripted_net::websocket::close_reason(
              scripted_net::websocket::close_code::normal, data);
        ws_.async_close(reason, done);
        return;
      }
      case Out::Drop: {
        scripted_net::beast::error_code ignored;
        scripted_net::beast::get_lowest_layer(ws_).socket().shutdown(
            scripted_net::tcp::socket::shutdown_both, ignored);
        scripted_net::beast::get_lowest_layer(ws_).socket().close(ignored);
        return done({});
      }
      }
    }

    ScriptedRelay& relay_;
    scripted_net::websocket::stream<Stream> ws_;
    scripted_net::beast::flat_buffer buffer_;
    scripted_net::beast::flat_buffer frames_;
    scripted_net::http::request<scripted_net::http::string_body> request_;
    std::deque<std::pair<Out, std::string>> outbox_;
    bool open_ = false;
  };

  const Security security_;
  const Upgrade upgrade_;
  scripted_net::asio::io_context io_;
  std::optional<
      scripted_net::asio::executor_work_guard<scripted_net::asio::io_context::executor_type>>
      work_{scripted_net::asio::make_work_guard(io_)};
  std::optional<scripted_net::ssl::context> tls_;
  scripted_net::tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<void>> peers_;      // the io thread only
  std::vector<scripted_net::tcp::socket> silent_; // the io thread only
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t connections_ = 0;
  std::vector<std::shared_ptr<ScriptedPeer>> ready_;
};

} // namespace vorma::app::sync::testing
