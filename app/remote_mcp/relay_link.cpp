#include "app/remote_mcp/relay_link.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/frame/data_dir.h"
#include "app/remote_mcp/remote_sessions.h"
#include "platform/credentials/credentials.h"
#include "vorma-core/log.h"

namespace vorma::app::remote_mcp {

namespace {

constexpr const char* kTarget = "vorma_app::remote_mcp";
constexpr auto kPingPeriod = std::chrono::seconds(30);
constexpr auto kSilenceLimit = std::chrono::seconds(75);
constexpr auto kCodeLife = std::chrono::seconds(600);

using TimePoint = LinkClock::TimePoint;
using LinkEvent = std::variant<Up, RelayFrame>;

// Everything the link waits for on one connection, in arrival order: what
// sessions and commands queue for the relay, and the relay's frames. Once
// closed it takes nothing and drops what it held.
class LinkInbox final : public UpSink {
public:
  explicit LinkInbox(LinkClock& clock) : clock_(clock) {}

  bool push_up(Up message) override { return push(std::move(message)); }
  void push_frame(RelayFrame frame) { (void)push(std::move(frame)); }

  void wake() {
    std::lock_guard lock(mutex_);
    arrived_.notify_all();
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    events_.clear();
  }

  // The next event; none once `deadline` has come or `stop` is requested.
  std::optional<LinkEvent> next(TimePoint deadline, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (true) {
      if (stop.stop_requested()) return std::nullopt;
      if (!events_.empty()) {
        LinkEvent event = std::move(events_.front());
        events_.pop_front();
        return event;
      }
      if (clock_.now() >= deadline) return std::nullopt;
      clock_.wait_until(lock, arrived_, deadline);
    }
  }

private:
  bool push(LinkEvent event) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      events_.push_back(std::move(event));
    }
    arrived_.notify_all();
    return true;
  }

  LinkClock& clock_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<LinkEvent> events_;
  bool closed_ = false;
};

// The stored credential, or a new one stored first; none (logged) when the
// store or the random generator fails or the stored value is unreadable,
// which is then left as it is.
std::optional<Link> obtain_link(credentials::CredentialStore& store) {
  const std::string service = remote_mcp_service_name();
  auto stored = store.get(service, kLinkAccount);
  if (!stored) {
    log::warn(kTarget, "[remote-mcp] {}", stored.error().message);
    return std::nullopt;
  }
  if (*stored) {
    auto link = read_link(**stored);
    if (!link) {
      log::warn(kTarget, "[remote-mcp] {}", link.error().message);
      return std::nullopt;
    }
    return *link;
  }
  auto made = make_link();
  if (!made) {
    log::warn(kTarget, "[remote-mcp] {}", made.error().message);
    return std::nullopt;
  }
  if (auto written = store.set(service, kLinkAccount, write_link(*made)); !written) {
    log::warn(kTarget, "[remote-mcp] {}", written.error().message);
    return std::nullopt;
  }
  return *made;
}

struct CodeTimer {
  std::string code;
  TimePoint due;
};

// One connected period: from the handshake until the link leaves the connection.
class ConnectedLink {
public:
  ConnectedLink(const LinkSetup& setup, RemoteSessions& sessions, std::stop_token stop,
                std::shared_ptr<LinkInbox> inbox, std::unique_ptr<RelayConnection> socket)
      : shared_(*setup.shared), clock_(*setup.clock), sessions_(sessions), stop_(std::move(stop)),
        inbox_(std::move(inbox)), socket_(std::move(socket)) {}

  void run() {
    if (shared_.is_current(stop_)) {
      shared_.set_up_sender(inbox_);
      shared_.update_status([](RemoteStatus& status) { status.connected = true; });
    }
    inbox_->push_up(up::AppsRequest{});
    if (shared_.code_wanted()) inbox_->push_up(up::CodeRequest{});
    next_tick_ = clock_.now();
    last_heard_ = next_tick_;

    std::stop_callback wake(stop_, [inbox = inbox_] { inbox->wake(); });
    while (pass()) {
      sessions_.reap();
    }
    leave();
  }

private:
  // One wait and what follows it; false: leave the connection.
  bool pass() {
    TimePoint deadline = next_tick_;
    for (const CodeTimer& timer : code_timers_)
      deadline = std::min(deadline, timer.due);
    std::optional<LinkEvent> event = inbox_->next(deadline, stop_);
    if (stop_.stop_requested()) return false;

    const TimePoint now = clock_.now();
    if (now >= next_tick_ && !tick(now)) return false;
    expire_codes(now);
    if (!event) return true;
    if (auto* message = std::get_if<Up>(&*event)) return socket_->send_text(write_up(*message));
    return on_frame(std::get<RelayFrame>(*event), now);
  }

  bool tick(TimePoint now) {
    while (next_tick_ <= now)
      next_tick_ += kPingPeriod;
    if (now - last_heard_ > kSilenceLimit) {
      log::warn(kTarget, "[remote-mcp] relay went quiet, reconnecting");
      return false;
    }
    return socket_->send_text(kPing);
  }

  void expire_codes(TimePoint now) {
    std::vector<std::string> due;
    std::erase_if(code_timers_, [&](const CodeTimer& timer) {
      if (timer.due > now) return false;
      due.push_back(timer.code);
      return true;
    });
    for (const std::string& code : due)
      shared_.expire_link_code(code);
  }

  bool on_frame(const RelayFrame& frame, TimePoint now) {
    last_heard_ = now;
    switch (frame.kind) {
    case RelayFrame::Kind::Ended: return false;
    case RelayFrame::Kind::Other: return true;
    case RelayFrame::Kind::Text: break;
    }
    if (frame.text == kPong) return true;
    auto message = read_down(frame.text);
    if (!message) {
      log::warn(kTarget, "[remote-mcp] unreadable message: {}", message.error().message);
      return true;
    }
    dispatch(std::move(*message), now);
    return true;
  }

  void dispatch(Down message, TimePoint now) {
    if (auto* open = std::get_if<down::Open>(&message)) {
      sessions_.open(*open, inbox_);
    } else if (auto* msg = std::get_if<down::Msg>(&message)) {
      sessions_.feed(*msg);
    } else if (auto* close = std::get_if<down::Close>(&message)) {
      sessions_.close(close->session);
    } else if (auto* code = std::get_if<down::Code>(&message)) {
      shared_.set_code_wanted(false);
      const std::int64_t expires_at = clock_.unix_seconds() + kCodeLife.count();
      shared_.update_status([&](RemoteStatus& status) {
        status.link_code = LinkCode{code->code, expires_at};
      });
      code_timers_.push_back({code->code, now + kCodeLife});
    } else if (auto* apps = std::get_if<down::Apps>(&message)) {
      shared_.update_status([&](RemoteStatus& status) { status.apps = std::move(apps->apps); });
      shared_.stop_if_idle();
    }
  }

  void leave() {
    sessions_.close_all();
    shared_.clear_up_sender(inbox_.get());
    inbox_->close();
    socket_->close();
  }

  RemoteShared& shared_;
  LinkClock& clock_;
  RemoteSessions& sessions_;
  const std::stop_token stop_;
  const std::shared_ptr<LinkInbox> inbox_;
  const std::unique_ptr<RelayConnection> socket_;
  TimePoint next_tick_{};
  TimePoint last_heard_{};
  std::vector<CodeTimer> code_timers_;
};

} // namespace

std::chrono::seconds reconnect_pause(std::uint32_t attempt) {
  return std::chrono::seconds(1 << std::min<std::uint32_t>(attempt, 5));
}

void relay_socket_loop(const LinkSetup& setup, std::stop_token stop) {
  if (!setup.credentials) {
    log::warn(kTarget, "[remote-mcp] the credential store is not available");
    return;
  }
  std::optional<Link> link = obtain_link(*setup.credentials);
  if (!link) return;
  const RelayConnectRequest request{.endpoint = setup.relay,
                                    .target = link_connect_target(link->id),
                                    .authorization = "Bearer " + link->key};
  RemoteSessions sessions(setup.library_folder, stop);
  RemoteShared& shared = *setup.shared;
  std::uint32_t attempts = 0;
  while (!stop.stop_requested()) {
    auto inbox = std::make_shared<LinkInbox>(*setup.clock);
    auto socket = setup.connector->connect(
        request, [inbox](RelayFrame frame) { inbox->push_frame(std::move(frame)); });
    if (socket) {
      attempts = 0;
      ConnectedLink(setup, sessions, stop, inbox, std::move(*socket)).run();
    } else {
      log::warn(kTarget, "[remote-mcp] connect: {}", socket.error().message);
    }
    if (shared.is_current(stop)) {
      shared.update_status([](RemoteStatus& status) {
        status.connected = false;
        status.link_code.reset();
      });
    }
    if (!pause_unless_stopped(*setup.clock, reconnect_pause(attempts++), stop)) return;
  }
}

} // namespace vorma::app::remote_mcp
