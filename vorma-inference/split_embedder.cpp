/*
 * Turns audio samples into a speaker embedding by running two models in a row, summing the trunk's
 * features over time, and passing their mean and deviation through a linear layer. The one-shot
 * and the running path share these steps and differ in which frames they sum. Because sums can be
 * added, the running path keeps totals for finished windows and runs the models again only for the
 * unfinished tail. It expects the same growing buffer on each push and a reset before a new one.
 * Push and reset change the embedder without a lock, so callers must not overlap on one embedder.
 */
#include "vorma-inference/split_embedder.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>

#include "vorma-inference/tensor.h"

namespace vorma::inference {

namespace {

// Added to the variance before the square root, as the pooling the trunk was
// trained with does, so silent or constant features give a finite std.
constexpr double kVarianceFloor = 1e-7;

// unique_ptr skips its deleter for a null pointer, so a failed fopen does not reach fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string errno_text(int error) { return std::generic_category().message(error); }

// Per-feature running sums of one set of trunk frames.
struct Moments {
  // Parentheses matter here: braces would make a list of the two values 2560 and 0. Doubles keep
  // the later subtraction of two large, nearly equal numbers accurate.
  std::vector<double> sum = std::vector<double>(kTrunkFeatureDims, 0.0);
  std::vector<double> sum_squares = std::vector<double>(kTrunkFeatureDims, 0.0);
  std::uint64_t frames = 0;
};

// Adds trunk features laid out [1, 2560, frames] (each feature's frames
// contiguous) to the moments.
void accumulate(Moments& m, const Tensor& features) {
  // Relies on trunk_features having checked the type, the three axes and the value count; nothing
  // is checked again here.
  const auto frames = static_cast<std::size_t>(features.shape()[2]);
  auto values = features.f32_values();
  for (std::size_t d = 0; d < kTrunkFeatureDims; ++d) {
    // Feature d starts d * frames values in: with 100 frames, feature 2 is values 200 to 299.
    const float* row = values.data() + d * frames;
    double s = 0.0;
    double q = 0.0;
    for (std::size_t t = 0; t < frames; ++t) {
      const double v = row[t];
      s += v;
      q += v * v;
    }
    m.sum[d] += s;
    m.sum_squares[d] += q;
  }
  m.frames += frames;
}

// Mean then standard deviation of every feature (unbiased variance; a single
// frame has variance 0), through the head.
std::vector<float> pooled_embedding(const EmbedderHead& head, const std::vector<double>& sum,
                                    const std::vector<double>& sum_squares, std::uint64_t frames) {
  std::vector<float> pooled(kHeadInputs, 0.0f);
  // Must be at least 1, or the mean divides by zero. trunk_features refuses a result without
  // frames, and split_embedder_push returns early while its count is 0.
  const double n = static_cast<double>(frames);
  for (std::size_t d = 0; d < kTrunkFeatureDims; ++d) {
    const double mean = sum[d] / n;
    double variance = 0.0;
    // For the values 1 and 3 the sums are 4 and 10, the mean is 2 and the variance (10 - 2 * 4) /
    // 1 = 2. Rounding can push a nearly constant feature slightly below zero, so it is clamped
    // before the square root.
    if (frames > 1) variance = std::max((sum_squares[d] - n * mean * mean) / (n - 1.0), 0.0);
    pooled[d] = static_cast<float>(mean);
    // Means fill the first 2560 slots and deviations the next 2560, the order the head's weights
    // are applied in. A variance of 0 gives about 0.000316 here.
    pooled[kTrunkFeatureDims + d] = static_cast<float>(std::sqrt(variance + kVarianceFloor));
  }
  std::vector<float> out(head.bias.begin(), head.bias.end());
  // Starts from the bias and adds one input's 256 weights at a time. Those lie next to each other
  // in the input-major layout, so memory is read straight through.
  for (std::size_t i = 0; i < kHeadInputs; ++i) {
    const float x = pooled[i];
    if (x == 0.0f) continue;
    const float* w = head.weights.data() + i * kEmbeddingDims;
    for (std::size_t o = 0; o < kEmbeddingDims; ++o)
      out[o] += x * w[o];
  }
  return out;
}

// Front end then trunk over the samples: the trunk's features [1, 2560, frames].
vorma::Result<Tensor> trunk_features(const SplitEmbedder& embedder,
                                     std::span<const float> samples) {
  // Checked before any model runs, so too short an input costs nothing and gets a clear message.
  if (samples.size() < kMinEmbedSamples) {
    return vorma::fail("split embedder needs at least {} samples, got {}", kMinEmbedSamples,
                       samples.size());
  }
  NamedTensors front_in;
  insert_input(front_in, "waveform",
               Tensor::f32({1, static_cast<std::int64_t>(samples.size())},
                           std::vector<float>(samples.begin(), samples.end())));
  auto front_out = run_model(embedder.frontend, std::move(front_in));
  // The display text carries the kind's prefix into the plain error, which has no kind of its own.
  if (!front_out) return vorma::fail("{}", front_out.error().display());
  auto fbank = take_output(*front_out, "fbank");
  if (!fbank) return vorma::fail("split embedder: front end gave no fbank");

  NamedTensors trunk_in;
  insert_input(trunk_in, "fbank", std::move(*fbank));
  auto trunk_out = run_model(embedder.trunk, std::move(trunk_in));
  if (!trunk_out) return vorma::fail("{}", trunk_out.error().display());
  auto features = take_output(*trunk_out, "features");
  if (!features) return vorma::fail("split embedder: trunk gave no features");
  const auto& shape = features->shape();
  // The order of the tests matters: the type comes before f32_values is reached, and the axis
  // count before the axes are indexed. accumulate and pooled_embedding rely on what passes here,
  // including at least one frame.
  if (features->type() != ElementType::F32 || shape.size() != 3 || shape[0] != 1 ||
      shape[1] != static_cast<std::int64_t>(kTrunkFeatureDims) || shape[2] < 1 ||
      features->element_count() != features->f32_values().size()) {
    return vorma::fail("split embedder: features expected f32 [1, {}, frames], got {} {}",
                       kTrunkFeatureDims, element_type_name(features->type()), shape_text(shape));
  }
  return std::move(*features);
}

} // namespace

vorma::Result<EmbedderHead> read_embedder_head(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return vorma::fail("head weights {}: {}", path.string(), errno_text(errno));
  std::vector<unsigned char> bytes;
  unsigned char buffer[1 << 16];
  while (true) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.insert(bytes.end(), buffer, buffer + got);
    // A short read means either the end of the file or an error; ferror below tells which.
    if (got < sizeof buffer) break;
  }
  // A path that opens but cannot be read, such as a directory on Linux, ends up here. EIO stands
  // in when errno was left at 0.
  if (std::ferror(file.get())) {
    return vorma::fail("head weights {}: {}", path.string(), errno_text(errno ? errno : EIO));
  }
  // (1,310,720 + 256) * 4 = 5,243,904 bytes. float_at does no bounds check, so the exact size must
  // be settled first.
  if (bytes.size() != kHeadFileBytes) {
    return vorma::fail("head weights {}: {} bytes, expected {}", path.string(), bytes.size(),
                       kHeadFileBytes);
  }
  // Takes an index in floats, not bytes, and builds the value byte by byte so the host's byte
  // order does not matter: 00 00 80 3f becomes 0x3f800000, which is 1.0.
  auto float_at = [&](std::size_t index) {
    const unsigned char* b = bytes.data() + 4 * index;
    const std::uint32_t bits = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                               std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    return std::bit_cast<float>(bits);
  };
  EmbedderHead head;
  head.weights.resize(kHeadWeightCount);
  head.bias.resize(kEmbeddingDims);
  // The file is output-major; every embedding walks inputs, so store input-major.
  for (std::size_t o = 0; o < kEmbeddingDims; ++o) {
    for (std::size_t i = 0; i < kHeadInputs; ++i) {
      // The weight from input 3 to output 2 is read at 5120 * 2 + 3 = 10243 and stored at 256 * 3
      // + 2 = 770.
      head.weights[kEmbeddingDims * i + o] = float_at(kHeadInputs * o + i);
    }
  }
  for (std::size_t o = 0; o < kEmbeddingDims; ++o)
    head.bias[o] = float_at(kHeadWeightCount + o);
  return head;
}

vorma::Result<SplitEmbedderModels> load_split_embedder(const SessionOptions& options,
                                                       const std::filesystem::path& frontend,
                                                       const std::filesystem::path& trunk,
                                                       const std::filesystem::path& head) {
  auto front = load_model(options, frontend);
  if (!front) return vorma::fail("{}", front.error().display());
  auto body = load_model(options, trunk);
  if (!body) return vorma::fail("{}", body.error().display());
  VORMA_ASSIGN_OR_RETURN(auto weights, read_embedder_head(head));
  return SplitEmbedderModels{std::move(*front), std::move(*body), std::move(weights)};
}

SplitEmbedder new_split_embedder(OnnxModel frontend, OnnxModel trunk, EmbedderHead head) {
  // The values are matched to the members by position, so a change to the order of fields in
  // SplitEmbedder must be repeated here.
  SplitEmbedder e{std::move(frontend), std::move(trunk), std::move(head), {}, {}, {}, 0, 0, {}};
  // The push loop indexes both vectors up to 2560 without checking, so they need their full length
  // from the start.
  e.sum.assign(kTrunkFeatureDims, 0.0);
  e.sum_squares.assign(kTrunkFeatureDims, 0.0);
  return e;
}

vorma::Result<std::vector<float>> embed_frames(const SplitEmbedder& embedder,
                                               std::span<const float> samples) {
  // The moments are local and the embedder is const, which keeps this call apart from the running
  // state.
  VORMA_ASSIGN_OR_RETURN(auto features, trunk_features(embedder, samples));
  Moments m;
  accumulate(m, features);
  return pooled_embedding(embedder.head, m.sum, m.sum_squares, m.frames);
}

vorma::Result<std::optional<std::vector<float>>>
split_embedder_push(SplitEmbedder& embedder, std::span<const float> utterance) {
  // fed is the position reached in the utterance: with 1000 taken in, a buffer of 32000 adds the
  // last 31000. Samples before that position are not compared or read again.
  if (utterance.size() > embedder.fed) {
    embedder.pending.insert(embedder.pending.end(), utterance.begin() + embedder.fed,
                            utterance.end());
    embedder.fed = utterance.size();
  }
  while (embedder.pending.size() >= kSplitWindowSamples) {
    // The model runs come before any change to the sums, so a failure here leaves this window's
    // samples in pending, and the next push tries them again even without new audio.
    VORMA_ASSIGN_OR_RETURN(
        auto features,
        trunk_features(embedder, std::span(embedder.pending.data(), kSplitWindowSamples)));
    // Summed apart from the running totals because the window also gets an embedding of its own.
    Moments window;
    accumulate(window, features);
    for (std::size_t d = 0; d < kTrunkFeatureDims; ++d) {
      embedder.sum[d] += window.sum[d];
      embedder.sum_squares[d] += window.sum_squares[d];
    }
    embedder.frames += window.frames;
    // Must be worked out before the erase below. With 32000 fed and pending, the first window
    // starts at 0; after its erase 16000 are pending and the second starts at 16000.
    const std::uint64_t start = embedder.fed - embedder.pending.size();
    embedder.windows.push_back(
        {start, kSplitWindowSamples,
         pooled_embedding(embedder.head, window.sum, window.sum_squares, window.frames)});
    // Drops the oldest embedding only; its frames stay in the running sums.
    if (embedder.windows.size() > kWindowCacheEntries) embedder.windows.pop_front();
    embedder.pending.erase(embedder.pending.begin(),
                           embedder.pending.begin() + kSplitWindowSamples);
  }

  // A tail this short is left out of the result: with 1000 samples pending after two windows, the
  // embedding covers the two windows. Without a finished window there is nothing to pool, which is
  // an empty value and not an error.
  if (embedder.pending.size() < kMinEmbedSamples) {
    if (embedder.frames == 0) return std::optional<std::vector<float>>{};
    return std::optional(
        pooled_embedding(embedder.head, embedder.sum, embedder.sum_squares, embedder.frames));
  }
  // The tail joins this embedding only; it is embedded for good once its window
  // is whole.
  VORMA_ASSIGN_OR_RETURN(auto tail, trunk_features(embedder, embedder.pending));
  // A copy of the running sums, so the tail's frames are not counted a second time when its window
  // is completed.
  Moments all{embedder.sum, embedder.sum_squares, embedder.frames};
  accumulate(all, tail);
  return std::optional(pooled_embedding(embedder.head, all.sum, all.sum_squares, all.frames));
}

void reset_split_embedder(SplitEmbedder& embedder) {
  embedder.pending.clear();
  // Zeroed in place and not cleared, since the push loop needs the vectors to keep their length.
  std::fill(embedder.sum.begin(), embedder.sum.end(), 0.0);
  std::fill(embedder.sum_squares.begin(), embedder.sum_squares.end(), 0.0);
  embedder.frames = 0;
  // Without this a new utterance would be skipped up to the old position.
  embedder.fed = 0;
  embedder.windows.clear();
}

} // namespace vorma::inference
