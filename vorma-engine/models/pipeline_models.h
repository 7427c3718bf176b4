// The model set one engine load brings into memory: the voice activity
// session, the batch recogniser and the split embedder's sessions and head.
// Loaded once, then cloned for every consumer (lanes, commit workers,
// dictation, imports): a clone shares every session and copies only the split
// embedder's head.
//
//   auto files = pipeline_model_files(resolved_paths, AsrVariant::V2);
//   auto models = PipelineModels::load(model_set_options(inference::available_cores()), *files);
//   PipelineModels lane = clone_pipeline_models(*models);
#pragma once

#include <cstdint>
#include <filesystem>

#include "vorma-core/error.h"
#include "vorma-inference/asr_variant.h"
#include "vorma-inference/session.h"
#include "vorma-inference/split_embedder.h"

namespace vorma::engine {

// Every file the set loads, joined onto the resolved pack folders.
struct PipelineModelFiles {
  std::filesystem::path vad;            // vad / "silero_vad.onnx"
  inference::BatchSpec batch;           // asr / the tier's batch bundle files
  std::filesystem::path split_frontend; // diarizer / "split_frontend.onnx"
  std::filesystem::path split_trunk;    // diarizer / "split_trunk.int8.onnx"
  std::filesystem::path split_head;     // diarizer / "head.bin"
};

// Joins the files onto the `vad`, `asr` and `diarizer` folders of resolved
// paths (`resolve_asr_variant`). Error "model paths not available (missing
// {})" naming the first absent key.
vorma::Result<PipelineModelFiles> pipeline_model_files(const inference::ModelPaths& resolved,
                                                       inference::AsrVariant tier);

// The session options of each kind of model in the set.
struct ModelSetOptions {
  inference::SessionOptions batch;       // batch front end and encoder (TDT and CTC)
  inference::SessionOptions decode_step; // TDT decoder and joint
  inference::SessionOptions split_embedder;
  inference::SessionOptions vad;
};

// The engine's options on a machine of `cores` cores: the threads of
// `session_threads`; optimisation level 3 with the GPU allowed for the
// recognisers and the split embedder, level 0 without it for voice activity.
ModelSetOptions model_set_options(std::uint64_t cores);

struct PipelineModels {
  inference::OnnxModel vad;
  inference::BatchHandles batch;
  inference::OnnxModel split_frontend;
  inference::OnnxModel split_trunk;
  inference::EmbedderHead split_head;

  // Loads on the calling thread, one file after another, stopping at the first
  // failure, whose own text is the error: the voice activity model; the batch
  // model files in bundle order, its "vocab.json" and the batch model's
  // assembly; the split front end, trunk and head. Each with its kind's options.
  static vorma::Result<PipelineModels> load(const ModelSetOptions& options,
                                            const PipelineModelFiles& files);
};

// The batch recogniser's part of the load: its model files in order, then its
// vocabulary, assembled into shared handles. The fast tier's CTC model is
// assembled without its log-probability computation (`CtcBatchModel::log_probs`
// empty), which the vocabulary module supplies.
vorma::Result<inference::BatchHandles> load_batch_handles(const ModelSetOptions& options,
                                                          const inference::BatchSpec& bundle);

// Shares every session (the batch recogniser through `clone_model_handles`) and
// copies the split head's weights and bias.
PipelineModels clone_pipeline_models(const PipelineModels& models);

} // namespace vorma::engine
