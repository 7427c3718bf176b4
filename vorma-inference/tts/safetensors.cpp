#include "vorma-inference/tts/safetensors.h"

namespace vorma::inference::tts {

Result<SafetensorsFile> SafetensorsFile::parse(std::string) { return fail("not built yet"); }
Result<SafetensorView> SafetensorsFile::tensor(std::string_view) const {
  return fail("not built yet");
}

InferenceResult<TensorF32> read_tensor_f32(const SafetensorsFile&, std::string_view) {
  return std::unexpected(InferenceError::model_load("not built yet"));
}
InferenceResult<TensorI64> read_tensor_i64(const SafetensorsFile&, std::string_view) {
  return std::unexpected(InferenceError::model_load("not built yet"));
}
std::string dims_text(std::span<const std::uint64_t>) { return "[]"; }

} // namespace vorma::inference::tts
