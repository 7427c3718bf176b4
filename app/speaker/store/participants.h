// A meeting's participants and removed speakers as attribution reads them,
// the automatic addition of a participant (which a removal blocks), and the
// user's own additions and removals.
//
//   VORMA_ASSIGN_OR_RETURN(bool added, auto_add_participant(pool, meeting_id, speaker_id));
//   VORMA_TRY(remove_meeting_participant(pool, meeting_id, speaker_id, /*record_removal=*/true));
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/store/speakers.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
class Connection;
} // namespace vorma::app::database

namespace vorma::app::speaker::store {

struct ParticipantChannel {
  std::string speaker_id;
  std::optional<std::string> channel; // "mic", "system" or absent
  bool operator==(const ParticipantChannel&) const = default;
};

// On a reader: the participants as speakers. Failures: "Failed to prepare
// list_meeting_participants: {}", "Failed to query meeting participants: {}".
Result<std::vector<Speaker>> list_meeting_participants(database::DbPool& pool,
                                                       std::string_view meeting_id);

// On a reader, in database order. Failures: "Failed to prepare
// list_meeting_participant_ids: {}", "Failed to query participant ids: {}";
// unreadable rows skipped ("Skipping malformed participant id: {}").
Result<std::vector<std::string>> list_meeting_participant_ids(database::DbPool& pool,
                                                              std::string_view meeting_id);

// On a reader. Failures: "Failed to prepare list_meeting_participant_channels:
// {}", "Failed to query participant channels: {}".
Result<std::vector<ParticipantChannel>>
list_meeting_participant_channels(database::DbPool& pool, std::string_view meeting_id);

// On the writer. Failures: "Failed to prepare removed_speaker_ids: {}",
// "Failed to query removed speakers: {}"; unreadable rows skipped
// ("Skipping malformed removed-speaker row: {}").
Result<std::set<std::string, std::less<>>> removed_speaker_ids(database::DbPool& pool,
                                                               std::string_view meeting_id);

// On the writer: inserts (meeting, speaker, now) unless the row exists or the
// speaker was removed from the meeting; whether a row was inserted.
Result<bool> auto_add_participant(database::DbPool& pool, std::string_view meeting_id,
                                  std::string_view speaker_id);

struct ParticipantInsert {
  bool inserted = false;        // a new row (an existing one keeps its channel)
  bool removal_cleared = false; // a removal mark was lifted on the way
  bool operator==(const ParticipantInsert&) const = default;
};

// The user's addition, one writer transaction: lifts the removal mark, then
// inserts the row unless it exists. Failures: "Failed to begin
// add-participant tx: {}", the removal's text, "Failed to add meeting
// participant ({}, {}): {}", "Failed to commit add-participant tx: {}".
Result<ParticipantInsert> insert_participant_clearing_removal(database::DbPool& pool,
                                                              std::string_view meeting_id,
                                                              std::string_view speaker_id);

// One writer transaction: deletes the row and, with `record_removal`, marks
// the speaker removed. Failures: "Failed to begin remove-participant tx: {}",
// "Failed to remove meeting participant ({}, {}): {}", the mark's text,
// "Failed to commit remove-participant tx: {}".
Status remove_meeting_participant(database::DbPool& pool, std::string_view meeting_id,
                                  std::string_view speaker_id, bool record_removal);

} // namespace vorma::app::speaker::store
