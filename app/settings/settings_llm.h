// Language-model settings (the document's `llm` record): the user's profiles
// (which back end, model and base address), named prompts, and which profile
// and prompt summaries use. A profile's API key is never part of this record:
// it lives in the credential store under the profile's id (llm_defaults.h).
//
//   const LlmSettings& llm = s.llm;
//   for (const LlmProfile& p : llm.profiles) if (p.id == llm.summary_profile_id) ...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_json_fwd.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

// Kind of back end serving a profile; unknown text reads as Local.
enum class LlmProviderKind { OpenAi, Anthropic, Ollama, Custom, ClaudeCli, Codex, Local };

// What a prompt is for. Strict: unknown text is a reading error.
enum class PromptKind { Summary, DictationCleanup };

std::string_view to_string(LlmProviderKind value);
std::string_view to_string(PromptKind value);
// What the user reads for a provider: "OpenAI", "Anthropic", "Ollama",
// "Custom", "Claude Code", "Codex", "Built-in".
std::string_view provider_display_name(LlmProviderKind kind);
LlmProviderKind llm_provider_kind_from_string(std::string_view text);

struct LlmProfile {
  std::string id; // also the key of its secret in the credential store
  std::string name;
  LlmProviderKind provider = LlmProviderKind::Local;
  std::optional<std::string> model;    // null: the back end's default model
  std::optional<std::string> base_url; // JSON `baseUrl`
  bool operator==(const LlmProfile&) const = default;
};

struct NamedPrompt {
  std::string id;
  std::string name;
  std::string body;
  PromptKind kind = PromptKind::Summary;
  bool operator==(const NamedPrompt&) const = default;
};

// id "local", name "Built-in", provider Local, no model, no base address.
LlmProfile builtin_llm_profile();

struct LlmSettings {
  std::vector<LlmProfile> profiles = {builtin_llm_profile()};
  std::optional<std::string> summary_profile_id = std::string("local");
  std::vector<NamedPrompt> prompts;
  std::optional<std::string> summary_prompt_id;
  bool operator==(const LlmSettings&) const = default;
};

// The built-in profile alone, no prompts, summary profile "local", no prompt.
LlmSettings default_llm_settings();

OrderedJson llm_settings_to_json(const LlmSettings& value);
OrderedJson llm_profile_to_json(const LlmProfile& value);
OrderedJson named_prompt_to_json(const NamedPrompt& value);
// Absent fields come from default_llm_settings(); an empty `profiles` stays empty.
Result<LlmSettings> llm_settings_from_json(const Json& value, const LenientRead* lenient = nullptr);
Result<LlmProfile> llm_profile_from_json(const Json& value);
Result<NamedPrompt> named_prompt_from_json(const Json& value);

} // namespace vorma::app::settings
