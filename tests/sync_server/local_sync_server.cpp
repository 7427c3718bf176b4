/*
 * Runs a small HTTP and WebSocket server on one background thread. State::accept starts an
 * HttpSession for each connection; a parsed request goes to dispatch, which logs it and either
 * parks it or passes it on to answer. There a canned answer comes first, then the relay, then
 * MailboxStore. State::mutex guards the logs, holds, canned answers and default room lifetime that
 * tests reach from other threads, while the relay rooms are touched on the server thread alone and
 * so need no lock here. The public methods either take that mutex, post work to the server thread
 * or forward to the store.
 */
#include "tests/sync_server/local_sync_server.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <fmt/core.h>

#include "tests/sync_server/mailbox_store.h"
#include "tests/sync_server/relay_rooms.h"
#include "vorma-core/thread.h"
#include "vorma-sync-core/pairing/error_body.h"

namespace vorma::sync_server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;

// Room for the largest envelope body a desktop uploads.
constexpr std::uint64_t kMaxRequestBody = 128ull << 20;
constexpr std::string_view kRelayPrefix = "/v1/pair/";

class HttpSession;
using Reply = std::function<void(MailboxAnswer)>;

// A rule that parks matching requests. Each entry in waiting answers one parked request and keeps
// its session, and so its connection, alive until then.
struct Hold {
  std::string method;
  std::string prefix;
  std::vector<std::function<void()>> waiting;
};

// A rule that replaces answers. It stays in the list once remaining reaches 0 and is then skipped.
struct Canned {
  std::string method;
  std::string prefix;
  std::size_t remaining = 0;
  CannedAnswer answer;
};

// The method must be equal, case included. The prefix is compared with the whole target, query
// included, so "/v1/groups/" matches "/v1/groups/ab/roster?after=1" but not "/v1/groups".
bool matches(const std::string& method, const std::string& prefix, const Request& request) {
  return std::string(request.method_string()) == method &&
         std::string_view(request.target()).starts_with(prefix);
}

// The label of a relay target "/v1/pair/{label}/ws".
std::optional<std::string> relay_label(std::string_view target) {
  if (!target.starts_with(kRelayPrefix)) return std::nullopt;
  target.remove_prefix(kRelayPrefix.size());
  constexpr std::string_view kSuffix = "/ws";
  // The end is tested on what follows the prefix, so "/v1/pair/ws" leaves "ws" and is refused. A
  // target with a query after "/ws" is refused here too.
  if (!target.ends_with(kSuffix)) return std::nullopt;
  target.remove_suffix(kSuffix.size());
  // "/v1/pair/AB12/ws" gives "AB12"; an empty label, as in "/v1/pair//ws", or one with a further
  // slash is no relay target.
  if (target.empty() || target.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(target);
}

} // namespace

struct LocalSyncServer::State {
  // Declared first so that it is destroyed last: the acceptor, the rooms and the sockets of parked
  // sessions all belong to this context.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  RelayRooms rooms{io};
  // The store calls this while it handles a pairing request, and room_lifetime then takes
  // State::mutex. The store must therefore never be asked to handle a request by a thread that
  // already holds that mutex.
  MailboxStore store{[this](const std::string& label) { rooms.open(label, room_lifetime()); }};

  mutable std::mutex mutex;
  mutable std::condition_variable held_changed;
  std::vector<Hold> holds;
  // The sum of the waiting requests over all holds, kept in step by dispatch and release so that
  // wait_held needs no count of its own.
  std::size_t held_count = 0;
  std::vector<Canned> canned;
  std::vector<LoggedRequest> log;
  std::vector<RelayVisit> visits;
  std::chrono::milliseconds default_lifetime = kDefaultRoomLifetime;

  NamedThread thread;

  std::chrono::milliseconds room_lifetime() const {
    std::lock_guard lock(mutex);
    return default_lifetime;
  }

  void accept();
  void dispatch(std::shared_ptr<HttpSession> session, Request request);
  void answer(std::shared_ptr<HttpSession> session, Request request);
};

namespace {

// One client connection: reads requests one after another and writes each answer.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
  using Dispatch = std::function<void(std::shared_ptr<HttpSession>, Request)>;

  HttpSession(tcp::socket socket, Dispatch dispatch)
      : stream_(std::move(socket)), dispatch_(std::move(dispatch)) {}

  void read() {
    // A parser reads a single message, so each request gets a new one. buffer_ stays, since it may
    // already hold the first bytes of the next request.
    parser_.emplace();
    parser_->body_limit(kMaxRequestBody);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->shut();
                       self->dispatch_(self, self->parser_->release());
                     });
  }

  // Writes one answer, then reads the next request or closes, as keep-alive says. The request is
  // used just for its version and keep-alive flag, so its body may have been moved out before.
  void respond(const Request& request, int status, std::string_view content_type,
               const HeaderList& headers, std::string body) {
    // The write runs on after this method returns, so the completion handler shares ownership of
    // the response.
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(status), request.version());
    // Canned answers pass an empty type and get a Content-Type only if their own headers name one.
    if (!content_type.empty()) response->set(http::field::content_type, content_type);
    for (const auto& [name, value] : headers)
      response->set(name, value);
    response->body() = std::move(body);
    response->keep_alive(request.keep_alive());
    response->prepare_payload();
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                        if (ec || !response->keep_alive()) return self->shut();
                        self->read();
                      });
  }

  // The connection leaves the HTTP session for the relay.
  beast::tcp_stream take_stream() { return std::move(stream_); }

private:
  // Closes the sending side. The socket itself goes when the last handler or parked closure drops
  // the session, and an error here just means that the peer was gone already.
  void shut() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Dispatch dispatch_;
};

} // namespace

void LocalSyncServer::State::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;
    std::make_shared<HttpSession>(std::move(socket), [this](std::shared_ptr<HttpSession> session,
                                                            Request request) {
      dispatch(std::move(session), std::move(request));
    })->read();
    // One accept call takes one connection, so the next is armed here, which also keeps io.run()
    // supplied with work.
    accept();
  });
}

// Logs the request, then parks it under the first hold that matches or answers it at once.
// Released requests go straight to answer, so they are neither logged twice nor caught by a newer
// hold.
void LocalSyncServer::State::dispatch(std::shared_ptr<HttpSession> session, Request request) {
  std::unique_lock lock(mutex);
  LoggedRequest logged{std::string(request.method_string()),
                       std::string(request.target()),
                       {},
                       request.body().size()};
  for (const auto& field : request)
    logged.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  log.push_back(std::move(logged));

  for (Hold& hold : holds) {
    if (!matches(hold.method, hold.prefix, request)) continue;
    // The closure is stored in a std::function, which must be copyable. Sharing the request avoids
    // copying its body and lets the closure move it out when it runs, which may happen just once.
    auto shared = std::make_shared<Request>(std::move(request));
    hold.waiting.push_back([this, session, shared] { answer(session, std::move(*shared)); });
    ++held_count;
    held_changed.notify_all();
    return;
  }
  // answer takes the same mutex, so it has to be free by now.
  lock.unlock();
  answer(std::move(session), std::move(request));
}

void LocalSyncServer::State::answer(std::shared_ptr<HttpSession> session, Request request) {
  {
    std::lock_guard lock(mutex);
    // The oldest rule with answers left wins. With a count of 2, two matching requests take
    // remaining from 2 to 0 and the third gets the real answer.
    for (Canned& canned_answer : canned) {
      if (canned_answer.remaining == 0 ||
          !matches(canned_answer.method, canned_answer.prefix, request))
        continue;
      --canned_answer.remaining;
      const CannedAnswer& given = canned_answer.answer;
      session->respond(request, given.status, "", given.headers, given.body);
      return;
    }
  }

  const std::string target(request.target());
  if (auto label = relay_label(target)) {
    if (!beast::websocket::is_upgrade(request)) {
      session->respond(request, 400, "application/json", {},
                       sync::encode_error_body({"bad_request", {}, {}}));
      return;
    }
    {
      // Recorded before the room is looked up, so visits to unknown rooms are listed as well;
      // plain requests without an upgrade are not.
      std::lock_guard lock(mutex);
      visits.push_back({*label, std::string(request[http::field::user_agent])});
    }
    if (!rooms.can_join(*label)) {
      session->respond(request, 404, "application/json", {},
                       sync::encode_error_body({"not_found", {}, {}}));
      return;
    }
    // The socket moves to the relay here, so this session must not read or respond again.
    rooms.join(*label, session->take_stream(), std::move(request));
    return;
  }

  MailboxRequest mailbox_request{
      std::string(request.method_string()), target, {}, std::move(request.body())};
  for (const auto& field : request)
    mailbox_request.headers.emplace_back(std::string(field.name_string()),
                                         std::string(field.value()));
  // Called without State::mutex, because a pairing request comes back through room_lifetime, which
  // locks it.
  MailboxAnswer reply = store.handle(mailbox_request);
  session->respond(request, reply.status, reply.content_type, reply.headers, std::move(reply.body));
}

LocalSyncServer::LocalSyncServer(int port) : state_(std::make_unique<State>()) {
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(port));
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(asio::socket_base::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  // Queued before the thread starts, as io.run() returns at once when it has nothing to wait for.
  // The port is already listening, so a client may connect as soon as the constructor is done.
  state_->accept();
  auto thread = NamedThread::spawn("sync-server", [state = state_.get()] { state->io.run(); });
  if (!thread) throw std::runtime_error(thread.error().message);
  state_->thread = std::move(*thread);
}

// Stops the loop and waits for the thread before State goes away, since its handlers use State
// through raw pointers. Requests still held are dropped unanswered.
LocalSyncServer::~LocalSyncServer() {
  state_->io.stop();
  state_->thread.join();
}

// Asks the socket rather than the constructor's argument, which may have been 0.
int LocalSyncServer::port() const { return state_->acceptor.local_endpoint().port(); }
std::string LocalSyncServer::base() const { return fmt::format("http://127.0.0.1:{}", port()); }

void LocalSyncServer::set_clock_offset(std::chrono::milliseconds offset) {
  state_->store.set_clock_offset_ms(offset.count());
}
std::int64_t LocalSyncServer::server_ms() const { return state_->store.now_ms(); }

void LocalSyncServer::hold(std::string method, std::string target_prefix) {
  std::lock_guard lock(state_->mutex);
  state_->holds.push_back({std::move(method), std::move(target_prefix), {}});
}

// Ends the holds made with exactly this method and prefix; a shorter or longer prefix releases
// nothing. The requests of each hold resume in the order they arrived.
void LocalSyncServer::release(const std::string& method, const std::string& target_prefix) {
  std::vector<std::function<void()>> resumed;
  {
    std::lock_guard lock(state_->mutex);
    auto& holds = state_->holds;
    for (auto hold = holds.begin(); hold != holds.end();) {
      if (hold->method != method || hold->prefix != target_prefix) {
        ++hold;
        continue;
      }
      state_->held_count -= hold->waiting.size();
      for (auto& waiting : hold->waiting)
        resumed.push_back(std::move(waiting));
      hold = holds.erase(hold);
    }
  }
  // Posted so that the answers are made on the server thread, where the rooms and sessions are
  // used.
  for (auto& waiting : resumed)
    asio::post(state_->io, std::move(waiting));
}

// Counts what is held at the moment, over all holds, so requests already released no longer add to
// it. Returns at once if enough are waiting.
bool LocalSyncServer::wait_held(std::size_t count, std::chrono::milliseconds within) const {
  std::unique_lock lock(state_->mutex);
  return state_->held_changed.wait_for(lock, within, [&] { return state_->held_count >= count; });
}

void LocalSyncServer::answer_next(std::string method, std::string target_prefix, std::size_t count,
                                  CannedAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->canned.push_back({std::move(method), std::move(target_prefix), count, std::move(answer)});
}

bool LocalSyncServer::put_roster_record(const sync::GroupId& group,
                                        const sync::RosterRecord& record) {
  return state_->store.put_roster_record(group, record);
}

void LocalSyncServer::set_aside_next_roster_append() {
  state_->store.set_aside_next_roster_append();
}

bool LocalSyncServer::put_back_roster_append() { return state_->store.put_back_roster_append(); }

void LocalSyncServer::set_companion_active(const sync::GroupId& group, bool active) {
  state_->store.set_companion_active(group, active);
}

void LocalSyncServer::open_room(const std::string& label, std::chrono::milliseconds lifetime) {
  // Posted before the caller can connect, so the room is there for its upgrade.
  asio::post(state_->io,
             [state = state_.get(), label, lifetime] { state->rooms.open(label, lifetime); });
}

void LocalSyncServer::set_room_lifetime(std::chrono::milliseconds lifetime) {
  std::lock_guard lock(state_->mutex);
  state_->default_lifetime = lifetime;
}

// Returns a copy, as the server thread may append to the log once the lock is gone. Held requests
// are in it too.
std::vector<LoggedRequest> LocalSyncServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::vector<RelayVisit> LocalSyncServer::relay_visits() const {
  std::lock_guard lock(state_->mutex);
  return state_->visits;
}

std::optional<std::vector<sync::RosterRecord>>
LocalSyncServer::roster(const sync::GroupId& group) const {
  return state_->store.roster(group);
}

std::vector<WaitingMessage> LocalSyncServer::waiting_for(const sync::GroupId& group,
                                                         const sync::DeviceId& recipient) const {
  return state_->store.waiting_for(group, recipient);
}

} // namespace vorma::sync_server
