// Paths of the fixture ONNX models that tests/fixtures/make_models.py writes at
// build time into <build>/fixtures/models. Test and benchmark executables sit
// one folder below the build folder, so the folder is found from the running
// executable; VORMA_FIXTURE_MODELS_DIR in the environment overrides it. No
// path is compiled in, so objects are the same in every build folder.
//
//   auto vad = load_model({}, vorma::inference::testing::fixture_model("vad/silero_vad.onnx"));
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vorma::inference::testing {

inline std::filesystem::path fixture_models_dir() {
  if (const char* set = std::getenv("VORMA_FIXTURE_MODELS_DIR"); set && *set) return set;
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  return executable.parent_path().parent_path() / "fixtures" / "models";
}

// A file or pack folder under the fixture models folder, e.g. "vad" or
// "vad/silero_vad.onnx".
inline std::filesystem::path fixture_model(std::string_view relative) {
  return fixture_models_dir() / relative;
}

} // namespace vorma::inference::testing
