#include "vorma-inference/tts/pack_files.h"

namespace vorma::inference::tts {

InferenceResult<std::string> read_pack_file(const std::filesystem::path& path) {
  return std::unexpected(InferenceError::model_load("read " + path.string() + ": not built yet"));
}

InferenceError file_error(const std::filesystem::path& path, const InferenceError& inner) {
  return InferenceError::model_load(path.string() + ": " + inner.display());
}

} // namespace vorma::inference::tts
