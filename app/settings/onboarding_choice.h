// The onboarding's summary choice turned into settings: a profile for the
// chosen back end made the summary profile, the built-in model's profiles
// dropped when something else was chosen (with the dictation references to
// them), and the onboarding optionally marked completed, all in one pass of
// the collection update path. The choice is checked against the rows the
// summary step last offered (onboarding_summaries.h).
//
//   OnboardingPick pick{.kind = OnboardingPick::Kind::Provider, .provider =
//   LlmProviderKind::Ollama,
//                       .model = "llama3.2:3b"};
//   auto document = apply_onboarding_pick(pick, false, store, offered, app);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command_context.h"
#include "app/settings/settings_llm.h"

namespace vorma::app::settings {

class SettingsStore;
class OfferedSummaryOptions;

// The `pick` argument, tagged by `kind`: "provider" (with `provider` and an
// optional `model`), "nothing" or "skip".
struct OnboardingPick {
  enum class Kind { Provider, Nothing, Skip };
  Kind kind = Kind::Nothing;
  LlmProviderKind provider = LlmProviderKind::Local; // only for Provider
  std::optional<std::string> model;                  // only for Provider
  bool operator==(const OnboardingPick&) const = default;
};

// Reads the argument; an unknown or missing `kind`, a missing `provider` or a
// value of the wrong type throws the JSON reader's type error, which the
// command layer words as the argument's error.
void from_json(const Json& value, OnboardingPick& out);

// The provider's name in "<name> is not ready to write summaries".
std::string_view provider_debug_name(LlmProviderKind provider);

// The whole choice: reads the offered rows, checks a provider pick's
// readiness, then one pass of the update path and settings:changed with the
// document after it (also after a rejection, which is not a failure here).
// Fails only with "<name> is not ready to write summaries".
CommandResult apply_onboarding_pick(const OnboardingPick& pick, bool complete_onboarding,
                                    SettingsStore& store, const OfferedSummaryOptions& offered,
                                    AppHandle& app);

// {pick, completeOnboarding}: `apply_onboarding_pick`.
CommandResult settings_set_onboarding_summarization_command(CommandContext& call);

} // namespace vorma::app::settings
