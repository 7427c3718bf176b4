#include "app/llm/local_model_label.h"

#include <gtest/gtest.h>

namespace vorma::app::llm {
namespace {

TEST(LocalModelLabel, CutsTheQuantisationAndExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"Qwen3.5-4B-Q4_K_M.gguf", "Qwen3.5-4B"},
      {"model-Qx.gguf", "model-Qx"}, // no digit after the marker
      {"Model-Q4.GGUF", "Model"},    // upper-case extension stays, the marker still cuts
      {"plain.GGUF", "plain.GGUF"},
      {"name-Q", "name-Q"}, // marker at the end
      {".gguf", ""},
      {"a-Q1-Q2.gguf", "a"},
      {"a-Q8_0", "a"}, // no extension
  };
  for (const auto& [name, label] : cases)
    EXPECT_EQ(local_model_label(name), label) << name;
}

} // namespace
} // namespace vorma::app::llm
