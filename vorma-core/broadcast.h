// A broadcast channel: every subscribed receiver sees each message sent after
// it subscribed. The channel keeps the last `capacity` messages for slow
// receivers; one that falls further behind is told how many it missed. A
// message sent while nobody is subscribed reaches nobody.
//
//   auto [events, first] = channel::make_broadcast<ProgressEvent>(64);
//   events.send(progress);
//   auto item = first.recv(); // a message, `Lagged` or `Closed`
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace vorma::channel {

// What a broadcast receiver gets besides a message.
struct Lagged {
  std::uint64_t missed = 0; // messages dropped before this receiver read them
  bool operator==(const Lagged&) const = default;
};
struct Closed {
  bool operator==(const Closed&) const = default;
};

namespace internal {

template <class T> struct Ring {
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t capacity = 1;
  std::deque<T> kept;     // the newest messages, oldest first
  std::uint64_t next = 0; // sequence number of the next message sent
  std::size_t receivers = 0;
  bool sender_gone = false;

  std::uint64_t oldest() const { return next - kept.size(); }
};

template <class T> struct BroadcastSide {
  std::shared_ptr<Ring<T>> ring;
  explicit BroadcastSide(std::shared_ptr<Ring<T>> r) : ring(std::move(r)) {}
  BroadcastSide(const BroadcastSide&) = delete;
  BroadcastSide& operator=(const BroadcastSide&) = delete;
  ~BroadcastSide() {
    {
      std::lock_guard lock(ring->mutex);
      ring->sender_gone = true;
    }
    ring->arrived.notify_all();
  }
};

} // namespace internal

template <class T> class BroadcastReceiver {
public:
  using Item = std::variant<T, Lagged, Closed>;

  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : ring_(std::move(other.ring_)), cursor_(other.cursor_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
    if (this != &other) {
      leave();
      ring_ = std::move(other.ring_);
      cursor_ = other.cursor_;
    }
    return *this;
  }
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver() { leave(); }

  // The next message, waiting for one; `Lagged` once after messages were
  // dropped unread; `Closed` once the sender is gone and all is read.
  Item recv() {
    std::unique_lock lock(ring_->mutex);
    ring_->arrived.wait(lock, [&] { return cursor_ < ring_->next || ring_->sender_gone; });
    return take_locked();
  }
  // The same without waiting: nothing when no message is due.
  std::optional<Item> try_recv() {
    std::lock_guard lock(ring_->mutex);
    if (cursor_ == ring_->next && !ring_->sender_gone) return std::nullopt;
    return take_locked();
  }

private:
  template <class U> friend class BroadcastSender;
  BroadcastReceiver(std::shared_ptr<internal::Ring<T>> ring, std::uint64_t cursor)
      : ring_(std::move(ring)), cursor_(cursor) {}

  Item take_locked() {
    auto& ring = *ring_;
    if (cursor_ < ring.oldest()) {
      const std::uint64_t missed = ring.oldest() - cursor_;
      cursor_ = ring.oldest();
      return Lagged{missed};
    }
    if (cursor_ == ring.next) return Closed{};
    return ring.kept[static_cast<std::size_t>(cursor_++ - ring.oldest())];
  }
  void leave() {
    if (!ring_) return;
    std::lock_guard lock(ring_->mutex);
    --ring_->receivers;
  }

  std::shared_ptr<internal::Ring<T>> ring_;
  std::uint64_t cursor_ = 0;
};

template <class T> class BroadcastSender {
public:
  // Hands `value` to every receiver subscribed now and answers how many there
  // are; with none, the value is dropped and 0 answered.
  std::size_t send(T value) const {
    auto& ring = *side_->ring;
    std::size_t receivers = 0;
    {
      std::lock_guard lock(ring.mutex);
      receivers = ring.receivers;
      if (receivers == 0) return 0;
      ring.kept.push_back(std::move(value));
      if (ring.kept.size() > ring.capacity) ring.kept.pop_front();
      ++ring.next;
    }
    ring.arrived.notify_all();
    return receivers;
  }
  // A receiver of every message sent from now on.
  BroadcastReceiver<T> subscribe() const {
    auto& ring = *side_->ring;
    std::lock_guard lock(ring.mutex);
    ++ring.receivers;
    return BroadcastReceiver<T>(side_->ring, ring.next);
  }

private:
  template <class U>
  friend std::pair<BroadcastSender<U>, BroadcastReceiver<U>> make_broadcast(std::size_t);
  explicit BroadcastSender(std::shared_ptr<internal::BroadcastSide<T>> side)
      : side_(std::move(side)) {}
  std::shared_ptr<internal::BroadcastSide<T>> side_;
};

// A broadcast keeping the last `capacity` (at least 1) messages, with its first receiver.
template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> make_broadcast(std::size_t capacity) {
  auto ring = std::make_shared<internal::Ring<T>>();
  ring->capacity = capacity == 0 ? 1 : capacity;
  BroadcastSender<T> sender(std::make_shared<internal::BroadcastSide<T>>(ring));
  BroadcastReceiver<T> first = sender.subscribe();
  return {std::move(sender), std::move(first)};
}

} // namespace vorma::channel
