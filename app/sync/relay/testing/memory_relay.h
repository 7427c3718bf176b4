// Two relay links joined in memory, for tests of the pairing steps without a
// server: what one end sends the other receives as a frame, a close on one
// end ends the other with the reason given, and either end can be told the
// peer arrived. The test may also act as the relay or the peer itself.
//
//   auto [a, b] = memory_relay_pair();
//   a->peer_arrived(); b->peer_arrived();
//   a->send_frame(bytes);                  // b->recv(...) gives RelayFrame{bytes}
//   b->end(true);                          // a->recv(...) gives RelayEnded{expired}
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "app/sync/relay/relay_link.h"

namespace vorma::app::sync::testing {

class MemoryRelayLink final : public RelayLink {
public:
  RelayReceive recv(SteadyTime deadline) override {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return pokes_ > 0 || !inbox_.empty(); });
    if (pokes_ > 0) {
      pokes_ = 0;
      return RelayPoked{};
    }
    if (inbox_.empty()) return RelayTimedOut{};
    // The end stays: every later receive sees it again, as a closed socket does.
    if (const auto* ended = std::get_if<vorma::sync::RelayEnded>(&inbox_.front())) return *ended;
    RelayReceive next(std::in_place_type<vorma::sync::RelayEvent>, std::move(inbox_.front()));
    inbox_.pop_front();
    return next;
  }
  std::expected<void, std::string> send_frame(vorma::sync::ByteView frame) override {
    if (frame.size() > kRelayMessageLimit)
      return std::unexpected(std::string("pairing frame too large"));
    auto other = peer_.lock();
    {
      std::lock_guard lock(mutex_);
      sent_.emplace_back(frame.begin(), frame.end());
      if (closed_) return std::unexpected(std::string("relay send: the link is closed"));
    }
    if (other) other->deliver(vorma::sync::RelayFrame{{frame.begin(), frame.end()}});
    return {};
  }
  void poke() override {
    {
      std::lock_guard lock(mutex_);
      ++pokes_;
    }
    changed_.notify_all();
  }
  void close(std::chrono::milliseconds) override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      ++closes_;
    }
    if (auto other = peer_.lock()) other->deliver(vorma::sync::RelayEnded{false});
  }

  // The relay's side: the peer joined, or the room ended.
  void peer_arrived() { deliver(vorma::sync::PeerArrived{}); }
  void end(bool expired) { deliver(vorma::sync::RelayEnded{expired}); }
  void deliver(vorma::sync::RelayEvent event) {
    {
      std::lock_guard lock(mutex_);
      inbox_.push_back(std::move(event));
    }
    changed_.notify_all();
  }

  std::vector<vorma::sync::Bytes> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  int closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }

private:
  friend std::pair<std::shared_ptr<MemoryRelayLink>, std::shared_ptr<MemoryRelayLink>>
  memory_relay_pair();
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<vorma::sync::RelayEvent> inbox_;
  std::vector<vorma::sync::Bytes> sent_;
  int pokes_ = 0;
  int closes_ = 0;
  bool closed_ = false;
  std::weak_ptr<MemoryRelayLink> peer_;
};

// Two joined ends; neither has been told the peer arrived yet.
inline std::pair<std::shared_ptr<MemoryRelayLink>, std::shared_ptr<MemoryRelayLink>>
memory_relay_pair() {
  auto a = std::make_shared<MemoryRelayLink>();
  auto b = std::make_shared<MemoryRelayLink>();
  a->peer_ = b;
  b->peer_ = a;
  return {a, b};
}

} // namespace vorma::app::sync::testing
