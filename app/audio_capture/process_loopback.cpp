/*
 * Turns the playback of other processes into one mono signal. The capture thread calls refresh(),
 * which compares the server's list of playback streams with the open recordings and opens or
 * closes the difference; the recordings' callbacks push packets into LoopbackMix, and take()
 * collects the result. The two sides meet in the mix, guarded by its mutex, and in Shared, whose
 * atomic flag asks for the next rescan. The mix is held by raw pointer, so it has to outlive the
 * AppsLoopback that feeds it.
 */
#include "app/audio_capture/process_loopback.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "vorma-core/log.h"

namespace vorma::app::audio_capture {

namespace {

constexpr std::string_view kTarget = "audio_capture::loopback";
constexpr float kCentreWeight = 0.70710677f;

// The parent of `pid` from /proc/<pid>/stat; nothing when it is gone.
std::optional<std::int64_t> parent_process(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The command name in parentheses may hold spaces: the fields follow its last ')'.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // From "4242 (my app) S 17 ..." this leaves " S 17 ...", so the state reads as "S" and the
  // parent as 17.
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  std::int64_t parent = 0;
  if (!(fields >> state >> parent)) return std::nullopt;
  return parent;
}

} // namespace

// Unused channels still get a 0 entry, because add_packet() takes the channel count from the
// number of weights. The weights are not normalised: for 5.1 they sum to about 1.71, so the mix
// can exceed 1.0.
std::vector<float> downmix_weights(std::span<const vorma::audio::ChannelPosition> channel_map) {
  std::vector<float> weights;
  weights.reserve(channel_map.size());
  for (auto position : channel_map) {
    switch (position) {
    case vorma::audio::ChannelPosition::FrontLeft:
    case vorma::audio::ChannelPosition::FrontRight: weights.push_back(0.5f); break;
    case vorma::audio::ChannelPosition::FrontCenter:
    case vorma::audio::ChannelPosition::Mono: weights.push_back(kCentreWeight); break;
    default: weights.push_back(0.0f); break;
    }
  }
  return weights;
}

std::vector<vorma::audio::ChannelPosition> stereo_channel_map() {
  return {vorma::audio::ChannelPosition::FrontLeft, vorma::audio::ChannelPosition::FrontRight};
}

void LoopbackMix::add_packet(int input, const vorma::audio::RecordPacket& packet,
                             std::span<const float> weights) {
  const std::size_t channels = weights.size();
  if (channels == 0) return;
  const std::size_t frames = packet.size / (channels * sizeof(float));
  std::lock_guard lock(mutex_);
  // An input that was never added gets a cursor at 0 here and from then on counts for the wait in
  // take().
  std::size_t& cursor = cursor_[input];
  // Only the input that is furthest ahead grows the buffer. The new samples must be zero because
  // every input adds onto them.
  if (pending_.size() < cursor + frames) pending_.resize(cursor + frames, 0.0f);
  if (packet.hole || packet.data == nullptr) {
    if (packet.hole) discontinuity_ = true;
    cursor += frames; // silence: nothing to add
    return;
  }
  float* out = pending_.data() + cursor;
  const std::byte* in = packet.data;
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) {
      float sample;
      std::memcpy(&sample, in, sizeof sample); // packets carry no alignment promise
      in += sizeof sample;
      const float magnitude = std::fabs(sample);
      if (magnitude > peak_) peak_ = magnitude; // false for NaN
      sum += sample * weights[c];
    }
    out[f] += sum;
  }
  cursor += frames;
}

void LoopbackMix::mark_discontinuity() {
  std::lock_guard lock(mutex_);
  discontinuity_ = true;
}

void LoopbackMix::add_input(int input) {
  std::lock_guard lock(mutex_);
  cursor_.try_emplace(input, 0);
}

void LoopbackMix::remove_input(int input) {
  std::lock_guard lock(mutex_);
  cursor_.erase(input);
}

LoopbackMix::Taken LoopbackMix::take(std::vector<float>& out) {
  std::lock_guard lock(mutex_);
  std::size_t ready = pending_.size();
  if (!cursor_.empty()) {
    std::size_t slowest = ready;
    for (const auto& [input, cursor] : cursor_)
      slowest = std::min(slowest, cursor);
    // At 48000 Hz the permitted lag is 2400 samples. With 5000 pending and cursors at 5000 and
    // 1000, the slowest would allow 1000, but the lag limit raises that to 2600. With no inputs
    // registered, everything pending goes out.
    ready = std::max(slowest, ready > max_lag_ ? ready - max_lag_ : 0);
  }
  // The peak covers all packets added since the last take, including samples that stay pending.
  Taken taken{discontinuity_, peak_, ready};
  out.insert(out.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(ready));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(ready));
  // Cursors count from the start of pending_, so they move back with it. In the example above they
  // become 2400 and 0: the overtaken input goes on at the oldest sample still kept.
  for (auto& [input, cursor] : cursor_)
    cursor = cursor > ready ? cursor - ready : 0;
  discontinuity_ = false;
  peak_ = 0.0f;
  return taken;
}

OwnProcessCheck own_process_tree_check() {
  const std::int64_t self = ::getpid();
  return [self](std::int64_t pid) {
    // Walk up the parents; init (1) and the kernel (0) end the chain.
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
      if (pid == self) return true;
      auto parent = parent_process(pid);
      // A process whose stat cannot be read counts as not ours.
      if (!parent) return false;
      pid = *parent;
    }
    return false;
  };
}

// Owned by AppsLoopback alone; callbacks hold it weakly, so one that runs late finds nothing to
// wake. `wake` is set before the first callback is registered and only read afterwards.
struct AppsLoopback::Shared {
  std::atomic<bool> rescan{true};
  std::function<void()> wake;
};

AppsLoopback::~AppsLoopback() {
  // The indexes are copied first, since clearing streams_ loses them.
  std::vector<int> inputs;
  for (const auto& [index, stream] : streams_)
    inputs.push_back(static_cast<int>(index));
  streams_.clear(); // stops the callbacks before the mix inputs go
  subscription_.reset();
  for (int input : inputs)
    mix_->remove_input(input);
}

Status AppsLoopback::refresh() {
  // The flag is cleared before the listing, so an event that arrives during the rescan sets it
  // again and is handled by the next refresh.
  if (!shared_->rescan.exchange(false)) return {};
  return rescan();
}

std::uint64_t AppsLoopback::latency_us() const {
  std::uint64_t latency = 0;
  for (const auto& [index, stream] : streams_)
    latency = std::max(latency, stream->latency_us());
  return latency;
}

Status AppsLoopback::rescan() {
  auto inputs = audio_->sink_inputs();
  if (!inputs) return fail("playback streams: {}", inputs.error().message);

  std::set<std::uint32_t> wanted;
  for (const auto& input : *inputs) {
    // A recorded stream found paused drops out of `wanted` and is closed below; one without a
    // process id is treated as foreign and recorded.
    if (input.corked) continue;
    if (input.process_id && is_own_(*input.process_id)) continue;
    wanted.insert(input.index);
  }
  for (auto it = streams_.begin(); it != streams_.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    const int input = static_cast<int>(it->first);
    // The stream goes before its mix input: a packet arriving after remove_input() would create
    // the cursor again, and the mix would wait for an input that no longer delivers.
    it = streams_.erase(it);
    mix_->remove_input(input);
  }
  for (std::uint32_t index : wanted) {
    if (streams_.contains(index)) continue;
    const int input = static_cast<int>(index);
    vorma::audio::RecordRequest request;
    request.monitor_sink_input = index;
    request.spec = {vorma::audio::SampleFormat::F32, rate_, 2};
    request.channel_map = stereo_channel_map();
    request.stream_name = "loopback";
    std::weak_ptr<Shared> weak = shared_;
    LoopbackMix* mix = mix_;
    const std::vector<float> weights = downmix_weights(request.channel_map);
    request.on_data = [mix, input, weights, weak](const vorma::audio::RecordPacket& packet) {
      mix->add_packet(input, packet, weights);
      if (auto shared = weak.lock(); shared && shared->wake) shared->wake();
    };
    request.on_failure = [weak](vorma::audio::StreamFailure, const std::string&) {
      // The application went away or the server did: the next refresh tells which.
      if (auto shared = weak.lock()) {
        shared->rescan = true;
        if (shared->wake) shared->wake();
      }
    };
    // Registered before start(), so the mix already waits for this input when its first packet
    // comes. The failure branch has to undo it, or a stream that never delivers would hold the mix
    // back.
    mix_->add_input(input);
    auto stream = audio_->open_record(std::move(request));
    // A failed start is turned into a failed open, so both take the same branch below.
    if (stream) {
      if (auto st = (*stream)->start(); !st) stream = std::unexpected(st.error());
    }
    if (!stream) {
      // One application's stream failing leaves the others; it is tried again
      // when the playback streams next change.
      mix_->remove_input(input);
      log::warn(kTarget, "[loopback] playback stream {} not recorded: {}", index,
                stream.error().message);
      continue;
    }
    streams_.emplace(index, std::move(*stream));
  }
  return {};
}

Result<std::unique_ptr<AppsLoopback>>
open_apps_loopback(std::shared_ptr<vorma::audio::AudioSystem> audio, std::uint32_t rate,
                   LoopbackMix& mix, std::function<void()> wake, OwnProcessCheck is_own) {
  std::unique_ptr<AppsLoopback> apps(new AppsLoopback());
  apps->audio_ = std::move(audio);
  apps->rate_ = rate;
  apps->mix_ = &mix;
  apps->is_own_ = std::move(is_own);
  apps->shared_ = std::make_shared<AppsLoopback::Shared>();
  apps->shared_->wake = std::move(wake);

  std::weak_ptr<AppsLoopback::Shared> weak = apps->shared_;
  // Subscribing comes before the first listing, so a stream that appears in between is not missed.
  auto subscription = apps->audio_->subscribe([weak](const vorma::audio::DeviceEvent& event) {
    if (event.kind != vorma::audio::DeviceKind::SinkInput) return;
    if (auto shared = weak.lock()) {
      shared->rescan = true;
      if (shared->wake) shared->wake();
    }
  });
  if (!subscription) return fail("playback stream events: {}", subscription.error().message);
  apps->subscription_ = std::move(*subscription);
  // The direct rescan below does the work the initial flag asked for; events from here on set it
  // again.
  apps->shared_->rescan = false;
  VORMA_TRY(apps->rescan());
  return apps;
}

} // namespace vorma::app::audio_capture
