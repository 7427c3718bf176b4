/*
 * Turns stamped blocks from two sources into one continuous timeline and hands it on in pieces. A
 * block's stamp becomes an end sample, the source's placer settles its start, and the samples wait
 * in that source's queue until the frontier passes them. The frontier is shared by both queues and
 * only moves forward, so audio that lands before it is lost.
 */
#include "app/audio_capture/mp3_encoder/mixer.h"

#include <algorithm>

#include "vorma-core/log.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio_capture";
constexpr std::uint64_t kTicksPerSecond = 10'000'000;

} // namespace

// Fractions are dropped: 36000 ticks are 3600 us, which gives 28 * 2 + 100 * 2 / 125 = 57 samples.
std::uint64_t end_sample_at(std::uint64_t stamp, std::uint64_t session_start) {
  const std::uint64_t ticks = stamp > session_start ? stamp - session_start : 0;
  const std::uint64_t micros = ticks / kTicksPerSecond * 1'000'000 + ticks % kTicksPerSecond / 10;
  // micros * 16000 / 1e6 = micros * 2 / 125, split so that it cannot overflow.
  return micros / 125 * 2 + micros % 125 * 2 / 125;
}

// A block never starts before the previous one's end. A gap above the tolerance is closed too,
// until the 50th such block in a row, which is moved on by the run's smallest gap.
std::uint64_t BlockPlacer::place(std::uint64_t proposed, std::size_t n) {
  std::uint64_t start = proposed;
  if (has_previous_) {
    const std::uint64_t gap = proposed > expected_end_ ? proposed - expected_end_ : 0;
    start = expected_end_;
    if (gap <= kGapToleranceSamples) {
      in_run_ = false;
    } else if (!in_run_) {
      in_run_ = true;
      smallest_gap_ = gap;
      run_blocks_ = 1;
    } else {
      smallest_gap_ = std::min(smallest_gap_, gap);
      if (++run_blocks_ >= kGapRunBlocks) {
        in_run_ = false;
        start += smallest_gap_;
      }
    }
  }
  has_previous_ = true;
  // Counted from the start actually given, so later gaps are measured against the placed audio,
  // not the stamps.
  expected_end_ = start + n;
  return start;
}

void Mixer::place(std::uint8_t source, std::span<const float> samples, std::uint64_t stamp,
                  MixTarget& target) {
  const std::size_t n = samples.size();
  const std::uint64_t end = end_sample_at(stamp, session_start_);
  std::uint64_t start = placers_[source].place(end > n ? end - n : 0, n);
  const std::uint64_t expected_end = placers_[source].expected_end();
  // Runs before the block is queued, so a first block of 40000 samples moves the frontier to 8000
  // and loses its own first 8000.
  if (expected_end >= kEncodeLagSamples) encode_up_to(expected_end - kEncodeLagSamples, target);
  delivered_[source] = true;

  if (start < frontier_) {
    const std::uint64_t before = behind_total_;
    behind_total_ += std::min<std::uint64_t>(n, frontier_ - start);
    // Warns when the total enters a new multiple of 16000: going from 30000 to 36000 does, from
    // 18000 to 24000 does not.
    if (behind_total_ / kBehindWarnSamples > before / kBehindWarnSamples)
      log::warn(kTarget, "mp3-encoder: {} samples total have arrived behind the encode frontier",
                behind_total_);
    // Past this return the block ends beyond the frontier, so the cut below leaves at least one
    // sample.
    if (expected_end <= frontier_) return;
    samples = samples.subspan(frontier_ - start);
    start = frontier_;
  }

  std::deque<float>& pending = pending_[source];
  const std::size_t offset = start - frontier_;
  // Growing with zeros fills the gap before the block with silence.
  if (pending.size() < offset + samples.size()) pending.resize(offset + samples.size(), 0.0f);
  auto at = pending.begin() + static_cast<std::ptrdiff_t>(offset);
  for (float x : samples)
    *at++ += x;
  target.placed(source, start, samples, frontier_);

  newest_ = std::max(newest_, expected_end);
  if (newest_ >= next_flush_) {
    target.flush_sinks();
    next_flush_ = newest_ + kSinkFlushSamples;
  }
}

void Mixer::flush(std::uint64_t target_sample, MixTarget& target) {
  // Without the cap the frontier would run past the held audio, and blocks arriving later would be
  // cut as behind it.
  encode_up_to(std::min(target_sample, frontier_ + longest_held()), target);
  target.flush_sinks();
  next_flush_ = newest_ + kSinkFlushSamples;
}

void Mixer::drain(MixTarget& target) { encode_up_to(frontier_ + longest_held(), target); }

std::uint64_t Mixer::longest_held() const {
  return std::max(pending_[kMicSource].size(), pending_[kSystemSource].size());
}

void Mixer::encode_up_to(std::uint64_t end, MixTarget& target) {
  while (frontier_ < end) {
    const std::size_t k = static_cast<std::size_t>(std::min(end - frontier_, kEncodePieceSamples));
    // Takes `k` samples, with zeros where the source has too few. Both queues lose their part of
    // the same stretch, so element 0 stays at the frontier.
    auto take = [k](std::deque<float>& queue, std::vector<float>& piece) {
      const std::size_t held = std::min(k, queue.size());
      piece.assign(k, 0.0f);
      std::copy_n(queue.begin(), held, piece.begin());
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(held));
    };
    take(pending_[kMicSource], mic_);
    take(pending_[kSystemSource], system_);
    mixed_.resize(k);
    for (std::size_t i = 0; i < k; ++i)
      mixed_[i] = mic_[i] + system_[i];
    // The three buffers are refilled for the next piece, so the spans hold this audio only during
    // the call.
    target.encode(mixed_, mic_, system_);
    frontier_ += k;
  }
}

} // namespace vorma::app::audio_capture::mp3_encoder
