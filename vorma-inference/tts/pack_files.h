// How the voice pack's files are read and how an error about one file is put
// in front of the reader: every failure is a ModelLoad error, and one that
// concerns a single file carries that file's path before the inner display.
//
//   VORMA_ASSIGN_OR_RETURN(std::string bytes, read_pack_file(dir / "tokenizer.model"));
//   return std::unexpected(file_error(path, inner));  // "{path}: model load failed: {inner}"
#pragma once

#include <filesystem>
#include <string>

#include "vorma-inference/inference_error.h"

namespace vorma::inference::tts {

// The file's whole content, or ModelLoad "read {}: {}" (the path as the
// system writes it, the system's reason).
InferenceResult<std::string> read_pack_file(const std::filesystem::path& path);

// ModelLoad "{}: {}": the path, then the inner error's display.
InferenceError file_error(const std::filesystem::path& path, const InferenceError& inner);

} // namespace vorma::inference::tts
