/*
 * Runs a stored dictation through the cleanup model again and writes the result back to its row.
 * The row is read, the start text and profile are chosen, the reply goes through the replacement
 * rules, and only then is the row updated and the windows told. Each failure returns at once, so a
 * refused or empty cleanup leaves the row untouched. One settings snapshot serves the whole call,
 * so the prompt, profile and rules agree even if the settings change meanwhile.
 */
#include "app/dictation/refine_command.h"

#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/dictation/replacements.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/transcript/dictations.h"

namespace vorma::app::dictation {

Status refine_dictation(AppHandle& app, std::string_view id, std::string_view source,
                        std::string_view profile_id, const CleanupOptions& options) {
  const bool from_raw = source == "raw";
  // Checked before the state, so a wrong source is reported as such even when the app has no
  // state.
  if (!from_raw && source != "refined") return fail("Unknown refine source: {}", source);
  const auto state = app.state();
  if (!state || !state->settings || !state->db) return fail("App state unavailable");
  const std::shared_ptr<const settings::Settings> settings = state->settings->snapshot();
  const std::shared_ptr<database::DbPool> pool = state->db;

  VORMA_ASSIGN_OR_RETURN(auto found, run_blocking<std::optional<transcript::DictationRecord>>(
                                         app, [pool, key = std::string(id)] {
                                           return transcript::get_dictation(*pool, key);
                                         }));
  if (!found) return fail("Dictation not found");
  // A row never cleaned has no refined text, so "refined" falls back to the spoken one. The
  // reference points into `found`, which must stay alive while it is used.
  const std::string& start_text =
      !from_raw && found->cleaned_text ? *found->cleaned_text : found->text;

  // Points into the snapshot held by `settings`; should two profiles share an id, the first wins.
  const settings::LlmProfile* profile = nullptr;
  for (const auto& candidate : settings->llm.profiles)
    if (candidate.id == profile_id) {
      profile = &candidate;
      break;
    }
  if (!profile) return fail("LLM profile not found");

  CleanupRequest request{.system_prompt = cleanup_system_prompt(*settings),
                         .text = start_text,
                         .profile = *profile,
                         .reason = CleanupReason::Refine};
  // The chat may take the whole budget: it waits on the blocking pool, not
  // on a worker of the runtime.
  VORMA_ASSIGN_OR_RETURN(auto cleaned,
                         run_blocking<std::optional<std::string>>(app, [&app, &request, &options] {
                           return cleanup_dictation_text(app, request, options);
                         }));
  if (!cleaned) return fail("Refinement produced no output");
  const std::string refined = apply_replacements(*cleaned, settings->dictation_replacements);

  // The name is stored, not the id, and the task owns copies of all it needs.
  VORMA_TRY(run_blocking(app, [pool, key = std::string(id), refined, name = profile->name] {
    return transcript::update_dictation_cleanup(*pool, key, refined, name);
  }));
  database::emit_db_invalidated(app, {database::DbDomain::Dictations});
  return {};
}

CommandResult refine_dictation_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto source, call.arg<std::string>("source"));
  VORMA_ASSIGN_OR_RETURN(auto profile_id, call.arg<std::string>("profileId"));
  VORMA_TRY(refine_dictation(call.app(), id, source, profile_id));
  return OrderedJson(nullptr);
}

} // namespace vorma::app::dictation
