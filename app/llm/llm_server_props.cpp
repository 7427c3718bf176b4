/*
 * Reads the server's answer into two optionals and weighs a settled context against the machine's
 * memory. The fields are looked up independently, so a malformed one does not cost the other.
 */
#include "app/llm/llm_server_props.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "app/llm/local_model_label.h"

namespace vorma::app::llm {

namespace {
constexpr std::int64_t kFittedContext = 32768;
constexpr std::uint64_t kSmallMachineMib = 12287;
} // namespace

LlamaProps parse_llama_props(std::string_view body) {
  LlamaProps props;
  // The false argument makes a syntax error a discarded value instead of an exception.
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return props;
  const auto settings = json.find("default_generation_settings");
  if (settings != json.end() && settings->is_object()) {
    const auto n_ctx = settings->find("n_ctx");
    if (n_ctx != settings->end()) {
      // An integer above the int64 maximum is held as unsigned, so it is compared before the cast:
      // 18446744073709551615 leaves n_ctx absent rather than becoming -1.
      if (n_ctx->is_number_unsigned()) {
        const auto value = n_ctx->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          props.n_ctx = static_cast<std::int64_t>(value);
      } else if (n_ctx->is_number_integer()) {
        props.n_ctx = n_ctx->get<std::int64_t>();
      }
    }
  }
  const auto alias = json.find("model_alias");
  if (alias != json.end() && alias->is_string()) {
    std::string_view name = alias->get_ref<const std::string&>();
    while (name.ends_with(".gguf"))
      name.remove_suffix(5);
    props.model = local_model_label(name);
  }
  return props;
}

bool context_exceeds_memory_budget(std::int64_t n_ctx, std::uint64_t total_memory_mib) {
  // Both bounds matter: 32768 tokens never exceed the budget, nor does any size from 12288 MiB up.
  return n_ctx > kFittedContext && total_memory_mib <= kSmallMachineMib;
}

} // namespace vorma::app::llm
