/*
 * Answers the two commands that preview and carry out the removal of excluded attendees. Both read
 * `patterns`, deal with a blank list before opening the library, and run the database work through
 * `run_blocking` inside a guarded step. The purge then brings the live matchers and the front end
 * in line with the changed library.
 */
#include "app/calendar/exclusion_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/calendar/attendee_exclusions.h"
#include "app/calendar/exclusion_purge.h"
#include "app/calendar/internal/guarded_step.h"
#include "app/database/invalidation.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/matcher_mutations.h"
#include "app/text/unicode.h"

namespace vorma::app::calendar {
namespace {

// Also true for an empty list, so no patterns and only blank patterns are treated alike.
bool all_blank(const std::vector<std::string>& patterns) {
  return std::ranges::all_of(patterns,
                             [](const std::string& p) { return text::unicode_trim(p).empty(); });
}

void evict_from_live_matchers(const AppState& state, const std::vector<std::string>& speaker_ids) {
  for (const std::string& id : speaker_ids) {
    // Either matcher may be absent, so each is checked on its own.
    if (state.active_matcher) speaker::evict_speaker_from_matcher(*state.active_matcher, id);
    if (state.candidate_matcher) speaker::evict_speaker_from_matcher(*state.candidate_matcher, id);
  }
}

} // namespace

CommandResult calendar_scan_excluded_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto patterns, call.arg<std::vector<std::string>>("patterns"));
  if (all_blank(patterns)) return excluded_speaker_scan_json({});
  VORMA_ASSIGN_OR_RETURN(auto db, call.library());
  // The lambda holds its own copies of `db` and `patterns`, so the work does not refer to this
  // function's locals.
  VORMA_ASSIGN_OR_RETURN(auto scan, run_blocking<ExcludedSpeakerScan>(call.app(), [db, patterns] {
                           return internal::guarded_step("scan_excluded", [&] {
                             return scan_excluded_db(*db, attendee_exclusions(patterns));
                           });
                         }));
  return excluded_speaker_scan_json(scan);
}

CommandResult calendar_delete_excluded_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto patterns, call.arg<std::vector<std::string>>("patterns"));
  // The scan answers a blank list with an empty result, but the purge reports an error, so the
  // caller cannot take it for a purge that found nothing.
  if (all_blank(patterns)) return fail("Refusing to purge with an empty pattern list");
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto db, call.library());
  VORMA_ASSIGN_OR_RETURN(auto purged,
                         run_blocking<ExclusionPurgeOutcome>(call.app(), [db, patterns] {
                           return internal::guarded_step("calendar_delete_excluded", [&] {
                             return purge_excluded_db(*db, attendee_exclusions(patterns));
                           });
                         }));
  // Runs only after the purge has succeeded, since a failure returns above; a speaker still in the
  // library is therefore not evicted.
  evict_from_live_matchers(*state, purged.deleted_speaker_ids);
  using database::DbDomain;
  // Sent after the eviction and without looking at the counts, so a purge that removed nothing is
  // announced too.
  database::emit_db_invalidated(call.app(), {DbDomain::Meetings, DbDomain::Upcoming,
                                             DbDomain::Speakers, DbDomain::MeetingChrome,
                                             DbDomain::Transcript, DbDomain::Activity});
  return exclusion_purge_json(purged);
}

} // namespace vorma::app::calendar
