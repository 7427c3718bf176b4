// The onboarding's summary step: which of the back ends that can write
// summaries on this computer (Claude Code, Codex, a local Ollama server) are
// ready, one row each, and the rows last offered, so that the user's choice is
// checked against what was shown. The built-in model is offered by the front
// end on its own.
//
//   auto rows = build_summary_options({.claude = Ready, .codex = NotInstalled}, models, settings);
//   if (offered.keep_unless_newer_kept(generation, rows)) ...
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_context.h"
#include "app/settings/ollama.h"
#include "app/settings/settings.h"

namespace vorma::app::settings {

class SettingsStore;

// Whether a back end can write summaries now. The underlying type lets
// cli_status.h name it without this header.
enum class SummaryReadiness : std::uint8_t {
  Ready,         // "ready"
  NotInstalled,  // "notInstalled": no agent, or no Ollama server answering
  SignedOut,     // "signedOut"
  KeyInTerminal, // "keyInTerminal": the agent's key is set only in the user's terminal
  Unverified,    // "unverified": the sign-in state is undetermined
  NoModels,      // "noModels": Ollama answers without a usable model
  TimedOut,      // "timedOut": an agent check did not finish in time
};

std::string_view to_string(SummaryReadiness readiness);

// One row of the summary step.
struct SummaryOption {
  LlmProviderKind provider = LlmProviderKind::Local; // ClaudeCli, Codex or Ollama
  std::string name;
  std::optional<std::string> model; // to preselect
  std::vector<std::string> models;  // to pick from; Ollama's only
  SummaryReadiness readiness = SummaryReadiness::NotInstalled;
  std::optional<std::string> unready_label; // a missing or unchecked agent's sentence
  std::optional<std::string> profile_id;    // the existing profile the row stands for
  bool operator==(const SummaryOption&) const = default;
};

// {provider, name, model, models, readiness, unreadyLabel, profileId}.
OrderedJson to_json(const SummaryOption& option);

// The rows the latest finished detection offered, for the process's life.
// Each detection takes a generation when it starts; its rows replace those of
// any earlier one, so a slow earlier detection never overwrites a later one,
// and rows an answer showed stand while a newer detection is still probing.
class OfferedSummaryOptions {
public:
  // A new generation for a detection that starts now.
  std::uint64_t begin_detection();
  // Replaces the rows unless a detection that began after `generation` has
  // kept its own; false (and nothing changed) then.
  bool keep_unless_newer_kept(std::uint64_t generation, const std::vector<SummaryOption>& rows);
  // A copy of the rows; empty before the first detection.
  std::vector<SummaryOption> rows() const;

private:
  std::atomic<std::uint64_t> generation_{0};
  mutable std::mutex mutex_;
  std::uint64_t kept_generation_ = 0;
  std::vector<SummaryOption> rows_;
};

// The profile a row of `provider` stands for: the summary profile when it has
// that provider, else the first profile of that provider, else null.
const LlmProfile* profile_for_provider(const LlmSettings& llm, LlmProviderKind provider);

// Installed Ollama models that can write summaries, in the server's order:
// none served from elsewhere and no embedding models.
std::vector<std::string> summary_capable_ollama_models(const std::vector<TagEntry>& installed);

struct AgentReadiness {
  SummaryReadiness claude = SummaryReadiness::NotInstalled;
  SummaryReadiness codex = SummaryReadiness::NotInstalled;
};

// The three rows, Claude Code, Codex and Ollama, from what the probes found:
// the agents' readiness and Ollama's installed models (none when the server
// did not answer).
std::vector<SummaryOption> build_summary_options(const AgentReadiness& agents,
                                                 const std::optional<std::vector<TagEntry>>& ollama,
                                                 const Settings& settings);

// The probes of one detection; each blocks.
struct SummaryProbes {
  std::function<SummaryReadiness(std::string_view command)> agent; // "claude" or "codex"
  std::function<std::optional<std::string>()> ollama_tags;         // the tag list's body
};

// One detection: takes a generation, runs the two agent probes and the tag
// list at once, builds the rows from the settings as they are then, keeps
// them in `offered` unless a later detection began meanwhile, and returns
// them. Blocks until every probe has finished.
std::vector<SummaryOption> detect_summary_options(OfferedSummaryOptions& offered,
                                                  const SummaryProbes& probes,
                                                  const SettingsStore& store);

// No arguments; the three rows as a JSON array.
CommandResult settings_onboarding_summary_options_command(CommandContext& call);

} // namespace vorma::app::settings
