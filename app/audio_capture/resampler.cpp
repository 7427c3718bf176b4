#include "app/audio_capture/resampler.h"

#include <algorithm>
#include <cmath>

#include <soxr.h>

#include "vorma-core/log.h"

namespace vorma::app::audio_capture {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio_capture::stream_resampler";
constexpr std::size_t kMinChunk = 64;

// The facility filters in internal blocks, so one call can hand back a little
// more than its own share; twice the share plus a margin lets a backlog drain
// on the next call instead of growing.
std::size_t largest_output(std::size_t chunk, double rate) {
  const double share = std::ceil(static_cast<double>(chunk) * kStreamRate / std::max(rate, 1.0));
  return static_cast<std::size_t>(share) * 2 + 64;
}

} // namespace

std::size_t resampler_chunk(double rate) {
  const double samples = std::round(rate * 20.0 / 1000.0);
  if (!(samples > static_cast<double>(kMinChunk))) return kMinChunk;
  return static_cast<std::size_t>(samples);
}

void StreamResampler::Free::operator()(soxr* handle) const { soxr_delete(handle); }

StreamResampler::~StreamResampler() = default;

Result<StreamResampler> new_stream_resampler(double rate) {
  // The facility takes whole hertz; a rate below 1 Hz cannot be resampled.
  const double whole = rate > 0 ? std::trunc(rate) : 0.0;
  if (!(whole >= 1.0)) return fail("Invalid input sample rate {} Hz", whole);
  const std::size_t chunk = resampler_chunk(rate);

  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_t handle = soxr_create(whole, kStreamRate, 1, &error, &io, &quality, &runtime);
  if (error || !handle) {
    if (handle) soxr_delete(handle);
    return fail("{}", soxr_strerror(error));
  }

  StreamResampler r;
  r.handle_.reset(handle);
  r.input_.assign(chunk, 0.0f);
  r.output_.assign(largest_output(chunk, whole), 0.0f);
  r.built_for_ = rate;
  r.chunk_ = chunk;
  return r;
}

void resample_into(StreamResampler& r, std::vector<float>& pending, std::vector<float>& out) {
  const std::size_t chunk = r.chunk_;
  std::size_t consumed = 0;
  while (pending.size() - consumed >= chunk) {
    std::copy_n(pending.begin() + static_cast<std::ptrdiff_t>(consumed), chunk, r.input_.begin());
    consumed += chunk;

    if (!r.handle_ || r.output_.empty()) {
      log::warn(kTarget, "Resampler output adapter error: {}", "no output buffer");
      continue;
    }
    std::size_t used = 0;
    std::size_t written = 0;
    const soxr_error_t error = soxr_process(r.handle_.get(), r.input_.data(), chunk, &used,
                                            r.output_.data(), r.output_.size(), &written);
    if (error) {
      log::warn(kTarget, "Resampler error: {}", soxr_strerror(error));
      continue;
    }
    out.insert(out.end(), r.output_.begin(),
               r.output_.begin() + static_cast<std::ptrdiff_t>(written));
  }
  // One move of the remainder per call, not per chunk.
  if (consumed > 0)
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
}

} // namespace vorma::app::audio_capture
