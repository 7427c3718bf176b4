/*
 * Checks how a profile's API key is read, how a base address is cleaned and which models count as
 * offered. The key tests put entries into an in-memory credential store and read them directly or
 * through `SecretStore`; where warnings matter, a log capture is created before the reads. The
 * address and catalogue tests call plain functions and need no store.
 */
#include "app/settings/llm_defaults.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/secret_store.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/json.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::settings {
namespace {

using credentials::testing::MemoryCredentialStore;

TEST(LlmApiKey, ReadsTheProfilesEntryVerbatim) {
  auto store = std::make_shared<MemoryCredentialStore>();
  store->put("Vorma", "vorma-llm-My Profile", "sk-123");
  EXPECT_EQ(lookup_llm_api_key(*store, "My Profile").value(), "sk-123");
  SecretStore secrets(store);
  EXPECT_EQ(secrets.read_llm_api_key("My Profile"), "sk-123");
  // The account is built from the id exactly as given, so "my profile" asks for another entry than
  // "My Profile" and finds nothing.
  EXPECT_EQ(secrets.read_llm_api_key("my profile"), std::nullopt);
}

TEST(LlmApiKey, AFailedReadIsNoKeyAndOneWarningPerProfileWithoutTheSecret) {
  auto store = std::make_shared<MemoryCredentialStore>();
  store->put("Vorma", "vorma-llm-p", "sk-secret");
  store->put("Vorma", "vorma-llm-q", "sk-other");
  store->fail_all = true;
  SecretStore secrets(store);
  testing::LogCapture logs;
  // Hands over the warnings since the last call and empties the capture, so each check below sees
  // only the reads just before it.
  const auto warnings = [&] {
    std::vector<std::string> lines;
    for (const auto& line : logs.lines()) {
      EXPECT_EQ(line.level, log::Level::Warn);
      EXPECT_EQ(line.message.find("sk-"), std::string::npos) << "no key in the log";
      lines.push_back(line.message);
    }
    logs.clear();
    return lines;
  };
  const std::string failed_p = "Credential store read failed for profile p: Keyring read failed "
                               "for vorma-llm-p: " +
                               std::string(MemoryCredentialStore::kCause);
  for (int request = 0; request < 3; ++request)
    EXPECT_EQ(secrets.read_llm_api_key("p"), std::nullopt);
  EXPECT_EQ(warnings(), std::vector<std::string>{failed_p});
  // Another profile's failure is news of its own.
  EXPECT_EQ(secrets.read_llm_api_key("q"), std::nullopt);
  EXPECT_EQ(warnings().size(), 1u);
  // Once a read succeeds, the next failure is logged again.
  store->fail_all = false;
  EXPECT_EQ(secrets.read_llm_api_key("p"), "sk-secret");
  store->fail_all = true;
  EXPECT_EQ(secrets.read_llm_api_key("p"), std::nullopt);
  // Adds no warning: q's failure was already reported and no read of q has succeeded since. The
  // success above re-arms the warning for p alone.
  EXPECT_EQ(secrets.read_llm_api_key("q"), std::nullopt);
  EXPECT_EQ(warnings(), std::vector<std::string>{failed_p});
}

TEST(LlmApiKey, MissingEntryLogsNothing) {
  SecretStore secrets(std::make_shared<MemoryCredentialStore>());
  testing::LogCapture logs;
  EXPECT_EQ(secrets.read_llm_api_key("none"), std::nullopt);
  EXPECT_TRUE(logs.lines().empty());
}

TEST(LlmBaseUrl, Normalisation) {
  // Suffixes go one after another: ".../v1/chat/completions/completions" loses "/completions",
  // then "/chat/completions". The longer suffix has to be tried before the shorter one, or
  // "/v1/chat/completions" would shrink to "/v1/chat" and stop there. The match is case-sensitive,
  // and the trimming covers Unicode blanks such as U+00A0.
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
  // The exact length pins the catalogue text, final newline included, so an edit that changes the
  // length has to change this number too.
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
  // Each backend is looked up in its own list, so a name offered for Claude is not thereby offered
  // for Codex.
  EXPECT_FALSE(is_curated_agent_model(AgentBackend::Codex, "opus"));
  EXPECT_FALSE(is_curated_agent_model(AgentBackend::Codex, "gpt-5.5"));
  EXPECT_FALSE(is_curated_agent_model(AgentBackend::ClaudeCode, "Opus"));
  EXPECT_TRUE(is_curated_agent_model(AgentBackend::Codex, "gpt-6-sol"));
}

} // namespace
} // namespace vorma::app::settings
