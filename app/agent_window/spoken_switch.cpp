/*
 * Narrows a spoken line step by step to one workspace, giving up with nothing at the first step
 * that fails. The line is split into words, the first must be one of the assistant's names, a
 * command phrase must follow, and all the words left must equal a workspace's display name. What
 * the switch would add to the current permissions is worked out last, for the match alone.
 */
#include "app/agent_window/spoken_switch.h"

#include <algorithm>
#include <array>

#include "app/agent_window/assistant_words.h"
#include "app/agent_window/window/switching.h"

namespace vorma::app::agent_window {
namespace {

using Words = std::span<const std::string>;

// Tried in this order; the first that fits is taken.
const std::array<std::vector<std::string>, 3> kCommandPhrases = {{
    {"switch", "to"},
    {"work", "in"},
    {"use"},
}};

// The words after the first phrase that the request starts with and that
// leaves at least one word; nothing when none fits.
std::optional<Words> target_words(Words after_name) {
  for (const auto& phrase : kCommandPhrases) {
    // At least one word must remain: an empty target would match a workspace whose name has no
    // words. The check also keeps first() within the span.
    if (after_name.size() <= phrase.size()) continue;
    if (std::ranges::equal(after_name.first(phrase.size()), phrase))
      return after_name.subspan(phrase.size());
  }
  return std::nullopt;
}

// The only workspace these words name; nothing when none or several do.
const settings::AgentWorkspace*
only_workspace_named(Words words, std::span<const settings::AgentWorkspace> all) {
  const settings::AgentWorkspace* found = nullptr;
  for (const auto& workspace : all) {
    if (!words_name_workspace(words, workspace)) continue;
    // A second match ends the search, so list order never settles a tie.
    if (found != nullptr) return nullptr;
    found = &workspace;
  }
  return found;
}

} // namespace

bool words_name_workspace(Words spoken, const settings::AgentWorkspace& workspace) {
  const auto name_words = text_words(settings::workspace_display_name(workspace));
  return std::ranges::equal(spoken, name_words);
}

std::optional<SpokenSwitch>
spoken_switch_target(std::string_view text, const std::optional<SwitchAsker>& asker,
                     const SwitchProfile& profile,
                     std::span<const settings::AgentWorkspace> workspaces) {
  if (!asker || asker->heard_on_call) return std::nullopt;
  const auto words = trim_address_words(utterance_words(text));
  // front() below needs at least one word.
  if (words.empty()) return std::nullopt;
  const auto names = assistant_name_words(profile.name, profile.aliases);
  if (std::ranges::find(names, words.front()) == names.end()) return std::nullopt;

  const auto target = target_words(Words(words).subspan(1));
  if (!target) return std::nullopt;

  // The target as spoken goes first, so "the notes" prefers a workspace called "The Notes" to one
  // called "notes".
  std::vector<Words> attempts{*target};
  // A lone "the" is kept, since dropping it would leave an empty target.
  if (target->size() > 1 && target->front() == "the") attempts.push_back(target->subspan(1));
  for (Words attempt : attempts) {
    const auto* workspace = only_workspace_named(attempt, workspaces);
    // Several matches also lead on to the attempt without the article.
    if (workspace == nullptr) continue;
    SpokenSwitch heard{workspace->id, settings::workspace_display_name(*workspace), std::nullopt};
    const auto grants = switch_grants(workspaces, profile.workspace_id, *workspace);
    if (!grants.empty()) heard.grant_sentence = switch_grants_sentence(grants);
    return heard;
  }
  return std::nullopt;
}

} // namespace vorma::app::agent_window
