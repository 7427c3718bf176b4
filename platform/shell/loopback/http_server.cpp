#include "platform/shell/loopback/http_server.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/core.h>

#include "platform/shell/assets.h"
#include "platform/shell/loopback/token_page.h"
#include "platform/shell/loopback/url_text.h"
#include "platform/shell/media_files.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::shell {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::string_view kTarget = "vorma_platform::shell";
constexpr std::string_view kMainLabel = "main"; // the window of a page whose address names none
// Pages only ever GET and HEAD: a request is its header, and a small one.
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
constexpr std::uint64_t kBodyLimit = 64 * 1024;
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);

Result<std::string> random_token() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("Failed to make the loopback page token: {}", std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0x0f]);
  }
  return token;
}

// Takes as long for every candidate of the right length, wherever it differs.
bool same_secret(std::string_view candidate, std::string_view secret) {
  if (candidate.size() != secret.size()) return false;
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    diff = diff | static_cast<unsigned char>(candidate[i] ^ secret[i]);
  return diff == 0;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

template <class Fields>
bool cookie_token_matches(const Fields& fields, std::string_view name, std::string_view token) {
  bool matched = false;
  auto [begin, end] = fields.equal_range(http::field::cookie);
  for (auto it = begin; it != end; ++it) {
    std::string_view rest = it->value();
    while (!rest.empty()) {
      const std::size_t semi = rest.find(';');
      const std::string_view pair = trim(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
      const std::size_t eq = pair.find('=');
      if (eq == std::string_view::npos || trim(pair.substr(0, eq)) != name) continue;
      // Every candidate is compared, so the time taken says nothing about which matched.
      matched = same_secret(trim(pair.substr(eq + 1)), token) || matched;
    }
  }
  return matched;
}

// A path whose last segment has no dot is a page route of the front end.
bool looks_like_page_route(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last.find('.') == std::string_view::npos;
}

class WsSession;

// The handle of one page's socket that the shell and the channel hold. It may
// outlive the server: once detached, everything sent to it is dropped.
class PageHandle final : public PageSocket {
public:
  PageHandle(std::string label, asio::any_io_executor executor, std::size_t max_queued)
      : label_(std::move(label)), executor_(std::move(executor)), max_queued_(max_queued) {}

  const std::string& label() const override { return label_; }

  void send(std::string text) override {
    std::lock_guard lock(mutex_);
    if (detached_ || closing_) return;
    if (queue_.size() >= max_queued_) {
      // The page does not read: cut it off rather than hold its backlog.
      closing_ = true;
      queue_.clear();
      log::warn(kTarget, "[shell] disconnected a page of window {}: {} messages unread", label_,
                max_queued_);
      asio::post(executor_, [session = session_] {
        if (auto s = session.lock()) abort_session(*s);
      });
      return;
    }
    queue_.push_back(std::move(text));
    kick_locked();
  }

  void close() override {
    std::lock_guard lock(mutex_);
    if (detached_ || closing_) return;
    closing_ = true;
    close_politely_ = true;
    queue_.clear();
    kick_locked();
  }

  struct Outgoing {
    enum Kind { Idle, Message, Close } kind = Idle;
    std::string text;
  };

  // On the server's thread: what the writer does next.
  Outgoing next_outgoing() {
    std::lock_guard lock(mutex_);
    if (close_politely_) {
      close_politely_ = false;
      return {Outgoing::Close, {}};
    }
    if (closing_ || queue_.empty()) {
      writing_ = false;
      return {};
    }
    Outgoing next{Outgoing::Message, std::move(queue_.front())};
    queue_.pop_front();
    return next;
  }

  // The socket failed or closed: later sends are dropped.
  void mark_closed() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    close_politely_ = false;
    queue_.clear();
  }

  // The server stops: its executor must not be used again.
  void detach() {
    std::lock_guard lock(mutex_);
    detached_ = true;
    queue_.clear();
  }

  void bind(std::weak_ptr<WsSession> session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
  }

private:
  static void abort_session(WsSession& session);
  static void pump_session(WsSession& session);

  void kick_locked() {
    if (writing_) return;
    writing_ = true;
    asio::post(executor_, [session = session_] {
      if (auto s = session.lock()) pump_session(*s);
    });
  }

  const std::string label_;
  const asio::any_io_executor executor_;
  const std::size_t max_queued_;
  std::mutex mutex_;
  std::weak_ptr<WsSession> session_;
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool closing_ = false;
  bool close_politely_ = false;
  bool detached_ = false;
};

// Owns the listening socket and the run's secrets; lives on the server's thread.
class ServerCore {
public:
  ServerCore(LoopbackServerConfig config, LoopbackServerHooks hooks)
      : config_(std::move(config)), hooks_(std::move(hooks)), acceptor_(io_), retry_(io_) {}

  Status listen() {
    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
      return fail("Failed to start the loopback shell: cannot listen on 127.0.0.1: {}",
                  ec.message());
    port_ = acceptor_.local_endpoint(ec).port();
    if (ec) return fail("Failed to start the loopback shell: {}", ec.message());
    VORMA_ASSIGN_OR_RETURN(auto token, random_token());
    token_ = std::move(token);
    origin_ = fmt::format("http://127.0.0.1:{}", port_);
    cookie_name_ = token_cookie_name(port_);
    if (config_.content_security_policy)
      csp_ = config_.content_security_policy(
          ShellOrigins{origin_, fmt::format("ws://127.0.0.1:{}", port_), origin_, origin_});
    return {};
  }

  Status start_thread() {
    accept_next();
    auto thread = NamedThread::spawn("shell-http", [this] { io_.run(); });
    if (!thread) return fail("Failed to start the loopback shell: {}", thread.error().message);
    thread_ = std::move(*thread);
    return {};
  }

  void stop() {
    {
      std::lock_guard lock(pages_mutex_);
      if (stopped_) return;
      stopped_ = true;
      for (auto& weak : pages_)
        if (auto page = weak.lock()) page->detach();
      pages_.clear();
    }
    work_.reset();
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Remembers a page so that `stop` can detach it; false once stopping.
  bool track(const std::shared_ptr<PageHandle>& page) {
    std::lock_guard lock(pages_mutex_);
    if (stopped_) return false;
    std::erase_if(pages_, [](const auto& weak) { return weak.expired(); });
    pages_.push_back(page);
    return true;
  }

  asio::io_context& io() { return io_; }
  const LoopbackServerConfig& config() const { return config_; }
  const LoopbackServerHooks& hooks() const { return hooks_; }
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& origin() const { return origin_; }
  const std::string& cookie_name() const { return cookie_name_; }
  const std::optional<std::string>& csp() const { return csp_; }

private:
  void accept_next();

  LoopbackServerConfig config_;
  LoopbackServerHooks hooks_;
  std::uint16_t port_ = 0;
  std::string token_;
  std::string origin_;
  std::string cookie_name_;
  std::optional<std::string> csp_;
  std::mutex pages_mutex_;
  std::vector<std::weak_ptr<PageHandle>> pages_;
  bool stopped_ = false;
  // Declared after everything its handlers use, so that it goes first.
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{
      io_.get_executor()};
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  NamedThread thread_;
};

class WsSession : public std::enable_shared_from_this<WsSession> {
public:
  WsSession(beast::tcp_stream&& stream, ServerCore& server, std::shared_ptr<PageHandle> page)
      : ws_(std::move(stream)), server_(server), page_(std::move(page)) {}

  void accept(http::request<http::string_body> request) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(server_.config().max_message_bytes);
    upgrade_ = std::move(request);
    ws_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) {
        self->page_->mark_closed();
        return;
      }
      if (!self->server_.track(self->page_)) return;
      if (self->server_.hooks().opened) self->server_.hooks().opened(self->page_);
      self->read_next();
    });
  }

  void pump() {
    auto next = page_->next_outgoing();
    if (next.kind == PageHandle::Outgoing::Idle) return;
    if (next.kind == PageHandle::Outgoing::Close) {
      ws_.async_close(websocket::close_code::normal,
                      [self = shared_from_this()](beast::error_code) {});
      return;
    }
    sending_ = std::move(next.text);
    ws_.text(true);
    ws_.async_write(asio::buffer(sending_),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      if (ec) {
                        self->page_->mark_closed();
                        return;
                      }
                      self->pump();
                    });
  }

  void abort() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

private:
  void read_next() {
    ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        if (ec != websocket::error::closed && ec != asio::error::operation_aborted)
          log::debug(kTarget, "[shell] page of window {} went away: {}", self->page_->label(),
                     ec.message());
        self->page_->mark_closed();
        if (self->server_.hooks().closed) self->server_.hooks().closed(self->page_);
        return;
      }
      if (self->ws_.got_text() && self->server_.hooks().message)
        self->server_.hooks().message(self->page_,
                                      beast::buffers_to_string(self->incoming_.data()));
      self->incoming_.consume(self->incoming_.size());
      self->read_next();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  ServerCore& server_;
  std::shared_ptr<PageHandle> page_;
  http::request<http::string_body> upgrade_; // kept for the handshake's duration
  beast::flat_buffer incoming_;
  std::string sending_;
};

void PageHandle::abort_session(WsSession& session) { session.abort(); }
void PageHandle::pump_session(WsSession& session) { session.pump(); }

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
  HttpSession(tcp::socket&& socket, ServerCore& server)
      : stream_(std::move(socket)), server_(server) {}

  void read_next() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(server_.config().request_timeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

private:
  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    if (ec) {
      if (ec == http::error::header_limit || ec == http::error::body_limit) {
        respond(plain(http::status::payload_too_large, "Request too large", 11, false));
      }
      return;
    }
    handle(parser_->release());
  }

  static http::response<http::string_body> plain(http::status status, std::string_view text,
                                                 unsigned version, bool keep_alive) {
    http::response<http::string_body> res{status, version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(keep_alive);
    res.body() = std::string(text);
    res.prepare_payload();
    return res;
  }

  // The 403 a request without the token gets: a page that says which address to open.
  static http::response<http::string_body> token_page(const http::request<http::string_body>& req) {
    http::response<http::string_body> res{http::status::forbidden, req.version()};
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.set("Content-Security-Policy", kTokenPagePolicy);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.keep_alive(false);
    if (req.method() == http::verb::head) {
      res.content_length(kTokenPage.size());
    } else {
      res.body() = std::string(kTokenPage);
      res.prepare_payload();
    }
    return res;
  }

  void handle(http::request<http::string_body> req) {
    const std::string_view target = req.target();
    const std::size_t question = target.find('?');
    const std::string path = percent_decode(target.substr(0, question), false);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
    const bool upgrade = websocket::is_upgrade(req);
    const unsigned version = req.version();
    const bool keep_alive = req.keep_alive();
    auto forbidden = [&] { respond(plain(http::status::forbidden, "Forbidden", version, false)); };

    // The Origin: required on the upgrade, and where a page request names one it must be ours.
    auto origin = req.find(http::field::origin);
    if (upgrade ? (origin == req.end() || origin->value() != server_.origin())
                : (origin != req.end() && origin->value() != server_.origin()))
      return forbidden();

    // The token: in the query or in the cookie that the first page request set.
    const std::optional<std::string> query_token = query_value(query, "token");
    const bool query_ok = query_token && same_secret(*query_token, server_.token());
    const bool cookie_ok = cookie_token_matches(req, server_.cookie_name(), server_.token());
    if (!query_ok && !cookie_ok) return upgrade ? forbidden() : respond(token_page(req));

    if (upgrade) {
      const std::optional<std::string> label = query_value(query, "label");
      if (path != "/ipc" || !label || label->empty() || !server_.hooks().window_exists ||
          !server_.hooks().window_exists(*label))
        return forbidden();
      auto page = std::make_shared<PageHandle>(*label, server_.io().get_executor(),
                                               server_.config().max_queued_messages);
      auto session = std::make_shared<WsSession>(std::move(stream_), server_, page);
      page->bind(session);
      session->accept(std::move(req));
      return;
    }

    if (server_.hooks().route) {
      const RouteRequest route{req.method_string(), path, query, req.body(), origin != req.end()};
      if (std::optional<RouteReply> reply = server_.hooks().route(route))
        return respond(routed(req, *reply));
    }

    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      auto res = plain(http::status::method_not_allowed, "Method Not Allowed", version, keep_alive);
      res.set(http::field::allow, "GET, HEAD");
      return respond(std::move(res));
    }

    // The media route reaches the disk, and only inside the allowed media folder.
    if (is_media_route(path)) {
      std::optional<MediaFile> file;
      if (server_.config().media) file = serve_media_file(*server_.config().media, path);
      if (!file) return respond(plain(http::status::not_found, "Not Found", version, keep_alive));
      return respond(with_body(req, ServedAsset{file->mime, file->body, {}}, query_ok));
    }

    // Otherwise only files of the asset table are served: no path reaches the disk.
    std::optional<ServedAsset> asset;
    if (const AssetTable* assets = server_.config().assets) {
      const std::string_view policy = server_.csp() ? std::string_view(*server_.csp()) : "";
      asset = serve_asset(*assets, path, policy);
      if (!asset && looks_like_page_route(path))
        asset = serve_asset(*assets, "/index.html", policy);
    }
    if (!asset || !asset->body)
      return respond(plain(http::status::not_found, "Not Found", version, keep_alive));
    if (req.method() == http::verb::get && asset->mime.starts_with("text/html") &&
        server_.hooks().page_served)
      server_.hooks().page_served(query_value(query, "label").value_or(std::string(kMainLabel)));
    respond(with_body(req, *asset, query_ok));
  }

  // The 200 answer to a GET or HEAD of `served`; a request that showed the
  // token in its query gets it back as the cookie.
  http::response<http::string_body> with_body(const http::request<http::string_body>& req,
                                              const ServedAsset& served, bool query_ok) const {
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, served.mime);
    if (!served.content_security_policy.empty())
      res.set("Content-Security-Policy", served.content_security_policy);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    // The page's address carries the token: keep it out of Referer headers.
    res.set("Referrer-Policy", "no-referrer");
    if (query_ok)
      res.set(http::field::set_cookie, fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/",
                                                   server_.cookie_name(), server_.token()));
    res.keep_alive(req.keep_alive());
    if (req.method() == http::verb::head) {
      res.content_length(served.body->size());
    } else {
      res.body() = *served.body;
      res.prepare_payload();
    }
    return res;
  }

  // The answer of one of the shell's own routes; a HEAD gets its length only.
  static http::response<http::string_body> routed(const http::request<http::string_body>& req,
                                                  const RouteReply& reply) {
    http::response<http::string_body> res{static_cast<http::status>(reply.status), req.version()};
    res.set(http::field::content_type, reply.content_type);
    if (!reply.content_security_policy.empty())
      res.set("Content-Security-Policy", reply.content_security_policy);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.keep_alive(req.keep_alive());
    if (req.method() == http::verb::head) {
      res.content_length(reply.body.size());
    } else {
      res.body() = reply.body;
      res.prepare_payload();
    }
    return res;
  }

  void respond(http::response<http::string_body> res) {
    response_ = std::move(res);
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (!self->response_.keep_alive()) {
                          self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
                          return;
                        }
                        self->read_next();
                      });
  }

  beast::tcp_stream stream_;
  ServerCore& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
};

void ServerCore::accept_next() {
  acceptor_.async_accept(io_, [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, most likely: wait a moment instead of spinning.
      log::warn(kTarget, "[shell] loopback server could not accept a connection: {}", ec.message());
      retry_.expires_after(kAcceptRetry);
      retry_.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) accept_next();
      });
      return;
    }
    std::make_shared<HttpSession>(std::move(socket), *this)->read_next();
    accept_next();
  });
}

} // namespace

std::string token_cookie_name(std::uint16_t port) { return fmt::format("vorma_token_{}", port); }

struct LoopbackServer::Impl {
  ServerCore core;
  Impl(LoopbackServerConfig config, LoopbackServerHooks hooks)
      : core(std::move(config), std::move(hooks)) {}
};

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackServer::~LoopbackServer() { stop(); }

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(LoopbackServerConfig config,
                                                              LoopbackServerHooks hooks) {
  auto impl = std::make_unique<Impl>(std::move(config), std::move(hooks));
  VORMA_TRY(impl->core.listen());
  VORMA_TRY(impl->core.start_thread());
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

std::uint16_t LoopbackServer::port() const { return impl_->core.port(); }
const std::string& LoopbackServer::token() const { return impl_->core.token(); }
const std::string& LoopbackServer::origin() const { return impl_->core.origin(); }
const std::string& LoopbackServer::cookie_name() const { return impl_->core.cookie_name(); }
void LoopbackServer::stop() { impl_->core.stop(); }

} // namespace vorma::shell
