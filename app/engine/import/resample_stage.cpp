/*
 * Converts mono float audio to the engine rate by cutting the stream into equal chunks for a
 * single-channel soxr resampler. Input waits in a buffer until a chunk is full, each chunk's
 * output is counted as it is handed on, and the flush pads the remainder with zeros and trims the
 * total to the exact length. At the engine rate itself no resampler is built and samples are
 * copied straight through. A stage serves one stream, pushed in order and then flushed once,
 * because its counters and filter history are not reset.
 */
#include "app/engine/import/resample_stage.h"

#include <algorithm>
#include <cmath>

#include <soxr.h>

#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::import";
constexpr std::size_t kMinChunk = 64;
// Zero chunks the flush may push through to drain the resampler.
constexpr int kMaxFlushChunks = 64;
// A 64-bit product would wrap above roughly 1.15e15 input frames, so the multiplication is done in
// 128 bits.
__extension__ typedef unsigned __int128 Wide;

// Rounds up in integers, so no floating-point error can shift the total: 5513 frames at 22050 Hz
// come to 4000.4 and give 4001. The rate is the divisor and must not be zero.
std::uint64_t ceil_output_frames(std::uint64_t input_frames, std::uint32_t rate) {
  const Wide scaled = static_cast<Wide>(input_frames) * kEngineRate;
  return static_cast<std::uint64_t>((scaled + rate - 1) / rate);
}

} // namespace

struct ResampleStage::Resampler {
  soxr_t handle = nullptr;
  ~Resampler() { soxr_delete(handle); }
};

std::size_t ResampleStage::chunk_length_for(std::uint32_t input_rate) {
  // Halves round away from zero: 22050 Hz gives 5512.5 and so 5513 frames, while 200 Hz gives 50,
  // which the minimum raises to 64.
  const auto frames = static_cast<std::size_t>(std::llround(input_rate * 0.25));
  return std::max(kMinChunk, frames);
}

ResampleStage::ResampleStage(std::uint32_t input_rate) : input_rate_(input_rate) {}
ResampleStage::ResampleStage(ResampleStage&&) noexcept = default;
ResampleStage& ResampleStage::operator=(ResampleStage&&) noexcept = default;
ResampleStage::~ResampleStage() = default;

Result<ResampleStage> ResampleStage::create(std::uint32_t input_rate) {
  ResampleStage stage(input_rate);
  if (input_rate == kEngineRate) return stage;

  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_t handle = soxr_create(input_rate, kEngineRate, 1, &error, &io, &quality, &runtime);
  if (error || !handle) {
    soxr_delete(handle);
    return fail("{}", error ? error : "no resampler");
  }
  stage.resampler_ = std::make_unique<Resampler>();
  stage.resampler_->handle = handle;
  const std::size_t chunk = chunk_length_for(input_rate);
  stage.chunk_.assign(chunk, 0.0f);
  // soxr holds a little output back between calls; twice a chunk's share
  // leaves room for that backlog to come out in one call.
  stage.output_.assign(2 * ceil_output_frames(chunk, input_rate) + 1024, 0.0f);
  // soxr removes its filter's group delay itself (a click comes out at its
  // own time), so this is 0; output it holds back is drained by the flush.
  stage.delay_left_ = static_cast<std::uint64_t>(std::max(0.0, std::round(soxr_delay(handle))));
  return stage;
}

void ResampleStage::resample_chunk(std::vector<float>& block) {
  std::size_t offset = 0;
  while (offset < chunk_.size()) {
    std::size_t used = 0;
    std::size_t written = 0;
    const soxr_error_t error =
        soxr_process(resampler_->handle, chunk_.data() + offset, chunk_.size() - offset, &used,
                     output_.data(), output_.size(), &written);
    if (error) {
      log::warn(kTarget, "import resample: {}", error);
      return;
    }
    // With no progress on either side the offset would stay put and the loop would not end.
    if (used == 0 && written == 0) {
      log::warn(kTarget, "import resample output adapter: {}", "no room for the output");
      return;
    }
    offset += used;
    const std::size_t skip =
        static_cast<std::size_t>(std::min<std::uint64_t>(delay_left_, written));
    delay_left_ -= skip;
    block.insert(block.end(), output_.begin() + static_cast<std::ptrdiff_t>(skip),
                 output_.begin() + static_cast<std::ptrdiff_t>(written));
    emitted_ += written - skip;
  }
}

void ResampleStage::push(std::span<const float> mono, std::vector<float>& block) {
  input_total_ += mono.size();
  if (!resampler_) {
    block.insert(block.end(), mono.begin(), mono.end());
    emitted_ += mono.size();
    return;
  }
  buffered_.insert(buffered_.end(), mono.begin(), mono.end());
  const std::size_t chunk = chunk_.size();
  std::size_t consumed = 0;
  // Finished chunks are skipped by index and erased together after the loop, which spares a shift
  // of the buffer per chunk.
  while (buffered_.size() - consumed >= chunk) {
    std::copy_n(buffered_.begin() + static_cast<std::ptrdiff_t>(consumed), chunk, chunk_.begin());
    consumed += chunk;
    resample_chunk(block);
  }
  buffered_.erase(buffered_.begin(), buffered_.begin() + static_cast<std::ptrdiff_t>(consumed));
}

void ResampleStage::flush(std::vector<float>& block) {
  if (!resampler_) return;
  const std::uint64_t expected = ceil_output_frames(input_total_, input_rate_);
  // push leaves less than a whole chunk buffered, so the copy fits and at least one sample is
  // padding.
  std::fill(std::copy(buffered_.begin(), buffered_.end(), chunk_.begin()), chunk_.end(), 0.0f);
  buffered_.clear();
  // The first round carries the real remainder and later ones pure silence; the cap ends the loop
  // even if the resampler keeps failing.
  for (int round = 0; round < kMaxFlushChunks; ++round) {
    resample_chunk(block);
    if (emitted_ >= expected) break;
    std::fill(chunk_.begin(), chunk_.end(), 0.0f);
  }
  // Padding yields frames too, so the last round can overshoot. The surplus sits at the end of
  // block, and the cap keeps the new size from going below zero.
  if (emitted_ > expected) {
    const auto excess =
        static_cast<std::size_t>(std::min<std::uint64_t>(emitted_ - expected, block.size()));
    block.resize(block.size() - excess);
    emitted_ = expected;
  }
}

} // namespace vorma::app::engine
