/*
 * Fetches, from the library database, the settings store and the recording session, the facts an
 * automatic summary is decided on. The database reads get their pool through one helper, so absent
 * application state and a failed query both reach the caller as an error result. Nothing is kept
 * between calls, so two reads in one step may see different moments.
 */
#include "app/llm/summarization_auto_reads.h"

#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/screenshot/screenshots.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/transcript/live_vocabulary.h"
#include "app/transcript/segments.h"

namespace vorma::app::llm {
namespace {

// Hands out a shared pointer, so the pool lives until the read is done even if the state lets go
// of it.
Result<std::shared_ptr<database::DbPool>> library_of(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->db) return fail("AppState unavailable");
  return state->db;
}

} // namespace

std::shared_ptr<const settings::Settings> summary_settings_now(AppHandle& app) {
  auto state = app.state();
  if (state && state->settings) return state->settings->snapshot();
  return std::make_shared<const settings::Settings>();
}

Result<std::optional<AutoDecisionInputs>> read_auto_decision_inputs(AppHandle& app,
                                                                    std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto db, library_of(app));
  // An empty optional is a successful read of a row that does not exist. Callers must keep it
  // apart from an error: one is skipped as meeting-missing, the other as segment-fetch-failed.
  VORMA_ASSIGN_OR_RETURN(auto meeting, meetings::fetch_meeting(*db, meeting_id));
  if (!meeting) return std::optional<AutoDecisionInputs>{};
  return std::optional<AutoDecisionInputs>{AutoDecisionInputs{
      .ended_at = meeting->ended_at,
      .summary_profile_id = std::move(meeting->summary_profile_id),
      .auto_summarize = meeting->auto_summarize,
  }};
}

bool is_meeting_in_recording(AppHandle& app, std::string_view meeting_id) {
  auto state = app.state();
  if (!state || !state->session) return false;
  // The live recording's meeting, else that of a parked start: the same
  // binding the live vocabulary follows.
  return transcript::vocabulary_meeting_id(*state->session) == meeting_id;
}

Result<std::optional<content::Summary>> read_latest_notes_summary(AppHandle& app,
                                                                  std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto db, library_of(app));
  return content::list_summaries(*db, meeting_id);
}

Result<bool> meeting_has_content(AppHandle& app, std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto db, library_of(app));
  // The first page is enough to tell whether there is a line.
  VORMA_ASSIGN_OR_RETURN(auto segments,
                         transcript::fetch_meeting_segments(
                             *db, meeting_id, transcript::kSegmentColumnsNoEmbedding, true));
  // A transcript line settles the question, so a reader is checked out only for meetings without
  // one.
  if (!segments.empty()) return true;
  VORMA_ASSIGN_OR_RETURN(auto reader, db->checkout_reader());
  VORMA_ASSIGN_OR_RETURN(auto texts,
                         screenshot::screenshot_texts(reader.connection(), meeting_id, true));
  // A screenshot whose recognised text is empty does not count as content.
  return !texts.empty();
}

} // namespace vorma::app::llm
