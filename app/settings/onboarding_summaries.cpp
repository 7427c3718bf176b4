/*
 * Finds out which back ends could write summaries and keeps the resulting rows for the later pick
 * to be checked against. The command builds the probes, `detect_summary_options` runs them side by
 * side, and `build_summary_options` combines their results with the current profiles. The rows go
 * both to the caller and into `OfferedSummaryOptions`, where a generation number taken before
 * probing keeps a slow, older detection from replacing the rows of a newer one.
 */
#include "app/settings/onboarding_summaries.h"

#include <array>
#include <future>
#include <memory>
#include <utility>

#include "app/frame/state.h"
#include "app/llm/claude_cli/agent.h"
#include "app/llm/cli_agent/agent.h"
#include "app/llm/cli_agent/sign_in.h"
#include "app/llm/codex_cli/agent.h"
#include "app/llm/summarization.h"
#include "app/settings/cli_status.h"
#include "app/settings/settings_commands.h"
#include "app/settings/store.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

namespace {

constexpr std::string_view kTarget = "vorma_app::settings::onboarding";

struct ReadinessName {
  SummaryReadiness readiness;
  std::string_view text;
};
// A readiness added to the enum needs an entry here and a larger array size; without one
// `to_string` reports it as "unverified".
constexpr std::array<ReadinessName, 7> kReadinessNames{{
    {SummaryReadiness::Ready, "ready"},
    {SummaryReadiness::NotInstalled, "notInstalled"},
    {SummaryReadiness::SignedOut, "signedOut"},
    {SummaryReadiness::KeyInTerminal, "keyInTerminal"},
    {SummaryReadiness::Unverified, "unverified"},
    {SummaryReadiness::NoModels, "noModels"},
    {SummaryReadiness::TimedOut, "timedOut"},
}};

// Embedding models answer with vectors, not text.
bool is_embedding_model(const TagEntry& entry) {
  // The name is tried first because the family details are optional: "nomic-embed-text" is
  // recognised without them. An entry with neither sign counts as a text model.
  if (entry.name.find("embed") != std::string::npos) return true;
  if (!entry.details || !entry.details->family) return false;
  const std::string& family = *entry.details->family;
  return family == "bert" || family == "nomic-bert";
}

// The fields every row fills from the profile it stands for.
SummaryOption row_for(LlmProviderKind provider, std::string name, SummaryReadiness readiness,
                      const LlmSettings& llm) {
  SummaryOption row;
  row.provider = provider;
  row.name = std::move(name);
  row.readiness = readiness;
  // The row keeps a null model when its profile has none, and both fields stay null when no
  // profile matches.
  if (const LlmProfile* profile = profile_for_provider(llm, provider)) {
    row.profile_id = profile->id;
    row.model = profile->model;
  }
  return row;
}

SummaryOption agent_row(const llm::cli_agent::CliAgent& agent, LlmProviderKind provider,
                        SummaryReadiness readiness, const LlmSettings& llm) {
  SummaryOption row = row_for(provider, std::string(agent.label()), readiness, llm);
  using llm::CliSignInStatus;
  // Just these two states get a label; for the others `unready_label` stays empty and the
  // readiness itself has to tell them apart.
  if (readiness == SummaryReadiness::NotInstalled || readiness == SummaryReadiness::TimedOut)
    row.unready_label =
        llm::cli_sign_in_labels(agent.command(), readiness == SummaryReadiness::NotInstalled
                                                     ? CliSignInStatus::NotInstalled
                                                     : CliSignInStatus::TimedOut)
            .label;
  return row;
}

SummaryOption ollama_row(const std::optional<std::vector<TagEntry>>& installed,
                         const LlmSettings& llm) {
  // No answer and an empty answer differ: a missing list gives NotInstalled, while a list with
  // nothing usable, such as embedding models alone, gives NoModels.
  std::vector<std::string> usable;
  if (installed) usable = summary_capable_ollama_models(*installed);
  const SummaryReadiness readiness = !installed       ? SummaryReadiness::NotInstalled
                                     : usable.empty() ? SummaryReadiness::NoModels
                                                      : SummaryReadiness::Ready;
  SummaryOption row = row_for(LlmProviderKind::Ollama, "Ollama", readiness, llm);
  // Must run before `usable` is moved away on the next line. A model set in the profile wins, even
  // one that is not among the usable models.
  if (!row.model && !usable.empty()) row.model = usable.front();
  row.models = std::move(usable);
  return row;
}

} // namespace

std::string_view to_string(SummaryReadiness readiness) {
  for (const auto& name : kReadinessNames)
    if (name.readiness == readiness) return name.text;
  return "unverified";
}

OrderedJson to_json(const SummaryOption& option) {
  OrderedJson out;
  out["provider"] = to_string(option.provider);
  out["name"] = option.name;
  out["model"] = optional_json(option.model);
  out["models"] = option.models;
  out["readiness"] = to_string(option.readiness);
  out["unreadyLabel"] = optional_json(option.unready_label);
  out["profileId"] = optional_json(option.profile_id);
  return out;
}

// Numbers follow the order in which detections start, not the order in which they finish.
std::uint64_t OfferedSummaryOptions::begin_detection() { return ++generation_; }

bool OfferedSummaryOptions::keep_unless_newer_kept(std::uint64_t generation,
                                                   const std::vector<SummaryOption>& rows) {
  std::lock_guard lock(mutex_);
  // If detections 1 and 2 overlap and 2 finishes first, 2 is kept and 1 is then turned away. An
  // equal number passes, so the same detection may store its rows again.
  if (generation < kept_generation_) return false;
  kept_generation_ = generation;
  rows_ = rows;
  return true;
}

// Returns a copy made under the lock, so the caller can read it while another detection replaces
// the rows.
std::vector<SummaryOption> OfferedSummaryOptions::rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

// The summary profile comes first, then list order, so with several profiles of one provider the
// one in use is found. The pointer leads into `llm` and is valid only while that object lives and
// its profiles are unchanged.
const LlmProfile* profile_for_provider(const LlmSettings& llm, LlmProviderKind provider) {
  if (llm.summary_profile_id)
    if (const LlmProfile* chosen = llm::find_llm_profile(llm, *llm.summary_profile_id);
        chosen && chosen->provider == provider)
      return chosen;
  for (const LlmProfile& profile : llm.profiles)
    if (profile.provider == provider) return &profile;
  return nullptr;
}

std::vector<std::string> summary_capable_ollama_models(const std::vector<TagEntry>& installed) {
  std::vector<std::string> names;
  // Models with a remote host are left out too. The installed order is kept, which makes the first
  // usable model the default proposal in `ollama_row`.
  for (const TagEntry& entry : installed)
    if (!entry.remote_host && !is_embedding_model(entry)) names.push_back(entry.name);
  return names;
}

// The order of the rows is fixed and back ends that are not ready are included, so the result has
// a row for each of the three.
std::vector<SummaryOption> build_summary_options(const AgentReadiness& agents,
                                                 const std::optional<std::vector<TagEntry>>& ollama,
                                                 const Settings& settings) {
  return {
      agent_row(llm::claude_cli::claude_code_agent(), LlmProviderKind::ClaudeCli, agents.claude,
                settings.llm),
      agent_row(llm::codex_cli::codex_agent(), LlmProviderKind::Codex, agents.codex, settings.llm),
      ollama_row(ollama, settings.llm),
  };
}

std::vector<SummaryOption> detect_summary_options(OfferedSummaryOptions& offered,
                                                  const SummaryProbes& probes,
                                                  const SettingsStore& store) {
  // Taken before the probes start; taken afterwards, a slow detection would count as the newest
  // and overwrite fresher rows.
  const std::uint64_t generation = offered.begin_detection();
  // Each probe waits on a child process or the network; none waits on another.
  auto claude = std::async(std::launch::async, [&] {
    return probes.agent(llm::claude_cli::claude_code_agent().command());
  });
  auto codex = std::async(std::launch::async,
                          [&] { return probes.agent(llm::codex_cli::codex_agent().command()); });
  auto tags = std::async(std::launch::async, [&] { return probes.ollama_tags(); });
  // All three probes are already running, so the wait is about as long as the slowest one. `get`
  // rethrows a probe's exception; the remaining futures then block on destruction, so no thread
  // outlives the captured references.
  const AgentReadiness agents{.claude = claude.get(), .codex = codex.get()};
  std::optional<std::vector<TagEntry>> installed;
  if (auto body = tags.get()) installed = fetch_ollama_models(*body);

  // The snapshot is read after the waiting, so profiles edited in the meantime show up in the
  // rows.
  auto rows = build_summary_options(agents, installed, *store.snapshot());
  if (!offered.keep_unless_newer_kept(generation, rows))
    log::debug(kTarget, "summary options of detection {} superseded by a later one", generation);
  // A superseded detection still returns its own rows to its caller; they are just not the ones a
  // pick is checked against.
  return rows;
}

CommandResult settings_onboarding_summary_options_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  auto offered = call.app().managed<OfferedSummaryOptions>();
  if (!offered) return fail("the offered summary options are not available");
  auto tools = state->cli_tools;
  if (!tools) return fail("The command-line tool lookup is not available");
  // The lambda captures the local `tools` by reference. That holds because
  // `detect_summary_options` does not return before its probes have finished.
  const SummaryProbes probes{
      .agent = [&tools](std::string_view command) { return cli_readiness(*tools, command); },
      .ollama_tags = [] { return list_ollama_tags(); },
  };
  OrderedJson rows = OrderedJson::array();
  for (const SummaryOption& row : detect_summary_options(*offered, probes, *store))
    rows.push_back(to_json(row));
  return rows;
}

} // namespace vorma::app::settings
