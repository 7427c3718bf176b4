#include "app/settings/settings_llm.h"

#include "app/settings/settings_json_read.h"

namespace vorma::app::settings {

using namespace internal;

namespace {
constexpr std::string_view kProvider[] = {"openAi",    "anthropic", "ollama", "custom",
                                          "claudeCli", "codex",     "local"};
constexpr std::string_view kPromptKind[] = {"summary", "dictationCleanup"};

// Strict: a kind outside the two is an error, not a catch-all.
Result<PromptKind> read_prompt_kind(const Json& value, std::string_view key) {
  VORMA_ASSIGN_OR_RETURN(auto text, read_enum_text(value, key));
  for (std::size_t i = 0; i < std::size(kPromptKind); ++i)
    if (kPromptKind[i] == text) return static_cast<PromptKind>(i);
  return unknown_variant(text, kPromptKind);
}
} // namespace

std::string_view to_string(LlmProviderKind v) { return enum_text(v, kProvider); }
std::string_view to_string(PromptKind v) { return enum_text(v, kPromptKind); }
LlmProviderKind llm_provider_kind_from_string(std::string_view text) {
  return enum_from_text(text, kProvider, LlmProviderKind::Local);
}

std::string_view provider_display_name(LlmProviderKind kind) {
  switch (kind) {
  case LlmProviderKind::OpenAi: return "OpenAI";
  case LlmProviderKind::Anthropic: return "Anthropic";
  case LlmProviderKind::Ollama: return "Ollama";
  case LlmProviderKind::Custom: return "Custom";
  case LlmProviderKind::ClaudeCli: return "Claude Code";
  case LlmProviderKind::Codex: return "Codex";
  case LlmProviderKind::Local: break;
  }
  return "Built-in";
}

LlmProfile builtin_llm_profile() {
  return LlmProfile{.id = "local",
                    .name = "Built-in",
                    .provider = LlmProviderKind::Local,
                    .model = std::nullopt,
                    .base_url = std::nullopt};
}

LlmSettings default_llm_settings() { return LlmSettings{}; }

namespace {
OrderedJson optional_text(const std::optional<std::string>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}
} // namespace

OrderedJson llm_profile_to_json(const LlmProfile& p) {
  OrderedJson out = OrderedJson::object();
  out["id"] = p.id;
  out["name"] = p.name;
  out["provider"] = to_string(p.provider);
  out["model"] = optional_text(p.model);
  out["baseUrl"] = optional_text(p.base_url);
  return out;
}

OrderedJson named_prompt_to_json(const NamedPrompt& p) {
  OrderedJson out = OrderedJson::object();
  out["id"] = p.id;
  out["name"] = p.name;
  out["body"] = p.body;
  out["kind"] = to_string(p.kind);
  return out;
}

OrderedJson llm_settings_to_json(const LlmSettings& l) {
  OrderedJson out = OrderedJson::object();
  OrderedJson profiles = OrderedJson::array();
  for (const auto& p : l.profiles)
    profiles.push_back(llm_profile_to_json(p));
  OrderedJson prompts = OrderedJson::array();
  for (const auto& p : l.prompts)
    prompts.push_back(named_prompt_to_json(p));
  out["profiles"] = std::move(profiles);
  out["summaryProfileId"] = optional_text(l.summary_profile_id);
  out["prompts"] = std::move(prompts);
  out["summaryPromptId"] = optional_text(l.summary_prompt_id);
  return out;
}

Result<LlmProfile> llm_profile_from_json(const Json& value) {
  using T = LlmProfile;
  static const Field<T> kFields[] = {
      {"id", kRequired, &set<&T::id, read_string>},
      {"name", kRequired, &set<&T::name, read_string>},
      {"provider", kRequired, &set<&T::provider, read_enum<llm_provider_kind_from_string>>},
      {"model", kOptional, &set<&T::model, read_opt_string>},
      {"baseUrl", kOptional, &set<&T::base_url, read_opt_string>},
  };
  return read_record(value, "struct LlmProfile", T{}, kFields);
}

Result<NamedPrompt> named_prompt_from_json(const Json& value) {
  using T = NamedPrompt;
  static const Field<T> kFields[] = {
      {"id", kRequired, &set<&T::id, read_string>},
      {"name", kRequired, &set<&T::name, read_string>},
      {"body", kRequired, &set<&T::body, read_string>},
      {"kind", kOptional, &set<&T::kind, read_prompt_kind>},
  };
  return read_record(value, "struct NamedPrompt", T{}, kFields);
}

Result<LlmSettings> llm_settings_from_json(const Json& value, const LenientRead* lenient) {
  using T = LlmSettings;
  // The fill value is the default record: the built-in profile is supplied only
  // when `profiles` is absent, never added to a list that is present.
  static const Field<T> kFields[] = {
      {"profiles", kOptional, &set<&T::profiles, read_list<llm_profile_from_json>>},
      {"summaryProfileId", kOptional, &set<&T::summary_profile_id, read_opt_string>},
      {"prompts", kOptional, &set<&T::prompts, read_list<named_prompt_from_json>>},
      {"summaryPromptId", kOptional, &set<&T::summary_prompt_id, read_opt_string>},
  };
  return read_record(value, "struct LlmSettings", default_llm_settings(), kFields, lenient);
}

} // namespace vorma::app::settings
