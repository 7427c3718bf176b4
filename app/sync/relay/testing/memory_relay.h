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

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/sync/relay/relay_inbox.h"
#include "app/sync/relay/relay_link.h"

namespace vorma::app::sync::testing {

class MemoryRelayLink final : public RelayLink {
public:
  RelayReceive recv(SteadyTime deadline) override { return inbox_.next(deadline); }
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
  void poke() override { inbox_.poke(); }
  // Both ends then see the end, as with a real link whose socket is gone.
  void close(std::chrono::milliseconds) override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      ++closes_;
    }
    deliver(vorma::sync::RelayEnded{false});
    if (auto other = peer_.lock()) other->deliver(vorma::sync::RelayEnded{false});
  }

  // The relay's side: the peer joined, or the room ended.
  void peer_arrived() { deliver(vorma::sync::PeerArrived{}); }
  void end(bool expired) { deliver(vorma::sync::RelayEnded{expired}); }
  void deliver(vorma::sync::RelayEvent event) { inbox_.deliver(std::move(event)); }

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
  RelayInbox inbox_;
  mutable std::mutex mutex_;
  std::vector<vorma::sync::Bytes> sent_;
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
