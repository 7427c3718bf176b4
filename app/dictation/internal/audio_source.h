// Where a dictation's audio comes from: the live meeting's microphone tap, or
// the light microphone capture it opened itself. Both hand out 16 kHz mono
// blocks on demand and say when their stream ended.
//
//   std::vector<float> block;
//   source->read(block, 1024);
//   if (source->stream_ended()) source->reopen();
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "app/audio_capture/listen_mic.h"
#include "app/engine/speech_engine.h"
#include "vorma-core/channel.h"

namespace vorma::app::dictation::internal {

class AudioSource {
public:
  virtual ~AudioSource() = default;
  // Replaces `out` with up to `max` samples available now (possibly none).
  virtual void read(std::vector<float>& out, std::size_t max) = 0;
  // The device stream ended since the last call (reported once per end).
  virtual bool stream_ended() = 0;
  // Reopens the device after an end; whether it opened.
  virtual bool reopen() = 0;
  // Appends every sample still held, the last partial block included.
  virtual void drain_rest(std::vector<float>& out) = 0;
  // Stops capture; later reads give nothing.
  virtual void close() = 0;
};

// The meeting's tap: blocks of the recording's microphone lane. It cannot be
// reopened; its end is the recording's.
class TapAudioSource final : public AudioSource {
public:
  explicit TapAudioSource(engine::DictationHold hold) : hold_(std::move(hold)) {}
  void read(std::vector<float>& out, std::size_t max) override;
  bool stream_ended() override;
  bool reopen() override { return false; }
  void drain_rest(std::vector<float>& out) override;
  void close() override;

private:
  std::optional<engine::DictationHold> hold_;
  std::vector<float> held_;
  bool end_reported_ = false;
};

// The light microphone capture, reopened strictly on the same device.
class MicAudioSource final : public AudioSource {
public:
  MicAudioSource(audio_capture::LiveEar ear, std::shared_ptr<vorma::audio::AudioSystem> audio)
      : ear_(std::move(ear)), audio_(std::move(audio)) {}
  void read(std::vector<float>& out, std::size_t max) override;
  bool stream_ended() override;
  bool reopen() override;
  void drain_rest(std::vector<float>& out) override;
  void close() override;

private:
  audio_capture::LiveEar ear_;
  std::shared_ptr<vorma::audio::AudioSystem> audio_;
  std::vector<float> held_;
};

} // namespace vorma::app::dictation::internal
