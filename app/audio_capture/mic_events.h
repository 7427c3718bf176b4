// The device-error channel of a microphone stream: an unbounded channel of
// `MicStreamEvent` with many senders and one receiver. The receiver sees the
// channel close once every sender has gone.
//
//   auto [events, errors] = mic_event_channel();
//   auto mic = open_mic_stream(audio, uid, false, std::move(events));
//   if (auto got = errors.receive_for(100ms); got.event) restart(got.event->text);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vorma::app::audio_capture {

struct MicStreamEvent {
  enum class Kind : std::uint8_t { DeviceLost, StreamError };
  Kind kind;
  std::string text;
};

namespace internal {
struct MicEventState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<MicStreamEvent> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
} // namespace internal

class MicEventSender {
public:
  MicEventSender() = default;
  explicit MicEventSender(std::shared_ptr<internal::MicEventState> state);
  MicEventSender(const MicEventSender& other);
  MicEventSender& operator=(const MicEventSender& other);
  MicEventSender(MicEventSender&& other) noexcept;
  MicEventSender& operator=(MicEventSender&& other) noexcept;
  ~MicEventSender();

  // False when the receiver is gone (the event is dropped) or the sender is empty.
  bool send(MicStreamEvent event) const;
  explicit operator bool() const { return state_ != nullptr; }

private:
  void release();
  std::shared_ptr<internal::MicEventState> state_;
};

class MicEventReceiver {
public:
  explicit MicEventReceiver(std::shared_ptr<internal::MicEventState> state);
  MicEventReceiver(MicEventReceiver&&) noexcept = default;
  MicEventReceiver& operator=(MicEventReceiver&&) noexcept = default;
  ~MicEventReceiver();

  struct Received {
    std::optional<MicStreamEvent> event;
    bool closed = false; // no event, and no sender is left
  };
  // The next event, waiting at most `timeout`.
  Received receive_for(std::chrono::milliseconds timeout);
  Received try_receive() { return receive_for(std::chrono::milliseconds(0)); }

private:
  std::shared_ptr<internal::MicEventState> state_;
};

struct MicEventChannel {
  MicEventSender sender;
  MicEventReceiver receiver;
};
MicEventChannel mic_event_channel();

} // namespace vorma::app::audio_capture
