/*
 * Decides whether a back end can run now and, for Codex, whether its feature listing names
 * everything that has to be switched off. The readiness check looks the program up, then passes
 * the same finder to the probe, which answers from a kept verdict or runs a child and reads its
 * output. `probing_` is held for a whole probe, `verdict_mutex_` only for moments around reading
 * or storing the verdict. Where both are held, `probing_` is taken first.
 */
#include "app/agent_window/exec/codex_probe.h"

#include <set>
#include <variant>

#include "app/agent_window/runner/internal/program.h"
#include "app/agent_window/runner/runner.h"
#include "app/cli_path/search_path.h"
#include "app/llm/cli_agent/probe.h"
#include "app/llm/codex_cli/agent.h"
#include "app/text/unicode.h"
#include "vorma-core/utf8.h"

namespace vorma::app::agent_window {
namespace {

// What one run of the feature listing says: a verdict, or none when the
// child could not be started, read or waited for in time.
std::optional<bool> probe_verdict(const std::filesystem::path& program,
                                  const CodexProbe::PathValue& path_value,
                                  std::chrono::milliseconds limit) {
  process::Command command{.program = program.string(), .args = {"features", "list"}};
  const std::string program_text = to_valid_utf8(program.string());
  if (const auto path = find_on_path(program_text, path_value ? path_value() : registry_path()))
    command.env_set.push_back("PATH=" + *path);
  const llm::ProbeOutcome outcome = llm::run_cli_probe(std::move(command), limit);
  const auto* finished = std::get_if<llm::ProbeFinished>(&outcome);
  if (!finished) return std::nullopt;
  // A failed exit is a verdict against, even after a complete listing. Only a run that did not
  // finish gives no verdict and may be repeated.
  if (finished->exit_code != 0) return false;
  return codex_features_complete(to_valid_utf8(finished->stdout_bytes));
}

Status verdict_status(bool can_switch_off) {
  if (can_switch_off) return {};
  return fail(std::string(kCodexToolsStayOn));
}

} // namespace

bool codex_features_complete(std::string_view listing) {
  // The set holds views and not copies, so the text they point into has to live until the lookups
  // below.
  std::set<std::string_view, std::less<>> first_words;
  // With `<=` an empty listing, or the end after a final line feed, gives one more empty line,
  // which has no words to insert. For "a\nb", of size 3, lines start at 0 and 2; then `start`
  // becomes 4 and the loop ends.
  for (std::size_t start = 0; start <= listing.size();) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    const auto words = text::unicode_words(listing.substr(start, end - start));
    if (!words.empty()) first_words.insert(words.front());
    start = end + 1;
  }
  for (const std::string_view feature : llm::codex_cli::kDisabledFeatures)
    if (!first_words.contains(feature)) return false;
  return true;
}

Status CodexProbe::check(const settings::AgentProfile& profile, CliToolFinder& tools,
                         const PathValue& path_value, std::chrono::milliseconds limit) {
  if (profile.backend != settings::AgentBackend::Codex) return {};
  // A missing Codex is for the run that needs it to report.
  const CliLookup lookup = tools.find(llm::codex_cli::codex_agent().command());
  if (!lookup.path) return {};
  {
    std::lock_guard lock(verdict_mutex_);
    if (verdict_) return verdict_status(*verdict_);
  }
  // Callers that come while a probe runs wait for it and take its verdict;
  // when it gave none, the next of them probes in turn.
  std::lock_guard probing(probing_);
  {
    std::lock_guard lock(verdict_mutex_);
    if (verdict_) return verdict_status(*verdict_);
  }
  const std::optional<bool> verdict = probe_verdict(*lookup.path, path_value, limit);
  // This caller gets the same refusal as for a verdict against, but `verdict_` stays empty, so the
  // refusal is not kept.
  if (!verdict) return verdict_status(false);
  {
    std::lock_guard lock(verdict_mutex_);
    verdict_ = *verdict;
  }
  return verdict_status(*verdict);
}

Status check_assistant_backend(const settings::AgentProfile& profile,
                               const RunEnvironment& environment, CodexProbe& probe) {
  const llm::cli_agent::CliAgent& agent = agent_for(profile.backend);
  // A finder made here lives for this call only; the lookup below and the probe's own both use it.
  const auto tools = environment.tools ? environment.tools : std::make_shared<CliToolFinder>();
  const CliLookup lookup = tools->find(agent.command());
  if (!lookup.path) return fail(internal::missing_program(agent, lookup.failure).text);
  return probe.check(profile, *tools, environment.path_value);
}

} // namespace vorma::app::agent_window
