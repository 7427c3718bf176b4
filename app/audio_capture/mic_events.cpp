/*
 * Connects counted senders to one receiver through a shared state that is read and changed under
 * its mutex. `send` appends to the queue and wakes the receiver, which takes events from the
 * front. The sender count decides when the channel is closed, but queued events come first, so
 * those left by departed senders are still delivered before `closed` turns true.
 */
#include "app/audio_capture/mic_events.h"

#include <utility>

namespace vorma::app::audio_capture {

MicEventSender::MicEventSender(std::shared_ptr<internal::MicEventState> state)
    : state_(std::move(state)) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

MicEventSender::MicEventSender(const MicEventSender& other) : MicEventSender(other.state_) {}

MicEventSender& MicEventSender::operator=(const MicEventSender& other) {
  // The temporary joins the new channel before the move assignment leaves the old one, so copying
  // within one channel cannot drop its count to zero on the way.
  if (this != &other) *this = MicEventSender(other);
  return *this;
}

MicEventSender::MicEventSender(MicEventSender&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)) {}

MicEventSender& MicEventSender::operator=(MicEventSender&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

MicEventSender::~MicEventSender() { release(); }

void MicEventSender::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }
  // Without this wake-up, a waiting receiver would learn of the last sender's exit only at its
  // timeout. `state_` is reset afterwards, which keeps the condition variable alive for the call.
  state_->cv.notify_all();
  state_.reset();
}

bool MicEventSender::send(MicStreamEvent event) const {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(event));
  }
  state_->cv.notify_one();
  return true;
}

MicEventReceiver::MicEventReceiver(std::shared_ptr<internal::MicEventState> state)
    : state_(std::move(state)) {}

MicEventReceiver::~MicEventReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  state_->queue.clear();
}

MicEventReceiver::Received MicEventReceiver::receive_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait_for(lock, timeout,
                      [&] { return !state_->queue.empty() || state_->senders == 0; });
  if (!state_->queue.empty()) {
    Received got{std::move(state_->queue.front()), false};
    state_->queue.pop_front();
    return got;
  }
  return {std::nullopt, state_->senders == 0};
}

MicEventChannel mic_event_channel() {
  auto state = std::make_shared<internal::MicEventState>();
  return {MicEventSender(state), MicEventReceiver(state)};
}

} // namespace vorma::app::audio_capture
