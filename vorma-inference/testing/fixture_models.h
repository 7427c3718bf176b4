// Paths of the fixture ONNX models that tests/fixtures/make_models.py writes at
// build time (only for test executables, which define VORMA_FIXTURE_MODELS_DIR).
//
//   auto vad = load_model({}, vorma::inference::testing::fixture_model("vad/silero_vad.onnx"));
#pragma once

#include <filesystem>
#include <string_view>

namespace vorma::inference::testing {

inline std::filesystem::path fixture_models_dir() { return VORMA_FIXTURE_MODELS_DIR; }

// A file or pack folder under the fixture models folder, e.g. "vad" or
// "vad/silero_vad.onnx".
inline std::filesystem::path fixture_model(std::string_view relative) {
  return fixture_models_dir() / relative;
}

} // namespace vorma::inference::testing
