// Who belongs to a meeting: every speaker attributed to one of its lines
// plus every participant; for one meeting, for the whole library at once,
// which of them were first learned there, and the suggested people of
// recently received meetings that are not on their rosters yet.
//
//   VORMA_ASSIGN_OR_RETURN(auto entries, fetch_meeting_speaker_roster(pool));
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_basics.h"
#include "app/speaker/store/speakers.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database
namespace vorma::app::speaker {
class LiveRoster;
class ReceivedCandidates;
} // namespace vorma::app::speaker

namespace vorma::app::speaker::store {

// On the caller's reader, once each, no set order. Unreadable rows are
// skipped with a warning; a failing step ends the list there. Failures: "Failed to prepare
// fetch_meeting_roster: {}", "Failed to query meeting roster: {}".
Result<std::vector<Speaker>> fetch_meeting_roster(database::Connection& reader,
                                                  std::string_view meeting_id);

struct MeetingRosterEntry {
  std::string meeting_id;
  std::string speaker_id;
  std::optional<std::string> label;
  std::int32_t color = 1;
  bool operator==(const MeetingRosterEntry&) const = default;
};

// {"meetingId","speakerId","speakerLabel","speakerColor"}.
OrderedJson meeting_roster_entry_json(const MeetingRosterEntry& entry);

// On a reader: every meeting's roster in one statement, by meeting id; rows
// read as `fetch_meeting_roster` reads them. Failures: "Failed to prepare
// fetch_meeting_speaker_roster: {}", "Failed to query meeting speaker roster: {}".
Result<std::vector<MeetingRosterEntry>> fetch_meeting_speaker_roster(database::DbPool& pool);

// On a reader, in one statement: the ids whose oldest reference (every one
// tied at that time) comes from the meeting, or from no meeting within
// [from, until]; an empty list reads nothing. Failures: "Failed to prepare
// speaker_ids_learned_in_meeting: {}", "Failed to query speaker_ids_learned_in_meeting: {}".
Result<std::vector<std::string>>
speaker_ids_learned_in_meeting(database::DbPool& pool, std::span<const std::string> speaker_ids,
                               std::string_view meeting_id, double from, double until);

// On a reader: the meeting's attributed speakers and participants. Failures:
// "Failed to prepare meeting roster ids: {}", "Failed to read meeting roster ids: {}".
Result<std::set<std::string, std::less<>>> meeting_roster_ids(database::DbPool& pool,
                                                              std::string_view meeting_id);

struct RowMaybe {
  std::string meeting_id;
  std::string speaker_id;
  std::optional<std::string> label;
  std::int32_t color = 1;
  bool operator==(const RowMaybe&) const = default;
};

// {"meetingId","speakerId","label","color"}.
OrderedJson row_maybe_json(const RowMaybe& maybe);

// With "suggestOnly": the suggested people of the received meetings of the
// last 14 days (the live roster's "maybe" entries, else the cached ones) not
// on their rosters, meetings newest first; empty otherwise. Failures: the
// reads' texts, "Failed to read speaker {}: {}".
Result<std::vector<RowMaybe>> list_row_maybes(database::DbPool& pool, LiveRoster& roster,
                                              ReceivedCandidates& received,
                                              settings::KnownSpeakerSuggestions setting);
// The same with the clock read by the caller.
Result<std::vector<RowMaybe>> list_row_maybes(database::DbPool& pool, LiveRoster& roster,
                                              ReceivedCandidates& received,
                                              settings::KnownSpeakerSuggestions setting,
                                              double now);

} // namespace vorma::app::speaker::store
