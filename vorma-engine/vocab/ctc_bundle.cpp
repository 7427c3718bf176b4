/*
 * Keeps the most recently loaded or seeded vocabulary bundle in memory so that later users share
 * its sessions. A load first tries the slot, then takes the load lock, tries again, and only then
 * checks the files, builds both sessions and the tokenizer, and stores the result. Seeding reaches
 * the same slot with sessions a batch recogniser already holds, reading just the tokenizer from
 * disk. The free functions at the end forward to one process-wide cache, while the spotter's
 * methods pass its stored models, shape and tokenizer to the inference library.
 */
#include "vorma-engine/vocab/ctc_bundle.h"

#include <system_error>

#include "vorma-core/log.h"
#include "vorma-inference/session_threads.h"
#include "vorma-inference/vocab/ctc_log_probs.h"

namespace vorma::engine::vocab {

namespace inf = vorma::inference;
namespace iv = vorma::inference::vocab;

namespace {

constexpr std::string_view kTarget = "vorma_engine::vocab_load";

// The batch recogniser's options: it runs in the commit worker beside the
// batch encoder, so it takes the same share of the cores; level 3, no retry,
// GPU allowed.
inf::SessionOptions bundle_options() {
  return {.intra_threads = inf::session_threads(inf::available_cores()).batch,
          .optimization_level = 3,
          .retry_without_optimization = false,
          .gpu_allowed = true};
}

} // namespace

TermSpotter::TermSpotter(inf::CtcShape shape, inf::OnnxModel mel_spectrogram,
                         inf::OnnxModel audio_encoder, iv::BpeTokenizerHandle tokenizer)
    : shape_(shape), mel_spectrogram_(std::move(mel_spectrogram)),
      audio_encoder_(std::move(audio_encoder)), tokenizer_(std::move(tokenizer)) {}

TermSpotter TermSpotter::compose(inf::OnnxModel mel_spectrogram, inf::OnnxModel audio_encoder,
                                 iv::BpeTokenizerHandle tokenizer) {
  // The shape has to be read before the two sessions are moved into the constructor on the next
  // line.
  inf::CtcShape shape = inf::new_ctc_batch_shape(mel_spectrogram, audio_encoder);
  return TermSpotter(shape, std::move(mel_spectrogram), std::move(audio_encoder),
                     std::move(tokenizer));
}

vorma::Result<inf::CtcLogProbs> TermSpotter::log_probs(std::span<const float> audio) const {
  return iv::ctc_log_probs_windowed(mel_spectrogram_, audio_encoder_, audio, shape_);
}

vorma::Result<iv::SpotResult>
TermSpotter::ctc_windowed_spot(std::span<const float> audio,
                               std::span<const iv::VocabularyTerm> terms,
                               std::optional<float> threshold) const {
  // The library gets the term search's inputs plus a callback, so this spotter's own models and
  // window shape produce the matrix for whatever samples it passes.
  return iv::ctc_windowed_spot(
      audio, terms, *tokenizer_, threshold,
      [this](std::span<const float> samples) { return log_probs(samples); });
}

iv::SpotResult TermSpotter::spot_terms(inf::CtcLogProbs log_probs,
                                       std::span<const iv::VocabularyTerm> terms,
                                       std::optional<float> threshold) const {
  return iv::spot_terms(std::move(log_probs), terms, *tokenizer_, threshold);
}

std::optional<CtcBundle> CtcBundleCache::cached(const std::filesystem::path& dir) const {
  std::lock_guard lock(slot_mutex_);
  // The match is on text, not on the folder: "/m/ctc" and "/m/ctc/" are different keys. The
  // returned copy shares ownership, so it stays valid after the slot is replaced.
  if (slot_ && slot_->first == dir.native()) return slot_->second;
  return std::nullopt;
}

void CtcBundleCache::store(std::string dir_text, CtcBundle bundle) {
  // Declared outside the locked block so that it is destroyed after the slot's mutex is released.
  // If this was the last handle, both sessions end here, and a lookup need not wait for that.
  std::optional<std::pair<std::string, CtcBundle>> previous;
  {
    std::lock_guard lock(slot_mutex_);
    previous = std::exchange(slot_, std::make_pair(std::move(dir_text), std::move(bundle)));
  }
  // The replaced handles are released here, outside the slot's mutex.
}

std::optional<CtcBundle> CtcBundleCache::load(const std::filesystem::path& dir) {
  // A hit returns without touching the load lock, so a bundle already in the slot is served even
  // while another folder is loading.
  if (auto hit = cached(dir)) return hit;
  std::lock_guard load_lock(load_lock_);
  // Another thread may have finished this very load while we waited.
  if (auto hit = cached(dir)) return hit;

  // With an error code these checks return false instead of throwing, so an unreadable or absent
  // path ends in the warning below.
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    log::warn(kTarget, "CTC bundle dir {} is not a directory; vocab boost disabled", dir.string());
    return std::nullopt;
  }
  const auto mel_path = dir / kCtcMelFile;
  const auto encoder_path = dir / kCtcEncoderFile;
  if (!std::filesystem::is_regular_file(mel_path, ec) ||
      !std::filesystem::is_regular_file(encoder_path, ec)) {
    log::warn(kTarget, "CTC bundle dir {} missing {} / {}{}; vocab boost disabled", dir.string(),
              kCtcMelFile, kCtcEncoderFile, "");
    return std::nullopt;
  }
  // Nothing touches the slot until every part has been built, so a failure from here on leaves the
  // earlier bundle cached.
  auto mel = inf::build_session(bundle_options(), mel_path);
  if (!mel) {
    log::warn(kTarget, "CTC mel load failed: {}; vocab boost disabled", mel.error().display());
    return std::nullopt;
  }
  auto encoder = inf::build_session(bundle_options(), encoder_path);
  if (!encoder) {
    log::warn(kTarget, "CTC encoder load failed: {}; vocab boost disabled",
              encoder.error().display());
    return std::nullopt;
  }
  auto tokenizer = iv::load_bpe_tokenizer(dir);
  if (!tokenizer) {
    log::warn(kTarget, "CTC tokenizer load failed: {}; vocab boost disabled",
              tokenizer.error().display());
    return std::nullopt;
  }
  // One tokenizer object goes to both the spotter and the bundle, hence the handle is copied twice
  // below and not moved.
  auto shared_tokenizer = std::make_shared<const iv::BpeTokenizer>(std::move(*tokenizer));
  CtcBundle bundle{std::make_shared<const TermSpotter>(TermSpotter::compose(
                       std::move(*mel), std::move(*encoder), shared_tokenizer)),
                   shared_tokenizer};
  log::info(kTarget, "CTC bundle loaded from {}", dir.string());
  store(dir.native(), bundle);
  return bundle;
}

// Unlike a load, this doesn't look at the slot first: a successful seed replaces whatever is
// there, even an entry for the same folder.
void CtcBundleCache::seed_from_batch(const inf::BatchHandles& batch, const inf::ModelPaths& paths) {
  const inf::CtcBatchModel* ctc = batch.ctc();
  if (ctc == nullptr) return;
  auto asr = paths.find("asr");
  if (asr == paths.end()) return;
  const std::filesystem::path& dir = asr->second;

  auto tokenizer = iv::load_bpe_tokenizer(dir);
  if (!tokenizer) {
    log::warn(kTarget, "CTC cache seed: tokenizer load failed: {}", tokenizer.error().display());
    return;
  }
  auto shared_tokenizer = std::make_shared<const iv::BpeTokenizer>(std::move(*tokenizer));
  // The batch model is const, so its session handles are copied and the batch recogniser keeps its
  // own.
  CtcBundle bundle{std::make_shared<const TermSpotter>(TermSpotter::compose(
                       ctc->mel_spectrogram, ctc->audio_encoder, shared_tokenizer)),
                   shared_tokenizer};
  // Taken only after the tokenizer has been read, so a seed holds up loads just for the store. It
  // comes before the slot's mutex, which store takes.
  std::lock_guard load_lock(load_lock_);
  store(dir.native(), std::move(bundle));
  log::info(kTarget, "CTC bundle seeded from the engine's batch handles ({})", dir.string());
}

// The language makes the first call's initialisation of a local static happen once, even when
// threads race to it.
CtcBundleCache& CtcBundleCache::process() {
  // The one slot the whole process shares, so bundles stay warm across users.
  static CtcBundleCache cache;
  return cache;
}

std::optional<CtcBundle> cached_ctc_bundle(const std::filesystem::path& dir) {
  return CtcBundleCache::process().cached(dir);
}

std::optional<CtcBundle> load_ctc_bundle(const std::filesystem::path& dir) {
  return CtcBundleCache::process().load(dir);
}

void seed_ctc_bundle_from_batch(const inf::BatchHandles& batch, const inf::ModelPaths& paths) {
  CtcBundleCache::process().seed_from_batch(batch, paths);
}

// Only the text is looked at; whether the folder exists is checked later by the load.
std::optional<std::filesystem::path> opt_path_from_str(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return std::filesystem::path(*text);
}

} // namespace vorma::engine::vocab
