// What the local server settled on, read from its /props answer: the context
// size and the model's short name.
//
//   auto props = parse_llama_props(body);   // {n_ctx 32768, model "Qwen3.5-4B"}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::llm {

struct LlamaProps {
  std::optional<std::int64_t> n_ctx;
  std::optional<std::string> model;
};

// "default_generation_settings"."n_ctx" when it is an integer that fits, and
// "model_alias" without its ".gguf" endings, shortened to its label. What is
// missing or malformed stays absent; a body that is no JSON object gives none.
LlamaProps parse_llama_props(std::string_view body);

// Whether a settled context this large on a machine this small deserves a warning:
// the memory check that offers the local model budgeted for a smaller cache.
bool context_exceeds_memory_budget(std::int64_t n_ctx, std::uint64_t total_memory_mib);

} // namespace vorma::app::llm
