/*
 * Shortens a model file name to its label, cutting at the first "-Q" if a digit follows:
 * "Qwen3.5-4B-Q4_K_M.gguf" gives "Qwen3.5-4B".
 */
#include "app/llm/local_model_label.h"

namespace vorma::app::llm {

std::string local_model_label(std::string_view name) {
  if (name.size() >= 5 && name.ends_with(".gguf")) name.remove_suffix(5);
  const auto marker = name.find("-Q");
  if (marker != std::string_view::npos && marker + 2 < name.size() && name[marker + 2] >= '0' &&
      name[marker + 2] <= '9')
    name = name.substr(0, marker);
  return std::string(name);
}

} // namespace vorma::app::llm
