// A fake output layer for tests of what plays through it: the layer reports a
// device or none and can refuse to open; each opened sink keeps its players'
// state, which the test reads and moves by hand, and fires its stream error.
//
//   auto layer = std::make_shared<FakeOutputLayer>();
//   ... the code under test opens a sink and connects a player ...
//   auto player = layer->last_sink()->last_player();
//   player->set_position(2.5);  player->set_queued(0);   // the sound has ended
//   layer->last_sink()->fail_stream("Entity killed");
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/audio_playback/output.h"

namespace vorma::app::audio_playback::testing {

// Every sample of `sound` (interleaved), read to its end.
inline std::vector<float> read_all(Sound& sound) {
  std::vector<float> out;
  std::vector<float> block(1024 * std::max<std::size_t>(sound.channels(), 1));
  while (std::size_t frames = sound.read(block))
    out.insert(out.end(), block.begin(),
               block.begin() + static_cast<std::ptrdiff_t>(frames * sound.channels()));
  return out;
}

// One connected player as the test sees it; it lives on after the player is dropped.
class FakePlayerState {
public:
  explicit FakePlayerState(float volume) : volume_(volume) {}

  float volume() const { return volume_; }
  bool paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
  }
  bool dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
  }
  std::size_t queued() const {
    std::lock_guard lock(mutex_);
    return queued_;
  }
  double position() const {
    std::lock_guard lock(mutex_);
    return position_;
  }
  std::size_t appended() const {
    std::lock_guard lock(mutex_);
    return sounds_.size();
  }
  // The test moves these; `append` adds one to the queue.
  void set_queued(std::size_t n) {
    std::lock_guard lock(mutex_);
    queued_ = n;
  }
  void set_position(double seconds) {
    std::lock_guard lock(mutex_);
    position_ = seconds;
  }
  // Takes the `i`-th appended sound (to read it with read_all); null once taken.
  std::unique_ptr<Sound> take_sound(std::size_t i) {
    std::lock_guard lock(mutex_);
    return i < sounds_.size() ? std::move(sounds_[i]) : nullptr;
  }

private:
  friend class FakePlayer;
  mutable std::mutex mutex_;
  const float volume_;
  bool paused_ = true;
  bool dropped_ = false;
  std::size_t queued_ = 0;
  double position_ = 0.0;
  std::vector<std::unique_ptr<Sound>> sounds_;
};

class FakePlayer final : public Player {
public:
  explicit FakePlayer(std::shared_ptr<FakePlayerState> state) : s_(std::move(state)) {}
  ~FakePlayer() override {
    std::lock_guard lock(s_->mutex_);
    s_->dropped_ = true;
  }
  void append(std::unique_ptr<Sound> sound) override {
    std::lock_guard lock(s_->mutex_);
    s_->sounds_.push_back(std::move(sound));
    ++s_->queued_;
  }
  void pause() override { set_paused(true); }
  void resume() override { set_paused(false); }
  bool is_paused() const override { return s_->paused(); }
  std::size_t queued() const override { return s_->queued(); }
  double position() const override { return s_->position(); }

private:
  void set_paused(bool paused) {
    std::lock_guard lock(s_->mutex_);
    s_->paused_ = paused;
  }
  std::shared_ptr<FakePlayerState> s_;
};

// One opened sink as the test sees it.
class FakeSinkState {
public:
  FakeSinkState(std::string device_id, std::function<void(const std::string&)> on_stream_error)
      : device_id_(std::move(device_id)), on_stream_error_(std::move(on_stream_error)) {}

  const std::string& device_id() const { return device_id_; }
  bool dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
  }
  std::size_t player_count() const {
    std::lock_guard lock(mutex_);
    return players_.size();
  }
  std::shared_ptr<FakePlayerState> player(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return i < players_.size() ? players_[i] : nullptr;
  }
  std::shared_ptr<FakePlayerState> last_player() const {
    std::lock_guard lock(mutex_);
    return players_.empty() ? nullptr : players_.back();
  }
  // Calls the sink's stream-error callback, as the audio thread would.
  void fail_stream(const std::string& error) { on_stream_error_(error); }

private:
  friend class FakeDeviceSink;
  mutable std::mutex mutex_;
  const std::string device_id_;
  const std::function<void(const std::string&)> on_stream_error_;
  std::vector<std::shared_ptr<FakePlayerState>> players_;
  bool dropped_ = false;
};

class FakeDeviceSink final : public DeviceSink {
public:
  explicit FakeDeviceSink(std::shared_ptr<FakeSinkState> state) : s_(std::move(state)) {}
  ~FakeDeviceSink() override {
    std::lock_guard lock(s_->mutex_);
    s_->dropped_ = true;
  }
  std::unique_ptr<Player> connect_player(float volume) override {
    auto player = std::make_shared<FakePlayerState>(volume);
    std::lock_guard lock(s_->mutex_);
    s_->players_.push_back(player);
    return std::make_unique<FakePlayer>(std::move(player));
  }

private:
  std::shared_ptr<FakeSinkState> s_;
};

class FakeOutputLayer final : public OutputLayer {
public:
  // What default_device answers: a device id, or nothing (no output device).
  void set_device(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    device_ = std::move(id);
  }
  // The query fails with this text (nothing: it succeeds).
  void fail_query(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    query_error_ = std::move(error);
  }
  // open_stream fails with this text (nothing: it succeeds).
  void fail_open(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    open_error_ = std::move(error);
  }
  std::size_t sink_count() const {
    std::lock_guard lock(mutex_);
    return sinks_.size();
  }
  std::shared_ptr<FakeSinkState> sink(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return i < sinks_.size() ? sinks_[i] : nullptr;
  }
  std::shared_ptr<FakeSinkState> last_sink() const {
    std::lock_guard lock(mutex_);
    return sinks_.empty() ? nullptr : sinks_.back();
  }

  Result<std::optional<std::string>> default_device() override {
    std::lock_guard lock(mutex_);
    if (query_error_) return fail("{}", *query_error_);
    return device_;
  }
  Result<std::unique_ptr<DeviceSink>>
  open_stream(const std::string& device_id,
              std::function<void(const std::string& error)> on_stream_error) override {
    std::lock_guard lock(mutex_);
    if (open_error_) return fail("{}", *open_error_);
    auto sink = std::make_shared<FakeSinkState>(device_id, std::move(on_stream_error));
    sinks_.push_back(sink);
    return std::unique_ptr<DeviceSink>(std::make_unique<FakeDeviceSink>(std::move(sink)));
  }

private:
  mutable std::mutex mutex_;
  std::optional<std::string> device_ = "fake-output";
  std::optional<std::string> query_error_;
  std::optional<std::string> open_error_;
  std::vector<std::shared_ptr<FakeSinkState>> sinks_;
};

} // namespace vorma::app::audio_playback::testing
