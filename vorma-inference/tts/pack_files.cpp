/*
 * Reads a file of the pack and words failures as model-load errors that name the path.
 */
#include "vorma-inference/tts/pack_files.h"

#include "vorma-core/file_bytes.h"

namespace vorma::inference::tts {

InferenceResult<std::string> read_pack_file(const std::filesystem::path& path) {
  auto bytes = vorma::read_file_bytes(path);
  if (!bytes)
    return std::unexpected(
        InferenceError::model_load("read " + path.string() + ": " + bytes.error().message));
  // Moves the content out of the result; returning `*bytes` directly would copy it.
  return std::move(*bytes);
}

InferenceError file_error(const std::filesystem::path& path, const InferenceError& inner) {
  return InferenceError::model_load(path.string() + ": " + inner.display());
}

} // namespace vorma::inference::tts
