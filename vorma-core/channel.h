// Thread-safe channels from any number of senders (copies of one `Sender`) to
// one `Receiver`, bounded or unbounded.
//
// A bounded channel holds at most `capacity` messages: `send` waits for room,
// `offer` never waits and leaves the message with the caller when there is
// none, `send_for` waits for room at most a while. An unbounded one never
// makes a sender wait. Sending fails once the receiver is gone; receiving ends
// with nothing once every sender is gone and the queue is drained.
//
//   auto [lane_tx, lane_rx] = channel::make_bounded<LaneMessage>(256);
//   if (lane_tx.offer(std::move(message)) == channel::Offer::Full) ...;
//   while (auto next = lane_rx.recv()) handle(*next);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vorma::channel {

enum class Offer { Accepted, Full, Disconnected };

namespace internal {

template <class T> struct Queue {
  explicit Queue(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable arrived; // a message, or the senders are gone
  std::condition_variable freed;   // room, or the receiver is gone
  std::deque<T> items;
  std::size_t capacity; // 0: unbounded
  bool senders_gone = false;
  bool receiver_gone = false;

  bool full() const { return capacity != 0 && items.size() >= capacity; }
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
template <class T> struct Pair;

template <class T> class Sender {
public:
  Sender() = default;

  // Queues `value`, waiting while a bounded channel is full. False, dropping
  // the value, when the receiver is gone (also while waiting).
  bool send(T value) const {
    if (!side_) return false;
    auto& queue = *side_->queue;
    {
      std::unique_lock lock(queue.mutex);
      queue.freed.wait(lock, [&] { return queue.receiver_gone || !queue.full(); });
      if (queue.receiver_gone) return false;
      queue.items.push_back(std::move(value));
    }
    queue.arrived.notify_one();
    return true;
  }

  // Queues `value` only when there is room now. `value` is moved from only
  // when accepted, so a refused message can be offered again.
  Offer offer(T&& value) const {
    if (!side_) return Offer::Disconnected;
    auto& queue = *side_->queue;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.receiver_gone) return Offer::Disconnected;
      if (queue.full()) return Offer::Full;
      queue.items.push_back(std::move(value));
    }
    queue.arrived.notify_one();
    return Offer::Accepted;
  }

  // Queues `value`, waiting at most `timeout` for room in a bounded channel.
  // `value` is moved from only when accepted.
  Offer send_for(T&& value, std::chrono::steady_clock::duration timeout) const {
    if (!side_) return Offer::Disconnected;
    auto& queue = *side_->queue;
    {
      std::unique_lock lock(queue.mutex);
      queue.freed.wait_for(lock, timeout, [&] { return queue.receiver_gone || !queue.full(); });
      if (queue.receiver_gone) return Offer::Disconnected;
      if (queue.full()) return Offer::Full;
      queue.items.push_back(std::move(value));
    }
    queue.arrived.notify_one();
    return Offer::Accepted;
  }

  // Messages waiting to be received.
  std::size_t len() const {
    if (!side_) return 0;
    std::lock_guard lock(side_->queue->mutex);
    return side_->queue->items.size();
  }

  // The receiver is gone: every later send fails.
  bool disconnected() const {
    if (!side_) return true;
    std::lock_guard lock(side_->queue->mutex);
    return side_->queue->receiver_gone;
  }

  explicit operator bool() const { return side_ != nullptr; }

private:
  template <class U> friend Pair<U> make_channel(std::size_t capacity);
  explicit Sender(std::shared_ptr<internal::SendSide<T>> side) : side_(std::move(side)) {}
  std::shared_ptr<internal::SendSide<T>> side_;
};

template <class T> class Receiver {
public:
  Receiver() = default;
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

  // The next message, waiting for one; nothing once every sender is gone and
  // nothing is left.
  std::optional<T> recv() {
    if (!queue_) return std::nullopt;
    std::unique_lock lock(queue_->mutex);
    queue_->arrived.wait(lock, [&] { return !queue_->items.empty() || queue_->senders_gone; });
    return take_locked(lock);
  }

  // The next message, waiting at most `timeout`: nothing on time-out, or at
  // once when the senders are gone and nothing is left (see `disconnected`).
  std::optional<T> recv_for(std::chrono::steady_clock::duration timeout) {
    if (!queue_) return std::nullopt;
    std::unique_lock lock(queue_->mutex);
    queue_->arrived.wait_for(lock, timeout,
                             [&] { return !queue_->items.empty() || queue_->senders_gone; });
    return take_locked(lock);
  }

  // The next message if one is waiting.
  std::optional<T> try_recv() {
    if (!queue_) return std::nullopt;
    std::unique_lock lock(queue_->mutex);
    return take_locked(lock);
  }

  // Every sender is gone and every message has been taken.
  bool disconnected() const {
    if (!queue_) return true;
    std::lock_guard lock(queue_->mutex);
    return queue_->senders_gone && queue_->items.empty();
  }

  std::size_t len() const {
    if (!queue_) return 0;
    std::lock_guard lock(queue_->mutex);
    return queue_->items.size();
  }

private:
  template <class U> friend Pair<U> make_channel(std::size_t capacity);
  explicit Receiver(std::shared_ptr<internal::Queue<T>> queue) : queue_(std::move(queue)) {}

  std::optional<T> take_locked(std::unique_lock<std::mutex>& lock) {
    if (queue_->items.empty()) return std::nullopt;
    T value = std::move(queue_->items.front());
    queue_->items.pop_front();
    lock.unlock();
    queue_->freed.notify_one();
    return value;
  }

  // Refuses later sends, wakes waiting senders and drops what is queued.
  void close() {
    if (!queue_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(queue_->mutex);
      queue_->receiver_gone = true;
      dropped.swap(queue_->items);
    }
    queue_->freed.notify_all();
    queue_.reset();
  }

  std::shared_ptr<internal::Queue<T>> queue_;
};

template <class T> struct Pair {
  Sender<T> sender;
  Receiver<T> receiver;
};

// capacity 0 makes the channel unbounded.
template <class T> Pair<T> make_channel(std::size_t capacity) {
  auto queue = std::make_shared<internal::Queue<T>>(capacity);
  return {Sender<T>(std::make_shared<internal::SendSide<T>>(queue)), Receiver<T>(queue)};
}

// At most `capacity` (at least 1) messages waiting.
template <class T> Pair<T> make_bounded(std::size_t capacity) {
  return make_channel<T>(capacity == 0 ? 1 : capacity);
}

template <class T> Pair<T> make_unbounded() { return make_channel<T>(0); }

} // namespace vorma::channel
