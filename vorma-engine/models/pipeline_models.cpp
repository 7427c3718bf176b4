/*
 * Turns resolved pack folders into a loaded model set in three steps: join the file names, choose
 * session options from the core count, then open the files one by one. The batch recogniser is the
 * only part that varies by tier; its bundle type decides between a TDT and a CTC assembly. A
 * failure at any step returns at once with that step's text, so a caller gets a complete set or
 * none. Cloning then hands the same sessions to further consumers.
 */
#include "vorma-engine/models/pipeline_models.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "vorma-inference/vocab/ctc_log_probs.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/session_threads.h"

namespace vorma::engine {

namespace inf = vorma::inference;

namespace {

// Flattens the inference library's typed load error into its display text, so it can pass through
// the same result type as the vocabulary and head errors.
vorma::Result<inf::OnnxModel> load_session(const inf::SessionOptions& options,
                                           const std::filesystem::path& path) {
  auto model = inf::load_model(options, path);
  if (!model) return vorma::fail("{}", model.error().display());
  return std::move(*model);
}

// The preprocessor and encoder use the batch options, while the decoder and joint use the
// decode-step ones. The vocabulary is read after the four sessions, so a bad vocabulary is
// reported only once those have opened.
vorma::Result<inf::BatchModel> load_tdt(const ModelSetOptions& options,
                                        const inf::TdtBatchSpec& bundle) {
  const auto& f = bundle.files;
  VORMA_ASSIGN_OR_RETURN(auto preprocessor, load_session(options.batch, f.preprocessor));
  VORMA_ASSIGN_OR_RETURN(auto encoder, load_session(options.batch, f.encoder));
  VORMA_ASSIGN_OR_RETURN(auto decoder, load_session(options.decode_step, f.decoder));
  VORMA_ASSIGN_OR_RETURN(auto joint, load_session(options.decode_step, f.joint));
  VORMA_ASSIGN_OR_RETURN(auto vocab, inf::read_token_vocab(f.vocab));
  return inf::new_tdt_batch_model(std::move(preprocessor), std::move(encoder), std::move(decoder),
                                  std::move(joint), std::move(vocab), bundle.config);
}

vorma::Result<inf::BatchModel> load_ctc(const ModelSetOptions& options,
                                        const inf::CtcBatchSpec& bundle) {
  const auto& f = bundle.files;
  VORMA_ASSIGN_OR_RETURN(auto mel, load_session(options.batch, f.mel_spectrogram));
  VORMA_ASSIGN_OR_RETURN(auto encoder, load_session(options.batch, f.audio_encoder));
  VORMA_ASSIGN_OR_RETURN(auto vocab, inf::read_token_vocab(f.vocab));
  // The shape is taken from the two sessions before they are moved into the model; the braces
  // below are evaluated left to right, so computing it there would read moved-from models.
  auto shape = inf::new_ctc_batch_shape(mel, encoder);
  // The fast tier's log-probabilities come from the windowed vocabulary run.
  return inf::CtcBatchModel{std::move(mel), std::move(encoder), std::move(vocab), shape,
                            inf::vocab::windowed_ctc_log_probs_fn()};
}

} // namespace

// The recogniser kinds differ only in thread count, so one lambda builds all three. Voice activity
// is written out separately and leaves the GPU flag at its default.
ModelSetOptions model_set_options(std::uint64_t cores) {
  const inf::SessionThreads threads = inf::session_threads(cores);
  auto recogniser = [](std::uint64_t intra_threads) {
    return inf::SessionOptions{
        .intra_threads = intra_threads, .optimization_level = 3, .gpu_allowed = true};
  };
  return ModelSetOptions{
      .batch = recogniser(threads.batch),
      .decode_step = recogniser(threads.decode_step),
      .split_embedder = recogniser(threads.split_embedder),
      .vad = inf::SessionOptions{.intra_threads = threads.vad, .optimization_level = 0},
  };
}

vorma::Result<PipelineModelFiles> pipeline_model_files(const inf::ModelPaths& resolved,
                                                       inf::AsrVariant tier) {
  // These checks make the unchecked `find(...)->second` lookups below valid. Only the folder keys
  // are tested here; a file absent from its folder shows up later, when it is loaded.
  for (std::string_view key : {"vad", "asr", "diarizer"}) {
    if (!resolved.contains(key))
      return vorma::fail("model paths not available (no {} folder)", key);
  }
  const auto& diarizer = resolved.find("diarizer")->second;
  return PipelineModelFiles{
      .vad = resolved.find("vad")->second / "silero_vad.onnx",
      .batch =
          inf::batch_model_for_tier(inf::batch_bundle_files(resolved.find("asr")->second, tier)),
      .split_frontend = diarizer / "split_frontend.onnx",
      .split_trunk = diarizer / "split_trunk.int8.onnx",
      .split_head = diarizer / "head.bin",
  };
}

vorma::Result<inf::BatchHandles> load_batch_handles(const ModelSetOptions& options,
                                                    const inf::BatchSpec& bundle) {
  VORMA_ASSIGN_OR_RETURN(
      auto model, std::visit(
                      [&](const auto& s) -> vorma::Result<inf::BatchModel> {
                        // The choice is made at compile time for each bundle type, so each branch
                        // compiles only against the spec its loader accepts. Another alternative
                        // added to the variant would fall into the CTC branch and have to fit
                        // `load_ctc`.
                        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, inf::TdtBatchSpec>)
                          return load_tdt(options, s);
                        else
                          return load_ctc(options, s);
                      },
                      bundle));
  return inf::share_batch_model(std::move(model));
}

vorma::Result<PipelineModels> PipelineModels::load(const ModelSetOptions& options,
                                                   const PipelineModelFiles& files) {
  // Each step returns early on failure, and the sessions opened so far are released as the locals
  // go out of scope.
  VORMA_ASSIGN_OR_RETURN(auto vad, load_session(options.vad, files.vad));
  VORMA_ASSIGN_OR_RETURN(auto batch, load_batch_handles(options, files.batch));
  VORMA_ASSIGN_OR_RETURN(auto split,
                         inf::load_split_embedder(options.split_embedder, files.split_frontend,
                                                  files.split_trunk, files.split_head));
  return PipelineModels{std::move(vad), std::move(batch), std::move(split.frontend),
                        std::move(split.trunk), std::move(split.head)};
}

// The initialisers follow the member order of `PipelineModels`. The split front end and trunk have
// the same type, so swapping them would still compile.
PipelineModels clone_pipeline_models(const PipelineModels& models) {
  return PipelineModels{models.vad, inf::clone_model_handles(models.batch), models.split_frontend,
                        models.split_trunk, models.split_head};
}

} // namespace vorma::engine
