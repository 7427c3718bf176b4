// What a language-model profile means before anything is sent: whether it is
// complete, where its requests go (address, key, model, template arguments),
// how chat messages flatten into one system and one user text, and the
// per-kind facts (label, data flow) its activity rows carry.
//
//   if (auto refusal = check_profile(profile, secrets)) return fail(*refusal);
//   Endpoint endpoint = resolve_endpoint(profile, secrets, addresses);
//   FlatPrompt prompt = flatten_messages(messages);
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/activity/activity_entry.h"
#include "app/settings/settings_llm.h"
#include "vorma-core/json.h"

namespace vorma::app::settings {
class SecretStore;
}

namespace vorma::app::llm {

using settings::LlmProfile;
using settings::LlmProviderKind;

// One message of a request; sent as {"role", "content"} with "content" left
// out when absent.
struct ChatMessage {
  std::string role; // "system" or "user"
  std::optional<std::string> content;
  bool operator==(const ChatMessage&) const = default;
};

// The base addresses the fixed kinds talk to. The program uses these values;
// tests point them at servers on the loopback interface.
struct ProviderAddresses {
  std::string openai = "https://api.openai.com/v1";
  std::string anthropic = "https://api.anthropic.com/v1";
  std::string ollama = "http://localhost:11434/v1";
  std::string local = "http://127.0.0.1:8847/v1"; // the built-in model server
};

// The addresses the program uses: the ones above, with Ollama's at the
// server VORMA_OLLAMA_BASE names when that is set (as for its model list).
ProviderAddresses program_addresses();

// The model file of the built-in server, and what its rows call it.
inline constexpr std::string_view kLocalModelFile = "Qwen3.5-4B-Q4_K_M.gguf";

// "OpenAI", "Anthropic", "Ollama", "Custom", "Claude Code", "Codex", "Built-in".
std::string_view provider_label(LlmProviderKind kind);
// Local for `ollama` and `local`, Unclassified for `custom`, External otherwise.
activity::DataFlow provider_data_flow(LlmProviderKind kind);

// Nothing when the profile may be used; otherwise the sentence for the user.
// `openAi` and `anthropic` need a stored key, `ollama` a model, `custom` a
// base address and then a model; the other kinds always pass.
std::optional<std::string> check_profile(const LlmProfile& profile,
                                         const settings::SecretStore& secrets);

struct Endpoint {
  std::optional<std::string> base_url;
  std::optional<std::string> api_key; // sent only when present
  std::optional<std::string> model;
  std::optional<Json> template_args; // sent as `chat_template_kwargs`
};

// Never fails: a key that cannot be read is an absent key. The fixed kinds
// take their address from `addresses` and ignore a stored one.
Endpoint resolve_endpoint(const LlmProfile& profile, const settings::SecretStore& secrets,
                          const ProviderAddresses& addresses = {});

struct FlatPrompt {
  std::string system;
  std::string user;
};

// A leading system message with content is the system text (and leaves the
// list when non-empty); every other content joins the user text with blank
// lines between.
FlatPrompt flatten_messages(const std::vector<ChatMessage>& messages);

// The stored text when present and non-empty, else what `fallback` gives.
std::optional<std::string>
string_or_else(const std::optional<std::string>& stored,
               const std::function<std::optional<std::string>()>& fallback);

// Whether the address names the loopback host by "127.0.0.1", "localhost"
// or "[::1]" anywhere; only chooses how a connection failure is worded.
bool is_loopback_url(std::string_view url);

// Whether a key may travel to `url`: https anywhere, plain http only to a
// host on this machine or the user's own network (loopback, private and
// link-local addresses, "localhost" and ".local" names).
bool key_may_travel_to(std::string_view url);

// The refusal of a call that would send the profile's key unencrypted.
std::string unencrypted_key_message(std::string_view profile_name);

// The sentence of a profile-related failure: the name between typographic quotes.
std::string quoted_name(std::string_view name);

} // namespace vorma::app::llm
