// The only source file of the pairing relay that sees Boost.Beast: it
// compiles slowly.
#include "app/sync/relay/relay_link.h"

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "app/http/tls_client.h"
#include "app/sync/pairing/watched_byte.h"
#include "app/sync/relay/relay_inbox.h"
#include "app/sync/relay/relay_target.h"
#include "vorma-core/thread.h"

namespace vorma::app::sync {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

using vorma::sync::PairingFailure;
using vorma::sync::PairingFailureKind;
using vorma::sync::relay_failure;
using vorma::sync::RelayEvent;

using PlainSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Compared byte for byte with the whole message, so the same JSON with a space in it, `{"t":
// "peer"}`, is not a notice.
constexpr std::string_view kPeerNotice = R"({"t":"peer"})";
constexpr std::string_view kUserAgent = "vorma-linux/" VORMA_VERSION;
// The destructor's close, when the owner did not close first.
constexpr auto kDropCloseLimit = std::chrono::seconds(5);

// What stopped a connection attempt before it finished by itself.
enum class Stop { None, Limit, Deadline, Cancelled };

// One link. Connecting runs the I/O on the caller's thread; afterwards the
// link's own thread runs every read, write and close, so the socket is never
// used from two threads at once.
template <class Socket> class BeastRelayLink final : public RelayLink {
  // Chosen at compile time: a plain stream has no TLS layer to call, so those branches must not
  // even be compiled for it.
  static constexpr bool kTls = std::is_same_v<Socket, TlsSocket>;

public:
  // The link's thread uses the members below, so it has to be joined before they go. After an
  // earlier `close` this returns at once.
  ~BeastRelayLink() override { close(kDropCloseLimit); }

  // Runs the whole attempt on the caller's thread and returns once it is settled. The handlers
  // capture locals by reference, which holds because `io_.run()` below does not return while any
  // of them is still pending.
  std::expected<void, PairingFailure> connect(const RelayTarget& target, SteadyTime deadline,
                                              const WatchedByte& control,
                                              std::chrono::milliseconds limit) {
    if (auto made = make_socket(target); !made) return made;

    // Watch first, then read the value, so a cancel in between is not lost.
    WatchedByte::Watch watching = control.watch([this, &control] {
      // Only the value 2 cancels. The stop is posted so that the socket is touched by the thread
      // running `io_`, not by the one that set the value.
      if (control.get() != 2) return;
      asio::post(io_, [this] {
        // A cancel posted as the attempt ends may first be run by the link's own thread; by then
        // there is no attempt to stop.
        if (connecting_) stop(Stop::Cancelled);
      });
    });
    if (control.get() == 2) return std::unexpected(PairingFailure{PairingFailureKind::Cancelled});
    const SteadyTime give_up = SteadyTime::clock::now() + limit;
    // Checked after the cancel, so an attempt both cancelled and out of time reports Cancelled.
    if (deadline <= SteadyTime::clock::now())
      return std::unexpected(PairingFailure{PairingFailureKind::Expired});

    // One timer serves both limits, and the earlier one names the failure. With a limit of 30 s, a
    // deadline 10 s away fires as Deadline after 10 s, and one 45 s away as Limit after 30 s. A
    // tie counts as the deadline.
    const bool deadline_first = deadline <= give_up;
    timer_.expires_at(deadline_first ? deadline : give_up);
    timer_.async_wait([this, deadline_first](beast::error_code ec) {
      // An error here means `finish` cancelled the timer, which is no reason to stop.
      if (!ec) stop(deadline_first ? Stop::Deadline : Stop::Limit);
    });
    // Every step checks for a stop first: one may come between two steps,
    // when there is nothing under way for it to break off.
    auto stopped = [&] { return stopped_ != Stop::None; };
    // Every path ends here. Cancelling the timer takes away the last pending work, which lets
    // `io_.run()` return; without it even a finished attempt would wait for the timer. After a
    // stop the result is dropped, since `stopped_` already says why.
    auto finish = [&](std::expected<void, PairingFailure> result) {
      if (!stopped()) outcome_ = std::move(result);
      timer_.cancel();
    };
    auto broken = [](const beast::error_code& ec) {
      return std::unexpected(relay_failure("relay connect: " + ec.message()));
    };

    http::response<http::string_body> answer;
    auto upgrade = [&] {
      socket_->set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        request.set(http::field::user_agent, kUserAgent);
      }));
      socket_->async_handshake(answer, target.authority, target.path, [&](beast::error_code ec) {
        if (stopped()) return finish({});
        if (!ec) return finish({});
        // A declined upgrade leaves the server's HTTP response in `answer`. Only 404 means the
        // code is wrong; a 500, say, is reported as a broken connection.
        if (ec == websocket::error::upgrade_declined && answer.result() == http::status::not_found)
          return finish(std::unexpected(PairingFailure{PairingFailureKind::WrongCode}));
        finish(broken(ec));
      });
    };
    connecting_ = true;
    // The steps are chained, each started by the handler of the one before: resolve, TCP connect,
    // TLS handshake for a secure target, then the WebSocket upgrade.
    resolver_.async_resolve(
        target.host, std::to_string(target.port),
        [&](beast::error_code ec, const tcp::resolver::results_type& addresses) {
          if (stopped()) return finish({});
          if (ec) return finish(broken(ec));
          beast::get_lowest_layer(*socket_).async_connect(
              addresses, [&](beast::error_code connect_ec, const tcp::endpoint&) {
                if (stopped()) return finish({});
                if (connect_ec) return finish(broken(connect_ec));
                if constexpr (kTls) {
                  socket_->next_layer().async_handshake(ssl::stream_base::client,
                                                        [&](beast::error_code tls_ec) {
                                                          if (stopped()) return finish({});
                                                          if (tls_ec) return finish(broken(tls_ec));
                                                          upgrade();
                                                        });
                } else {
                  upgrade();
                }
              });
        });
    io_.run();
    connecting_ = false;
    watching = {};
    // A context whose `run` ran out of work stays stopped; without this the link's thread would
    // return from its own `run` at once.
    io_.restart();

    // A stop outranks the errors it caused in the step it broke off, so the caller sees the reason
    // and not an aborted operation.
    switch (stopped_) {
    case Stop::Cancelled: return std::unexpected(PairingFailure{PairingFailureKind::Cancelled});
    case Stop::Deadline: return std::unexpected(PairingFailure{PairingFailureKind::Expired});
    case Stop::Limit: return std::unexpected(relay_failure("relay connect timed out"));
    case Stop::None: break;
    }
    if (!outcome_) return std::unexpected(relay_failure("relay connect: the attempt ended early"));
    if (!*outcome_) return *outcome_;
    // An answer given while the connection was being made counts.
    if (control.get() == 2) return std::unexpected(PairingFailure{PairingFailureKind::Cancelled});
    return start();
  }

  RelayReceive recv(SteadyTime deadline) override { return inbox_.next(deadline); }

  // Hands the write to the link's thread and blocks until it is done, so one sender never has two
  // writes under way, which Beast does not allow.
  std::expected<void, std::string> send_frame(vorma::sync::ByteView frame) override {
    // The limit itself is allowed: 65,536 bytes go out, 65,537 are refused before anything is
    // posted.
    if (frame.size() > kRelayMessageLimit)
      return std::unexpected(std::string("pairing frame too large"));
    // After `close` no thread runs `io_`, so a write posted then would never complete and the wait
    // below would not end.
    if (closed_) return std::unexpected(std::string("relay send: the link is closed"));
    auto sent = std::make_shared<std::promise<beast::error_code>>();
    std::future<beast::error_code> outcome = sent->get_future();
    asio::post(
        io_,
        [this, message = std::make_shared<vorma::sync::Bytes>(frame.begin(), frame.end()), sent] {
          socket_->binary(true);
          socket_->async_write(
              asio::buffer(*message),
              [message, sent](beast::error_code ec, std::size_t) { sent->set_value(ec); });
        });
    if (const beast::error_code ec = outcome.get())
      return std::unexpected("relay send: " + ec.message());
    return {};
  }

  void poke() override { inbox_.poke(); }

  void close(std::chrono::milliseconds limit) override {
    // The exchange lets one caller through; it also turns later sends away before the socket goes
    // down.
    if (closed_.exchange(true)) return;
    // No thread means `connect` never succeeded, so there is no open link to say goodbye on.
    if (!thread_.joinable()) return;
    // Shared with the handler, which may still hold the promise after the wait below has given up.
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    asio::post(io_, [this, closed] {
      // No status code and no reason: the relay reads it as leaving the room.
      socket_->async_close(websocket::close_reason{},
                           [closed](beast::error_code) { closed->set_value(); });
    });
    (void)done.wait_for(limit);
    // The order matters: `stop` makes `run` return even with a read or an unanswered close
    // pending, the join waits for that, and only then may this thread touch the socket.
    work_.reset();
    io_.stop();
    thread_.join();
    beast::error_code ignored;
    beast::get_lowest_layer(*socket_).socket().close(ignored);
    // Wakes a waiting receive and ends later ones. If the read side has already queued an end,
    // that one stays, so an expired room is still seen as expired.
    deliver(vorma::sync::RelayEnded{false});
  }

private:
  std::expected<void, PairingFailure> make_socket(const RelayTarget& target) {
    auto tls_failure = [](const std::string& why) {
      return std::unexpected(relay_failure("relay tls: " + why));
    };
    if constexpr (kTls) {
      // The context must be configured before the stream is made from it, and the stream told the
      // host before the handshake starts.
      tls_.emplace(ssl::context::tls_client);
      if (auto set = app::http::configure_tls_client(*tls_); !set) return tls_failure(set.error());
      socket_.emplace(io_, *tls_);
      if (auto named = app::http::expect_tls_server(socket_->next_layer(), target.host); !named)
        return tls_failure(named.error());
    } else {
      socket_.emplace(io_);
    }
    return {};
  }

  // The attempt gives up: whatever is under way ends with an error.
  void stop(Stop why) {
    // The first stop wins, and a finished attempt can no longer be stopped: a timer firing just
    // after success must not close the new link's socket.
    if (stopped_ != Stop::None || outcome_) return;
    stopped_ = why;
    // Cancelling covers the name lookup; closing the socket covers the connect, TLS and upgrade
    // steps.
    resolver_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(*socket_).socket().close(ignored);
  }

  std::expected<void, PairingFailure> start() {
    // A larger message fails the read, which ends the link as not expired.
    socket_->read_message_max(kRelayMessageLimit);
    // Keeps `run` going after the read loop has ended. A send on a cut link then still gets its
    // error back instead of waiting for a handler nobody runs.
    work_.emplace(asio::make_work_guard(io_));
    // Started before the thread exists, so the two cannot use the socket at once.
    read_next();
    auto thread = NamedThread::spawn("sync-relay", [this] { io_.run(); });
    if (!thread) return std::unexpected(relay_failure("relay connect: " + thread.error().message));
    thread_ = std::move(*thread);
    return {};
  }

  // Keeps one read pending: each message's handler starts the next read, and an error ends the
  // chain after queuing the end.
  void read_next() {
    socket_->async_read(buffer_, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        // Only a close message carries a reason; a read error or a cut
        // connection ends the link plainly.
        const bool expired =
            ec == websocket::error::closed && socket_->reason().reason == "expired";
        deliver(vorma::sync::RelayEnded{expired});
        return;
      }
      const auto data = buffer_.cdata();
      const auto* begin = static_cast<const std::uint8_t*>(data.data());
      if (!socket_->got_text()) {
        deliver(vorma::sync::RelayFrame{vorma::sync::Bytes(begin, begin + data.size())});
      } else if (std::string_view(reinterpret_cast<const char*>(begin), data.size()) ==
                 kPeerNotice) {
        deliver(vorma::sync::PeerArrived{});
      }
      // A read appends to the buffer, so without this the next message would begin with the bytes
      // of this one.
      buffer_.consume(buffer_.size());
      read_next();
    });
  }

  void deliver(RelayEvent event) { inbox_.deliver(std::move(event)); }

  // Declared first so that it is destroyed last: the resolver, the socket and the timer are all
  // built on it.
  asio::io_context io_;
  tcp::resolver resolver_{io_};
  std::optional<ssl::context> tls_;
  std::optional<Socket> socket_;
  beast::flat_buffer buffer_;
  // The connection attempt: the connecting thread's I/O only.
  asio::steady_timer timer_{io_};
  // Empty until a step finishes the attempt; `stop` takes a value here to mean it came too late.
  std::optional<std::expected<void, PairingFailure>> outcome_;
  Stop stopped_ = Stop::None;
  std::atomic<bool> connecting_{false};
  std::atomic<bool> closed_{false};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  NamedThread thread_;

  RelayInbox inbox_;
};

template <class Socket>
std::expected<std::unique_ptr<RelayLink>, PairingFailure>
open_link(const RelayTarget& target, SteadyTime deadline, const WatchedByte& control,
          std::chrono::milliseconds limit) {
  auto link = std::make_unique<BeastRelayLink<Socket>>();
  // On a failure the link is destroyed here without ever having had a thread, so its `close` does
  // nothing.
  VORMA_TRY(link->connect(target, deadline, control, limit));
  return std::unique_ptr<RelayLink>(std::move(link));
}

} // namespace

std::expected<std::unique_ptr<RelayLink>, PairingFailure>
connect_pair_relay(const SyncEndpoint& endpoint, std::string_view label, SteadyTime deadline,
                   const WatchedByte& control) {
  return connect_pair_relay(endpoint, label, deadline, control, kRelayConnectLimit);
}

std::expected<std::unique_ptr<RelayLink>, PairingFailure>
connect_pair_relay(const SyncEndpoint& endpoint, std::string_view label, SteadyTime deadline,
                   const WatchedByte& control, std::chrono::milliseconds connect_limit) {
  // The address rules are applied before any socket is made, so a refused address causes no
  // traffic.
  VORMA_ASSIGN_OR_RETURN(auto url, pair_relay_url(endpoint, label));
  VORMA_ASSIGN_OR_RETURN(auto target, relay_target(url));
  if (target.secure) return open_link<TlsSocket>(target, deadline, control, connect_limit);
  return open_link<PlainSocket>(target, deadline, control, connect_limit);
}

} // namespace vorma::app::sync
