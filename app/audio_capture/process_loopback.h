// Capturing what other applications play, without rerouting what the user
// hears: each playback stream that is not this program's is recorded through a
// monitor stream of its own, downmixed to mono and mixed into one signal. Also
// the mono downmix and the mix buffer that every loop-back input writes into.
//
//   LoopbackMix mix;
//   auto apps = open_apps_loopback(audio, 48000, mix, [&] { wake.notify(); });
//   (*apps)->refresh();                 // capture thread, after each wake-up
//   auto taken = mix.take(samples);     // mono samples, oldest first
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/audio_system.h"
#include "vorma-core/error.h"

namespace vorma::app::audio_capture {

// One weight per channel: front left and right 0.5, front centre (and mono)
// 0.70710677, low-frequency and surround channels 0.
std::vector<float> downmix_weights(std::span<const vorma::audio::ChannelPosition> channel_map);

// Stereo front left and right, the map asked for when the native one is refused.
std::vector<vorma::audio::ChannelPosition> stereo_channel_map();

// The mono mix of the loop-back inputs. Inputs write from the audio thread,
// the capture thread takes. Each input has its own write position, so inputs
// that deliver at different moments add up instead of queueing one after the
// other. A take waits for the slowest input, but never more than 50 ms behind
// the fastest: an input that falls further behind (a paused player) resumes
// at the end.
class LoopbackMix {
public:
  explicit LoopbackMix(std::uint32_t rate = 48000) : max_lag_(rate / 20) {}

  struct Taken {
    bool discontinuity = false; // data was lost since the last take
    float peak = 0.0f;          // largest captured magnitude (NaN ignored)
    std::size_t samples = 0;
  };

  // Downmixes one packet of interleaved f32 frames with `weights` (one per
  // channel) and adds it at input `input`'s position. A hole adds silence of
  // its length and marks a discontinuity; a partial frame at the end is dropped.
  void add_packet(int input, const vorma::audio::RecordPacket& packet,
                  std::span<const float> weights);
  void mark_discontinuity();
  // An input counts for the wait from when it is added until it is removed.
  void add_input(int input);
  void remove_input(int input);
  // Appends every complete mixed sample to `out`.
  Taken take(std::vector<float>& out);

private:
  std::size_t max_lag_;
  std::mutex mutex_;
  std::vector<float> pending_;        // mixed samples not taken yet
  std::map<int, std::size_t> cursor_; // per input: its next sample within pending_
  bool discontinuity_ = false;
  float peak_ = 0.0f;
};

// Whether process `pid` is this program or one of the processes it started.
using OwnProcessCheck = std::function<bool(std::int64_t pid)>;
OwnProcessCheck own_process_tree_check();

// The monitor streams of every other application's playback.
class AppsLoopback {
public:
  ~AppsLoopback();
  // Follows playback streams that came or went (capture thread; blocking).
  // An error means the route is lost (the audio server no longer answers).
  Status refresh();
  // The largest latency of the open streams in microseconds; 0 when unknown.
  std::uint64_t latency_us() const;
  std::size_t stream_count() const { return streams_.size(); }

  struct Shared; // written by the audio thread's callbacks

private:
  friend Result<std::unique_ptr<AppsLoopback>>
  open_apps_loopback(std::shared_ptr<vorma::audio::AudioSystem>, std::uint32_t, LoopbackMix&,
                     std::function<void()>, OwnProcessCheck);
  AppsLoopback() = default;
  Status rescan();

  std::shared_ptr<vorma::audio::AudioSystem> audio_;
  std::uint32_t rate_ = 0;
  LoopbackMix* mix_ = nullptr;
  OwnProcessCheck is_own_;
  std::shared_ptr<Shared> shared_;
  std::map<std::uint32_t, std::unique_ptr<vorma::audio::RecordStream>> streams_; // by sink input
  std::unique_ptr<vorma::audio::Subscription> subscription_;
};

// Starts recording every playback stream not of this program's process tree at
// `rate` in stereo, mixing into `mix`; `wake` is called (audio thread) when data
// arrives or the streams change. No playback at all is not an error: streams
// are added as applications start playing. Paused playback is not recorded.
Result<std::unique_ptr<AppsLoopback>>
open_apps_loopback(std::shared_ptr<vorma::audio::AudioSystem> audio, std::uint32_t rate,
                   LoopbackMix& mix, std::function<void()> wake,
                   OwnProcessCheck is_own = own_process_tree_check());

} // namespace vorma::app::audio_capture
