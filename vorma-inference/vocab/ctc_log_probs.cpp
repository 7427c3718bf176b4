/*
 * Turns audio samples into a frame-by-token matrix of log-probabilities. Samples go through the
 * mel model, its output through the encoder, and the encoder's named outputs are then checked and
 * copied into a matrix that owns its values. Audio longer than one window is cut into overlapping
 * windows, each sent through a callback, and their rows are joined at seams chosen inside the
 * overlaps. A failure at any step ends the call with an error, and no partial matrix is returned.
 */
#include "vorma-inference/vocab/ctc_log_probs.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "vorma-core/log.h"
#include "vorma-inference/mel.h"

namespace vorma::inference::vocab {

namespace {

constexpr std::string_view kTarget = "vorma_inference::vocab::ctc_infer";

// Caps a count at 2147483647, since a plain cast of a larger size could wrap to a negative length.
std::int32_t saturated_i32(std::size_t n) {
  return static_cast<std::int32_t>(
      std::min<std::size_t>(n, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
}

} // namespace

vorma::Result<CtcLogProbs> read_ctc_log_probs(NamedTensors& encoder_outputs) {
  auto log_probs = take_output(encoder_outputs, "ctc_log_probs");
  if (!log_probs) return vorma::fail("encoder output missing 'ctc_log_probs'");
  auto encoded_length = take_output(encoder_outputs, "encoded_length");
  if (!encoded_length) return vorma::fail("encoder output missing 'encoded_length'");

  const auto& shape = log_probs->shape();
  if (shape.size() != 3)
    return vorma::fail("ctc_log_probs expected 3D [batch, T, V], got shape {}", shape_text(shape));
  if (log_probs->type() != ElementType::F32) return vorma::fail("ctc_log_probs must be f32");

  // Negative dimensions count as 0, so the cast to an unsigned size cannot turn them into huge
  // counts.
  std::size_t frames = static_cast<std::size_t>(std::max<std::int64_t>(shape[1], 0));
  const std::size_t vocab_size = static_cast<std::size_t>(std::max<std::int64_t>(shape[2], 0));
  // Only an i32 length is read; the exported encoders give it in that type.
  if (auto lengths = encoded_length->i32_values(); !lengths.empty() && lengths[0] >= 0)
    frames = std::min(frames, static_cast<std::size_t>(lengths[0]));

  auto values = log_probs->f32_values();
  const std::size_t needed = frames * vocab_size;
  // A tensor shorter than its shape would make the frames read past its data.
  if (values.size() < needed)
    return vorma::fail("ctc_log_probs holds {} values, fewer than its {} frames of {} tokens",
                       values.size(), frames, vocab_size);
  return CtcLogProbs{frames, vocab_size,
                     std::vector<float>(values.begin(), values.begin() + needed)};
}

vorma::Result<CtcLogProbs> ctc_log_probs(const OnnxModel& mel_spectrogram,
                                         const OnnxModel& audio_encoder,
                                         std::span<const float> samples, const CtcShape& shape) {
  const std::size_t n = samples.size();
  // The buffer grows only for a fixed-length model, and "audio_length" below still carries n, so
  // the zeros are not reported as audio. With a 48000-sample window, 3840 samples give a buffer of
  // 48000 and a length of 3840.
  std::size_t m = n;
  if (shape.window_fixed && n < shape.window_samples) m = shape.window_samples;
  std::vector<float> audio(m, 0.0f);
  std::copy(samples.begin(), samples.end(), audio.begin());

  NamedTensors mel_inputs;
  insert_input(mel_inputs, "audio_signal",
               Tensor::f32({1, static_cast<std::int64_t>(m)}, std::move(audio)));
  insert_input(mel_inputs, "audio_length", Tensor::i32({1}, {saturated_i32(n)}));
  auto mel_outputs = run_model(mel_spectrogram, std::move(mel_inputs));
  if (!mel_outputs) return vorma::fail("{}", mel_outputs.error().display());
  auto mel = take_output(*mel_outputs, "mel");
  if (!mel) return vorma::fail("mel output missing 'mel'");
  auto mel_length = take_output(*mel_outputs, "mel_length");
  if (!mel_length) return vorma::fail("mel output missing 'mel_length'");
  mel_outputs->clear();

  // Only the mel tensor is padded here; "mel_length" keeps the value the mel model gave, so the
  // encoder is told the length before padding.
  if (shape.encoder_dynamic) {
    VORMA_ASSIGN_OR_RETURN(auto bucketed, bucket_mel(std::move(*mel), kCtcMelBucket));
    mel = std::move(bucketed);
  }

  NamedTensors encoder_inputs;
  insert_input(encoder_inputs, "mel", std::move(*mel));
  insert_input(encoder_inputs, "mel_length", std::move(*mel_length));
  auto encoder_outputs = run_model(audio_encoder, std::move(encoder_inputs));
  if (!encoder_outputs) return vorma::fail("{}", encoder_outputs.error().display());
  return read_ctc_log_probs(*encoder_outputs);
}

vorma::Result<CtcLogProbs> ctc_windowed_run(std::span<const float> samples,
                                            std::uint64_t window_samples,
                                            const CtcWindowPass& pass) {
  const std::uint64_t n = samples.size();
  const std::uint64_t window = window_samples;
  // This comes before the size check, so a window too small to stitch still serves audio that fits
  // in it, empty audio included.
  if (n <= window) return pass(samples);
  if (window < kCtcSmallestStitchedWindow)
    return vorma::fail("CTC trace window too small to stitch: {} samples", window);

  // Integer division rounds the hop down to whole frames, which keeps row hop + k of one window on
  // the same audio as row k of the next. A 240000-sample window gives 208000 / 1280 = 162 frames,
  // or 207360 samples.
  const std::size_t hop =
      static_cast<std::size_t>((window - kCtcMinOverlapSamples) / kCtcSamplesPerFrame);
  const std::uint64_t hop_samples = hop * kCtcSamplesPerFrame;
  const std::size_t needed = hop + kCtcSeamSearchFrames;

  CtcLogProbs stitched;
  bool vocab_known = false;
  std::size_t first = 0; // the previous window's seam offset
  for (std::uint64_t start = 0;; start += hop_samples) {
    const bool final_window = start + window >= n;
    const std::uint64_t end = std::min(start + window, n);
    VORMA_ASSIGN_OR_RETURN(auto part, pass(samples.subspan(start, end - start)));
    const std::size_t t = part.frames;

    std::size_t take_to = t;
    std::size_t seam = kCtcSeamDefaultOffset;
    if (!final_window) {
      if (t < needed)
        log::warn(kTarget,
                  "[vocab] CTC window produced {} rows; need {} \u2014 stitched frame clock may "
                  "skew past this seam",
                  t, needed);
      // `examined` lets the first candidate win whatever its value, since a log-probability is
      // normally no greater than the 0.0f that `best` starts with. The strict comparison keeps the
      // earliest frame on a tie.
      bool examined = false;
      float best = 0.0f;
      for (std::size_t k = 0; k < kCtcSeamSearchFrames; ++k) {
        const std::size_t frame = hop + k;
        if (frame >= t || part.vocab_size == 0) break;
        const float blank = part.row(frame).back();
        if (!examined || blank > best) {
          examined = true;
          best = blank;
          seam = k;
        }
      }
      // The row at the seam is left to the next window: with hop 162 and seam 7 this window stops
      // before row 169 and the next begins at its own row 7.
      take_to = std::min(hop + seam, t);
    }

    // Skips a window with nothing past its starting row; the iterator range below needs `from` not
    // to lie after `to`.
    if (first < take_to) {
      if (!vocab_known) {
        stitched.vocab_size = part.vocab_size;
        vocab_known = true;
      } else if (part.vocab_size != stitched.vocab_size) {
        return vorma::fail("CTC window vocabulary changed from {} to {} tokens",
                           stitched.vocab_size, part.vocab_size);
      }
      const auto from = part.values.begin() + static_cast<std::ptrdiff_t>(first * part.vocab_size);
      const auto to = part.values.begin() + static_cast<std::ptrdiff_t>(take_to * part.vocab_size);
      stitched.values.insert(stitched.values.end(), from, to);
      stitched.frames += take_to - first;
    }
    if (final_window) break;
    first = seam;
  }
  log::debug(kTarget, "[vocab] CTC windowed inference: stitched {} samples into {} frame(s)", n,
             stitched.frames);
  return stitched;
}

vorma::Result<CtcLogProbs> ctc_log_probs_windowed(const OnnxModel& mel_spectrogram,
                                                  const OnnxModel& audio_encoder,
                                                  std::span<const float> samples,
                                                  const CtcShape& shape) {
  return ctc_windowed_run(samples, shape.window_samples, [&](std::span<const float> window) {
    return ctc_log_probs(mel_spectrogram, audio_encoder, window, shape);
  });
}

CtcLogProbsFn windowed_ctc_log_probs_fn() {
  // Captures nothing: models and shape come from the argument at each call, so the hook is not
  // tied to the lifetime of one model.
  return [](const CtcBatchModel& model, std::span<const float> samples) {
    return ctc_log_probs_windowed(model.mel_spectrogram, model.audio_encoder, samples, model.shape);
  };
}

} // namespace vorma::inference::vocab
