#include "tests/sync_server/relay_rooms.h"

#include <array>
#include <deque>
#include <functional>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace vorma::sync_server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// The largest message either side may send; a larger one ends its link.
constexpr std::size_t kMaxRelayMessage = 65'536;
constexpr std::string_view kPeerNotice = R"({"t":"peer"})";

// One seated connection. Writes go out one at a time in the order queued.
class Side : public std::enable_shared_from_this<Side> {
public:
  using Received = std::function<void(std::string)>;
  using Ended = std::function<void()>;

  explicit Side(beast::tcp_stream stream) : ws_(std::move(stream)) {}

  void start(beast::http::request<beast::http::string_body> upgrade, std::function<void()> opened,
             Received received, Ended ended) {
    received_ = std::move(received);
    ended_ = std::move(ended);
    ws_.read_message_max(kMaxRelayMessage);
    // Each forwarded message goes out as the one frame it came in as.
    ws_.auto_fragment(false);
    ws_.async_accept(upgrade,
                     [self = shared_from_this(), opened = std::move(opened)](beast::error_code ec) {
                       if (ec) return self->gone();
                       self->state_ = State::Open;
                       // What was queued during the upgrade goes out first.
                       if (!self->outbox_.empty()) self->send_next();
                       opened();
                       self->read_next();
                     });
  }

  void send_text(std::string text) { queue({Out::Text, std::move(text), {}}); }
  void send_binary(std::string bytes) { queue({Out::Binary, std::move(bytes), {}}); }
  void close(websocket::close_reason reason) { queue({Out::Close, {}, std::move(reason)}); }
  bool is_open() const { return state_ == State::Open; }

private:
  enum class Out { Text, Binary, Close };
  struct Outgoing {
    Out kind;
    std::string data;
    websocket::close_reason reason;
  };

  void read_next() {
    ws_.async_read(frames_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->gone();
      if (!self->ws_.got_text()) self->received_(beast::buffers_to_string(self->frames_.data()));
      self->frames_.consume(self->frames_.size());
      self->read_next();
    });
  }

  void gone() {
    state_ = State::Gone;
    if (auto ended = std::exchange(ended_, nullptr)) ended();
  }

  void queue(Outgoing out) {
    if (closing_) return;
    if (out.kind == Out::Close) closing_ = true;
    outbox_.push_back(std::move(out));
    // Until the upgrade is answered the queue waits; it is sent once open.
    if (outbox_.size() == 1 && state_ != State::Accepting) send_next();
  }

  void send_next() {
    auto done = [self = shared_from_this()](beast::error_code, std::size_t = 0) {
      self->outbox_.pop_front();
      if (!self->outbox_.empty()) self->send_next();
    };
    Outgoing& out = outbox_.front();
    if (state_ == State::Gone) {
      outbox_.clear();
      return;
    }
    if (out.kind == Out::Close) return ws_.async_close(out.reason, done);
    ws_.text(out.kind == Out::Text);
    ws_.async_write(asio::buffer(out.data), done);
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer frames_;
  std::deque<Outgoing> outbox_;
  Received received_;
  Ended ended_;
  enum class State { Accepting, Open, Gone };
  State state_ = State::Accepting;
  bool closing_ = false;
};

} // namespace

struct RelayRooms::Room {
  explicit Room(asio::io_context& io) : expiry(io) {}
  std::array<std::shared_ptr<Side>, 2> sides;
  std::size_t opened = 0;
  asio::steady_timer expiry;

  void close_all(const websocket::close_reason& reason) {
    for (auto& side : sides)
      if (side) side->close(reason);
  }
};

RelayRooms::~RelayRooms() {
  for (auto& [label, room] : rooms_)
    room->expiry.cancel();
}

void RelayRooms::open(const std::string& label, std::chrono::milliseconds lifetime) {
  auto& room = rooms_[label];
  if (!room) room = std::make_shared<Room>(io_);
  room->expiry.expires_after(lifetime);
  room->expiry.async_wait([this, label, weak = std::weak_ptr<Room>(room)](beast::error_code ec) {
    auto room = weak.lock();
    if (ec || !room) return;
    room->close_all(websocket::close_reason(websocket::close_code::normal, "expired"));
    end(label, room);
  });
}

bool RelayRooms::can_join(const std::string& label) const {
  auto room = rooms_.find(label);
  return room != rooms_.end() && !room->second->sides[1];
}

void RelayRooms::join(const std::string& label, beast::tcp_stream stream,
                      beast::http::request<beast::http::string_body> upgrade) {
  std::shared_ptr<Room> room = rooms_.at(label);
  const std::size_t seat = room->sides[0] ? 1 : 0;
  auto side = std::make_shared<Side>(std::move(stream));
  room->sides[seat] = side;
  std::weak_ptr<Room> weak = room;
  auto opened = [weak] {
    auto room = weak.lock();
    if (!room || ++room->opened < 2) return;
    for (auto& each : room->sides)
      each->send_text(std::string(kPeerNotice));
  };
  auto received = [weak, seat](std::string bytes) {
    auto room = weak.lock();
    if (!room) return;
    // Frames sent before the other side arrived have nobody to go to.
    if (auto other = room->sides[1 - seat]; other && other->is_open())
      other->send_binary(std::move(bytes));
  };
  auto ended = [this, weak, label] {
    auto room = weak.lock();
    if (!room) return;
    room->close_all(websocket::close_reason{});
    end(label, room);
  };
  side->start(std::move(upgrade), std::move(opened), std::move(received), std::move(ended));
}

void RelayRooms::end(const std::string& label, const std::shared_ptr<Room>& room) {
  auto found = rooms_.find(label);
  if (found == rooms_.end() || found->second != room) return;
  room->expiry.cancel();
  rooms_.erase(found);
}

} // namespace vorma::sync_server
