// The short display name of a local model file: "Qwen3.5-4B-Q4_K_M.gguf" is
// "Qwen3.5-4B". Used for activity rows and for the name the local server reports.
//
//   auto label = local_model_label("Qwen3.5-4B-Q4_K_M.gguf");  // "Qwen3.5-4B"
#pragma once

#include <string>
#include <string_view>

namespace vorma::app::llm {

// `file_name` without one trailing ".gguf" (lower case only) and cut before the
// first "-Q" that a digit follows; otherwise unchanged.
std::string local_model_label(std::string_view file_name);

} // namespace vorma::app::llm
