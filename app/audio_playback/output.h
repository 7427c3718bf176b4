// The output layer playback plays through: the default output device opened
// as a device sink with a mixer, players connected to it, and the sounds a
// player holds. The controller sees only these roles; the real layer sits on
// the sound server (device.h), tests use a fake.
//
//   auto device = layer.default_device();               // nothing: no output device
//   auto sink = layer.open_stream(**device, on_stream_error);
//   auto player = (*sink)->connect_player(1.0f);        // paused, empty queue
//   player->append(std::move(chain));
//   player->resume();
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "vorma-core/error.h"

namespace vorma::app::audio_playback {

// A stream of interleaved float frames at its own rate and channel count. It
// is pulled on the output layer's audio thread and must not block for long.
class Sound {
public:
  virtual ~Sound() = default;
  virtual std::uint32_t sample_rate() const = 0;
  virtual std::uint16_t channels() const = 0;
  // Fills `interleaved` with whole frames; answers the frames written, 0 once
  // the sound has ended (it is then never read again).
  virtual std::size_t read(std::span<float> interleaved) = 0;
};

// One session's voice on the device sink's mixer. Dropping it stops its sound
// at once. Thread-safe: the executor controls it while the audio thread plays.
class Player {
public:
  virtual ~Player() = default;
  // Queues `sound` after those already queued; the layer converts its format
  // to the device's.
  virtual void append(std::unique_ptr<Sound> sound) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual bool is_paused() const = 0;
  // Sounds appended and not yet finished; a sound finishes once its last
  // frame has been heard (played out by the device, not merely mixed).
  virtual std::size_t queued() const = 0;
  // Seconds heard of the sound playing now (the newest that has started);
  // it stays at that sound's end once it finished; 0 before any sound.
  virtual double position() const = 0;
};

// The open output stream on one device, with its mixer.
class DeviceSink {
public:
  virtual ~DeviceSink() = default;
  // A new player on the mixer: paused, with an empty queue, at `volume` (a
  // gain factor; 1.0 leaves the samples unchanged).
  virtual std::unique_ptr<Player> connect_player(float volume) = 0;
};

class OutputLayer {
public:
  virtual ~OutputLayer() = default;
  // The id of the system's default output device; nothing when there is none.
  // The error is the query's failure.
  virtual Result<std::optional<std::string>> default_device() = 0;
  // Opens and starts a stream on `device_id` in the device's own format. The
  // stream never moves to another device: when the device goes, or the
  // stream fails otherwise, `on_stream_error` is called once on the audio
  // thread with the reason.
  virtual Result<std::unique_ptr<DeviceSink>>
  open_stream(const std::string& device_id,
              std::function<void(const std::string& error)> on_stream_error) = 0;
};

} // namespace vorma::app::audio_playback
