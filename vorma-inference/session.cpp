/*
 * Opens ONNX Runtime sessions on model files and runs them on tensors passed by name, turning the
 * runtime's exceptions into error results. Loading records the declared inputs and outputs once,
 * and each run checks the caller's tensors against that record before it calls the runtime.
 * Non-empty tensors are wrapped over their own storage, so they must stay alive and unmoved until
 * the run returns. Copies of a model share one Impl, and with it the session, the run lock and the
 * run counter.
 */
#include "vorma-inference/session.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include <onnxruntime_cxx_api.h>

#include "vorma-core/log.h"

namespace vorma::inference {

namespace {

constexpr std::string_view kTarget = "vorma_inference::backend";

// The runtime wants exactly one environment per process, alive as long as any
// session; it is made on first use and never torn down (deliberately leaked:
// process-wide caches still hold sessions while static objects are destroyed
// at exit, and a session released after its environment hangs).
Ort::Env& ort_env() {
  // A function-local static is initialised exactly once, even when several threads open their
  // first session together.
  static Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "vorma");
  return *env;
}

GraphOptimizationLevel level_for_index(std::uint8_t index) {
  static constexpr std::array<GraphOptimizationLevel, 5> kLevels = {
      ORT_DISABLE_ALL, ORT_ENABLE_BASIC, ORT_ENABLE_EXTENDED, ORT_ENABLE_LAYOUT, ORT_ENABLE_ALL};
  // An index past the table takes its last entry, so 4 and 200 both give ORT_ENABLE_ALL. The index
  // is a position in the table, not the numeric value of the runtime's enum.
  return kLevels[std::min<std::size_t>(index, kLevels.size() - 1)];
}

// Gives nullopt for a type that Tensor has no counterpart for. A declared input of such a type
// skips the type check before a run, while an output of such a type is refused after it.
std::optional<ElementType> element_type_of(ONNXTensorElementDataType type) {
  switch (type) {
  case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return ElementType::F32;
  case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return ElementType::I32;
  case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return ElementType::I64;
  default: return std::nullopt;
  }
}

ONNXTensorElementDataType onnx_type_of(ElementType type) {
  switch (type) {
  case ElementType::F32: return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
  case ElementType::I32: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
  case ElementType::I64: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
  }
  return ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
}

// Bytes per element, from which wrap_tensor works out the buffer length it gives the runtime.
// Whatever is not f32 or i32 counts as 8 bytes, so an element type of another width would need its
// own case here.
std::size_t element_size(ElementType type) {
  return type == ElementType::F32 || type == ElementType::I32 ? 4 : 8;
}

TensorInfo tensor_info(std::string name, const Ort::TypeInfo& type) {
  TensorInfo info{std::move(name), {}, std::nullopt};
  // A sequence, map or other non-tensor keeps its name but gets no dimensions and no element type;
  // asking for its tensor shape would not be valid.
  if (type.GetONNXType() != ONNX_TYPE_TENSOR) return info;
  auto shape = type.GetTensorTypeAndShapeInfo();
  info.dims = shape.GetShape();
  // The runtime reports a free axis as -1; keep every free axis negative.
  for (auto& d : info.dims)
    if (d < 0) d = -1;
  info.element_type = element_type_of(shape.GetElementType());
  return info;
}

// Lets the runtime's exceptions through; build_session catches them and decides whether to try
// again.
Ort::Session open_session(const SessionOptions& options, const std::filesystem::path& path,
                          GraphOptimizationLevel level) {
  Ort::SessionOptions so;
  if (options.intra_threads > 0) {
    // hardware_concurrency may return 0 when the count is unknown, and the floor of 1 keeps the
    // cap from turning a request into 0, the runtime's own default. On 8 cores a request for 16
    // becomes 8, and one for 4 stays 4.
    const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    so.SetIntraOpNumThreads(static_cast<int>(std::min(options.intra_threads, cores)));
  }
  so.SetGraphOptimizationLevel(level);
  if (!options.spin_between_runs) so.AddConfigEntry("session.intra_op.allow_spinning", "0");
  // c_str() yields the platform's native path characters, which is the form the runtime's
  // constructor takes.
  return Ort::Session(ort_env(), path.c_str(), so);
}

// Copies the runtime's buffer into storage the Tensor owns, so the result outlives the Ort::Value.
// T must match the value's element type, because GetTensorData reinterprets the buffer and
// converts nothing.
template <class T>
Tensor copy_out(std::vector<std::int64_t> shape, const Ort::Value& value, std::size_t count) {
  const T* data = value.GetTensorData<T>();
  std::vector<T> values(data, data + count);
  if constexpr (std::is_same_v<T, float>)
    return Tensor::f32(std::move(shape), std::move(values));
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return Tensor::i32(std::move(shape), std::move(values));
  else
    return Tensor::i64(std::move(shape), std::move(values));
}

// A runtime value over the tensor's own storage (never copied). The runtime
// only reads inputs; outputs bound this way are written in place.
Ort::Value wrap_tensor(const Ort::MemoryInfo& memory, Ort::AllocatorWithDefaultOptions& allocator,
                       const Tensor& tensor) {
  const auto& shape = tensor.shape();
  const auto type = onnx_type_of(tensor.type());
  if (tensor.element_count() == 0)
    // An empty vector may have no storage to point at; let the runtime own it.
    return Ort::Value::CreateTensor(allocator, shape.data(), shape.size(), type);
  // The runtime takes the length in bytes: an f32 tensor of shape {2, 3} passes 6 x 4 = 24. The
  // returned value does not own this memory, so the tensor must outlive it.
  return Ort::Value::CreateTensor(memory, const_cast<void*>(tensor.data()),
                                  tensor.element_count() * element_size(tensor.type()),
                                  shape.data(), shape.size(), type);
}

} // namespace

// State shared by the copies of one OnnxModel. build_session fills the inputs and outputs before
// it hands out the handle, and runs only read them, which is why they need no lock.
struct OnnxModel::Impl {
  Impl(std::filesystem::path p, Ort::Session s, bool concurrent)
      : path(std::move(p)), session(std::move(s)), concurrent_runs(concurrent) {}

  std::filesystem::path path;
  Ort::Session session;
  std::vector<TensorInfo> inputs;
  // Runs request outputs in this order and use the same index to match each result to its name.
  std::vector<TensorInfo> outputs;
  const bool concurrent_runs;
  // Held only around the session's Run call, and not at all when concurrent_runs is set.
  std::mutex run_lock;
  // Counts the runs that the runtime completed, including one whose outputs are refused
  // afterwards. Relaxed order is enough, as no other data is published through it.
  std::atomic<std::uint64_t> runs{0};
};

const std::vector<TensorInfo>& OnnxModel::inputs() const { return impl_->inputs; }
const std::vector<TensorInfo>& OnnxModel::outputs() const { return impl_->outputs; }
const std::filesystem::path& OnnxModel::path() const { return impl_->path; }
std::uint64_t OnnxModel::run_count() const { return impl_->runs.load(std::memory_order_relaxed); }

// A linear search by exact name. The pointer leads into the shared Impl, so it is valid only while
// some handle to this session exists.
const TensorInfo* OnnxModel::input(std::string_view name) const {
  for (const auto& info : impl_->inputs)
    if (info.name == name) return &info;
  return nullptr;
}
const TensorInfo* OnnxModel::output(std::string_view name) const {
  for (const auto& info : impl_->outputs)
    if (info.name == name) return &info;
  return nullptr;
}

// For models/vad/model.onnx this gives vad/model.onnx, while a bare model.onnx has no folder and
// stays as it is.
std::string model_display_name(const std::filesystem::path& model_path) {
  auto file = model_path.filename().string();
  auto folder = model_path.parent_path().filename().string();
  if (folder.empty()) return file;
  return folder + "/" + file;
}

InferenceResult<OnnxModel> build_session(const SessionOptions& options,
                                         const std::filesystem::path& model_path) {
  if (options.gpu_allowed)
    log::info(kTarget, "GPU execution provider unavailable; {} runs on the CPU",
              model_display_name(model_path));
  const auto level = level_for_index(options.optimization_level);
  // Held in an optional so that either attempt can fill it inside its try block and the session
  // still outlives that block.
  std::optional<Ort::Session> session;
  try {
    session.emplace(open_session(options, model_path, level));
  } catch (const std::exception& first) {
    // With level 0 a second attempt would repeat the first one exactly, so the error is returned
    // at once even when retrying is allowed.
    if (!options.retry_without_optimization || level == ORT_DISABLE_ALL)
      return std::unexpected(InferenceError::model_load(first.what()));
    log::warn(kTarget, "session build failed with optimisation, retrying without: {}",
              first.what());
    try {
      session.emplace(open_session(options, model_path, ORT_DISABLE_ALL));
    } catch (const std::exception& second) {
      // The caller gets the text of the second failure; that of the first is only in the log.
      return std::unexpected(InferenceError::model_load(second.what()));
    }
  }
  // Reading the declarations calls the runtime again and may throw, so it is guarded too; on
  // failure impl is destroyed and the session closes with it.
  try {
    auto impl =
        std::make_shared<OnnxModel::Impl>(model_path, std::move(*session), options.concurrent_runs);
    Ort::AllocatorWithDefaultOptions allocator;
    // The allocated name is freed at the end of the statement, which is late enough because
    // tensor_info receives it as a std::string copy.
    for (std::size_t i = 0; i < impl->session.GetInputCount(); ++i)
      impl->inputs.push_back(tensor_info(impl->session.GetInputNameAllocated(i, allocator).get(),
                                         impl->session.GetInputTypeInfo(i)));
    for (std::size_t i = 0; i < impl->session.GetOutputCount(); ++i)
      impl->outputs.push_back(tensor_info(impl->session.GetOutputNameAllocated(i, allocator).get(),
                                          impl->session.GetOutputTypeInfo(i)));
    return OnnxModel(std::move(impl));
  } catch (const std::exception& e) {
    return std::unexpected(InferenceError::model_load(e.what()));
  }
}

InferenceResult<OnnxModel> load_model(const SessionOptions& options,
                                      const std::filesystem::path& model_path) {
  log::info(kTarget, "model load starting: file={}", model_display_name(model_path));
  return build_session(options, model_path);
}

// Starts from an empty output map, so nothing is bound to existing storage and each declared
// output comes back as a new tensor.
InferenceResult<NamedTensors> run_model(const OnnxModel& model, NamedTensors inputs) {
  NamedTensors outputs;
  VORMA_TRY(run_model_into(model, inputs, outputs));
  return outputs;
}

InferenceResult<void> run_model_into(const OnnxModel& model, const NamedTensors& inputs,
                                     NamedTensors& outputs) {
  auto& impl = *model.impl_;
  // The checks come before any runtime call, so a refused input names the tensor at fault, leaves
  // the outputs untouched and is not counted as a run.
  for (const auto& [name, tensor] : inputs) {
    const TensorInfo* declared = model.input(name);
    if (!declared)
      return std::unexpected(InferenceError::invalid_input(
          fmt::format("model {} has no input {}", model_display_name(impl.path), name)));
    const auto& shape = tensor.shape();
    // Negative dimensions are tested separately because a product can hide them: {-2, -3}
    // multiplies to 6 and would match six values. Dimensions are not compared with the declared
    // ones here; the runtime rejects a mismatch, which surfaces as a Prediction error.
    if (std::ranges::any_of(shape, [](auto d) { return d < 0; }) ||
        Tensor::shape_element_count(shape) != tensor.element_count())
      return std::unexpected(
          InferenceError::invalid_input(fmt::format("{}: shape {} does not hold {} values", name,
                                                    shape_text(shape), tensor.element_count())));
    if (declared->element_type && *declared->element_type != tensor.type())
      return std::unexpected(InferenceError::invalid_input(
          fmt::format("{}: expected {}, got {}", name, element_type_name(*declared->element_type),
                      element_type_name(tensor.type()))));
  }
  // The loop above finds names the model does not know; this one finds declared inputs that the
  // caller left out.
  for (const auto& declared : impl.inputs)
    if (!inputs.contains(declared.name))
      return std::unexpected(InferenceError::invalid_input(
          fmt::format("model {} needs input {}", model_display_name(impl.path), declared.name)));

  try {
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    Ort::AllocatorWithDefaultOptions allocator;
    std::vector<const char*> input_names;
    std::vector<Ort::Value> input_values;
    for (const auto& [name, tensor] : inputs) {
      // Borrows the key's characters, so the input map must not change before the run returns. The
      // output names borrow from impl in the same way.
      input_names.push_back(name.c_str());
      input_values.push_back(wrap_tensor(memory, allocator, tensor));
    }
    // An output the caller holds a fitting tensor for is written into that
    // tensor's storage; the runtime allocates the others.
    std::vector<const char*> output_names;
    std::vector<Ort::Value> output_values;
    std::vector<bool> bound;
    for (const auto& info : impl.outputs) {
      output_names.push_back(info.name.c_str());
      const auto held = outputs.find(info.name);
      // An empty held tensor must not be bound: wrap_tensor would give it storage owned by the
      // runtime, and the result would never reach the caller. A declared type of nullopt equals no
      // tensor type, so such an output is not bound either.
      const bool fits =
          held != outputs.end() && held->second.element_count() > 0 &&
          info.element_type == held->second.type() &&
          Tensor::shape_element_count(held->second.shape()) == held->second.element_count();
      bound.push_back(fits);
      // A null value asks the runtime to allocate this output itself, with the shape the run
      // produces.
      output_values.push_back(fits ? wrap_tensor(memory, allocator, held->second)
                                   : Ort::Value(nullptr));
    }

    {
      // Created unlocked and taken only when runs must alternate. Leaving the block releases it,
      // also when Run throws, and the copying below happens outside the lock because each run has
      // its own values.
      std::unique_lock lock(impl.run_lock, std::defer_lock);
      if (!impl.concurrent_runs) lock.lock();
      impl.session.Run(Ort::RunOptions{nullptr}, input_names.data(), input_values.data(),
                       input_values.size(), output_names.data(), output_values.data(),
                       output_values.size());
    }
    impl.runs.fetch_add(1, std::memory_order_relaxed);

    for (std::size_t i = 0; i < output_values.size(); ++i) {
      // The run has already written this result into the caller's tensor.
      if (bound[i]) continue;
      const auto& value = output_values[i];
      const auto& name = impl.outputs[i].name;
      // Returning from inside this loop leaves earlier outputs written or inserted, so after an
      // error the map must not be read as a complete result.
      if (!value.IsTensor())
        return std::unexpected(
            InferenceError::prediction(fmt::format("output {} is not a tensor", name)));
      auto info = value.GetTensorTypeAndShapeInfo();
      auto shape = info.GetShape();
      // Shape and count come from the value just produced, since the declared dimensions may
      // contain -1 for free axes and cannot size a copy.
      const auto count = info.GetElementCount();
      auto type = element_type_of(info.GetElementType());
      if (!type)
        return std::unexpected(InferenceError::prediction(
            fmt::format("output {} has an element type other than f32, i32 or i64", name)));
      Tensor out = *type == ElementType::F32 ? copy_out<float>(std::move(shape), value, count)
                   : *type == ElementType::I32
                       ? copy_out<std::int32_t>(std::move(shape), value, count)
                       : copy_out<std::int64_t>(std::move(shape), value, count);
      insert_input(outputs, name, std::move(out));
    }
    return {};
  } catch (const std::exception& e) {
    // Wrapping, running and copying share this handler, so a standard exception from any of them
    // reaches the caller as a Prediction error with its text.
    return std::unexpected(InferenceError::prediction(e.what()));
  }
}

} // namespace vorma::inference
