/*
 * Tests how a language-model profile is judged, turned into an endpoint and described to the user,
 * and how chat messages and addresses are handled. Tables of cases drive the larger tests, each
 * row pairing an input with its expected answers. The profile tests share a fixture whose
 * in-memory credential store can be filled, made to fail and asked for its calls, so key handling
 * is seen from the store's side as well as in the results.
 */
#include "app/llm/provider.h"

#include <memory>

#include <gtest/gtest.h>

#include "app/settings/secret_store.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm {
namespace {

using K = LlmProviderKind;

// The fixed id and name tie the tests together: "p1" ends the account name that `store_key` writes
// to, and "Work" is quoted in the expected sentences.
LlmProfile profile(K kind, std::optional<std::string> model = std::nullopt,
                   std::optional<std::string> base_url = std::nullopt) {
  return LlmProfile{"p1", "Work", kind, std::move(model), std::move(base_url)};
}

// googletest builds a new fixture for each test, so a key or `fail_all` set in one does not reach
// the next. `store_` must stay declared before `secrets_`, which is initialised from it.
class Profiles : public ::testing::Test {
protected:
  std::shared_ptr<credentials::testing::MemoryCredentialStore> store_ =
      std::make_shared<credentials::testing::MemoryCredentialStore>();
  settings::SecretStore secrets_{store_};
  void store_key(std::string key) { store_->put("Vorma", "vorma-llm-p1", std::move(key)); }
};

TEST_F(Profiles, CheckRefusesIncompleteProfilesWithTheirSentence) {
  struct Case {
    LlmProfile profile;
    std::optional<std::string> key;
    std::optional<std::string> refusal;
  };
  const std::string no_key =
      "No API key configured for \u201cWork\u201d. Add your key in Settings \u2192 LLMs.";
  // An empty stored key is refused like a missing one. Ollama needs a model, and a custom provider
  // a URL and a model, but neither needs a key.
  const Case cases[] = {
      {profile(K::OpenAi), std::nullopt, no_key},
      {profile(K::Anthropic), "", no_key},
      {profile(K::OpenAi), "sk-1", std::nullopt},
      {profile(K::Ollama), std::nullopt,
       "No model specified for \u201cWork\u201d. Enter an Ollama model name in Settings \u2192 "
       "LLMs."},
      {profile(K::Ollama, "llama3"), std::nullopt, std::nullopt},
      {profile(K::Custom, "m"), std::nullopt,
       "No URL specified for \u201cWork\u201d. Enter a base URL in Settings \u2192 LLMs."},
      {profile(K::Custom, std::nullopt, "http://10.0.0.5/v1"), std::nullopt,
       "No model specified for \u201cWork\u201d. Enter a model name in Settings \u2192 LLMs."},
      {profile(K::Custom, "m", "http://10.0.0.5/v1"), std::nullopt, std::nullopt},
      {profile(K::Local), std::nullopt, std::nullopt},
      {profile(K::ClaudeCli), std::nullopt, std::nullopt},
  };
  // The rows share one store, so the key is removed before each row; otherwise "sk-1" from the
  // third row would still be there for the rows after it.
  for (const Case& c : cases) {
    (void)store_->remove("Vorma", "vorma-llm-p1");
    if (c.key) store_key(*c.key);
    EXPECT_EQ(check_profile(c.profile, secrets_), c.refusal) << to_string(c.profile.provider);
  }
}

TEST_F(Profiles, AFailedKeyReadCountsAsNoKey) {
  // The key is stored first, so the refusal below can only come from the failing read and not from
  // a missing key.
  store_key("sk-1");
  store_->fail_all = true;
  EXPECT_TRUE(check_profile(profile(K::OpenAi), secrets_).has_value());
  EXPECT_EQ(resolve_endpoint(profile(K::OpenAi), secrets_).api_key, std::nullopt);
}

TEST_F(Profiles, AKeyringOutOfReachWarnsOnceAndOnlyForKindsWithAKey) {
  store_->fail_all = true;
  vorma::testing::LogCapture logs;
  // The built-in model, as every summary uses it by default: no key is asked for.
  for (int summary = 0; summary < 3; ++summary) {
    EXPECT_FALSE(check_profile(profile(K::Local), secrets_));
    EXPECT_EQ(resolve_endpoint(profile(K::Local), secrets_).api_key, std::nullopt);
  }
  // Shows that the key is not even looked up: a lookup whose failure was swallowed would pass the
  // checks in the loop but leave a call here.
  EXPECT_TRUE(store_->calls().empty());
  EXPECT_TRUE(logs.lines().empty());
  // A kind that carries a key asks on every request and warns once.
  for (int request = 0; request < 3; ++request) {
    EXPECT_TRUE(check_profile(profile(K::OpenAi), secrets_).has_value());
    EXPECT_EQ(resolve_endpoint(profile(K::OpenAi), secrets_).api_key, std::nullopt);
  }
  // Three rounds with one read in `check_profile` and one in `resolve_endpoint` make six calls, so
  // a failed read is not remembered in place of asking again.
  EXPECT_EQ(store_->calls().size(), 6u);
  // A fatal assertion, because the next line indexes the first log line and must not run when
  // there is none.
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_TRUE(logs.lines()[0].message.starts_with("Credential store read failed for profile p1: "));
}

TEST_F(Profiles, EndpointsFollowTheKindTable) {
  store_key("sk-1");
  const ProviderAddresses addresses{.openai = "https://o.test/v1",
                                    .anthropic = "https://a.test/v1",
                                    .ollama = "http://localhost:1/v1",
                                    .local = "http://127.0.0.1:2/v1"};
  // Plays a base URL saved in a profile. It differs from all of `addresses`, so the rows show
  // which source won: the custom provider uses its own, while OpenAI, Ollama and the local kind
  // ignore it.
  const std::string elsewhere = "http://elsewhere:9/v1";
  struct Case {
    LlmProfile profile;
    std::optional<std::string> base, model;
    bool template_args;
    bool keyed; // a stored key is sent; kinds without one never read it
  };
  // The Ollama and custom rows expect the stored key to be sent, though `check_profile` accepts
  // those kinds without one.
  const Case cases[] = {
      {profile(K::OpenAi, std::nullopt, elsewhere), addresses.openai, "gpt-5.4", false, true},
      {profile(K::Anthropic), addresses.anthropic, "claude-sonnet-4-6", false, true},
      {profile(K::OpenAi, "gpt-x"), addresses.openai, "gpt-x", false, true},
      {profile(K::Ollama, "llama3", elsewhere), addresses.ollama, "llama3", false, true},
      {profile(K::Custom, "m", elsewhere), elsewhere, "m", false, true},
      {profile(K::Local, std::nullopt, elsewhere), addresses.local, std::nullopt, true, false},
      {profile(K::Codex), std::nullopt, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    const Endpoint endpoint = resolve_endpoint(c.profile, secrets_, addresses);
    const auto kind = to_string(c.profile.provider);
    EXPECT_EQ(endpoint.base_url, c.base) << kind;
    EXPECT_EQ(endpoint.model, c.model) << kind;
    EXPECT_EQ(endpoint.api_key, c.keyed ? std::optional<std::string>("sk-1") : std::nullopt)
        << kind;
    EXPECT_EQ(endpoint.template_args.has_value(), c.template_args) << kind;
    if (c.template_args) {
      EXPECT_EQ(endpoint.template_args->dump(), R"({"enable_thinking":false})");
    }
  }
  EXPECT_EQ(ProviderAddresses{}.ollama, "http://localhost:11434/v1");
  EXPECT_EQ(ProviderAddresses{}.local, "http://127.0.0.1:8847/v1");
}

TEST(ProviderFacts, LabelsAndDataFlows) {
  using activity::DataFlow;
  const std::pair<K, std::pair<std::string_view, DataFlow>> cases[] = {
      {K::OpenAi, {"OpenAI", DataFlow::External}},
      {K::Anthropic, {"Anthropic", DataFlow::External}},
      {K::Ollama, {"Ollama", DataFlow::Local}},
      {K::Custom, {"Custom", DataFlow::Unclassified}},
      {K::ClaudeCli, {"Claude Code", DataFlow::External}},
      {K::Codex, {"Codex", DataFlow::External}},
      {K::Local, {"Built-in", DataFlow::Local}},
  };
  for (const auto& [kind, facts] : cases) {
    EXPECT_EQ(provider_label(kind), facts.first);
    EXPECT_EQ(provider_data_flow(kind), facts.second) << facts.first;
  }
}

TEST(FlattenMessages, SystemFirstThenContentsJoinedByBlankLines) {
  struct Case {
    std::vector<ChatMessage> messages;
    std::string system, user;
  };
  // Only a system message in first place becomes `system`. A later one joins the user text, and so
  // does an empty first one, whose empty content leaves "\n\n" in front of "A". Absent content is
  // skipped without leaving a separator.
  const Case cases[] = {
      {{}, "", ""},
      {{{"system", "Be brief."}, {"user", "A"}, {"user", std::nullopt}, {"user", "B"}},
       "Be brief.",
       "A\n\nB"},
      {{{"system", ""}, {"user", "A"}}, "", "\n\nA"},
      {{{"user", "A"}, {"system", "late"}}, "", "A\n\nlate"},
      {{{"system", std::nullopt}, {"user", "A"}}, "", "A"},
  };
  for (const Case& c : cases) {
    const FlatPrompt flat = flatten_messages(c.messages);
    EXPECT_EQ(flat.system, c.system);
    EXPECT_EQ(flat.user, c.user);
  }
}

TEST(StringOrElse, StoredTextUnlessEmpty) {
  const auto fallback = [] { return std::optional<std::string>("default"); };
  EXPECT_EQ(string_or_else("mine", fallback), "mine");
  EXPECT_EQ(string_or_else("", fallback), "default");
  EXPECT_EQ(string_or_else(std::nullopt, fallback), "default");
  EXPECT_EQ(string_or_else(std::nullopt, [] { return std::optional<std::string>(); }),
            std::nullopt);
}

TEST(Addresses, LoopbackWordingAndWhereAKeyMayTravel) {
  struct Case {
    const char* url;
    bool loopback, key_may_travel;
  };
  const Case cases[] = {
      {"http://localhost:11434/v1", true, true},
      {"http://127.0.0.1:8847/v1", true, true},
      {"http://127.8.9.10/v1", false, true},
      {"http://[::1]:80/v1", true, true},
      {"http://mylocalhost.example/v1", true, false},
      {"http://10.0.0.5/v1", false, true},
      {"http://172.16.4.1/v1", false, true},
      {"http://172.32.0.1/v1", false, false},
      {"http://192.168.1.20:8080/v1", false, true},
      {"http://169.254.3.3/v1", false, true},
      {"http://[fe80::1]/v1", false, true},
      {"http://gpu-box.local:8000/v1", false, true},
      {"http://10.0.0.5.evil.example/v1", false, false},
      {"http://user:pw@10.0.0.5/v1", false, true},
      {"http://evil.example#@10.0.0.5/v1", false, false},
      {"http://evil.example?@10.0.0.5/v1", false, false},
      {"http://api.example.com/v1", false, false},
      {"HTTPS://api.example.com/v1", false, true},
      {"ftp://10.0.0.5/", false, false},
      {"api.example.com/v1", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_loopback_url(c.url), c.loopback) << c.url;
    EXPECT_EQ(key_may_travel_to(c.url), c.key_may_travel) << c.url;
  }
  EXPECT_EQ(unencrypted_key_message("Box"),
            "\u201cBox\u201d has an http address, which would send its API key unencrypted. Use "
            "an https address in Settings \u2192 LLMs.");
}

} // namespace
} // namespace vorma::app::llm
