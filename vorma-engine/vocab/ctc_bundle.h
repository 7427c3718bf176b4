// The vocabulary bundle in memory: the `TermSpotter` (the CTC models with their
// window shape and the bundle's tokenizer, shared and immutable), the `CtcBundle`
// every user keeps, and the cache of the last loaded bundle that later
// recordings, imports and dictations reuse. A cache can also be seeded from the
// fast tier's batch recogniser, whose models are the bundle's own.
//
//   auto bundle = load_ctc_bundle(*opt_path_from_str(ctc_vocab_dir));  // blocks; own thread
//   if (!bundle) return;  // already warned: runs without the boost
//   auto found = bundle->spotter->ctc_windowed_spot(samples, terms, std::nullopt);
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vorma-core/error.h"
#include "vorma-inference/asr_variant.h"
#include "vorma-inference/session.h"
#include "vorma-inference/vocab/bpe_tokenizer.h"
#include "vorma-inference/vocab/term_spotter.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::engine::vocab {

// The three files of a bundle directory.
inline constexpr std::string_view kCtcMelFile = "mel_spectrogram.int8.onnx";
inline constexpr std::string_view kCtcEncoderFile = "audio_encoder.int8.onnx";

class TermSpotter {
public:
  TermSpotter(inference::CtcShape shape, inference::OnnxModel mel_spectrogram,
              inference::OnnxModel audio_encoder, inference::vocab::BpeTokenizerHandle tokenizer);
  // The shape from the two sessions' declared inputs.
  static TermSpotter compose(inference::OnnxModel mel_spectrogram,
                             inference::OnnxModel audio_encoder,
                             inference::vocab::BpeTokenizerHandle tokenizer);

  const inference::CtcShape& shape() const { return shape_; }
  const inference::OnnxModel& mel_spectrogram() const { return mel_spectrogram_; }
  const inference::OnnxModel& audio_encoder() const { return audio_encoder_; }
  const inference::vocab::BpeTokenizer& tokenizer() const { return *tokenizer_; }
  const inference::vocab::BpeTokenizerHandle& tokenizer_handle() const { return tokenizer_; }

  // The windowed CTC log-probabilities of any length of audio.
  vorma::Result<inference::CtcLogProbs> log_probs(std::span<const float> audio) const;
  // Spots the terms in raw audio (empty audio or no terms: the empty result).
  vorma::Result<inference::vocab::SpotResult>
  ctc_windowed_spot(std::span<const float> audio,
                    std::span<const inference::vocab::VocabularyTerm> terms,
                    std::optional<float> threshold) const;
  // Spots the terms in a matrix already computed; cannot fail.
  inference::vocab::SpotResult spot_terms(inference::CtcLogProbs log_probs,
                                          std::span<const inference::vocab::VocabularyTerm> terms,
                                          std::optional<float> threshold) const;

private:
  inference::CtcShape shape_;
  inference::OnnxModel mel_spectrogram_;
  inference::OnnxModel audio_encoder_;
  inference::vocab::BpeTokenizerHandle tokenizer_;
};

// Dropping the last handle releases both sessions.
using TermSpotterHandle = std::shared_ptr<const TermSpotter>;

// What every loader returns and every user stores; copies share, never reload.
struct CtcBundle {
  TermSpotterHandle spotter;
  inference::vocab::BpeTokenizerHandle tokenizer; // the spotter's own
};

// One slot holding the last loaded or seeded bundle under its directory text,
// and the lock that serialises loads and seeds. The lock is always taken before
// the slot's mutex, never the other way round; lookups never wait for a load.
class CtcBundleCache {
public:
  // The bundle cached under exactly this directory text, or nothing; never loads.
  std::optional<CtcBundle> cached(const std::filesystem::path& dir) const;
  // The cached bundle, else a full load that fills the cache. Blocks; every
  // failure is one warning and nothing.
  std::optional<CtcBundle> load(const std::filesystem::path& dir);
  // Caches a bundle of the fast tier's own sessions under the `asr` folder; does
  // nothing for another batch recogniser or without that folder.
  void seed_from_batch(const inference::BatchHandles& batch, const inference::ModelPaths& paths);

  // The process-wide cache.
  static CtcBundleCache& process();

private:
  void store(std::string dir_text, CtcBundle bundle);

  std::mutex load_lock_;
  mutable std::mutex slot_mutex_;
  std::optional<std::pair<std::string, CtcBundle>> slot_;
};

// The process-wide cache's operations.
std::optional<CtcBundle> cached_ctc_bundle(const std::filesystem::path& dir);
std::optional<CtcBundle> load_ctc_bundle(const std::filesystem::path& dir);
void seed_ctc_bundle_from_batch(const inference::BatchHandles& batch,
                                const inference::ModelPaths& paths);

// The path of an optional directory text; an absent or empty text gives none.
std::optional<std::filesystem::path> opt_path_from_str(const std::optional<std::string>& text);

} // namespace vorma::engine::vocab
