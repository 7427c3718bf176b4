// Two small thread-safe channels.
//
// `make_channel<T>()`: an unbounded queue from any number of senders (copies
// of one `Sender`) to one `Receiver`. Sending never waits; it fails once the
// receiver is gone. Receiving ends with nothing once every sender is gone and
// the queue is drained.
//
// `make_broadcast<T>(capacity)`: every subscribed receiver sees each message
// sent after it subscribed. The channel keeps the last `capacity` messages for
// slow receivers; one that falls further behind is told how many it missed.
// A message sent while nobody is subscribed reaches nobody.
//
//   auto [requests, inbox] = channels::make_channel<DownloadRequest>();
//   requests.send(request);           // from any thread
//   while (auto next = inbox.recv()) handle(*next);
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

namespace vorma::app::channels {

namespace internal {

template <class T> struct Queue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<T> items;
  bool senders_gone = false;
  bool receiver_gone = false;
};

// Shared by all copies of one sender; the last copy's end closes the sending side.
template <class T> struct SendSide {
  std::shared_ptr<Queue<T>> queue;
  explicit SendSide(std::shared_ptr<Queue<T>> q) : queue(std::move(q)) {}
  SendSide(const SendSide&) = delete;
  SendSide& operator=(const SendSide&) = delete;
  ~SendSide() {
    {
      std::lock_guard lock(queue->mutex);
      queue->senders_gone = true;
    }
    queue->arrived.notify_all();
  }
};

} // namespace internal

template <class T> class Receiver;

template <class T> class Sender {
public:
  // False, dropping `value`, when the receiver is gone.
  bool send(T value) const {
    auto& queue = *side_->queue;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.receiver_gone) return false;
      queue.items.push_back(std::move(value));
    }
    queue.arrived.notify_one();
    return true;
  }

private:
  template <class U> friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<internal::SendSide<T>> side) : side_(std::move(side)) {}
  std::shared_ptr<internal::SendSide<T>> side_;
};

template <class T> class Receiver {
public:
  Receiver(Receiver&& other) noexcept : queue_(std::move(other.queue_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      queue_ = std::move(other.queue_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The next value, waiting for one; nothing once every sender is gone and
  // nothing is left.
  std::optional<T> recv() {
    std::unique_lock lock(queue_->mutex);
    queue_->arrived.wait(lock, [&] { return !queue_->items.empty() || queue_->senders_gone; });
    return take_locked();
  }
  // The next value if one is waiting.
  std::optional<T> try_recv() {
    std::lock_guard lock(queue_->mutex);
    return take_locked();
  }

private:
  template <class U> friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<internal::Queue<T>> queue) : queue_(std::move(queue)) {}

  std::optional<T> take_locked() {
    if (queue_->items.empty()) return std::nullopt;
    T value = std::move(queue_->items.front());
    queue_->items.pop_front();
    return value;
  }
  void close() {
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    queue_->receiver_gone = true;
    queue_->items.clear();
  }

  std::shared_ptr<internal::Queue<T>> queue_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto queue = std::make_shared<internal::Queue<T>>();
  return {Sender<T>(std::make_shared<internal::SendSide<T>>(queue)), Receiver<T>(queue)};
}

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

} // namespace vorma::app::channels
