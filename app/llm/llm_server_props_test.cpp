/*
 * Runs a table of response bodies through parse_llama_props and compares both optionals, printing
 * the body when one differs.
 */
#include "app/llm/llm_server_props.h"

#include <gtest/gtest.h>

namespace vorma::app::llm {
namespace {

TEST(ParseLlamaProps, ReadsWhatIsThereAndLeavesTheRestAbsent) {
  struct Case {
    const char* body;
    std::optional<std::int64_t> n_ctx;
    std::optional<std::string> model;
  };
  // The rows pair a good field with a missing or malformed one to show that they are read
  // independently. 4096.5 is a float and "4096" a string, so neither counts as an integer, while
  // -1 is kept because only the unsigned branch checks a range. The array and the plain text stop
  // before any field is looked up.
  const Case cases[] = {
      {R"({"default_generation_settings":{"n_ctx":32768},"model_alias":"Qwen3.5-4B-Q4_K_M.gguf"})",
       32768, "Qwen3.5-4B"},
      {R"({"model_alias":"Qwen3.5-4B-Q4_K_M.gguf"})", std::nullopt, "Qwen3.5-4B"},
      {R"({"model_alias":"tiny.gguf.gguf"})", std::nullopt, "tiny"},
      {R"({"default_generation_settings":{"n_ctx":4096.5}})", std::nullopt, std::nullopt},
      {R"({"default_generation_settings":{"n_ctx":"4096"}})", std::nullopt, std::nullopt},
      {R"({"default_generation_settings":{"n_ctx":18446744073709551615}})", std::nullopt,
       std::nullopt},
      {R"({"default_generation_settings":{"n_ctx":-1}})", -1, std::nullopt},
      {R"({"default_generation_settings":[],"model_alias":7})", std::nullopt, std::nullopt},
      {R"([1,2])", std::nullopt, std::nullopt},
      {"not json", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto props = parse_llama_props(c.body);
    EXPECT_EQ(props.n_ctx, c.n_ctx) << c.body;
    EXPECT_EQ(props.model, c.model) << c.body;
  }
}

} // namespace
} // namespace vorma::app::llm
