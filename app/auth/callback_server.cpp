// The loopback redirect server on Boost.Beast: one listener on 127.0.0.1, a
// strand per connection, keep-alive, and a graceful stop that lets answers in
// progress finish.
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/auth/internal/callback_handler.h"
#include "app/auth/oauth_callback.h"
#include "vorma-core/log.h"

namespace vorma::app::auth {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::string_view kTarget = "vorma_app::auth::oauth_callback";
constexpr std::string_view kCallbackPath = "/callback";
// A redirect is a GET: its request is a header, and a small one.
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
constexpr std::uint64_t kBodyLimit = 16 * 1024;
// An idle browser connection is closed after this long without a request, as
// is one that stops reading its answer.
constexpr std::chrono::seconds kIdleLimit{30};
// After an accept that failed for want of resources, before the next one.
constexpr std::chrono::milliseconds kAcceptRetry{50};
// How long dropping the stop handle waits for the listener to close.
constexpr std::chrono::seconds kStopWait{5};

class Session;

class Server : public std::enable_shared_from_this<Server> {
public:
  Server(asio::io_context& io, std::string expected_state, std::chrono::milliseconds answer_wait,
         std::promise<CallbackMsg> outcome)
      : io_(io), strand_(asio::make_strand(io)), acceptor_(strand_), accept_retry_(strand_),
        expected_state_(std::move(expected_state)), answer_wait_(answer_wait),
        outcome_(std::move(outcome)) {}

  Result<std::uint16_t> listen() {
    beast::error_code ec;
    const tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
    if (acceptor_.open(loopback.protocol(), ec); ec) return vorma::fail(ec.message());
    if (acceptor_.bind(loopback, ec); ec) return vorma::fail(ec.message());
    if (acceptor_.listen(asio::socket_base::max_listen_connections, ec); ec)
      return vorma::fail(ec.message());
    const tcp::endpoint local = acceptor_.local_endpoint(ec);
    if (ec) return vorma::fail(ec.message());
    return local.port();
  }

  void start() {
    asio::post(strand_, [self = shared_from_this()] { self->accept(); });
  }

  // On the server's strand: no new connections; idle ones close.
  void stop();

  asio::io_context& io() { return io_; }
  const std::string& expected_state() const { return expected_state_; }
  std::chrono::milliseconds answer_wait() const { return answer_wait_; }
  internal::OutcomeSlot& outcome() { return outcome_; }
  bool stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  template <class F> void post(F&& job) { asio::post(strand_, std::forward<F>(job)); }

private:
  void accept();

  asio::io_context& io_;
  asio::strand<asio::io_context::executor_type> strand_;
  tcp::acceptor acceptor_;
  asio::steady_timer accept_retry_;
  const std::string expected_state_;
  const std::chrono::milliseconds answer_wait_;
  internal::OutcomeSlot outcome_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::weak_ptr<Session>> sessions_;
};

class Session : public std::enable_shared_from_this<Session> {
public:
  Session(tcp::socket socket, std::shared_ptr<Server> server)
      : stream_(std::move(socket)), answer_timer_(stream_.get_executor()),
        server_(std::move(server)) {}

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

  // From the server's stop: a connection waiting for its next request ends.
  void close_if_idle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->answering_) self->close();
    });
  }

private:
  void read() {
    answering_ = false;
    if (server_->stopping()) return close();
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kIdleLimit);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->close();
                       self->answering_ = true;
                       self->stream_.expires_never();
                       self->route(self->parser_->release());
                     });
  }

  void route(http::request<http::string_body> request) {
    version_ = request.version();
    keep_alive_ = request.keep_alive();
    head_ = request.method() == http::verb::head;

    const std::string_view target = request.target();
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);

    if (path != kCallbackPath) return send(plain(http::status::not_found, "Not Found"));
    if (request.method() != http::verb::get && !head_) {
      auto answer = plain(http::status::method_not_allowed, "Method Not Allowed");
      answer.set(http::field::allow, "GET,HEAD");
      return send(std::move(answer));
    }
    auto decoded = internal::decode_callback_query(query);
    if (!decoded)
      return send(plain(http::status::bad_request,
                        "Failed to deserialize query string: " + decoded.error().message));

    // A stray or forged request is refused and leaves the sign-in waiting for
    // the real redirect or its time-out.
    if (!internal::is_own_callback(*decoded, server_->expected_state())) {
      log::warn(kTarget, "OAuth callback with another state ignored");
      return send(plain(http::status::bad_request, "Unknown sign-in state"));
    }

    std::weak_ptr<Session> weak = weak_from_this();
    auto slot = internal::handle_oauth_callback(
        server_->outcome(), server_->expected_state(), *decoded, [weak](std::string page) {
          // A session is alive while its answer is awaited: the timer's wait holds it.
          if (auto self = weak.lock())
            asio::post(self->stream_.get_executor(),
                       [self, page = std::move(page)] { self->send_page(page); });
        });
    if (!slot) return;
    answer_timer_.expires_after(server_->answer_wait());
    answer_timer_.async_wait([self = shared_from_this(), slot](beast::error_code ec) {
      if (!ec) slot->settle(std::string(kSignedInPage));
    });
  }

  http::response<http::string_body> plain(http::status status, std::string body) const {
    http::response<http::string_body> answer{status, version_};
    answer.set(http::field::content_type, "text/plain; charset=utf-8");
    answer.body() = std::move(body);
    return answer;
  }

  void send_page(const std::string& page) {
    answer_timer_.cancel();
    http::response<http::string_body> answer{http::status::ok, version_};
    answer.set(http::field::content_type, "text/html; charset=utf-8");
    answer.body() = page;
    send(std::move(answer));
  }

  void send(http::response<http::string_body> answer) {
    // A HEAD answer announces the page's length and carries no body.
    answer.content_length(answer.body().size());
    if (head_) answer.body().clear();
    answer.keep_alive(keep_alive_ && !server_->stopping());
    response_ = std::move(answer);
    stream_.expires_after(kIdleLimit); // a browser that stops reading lets go of the connection
    http::async_write(stream_, *response_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        const bool again = !ec && self->response_->keep_alive();
                        self->response_.reset();
                        if (again) return self->read();
                        self->close();
                      });
  }

  void close() {
    answer_timer_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  asio::steady_timer answer_timer_;
  std::shared_ptr<Server> server_;
  unsigned version_ = 11;
  bool keep_alive_ = false;
  bool head_ = false;
  bool answering_ = false;
};

void Server::accept() {
  acceptor_.async_accept(asio::make_strand(io_), [self = shared_from_this()](beast::error_code ec,
                                                                             tcp::socket socket) {
    if (!self->acceptor_.is_open()) return;
    if (ec) {
      // A connection that broke before it was accepted, or a lack of
      // descriptors: the listener itself is still good.
      log::debug(kTarget, "OAuth callback: accept failed: {}", ec.message());
      self->accept_retry_.expires_after(kAcceptRetry);
      return self->accept_retry_.async_wait([self](beast::error_code wait_ec) {
        if (!wait_ec && self->acceptor_.is_open()) self->accept();
      });
    }
    auto session = std::make_shared<Session>(std::move(socket), self);
    {
      std::lock_guard lock(self->mutex_);
      std::erase_if(self->sessions_, [](const auto& s) { return s.expired(); });
      self->sessions_.push_back(session);
    }
    session->start();
    self->accept();
  });
}

void Server::stop() {
  std::vector<std::weak_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    sessions.swap(sessions_);
  }
  beast::error_code ignored;
  acceptor_.close(ignored);
  accept_retry_.cancel();
  outcome_.close();
  for (const auto& weak : sessions)
    if (auto session = weak.lock()) session->close_if_idle();
}

} // namespace

// What the stop handle owns: dropping the last reference stops the server.
struct ServerHandle {
  explicit ServerHandle(std::shared_ptr<Server> server) : server(std::move(server)) {}
  ServerHandle(const ServerHandle&) = delete;
  ServerHandle& operator=(const ServerHandle&) = delete;
  ~ServerHandle() {
    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    server->post([server = server, closed] {
      server->stop();
      closed->set_value();
    });
    // On a runtime worker the stop may need this very thread: do not wait there.
    if (!server->io().get_executor().running_in_this_thread()) done.wait_for(kStopWait);
  }
  std::shared_ptr<Server> server;
};

Result<CallbackServer> start_callback_server(asio::io_context& io, std::string expected_state,
                                             std::chrono::milliseconds answer_wait) {
  std::promise<CallbackMsg> outcome;
  CallbackServer started;
  started.outcome = outcome.get_future();
  auto server =
      std::make_shared<Server>(io, std::move(expected_state), answer_wait, std::move(outcome));
  VORMA_ASSIGN_OR_RETURN(started.port, server->listen());
  server->start();
  started.stop = ServerStop(std::make_shared<ServerHandle>(std::move(server)));
  return started;
}

} // namespace vorma::app::auth
