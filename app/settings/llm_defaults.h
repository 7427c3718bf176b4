// Services around the language-model settings: a profile's API key from the
// credential store (never from settings.json), the cleaning of a profile's
// base address, and the catalogue of models the command-line agents offer.
//
//   auto key = lookup_llm_api_key(store, profile.id);   // a store error, or the key if any
//   std::string base = normalize_llm_base_url(" https://host/v1/chat/completions/ ");  // .../v1
//   bool offered = is_curated_agent_model(AgentBackend::Codex, "gpt-6-sol");
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_agents.h"
#include "vorma-core/error.h"

namespace vorma::credentials {
class CredentialStore;
}

namespace vorma::app::settings {

// Credential-store names of a profile's key: service "Vorma", account
// "vorma-llm-" + the profile id exactly as stored.
inline constexpr std::string_view kLlmKeyService = "Vorma";
std::string llm_api_key_account(std::string_view profile_id);

// The profile's key, nothing when the store has none, or the store's error
// (which never holds the key). `SecretStore` logs the failures.
Result<std::optional<std::string>> lookup_llm_api_key(credentials::CredentialStore& store,
                                                      std::string_view profile_id);

// Trims white space, drops trailing "/", then the endpoint suffixes
// "/chat/completions", "/completions", "/responses" (and the "/" left before
// each) until the address ends in none. Cleaning its own result changes
// nothing. May give an empty text.
std::string normalize_llm_base_url(std::string_view text);

// The catalogue of model names the agents are offered with.
struct Choice {
  std::string value;
  bool operator==(const Choice&) const = default;
};
struct Curated {
  std::vector<Choice> claude_cli;
  std::vector<Choice> codex;
};

// The catalogue text carried by the program (the front end carries the same).
std::string_view curated_agent_models_text();
// Parsed once per process; a text that does not parse gives two empty lists.
const Curated& curated_agent_models();
// Whether `model` is offered for the backend (exact comparison).
bool is_curated_agent_model(AgentBackend backend, std::string_view model);

} // namespace vorma::app::settings
