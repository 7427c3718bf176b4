#include "app/settings/llm_defaults.h"

#include <gtest/gtest.h>

#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/json.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::settings {
namespace {

using credentials::testing::MemoryCredentialStore;

TEST(LlmApiKey, ReadsTheProfilesEntryVerbatim) {
  MemoryCredentialStore store;
  store.put("Vorma", "vorma-llm-My Profile", "sk-123");
  EXPECT_EQ(read_llm_api_key(store, "My Profile"), "sk-123");
  EXPECT_EQ(read_llm_api_key(store, "my profile"), std::nullopt);
}

TEST(LlmApiKey, StoreFailureIsNoKeyAndAWarningWithoutTheSecret) {
  MemoryCredentialStore store;
  store.put("Vorma", "vorma-llm-p", "sk-secret");
  store.fail_get("vorma-llm-p");
  testing::LogCapture logs;
  EXPECT_EQ(read_llm_api_key(store, "p"), std::nullopt);
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_TRUE(logs.lines()[0].message.starts_with("Credential store read failed for profile p: "));
  EXPECT_EQ(logs.lines()[0].level, log::Level::Warn);
  EXPECT_FALSE(logs.contains("sk-secret"));
}

TEST(LlmApiKey, MissingEntryLogsNothing) {
  MemoryCredentialStore store;
  testing::LogCapture logs;
  EXPECT_EQ(read_llm_api_key(store, "none"), std::nullopt);
  EXPECT_TRUE(logs.lines().empty());
}

TEST(LlmBaseUrl, Normalisation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://h/v1/chat/completions/", "https://h/v1"},
      {"https://h/v1/responses", "https://h/v1"},
      {"https://h/v1/", "https://h/v1"},
      {"https://h/v1/completions", "https://h/v1"},
      {"https://h/completions/chat/completions", "https://h"},
      {"https://h/v1/chat/completions/completions", "https://h/v1"},
      {"https://h/v1/responses/chat/completions/", "https://h/v1"},
      {"  https://h/v1//  ", "https://h/v1"},
      {"\u00A0https://h/v1\u2003", "https://h/v1"},
      {"///", ""},
      {"", ""},
      {"https://h/v1/Chat/Completions", "https://h/v1/Chat/Completions"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_llm_base_url(c.in), c.out) << c.in;
    // Cleaned again, as every later save does, it stays the same.
    EXPECT_EQ(normalize_llm_base_url(normalize_llm_base_url(c.in)), c.out) << c.in;
  }
}

TEST(CuratedAgentModels, CatalogueTextAndLookups) {
  std::string_view text = curated_agent_models_text();
  EXPECT_EQ(text.size(), 1231u);
  EXPECT_EQ(text.back(), '\n');
  Json parsed = Json::parse(text);
  EXPECT_EQ(parsed["codexRetired"].size(), 3u);
  EXPECT_EQ(parsed["claudeCli"][2]["label"], "Opus (latest)");

  const Curated& curated = curated_agent_models();
  EXPECT_EQ(curated.claude_cli.size(), 12u);
  EXPECT_EQ(curated.codex.size(), 6u);
  EXPECT_EQ(curated.claude_cli.front().value, "claude-fable-5-1");
  EXPECT_EQ(curated.codex.back().value, "gpt-5.6-luna");

  EXPECT_TRUE(is_curated_agent_model(AgentBackend::ClaudeCode, "opus"));
  EXPECT_FALSE(is_curated_agent_model(AgentBackend::Codex, "opus"));
  EXPECT_FALSE(is_curated_agent_model(AgentBackend::Codex, "gpt-5.5"));
  EXPECT_FALSE(is_curated_agent_model(AgentBackend::ClaudeCode, "Opus"));
  EXPECT_TRUE(is_curated_agent_model(AgentBackend::Codex, "gpt-6-sol"));
}

} // namespace
} // namespace vorma::app::settings
