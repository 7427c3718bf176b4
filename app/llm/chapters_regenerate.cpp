/*
 * Asks the summary model for chapters alone and replaces the stored ones with the answer. The flow
 * is linear: pick the model profile, build the inputs, subscribe to the run's cancellation, ask,
 * parse, fit the chapters to the meeting, then store them and announce the change. Because the
 * waits are long, the run's hold on the summary slot is tested before the call, after it and again
 * before the write. Losing the slot or being cancelled gives false, while a real failure gives an
 * error. Nothing is written until the last step, so every earlier exit leaves the old chapters in
 * place.
 */
#include "app/llm/chapters_regenerate.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/content/summaries.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/llm/internal/store_step.h"
#include "app/llm/structured_output.h"
#include "app/llm/summarization.h"
#include "app/llm/summarization_metadata.h"
#include "app/llm/summarization_queue.h"
#include "app/meetings/meeting_reads.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {
namespace {

// These lines are logged under the metadata target, so a filter on this function's own name would
// not find them.
constexpr std::string_view kLog = "vorma_app::llm::summarization_metadata";

constexpr std::string_view kCallFailed =
    "Couldn't reach the language model to regenerate chapters.";
// Used both when the reply holds no chapters and when none are left after fitting them to the
// meeting.
constexpr std::string_view kNoChapters =
    "This meeting didn't yield any chapters. Its transcript may be too short.";
constexpr std::string_view kSaveFailed = "Couldn't save the regenerated chapters.";

// The meeting's own summary model, when it names one. A failed read only
// loses that choice: the inputs step reports a meeting that is not there.
std::optional<std::string> meeting_profile_id(database::DbPool& pool, std::string_view meeting_id) {
  auto read = internal::run_store_step([&] { return meetings::fetch_meeting(pool, meeting_id); });
  if (!read || !*read) {
    // The outer result fails when the step could not be joined, the inner one when the store
    // reports an error; the message is taken from whichever layer failed.
    log::warn(kLog, "Reading the summary model of {} failed: {}", meeting_id,
              read ? read->error().message : read.error());
    return std::nullopt;
  }
  // The read worked but found no meeting, so there is no choice to return and nothing is logged.
  if (!**read) return std::nullopt;
  return (**read)->summary_profile_id;
}

// Overwrites the chapters whatever their stamp, on this (blocking) thread:
// the regeneration is itself a blocking task. True when stored.
bool replace_regenerated_chapters(database::DbPool& pool, std::string_view meeting_id,
                                  const std::vector<content::ChapterRecord>& chapters,
                                  const content::ChapterProvenance& stamp) {
  auto replaced = internal::run_store_step(
      [&] { return content::replace_chapters(pool, meeting_id, chapters, stamp); });
  if (!replaced) {
    log::error(kLog, "Join error replacing chapters for {}: {}", meeting_id, replaced.error());
    return false;
  }
  if (!*replaced) {
    log::error(kLog, "Failed to replace chapters for {}: {}", meeting_id,
               replaced->error().message);
    return false;
  }
  return true;
}

} // namespace

Result<bool> regenerate_chapters(AppHandle& app, std::string_view meeting_id,
                                 std::uint64_t run_token, std::optional<CancelWatch> abort) {
  auto app_state = app.state();
  auto summary = summary_state_of(app);
  if (!app_state || !app_state->db || !app_state->settings || !summary)
    return fail("AppState unavailable");
  // Copied out of the snapshot, so one set of model settings holds for the whole run even if the
  // user changes them meanwhile.
  const settings::LlmSettings llm = app_state->settings->snapshot()->llm;

  const auto stored_profile_id = meeting_profile_id(*app_state->db, meeting_id);
  VORMA_ASSIGN_OR_RETURN(auto profile,
                         resolve_summary_profile(llm, std::nullopt, stored_profile_id));
  auto inputs = build_summary_inputs(app, meeting_id, profile, KickReason::Summary, abort);
  if (!inputs) {
    // The task was aborted while it waited: the run was cancelled or displaced.
    if (inputs.error().message == kCancelled) {
      log::info(kLog, "Chapter regenerate for {} cancelled", meeting_id);
      return false;
    }
    return std::unexpected(std::move(inputs.error()));
  }
  // The same keys shape the request and the parsing of its reply, so the two must stay in step.
  const MetadataKeys keys{.chapters = true};

  // Subscribing comes after the wait for the inputs, where only `abort` could end the run. An
  // empty result means that the token no longer holds the slot, and the model is not asked.
  auto cancel = summary->subscribe_cancel(run_token);
  if (!cancel) {
    log::info(kLog, "Skipping chapter regenerate for {} — displaced before it started", meeting_id);
    return false;
  }
  auto reply =
      ask_for_metadata(app, profile, *inputs, keys, activity::ActivityReason::ChaptersRegenerate,
                       meeting_id, cancel->watch());
  if (!reply) {
    if (reply.error().message == kCancelled) {
      log::info(kLog, "Chapter regenerate for {} cancelled", meeting_id);
      return false;
    }
    log::warn(kLog, "Chapter regenerate call for {} failed: {}", meeting_id, reply.error().message);
    // The user gets a fixed sentence; the underlying error goes to the log only.
    return fail(std::string(kCallFailed));
  }
  // Tested before parsing, so a displaced run ends quietly with false and never shows the user an
  // error about its own useless reply.
  if (!summary->is_current_run(run_token)) {
    log::info(kLog, "Discarding chapter regenerate for {} — displaced during the call", meeting_id);
    return false;
  }

  auto parsed = parse_metadata_reply(reply->text, keys).chapters;
  if (!parsed) {
    log::info(kLog, "Regenerate produced no chapters for {} — keeping existing", meeting_id);
    return fail(std::string(kNoChapters));
  }
  // The segments are the ones the model was asked about, so the chapters are fitted to the same
  // transcript they came from.
  auto chapters = fit_chapters_to_duration(meeting_id, inputs->segments, std::move(*parsed));
  if (chapters.empty()) return fail(std::string(kNoChapters));

  // The slot may have changed hands while the reply was parsed and fitted, and a displaced run
  // must not overwrite the chapters of the run that followed it.
  if (!summary->is_current_run(run_token)) {
    log::info(kLog, "Skipping chapter replace for {} — displaced before write", meeting_id);
    return false;
  }
  // The profile's id and name are stored with the chapters as their stamp, recording which model
  // made them.
  if (!replace_regenerated_chapters(*app_state->db, meeting_id, chapters,
                                    {profile.id, profile.name}))
    return fail(std::string(kSaveFailed));
  log::info(kLog, "Regenerated {} chapter(s) for meeting {}", chapters.size(), meeting_id);
  // Sent only after the store has succeeded, so whoever reads again on this signal finds the new
  // chapters.
  database::emit_db_invalidated(app, {database::DbDomain::Chapters});
  return true;
}

} // namespace vorma::app::llm
