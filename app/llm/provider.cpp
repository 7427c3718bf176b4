/*
 * Works out from a stored profile whether it can be used, where its requests go and what they
 * carry. check_profile reports a missing field as a sentence for the user, while resolve_endpoint
 * simply leaves such a field absent, so the check belongs first. Whether the key may be sent to
 * the resolved address is a separate question, answered by key_may_travel_to without any network
 * lookup. The remaining functions shape messages and supply wording and labels; nothing here keeps
 * state between calls.
 */
#include "app/llm/provider.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include <fmt/core.h>

#include "app/http/http_client.h"
#include "app/settings/ollama.h"
#include "app/settings/secret_store.h"

namespace vorma::app::llm {

namespace {

bool has_text(const std::optional<std::string>& value) { return value && !value->empty(); }

// Accepts dotted-decimal literals in the loopback, private and link-local ranges; a host name
// fails the parse and gives false.
bool private_ipv4(const std::string& host) {
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  // Host byte order puts the first octet in the top bits, which the prefix comparison below relies
  // on.
  const std::uint32_t a = ntohl(address.s_addr);
  const auto in = [a](std::uint32_t net, int bits) {
    return (a >> (32 - bits)) == (net >> (32 - bits));
  };
  return in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) ||
         in(0xA9FE0000, 16);
}

// The /10 prefix covers the first byte and the top two bits of the second, hence the 0xC0 mask:
// febf:: passes (0xBF gives 0x80), fec0:: does not (0xC0 stays 0xC0).
bool private_ipv6(const std::string& host) {
  std::array<unsigned char, 16> bytes{};
  if (::inet_pton(AF_INET6, host.c_str(), bytes.data()) != 1) return false;
  static constexpr std::array<unsigned char, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 0, 1};
  // fe80::/10 is link-local.
  return bytes == kLoopback || (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80);
}

// Whether a profile of the kind may have an API key in the credential store:
// every kind but the built-in model and the command-line agents.
bool carries_api_key(LlmProviderKind kind) {
  switch (kind) {
  case LlmProviderKind::OpenAi:
  case LlmProviderKind::Anthropic:
  case LlmProviderKind::Ollama:
  case LlmProviderKind::Custom: return true;
  case LlmProviderKind::ClaudeCli:
  case LlmProviderKind::Codex:
  case LlmProviderKind::Local: break;
  }
  return false;
}

} // namespace

std::string_view provider_label(LlmProviderKind kind) {
  // The activity log's name for the built-in server is the one the user reads.
  static_assert(activity::kBuiltInProvider == "Built-in");
  return settings::provider_display_name(kind);
}

activity::DataFlow provider_data_flow(LlmProviderKind kind) {
  switch (kind) {
  case LlmProviderKind::Ollama:
  case LlmProviderKind::Local: return activity::DataFlow::Local;
  case LlmProviderKind::Custom: return activity::DataFlow::Unclassified;
  // A kind not listed above is reported as External, so a new local kind needs its own case.
  default: return activity::DataFlow::External;
  }
}

std::string quoted_name(std::string_view name) { return fmt::format("\u201c{}\u201d", name); }

std::optional<std::string> check_profile(const LlmProfile& profile,
                                         const settings::SecretStore& secrets) {
  const std::string name = quoted_name(profile.name);
  switch (profile.provider) {
  case LlmProviderKind::Ollama:
    if (has_text(profile.model)) return std::nullopt;
    return fmt::format(
        "No model specified for {}. Enter an Ollama model name in Settings \u2192 LLMs.", name);
  case LlmProviderKind::Custom:
    if (!has_text(profile.base_url))
      return fmt::format("No URL specified for {}. Enter a base URL in Settings \u2192 LLMs.",
                         name);
    if (!has_text(profile.model))
      return fmt::format("No model specified for {}. Enter a model name in Settings \u2192 LLMs.",
                         name);
    return std::nullopt;
  case LlmProviderKind::OpenAi:
  case LlmProviderKind::Anthropic:
    // An empty stored key counts as missing, just like an absent one.
    if (has_text(secrets.read_llm_api_key(profile.id))) return std::nullopt;
    return fmt::format("No API key configured for {}. Add your key in Settings \u2192 LLMs.", name);
  case LlmProviderKind::ClaudeCli:
  case LlmProviderKind::Codex:
  case LlmProviderKind::Local: break;
  }
  return std::nullopt;
}

ProviderAddresses program_addresses() {
  ProviderAddresses addresses;
  // A variable that is set but empty is treated as unset and keeps the default address.
  if (const char* given = std::getenv("VORMA_OLLAMA_BASE"); given != nullptr && *given != '\0')
    addresses.ollama = settings::ollama_base_url() + "/v1";
  return addresses;
}

Endpoint resolve_endpoint(const LlmProfile& profile, const settings::SecretStore& secrets,
                          const ProviderAddresses& addresses) {
  Endpoint endpoint;
  switch (profile.provider) {
  case LlmProviderKind::OpenAi: endpoint.base_url = addresses.openai; break;
  case LlmProviderKind::Anthropic: endpoint.base_url = addresses.anthropic; break;
  case LlmProviderKind::Ollama: endpoint.base_url = addresses.ollama; break;
  case LlmProviderKind::Custom: endpoint.base_url = profile.base_url; break;
  case LlmProviderKind::Local: endpoint.base_url = addresses.local; break;
  case LlmProviderKind::ClaudeCli:
  case LlmProviderKind::Codex: break;
  }
  // The built-in server and the agents take no key: asking the keyring for
  // one would only wait on it, and warn on every request where it is away.
  if (carries_api_key(profile.provider)) endpoint.api_key = secrets.read_llm_api_key(profile.id);
  // The built-in defaults apply only when no model is stored at all; kinds other than these two
  // then stay without a model.
  if (profile.model) {
    endpoint.model = profile.model;
  } else if (profile.provider == LlmProviderKind::OpenAi) {
    endpoint.model = "gpt-5.4";
  } else if (profile.provider == LlmProviderKind::Anthropic) {
    endpoint.model = "claude-sonnet-4-6";
  }
  if (profile.provider == LlmProviderKind::Local)
    endpoint.template_args = Json{{"enable_thinking", false}};
  return endpoint;
}

FlatPrompt flatten_messages(const std::vector<ChatMessage>& messages) {
  FlatPrompt prompt;
  std::size_t first = 0;
  if (!messages.empty() && messages.front().role == "system" && messages.front().content) {
    prompt.system = *messages.front().content;
    // An empty system text stays in the list and goes through the loop below like any other
    // message.
    if (!prompt.system.empty()) first = 1;
  }
  // Tracks whether a message was added, not whether the text is non-empty: contents "a", absent,
  // "b" give "a\n\nb", while "" and "b" give "\n\nb".
  bool joined = false;
  for (std::size_t i = first; i < messages.size(); ++i) {
    if (!messages[i].content) continue;
    if (joined) prompt.user += "\n\n";
    prompt.user += *messages[i].content;
    joined = true;
  }
  return prompt;
}

std::optional<std::string>
string_or_else(const std::optional<std::string>& stored,
               const std::function<std::optional<std::string>()>& fallback) {
  // The fallback runs only when the stored text is missing or empty, so a costly one is not called
  // needlessly; an unset function gives nothing.
  if (has_text(stored)) return stored;
  return fallback ? fallback() : std::nullopt;
}

bool is_loopback_url(std::string_view url) {
  return url.find("127.0.0.1") != std::string_view::npos ||
         url.find("localhost") != std::string_view::npos ||
         url.find("[::1]") != std::string_view::npos;
}

bool key_may_travel_to(std::string_view url) {
  // Read as the HTTP client reads it, so the host checked is the host reached.
  const auto parts = http::url_scheme_and_host(url);
  // An address that cannot be parsed is refused, as is any scheme other than http and https.
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  if (parts->scheme != "http" || parts->host.empty()) return false;
  const std::string& host = parts->host;
  if (host == "localhost" || host.ends_with(".local")) return true;
  return private_ipv4(host) || private_ipv6(host);
}

std::string unencrypted_key_message(std::string_view profile_name) {
  return fmt::format("{} has an http address, which would send its API key unencrypted. Use an "
                     "https address in Settings \u2192 LLMs.",
                     quoted_name(profile_name));
}

} // namespace vorma::app::llm
