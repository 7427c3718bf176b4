#include "app/speaker/store/rosters.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Result<std::vector<Speaker>> fetch_meeting_roster(database::Connection& reader,
                                                  std::string_view meeting_id) {
  return fail("not built yet");
}

OrderedJson meeting_roster_entry_json(const MeetingRosterEntry& entry) { return {}; }

Result<std::vector<MeetingRosterEntry>> fetch_meeting_speaker_roster(database::DbPool& pool) {
  return fail("not built yet");
}

Result<std::set<std::string, std::less<>>> meeting_roster_ids(database::DbPool& pool,
                                                              std::string_view meeting_id) {
  return fail("not built yet");
}

OrderedJson row_maybe_json(const RowMaybe& maybe) { return {}; }

Result<std::vector<RowMaybe>> list_row_maybes(database::DbPool& pool, LiveRoster& roster,
                                              ReceivedCandidates& received,
                                              settings::KnownSpeakerSuggestions setting) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
