/*
 * Serves a queued summary step whose notes already exist by asking the model for metadata alone.
 * The check compares the newest notes' time with the meeting's end; the run then resolves a
 * profile, builds the inputs, hands both to run_metadata and gives the slot back. Completion is
 * announced only if finish_run still finds the run's token in the slot.
 */
#include "app/llm/summarization_metadata_only.h"

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/llm/summarization.h"
#include "app/llm/summarization_auto_reads.h"
#include "app/llm/summarization_inputs.h"
#include "app/llm/summarization_metadata.h"
#include "app/llm/summarization_outcome.h"
#include "app/llm/summarization_queue.h"
#include "app/meetings/post_work.h"
#include "app/settings/settings.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {
namespace {

constexpr std::string_view kAutoTarget = "vorma_app::llm::summarization_auto";
constexpr std::string_view kTarget = "vorma_app::llm::summarization_metadata_only";

} // namespace

bool notes_saved_after_end(AppHandle& app, std::string_view meeting_id, SummaryTrigger trigger,
                           std::optional<double> ended_at) {
  // A meeting without an end time has nothing to compare with, so it gets a full run.
  if (trigger != SummaryTrigger::Queued || !ended_at) return false;
  auto notes = read_latest_notes_summary(app, meeting_id);
  if (!notes) {
    log::warn(kAutoTarget, "Could not read the notes of {}, running its summary in full: {}",
              meeting_id, notes.error().message);
    return false;
  }
  // A successful read can still hold no notes, hence the first test. Equality counts: for an end
  // of 1000, notes stored at 1000 qualify and notes at 999 do not.
  return *notes && (*notes)->created_at >= *ended_at;
}

bool run_metadata_only(AppHandle& app, SummarizationState& state, const MetadataOnlyRun& run) {
  const std::string& meeting_id = run.meeting_id;
  log::info(kAutoTarget, "Notes for {} are saved; running its metadata only", meeting_id);
  emit_llm_started(app, meeting_id, /*metadata_only=*/true);

  const auto settings = summary_settings_now(app);
  // A failed read or an absent meeting leaves this empty, and the profile is then resolved without
  // a choice of the meeting's own.
  std::optional<std::string> meeting_profile_id;
  if (auto meeting = read_auto_decision_inputs(app, meeting_id); meeting && *meeting)
    meeting_profile_id = (*meeting)->summary_profile_id;

  auto profile = resolve_summary_profile(settings->llm, std::nullopt, meeting_profile_id);
  if (!profile) {
    finish_failed_summary(app, meeting_id, run.run_token, run.trigger, profile.error().message);
    return false;
  }
  auto inputs =
      build_summary_inputs(app, meeting_id, *profile, start_reason_of(run.trigger), run.abort);
  if (!inputs) {
    finish_failed_summary(app, meeting_id, run.run_token, run.trigger, inputs.error().message);
    return false;
  }

  const bool title = read_title_provenance(app, meeting_id);
  run_metadata(app, MetadataRequest{.meeting_id = meeting_id,
                                    .run_token = run.run_token,
                                    .profile = *profile,
                                    .inputs = &*inputs,
                                    .keys = {.title = title,
                                             .chapters = settings->generate_chapters,
                                             .action_points = settings->generate_action_points}});

  // Must come before the completion steps: a displaced run may not mark the work done or send the
  // event for a slot it lost.
  if (!finish_run(state, run.run_token, app)) {
    log::info(kTarget, "Metadata for {} displaced before it finished", meeting_id);
    return false;
  }
  meetings::mark_post_work_done(app, meeting_id);
  emit_llm_complete(app, meeting_id);
  if (run.trigger != SummaryTrigger::Automatic) start_post_meeting_actions(app, meeting_id);
  return true;
}

} // namespace vorma::app::llm
