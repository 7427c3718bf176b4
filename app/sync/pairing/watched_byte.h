// A small value that others watch: the user's confirm and cancel answers to
// a pairing in progress. Setting it wakes every watcher; a waiter looks at
// the current value first, so an answer given before the wait is not lost.
//
//   WatchedByte answer;
//   auto watching = answer.watch([&] { link.poke(); });   // until `watching` goes
//   answer.set(2);                                       // from the command's thread
//   if (answer.get() == 2) return Cancelled;
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vorma::app::sync {

class WatchedByte {
  struct Watchers;

public:
  // Removes its watcher when it goes; a watcher running at that moment
  // finishes first.
  class Watch {
  public:
    Watch() = default;
    Watch(Watch&&) noexcept = default;
    Watch& operator=(Watch&&) noexcept;
    ~Watch();

  private:
    friend class WatchedByte;
    Watch(std::shared_ptr<Watchers> watchers, std::uint64_t id)
        : watchers_(std::move(watchers)), id_(id) {}
    void reset();
    std::shared_ptr<Watchers> watchers_;
    std::uint64_t id_ = 0;
  };

  WatchedByte() : watchers_(std::make_shared<Watchers>()) {}
  WatchedByte(const WatchedByte&) = delete;
  WatchedByte& operator=(const WatchedByte&) = delete;

  std::uint8_t get() const;
  // Stores the value and calls every watcher on this thread.
  void set(std::uint8_t value);
  // Stores `value` only while the current value is `expected`; true when it did.
  bool set_if(std::uint8_t expected, std::uint8_t value);
  // Calls `on_change` after every later `set`, on the setter's thread.
  [[nodiscard]] Watch watch(std::function<void()> on_change) const;

private:
  struct Watchers {
    std::atomic<std::uint8_t> value{0};
    std::mutex mutex; // held while the watchers run, so a removed one never runs afterwards
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
  };
  void notify() const;
  std::shared_ptr<Watchers> watchers_;
};

} // namespace vorma::app::sync
