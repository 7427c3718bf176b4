// ONNX Runtime sessions: options, loading, the declared inputs and outputs of a
// model, and one run from named input tensors to named output tensors.
//
//   auto vad = load_model({.intra_threads = 1, .optimization_level = 0}, dir / "silero_vad.onnx");
//   if (!vad) return vorma::fail("{}", vad.error().display());
//   auto outputs = run_model(*vad, std::move(inputs));
//
// The runtime's own headers stay inside session.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-inference/inference_error.h"
#include "vorma-inference/tensor.h"

namespace vorma::inference {

// What `build_session` reads.
struct SessionOptions {
  // Intra-operation threads: 0 leaves the runtime's default (one per core); a
  // larger count is capped at the machine's core count.
  std::uint64_t intra_threads = 0;
  // An index into the runtime's graph optimisation levels 0, 1, 2, 3, 99:
  // index 3 selects level 3 (layout), index 4 and above select 99 (all).
  std::uint8_t optimization_level = 3;
  // After a failed build with optimisation, try once more with none.
  bool retry_without_optimization = false;
  // Accepted for the packs' settings; this build runs on the CPU only and
  // logs that no GPU provider is available.
  bool gpu_allowed = false;
  // Accepted; runs go directly to the session (there is no batcher).
  bool cross_session_batching = false;
  // Whether the intra-operation threads busy-wait for more work after a run
  // (the runtime's default). Off where several sessions run one after another
  // on one thread: the threads of the session just run would otherwise spin
  // against those of the next one for the same cores.
  bool spin_between_runs = true;
  // Whether runs from several threads proceed on the session at once (the
  // runtime allows it: each run has its own tensors, and they share the
  // session's intra-operation threads). Off, they take turns on the
  // session's lock.
  bool concurrent_runs = false;
};

// One declared input or output of a model.
struct TensorInfo {
  std::string name;
  // Declared dimensions; a free (named or unknown) axis is negative.
  std::vector<std::int64_t> dims;
  // nullopt when the declared type is none of f32, i32, i64.
  std::optional<ElementType> element_type;
};

// Shared handle of one loaded model session. Copies share the session, which
// closes when the last copy goes; runs from several threads take turns on the
// session's own lock unless it was opened with `concurrent_runs`.
class OnnxModel {
public:
  const std::vector<TensorInfo>& inputs() const;
  const std::vector<TensorInfo>& outputs() const;
  // The declared input or output of that name, or null.
  const TensorInfo* input(std::string_view name) const;
  const TensorInfo* output(std::string_view name) const;
  bool has_input(std::string_view name) const { return input(name) != nullptr; }
  const std::filesystem::path& path() const;
  // Whether two handles share one session.
  bool same_session(const OnnxModel& other) const { return impl_ == other.impl_; }
  long use_count() const { return impl_.use_count(); }
  // Runs the session has completed, counted over every handle that shares it.
  std::uint64_t run_count() const;

  struct Impl;

private:
  explicit OnnxModel(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;

  friend InferenceResult<OnnxModel> build_session(const SessionOptions&,
                                                  const std::filesystem::path&);
  friend InferenceResult<void> run_model_into(const OnnxModel&, const NamedTensors&, NamedTensors&);
};

// Opens a session on the model file. Errors are of kind ModelLoad and carry
// the runtime's text.
InferenceResult<OnnxModel> build_session(const SessionOptions& options,
                                         const std::filesystem::path& model_path);

// Logs "model load starting: file={}" (the file name, or "{folder}/{file}")
// under vorma_inference::backend, then `build_session`.
InferenceResult<OnnxModel> load_model(const SessionOptions& options,
                                      const std::filesystem::path& model_path);

// "{folder}/{file}" of a path with a parent folder, else the file name.
std::string model_display_name(const std::filesystem::path& model_path);

// Runs the model once on the inputs (consumed) and returns every declared
// output. An input the model does not declare, or whose type or value count
// does not fit, is InvalidInput; a failure inside the runtime is Prediction.
InferenceResult<NamedTensors> run_model(const OnnxModel& model, NamedTensors inputs);

// The same run, but the inputs stay the caller's and each output that
// `outputs` already holds a tensor for (of the output's element type, its
// shape filled) is written into that tensor's storage; the other declared
// outputs are put into `outputs` as new tensors. A model with a large state
// thus runs on two buffers the caller swaps, with no allocation per run. A
// held tensor of another shape than the run produces is a Prediction error.
InferenceResult<void> run_model_into(const OnnxModel& model, const NamedTensors& inputs,
                                     NamedTensors& outputs);

} // namespace vorma::inference
