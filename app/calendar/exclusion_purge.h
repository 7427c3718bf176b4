// What the user's excluded-attendee patterns hit in the library, and removing
// it: the speakers (by label or any bound e-mail address) and the attendee
// rows (by name or e-mail) that match, never the user's own speaker or
// attendee rows. Both hold the writer for their whole run, so neither
// interleaves with the calendar upsert.
//
//   auto matchers = calendar::attendee_exclusions(patterns);
//   auto scan = scan_excluded_db(db, matchers);        // what a purge would remove
//   auto purged = purge_excluded_db(db, matchers);     // one transaction
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::calendar {
class ExclusionMatchers;
}

namespace vorma::app::calendar {

struct ExcludedSpeaker {
  std::string id;
  std::optional<std::string> label;
  std::vector<std::string> emails;       // non-empty addresses, in row order
  std::uint32_t participation_count = 0; // distinct meetings, clamped
  bool operator==(const ExcludedSpeaker&) const = default;
};

struct ExcludedSpeakerScan {
  // Labelled speakers first by lower-cased label, then the others by id.
  std::vector<ExcludedSpeaker> speakers;
  std::uint32_t attendee_row_count = 0;
};

// {"speakers": [{"id", "label", "emails", "participationCount"}], "attendeeRowCount"}.
OrderedJson excluded_speaker_scan_json(const ExcludedSpeakerScan& scan);

struct ExclusionPurgeOutcome {
  std::uint32_t speakers_deleted = 0; // both counters stop at their maximum
  std::uint32_t attendee_rows_deleted = 0;
  std::vector<std::string> deleted_speaker_ids; // in id order
};

// {"speakersDeleted", "attendeeRowsDeleted"}.
OrderedJson exclusion_purge_json(const ExclusionPurgeOutcome& outcome);

// Reads only. Errors: "Failed to prepare speaker scan: {}", "Failed to query
// speakers for scan: {}", "Failed to read speaker row: {}", "Failed to prepare
// attendee scan: {}", "Failed to query attendees for scan: {}", "Failed to
// read attendee row: {}".
Result<ExcludedSpeakerScan> scan_excluded_db(database::DbPool& db,
                                             const calendar::ExclusionMatchers& matchers);

// One transaction: the matching speakers (rows referring to them follow the
// schema's delete rules) and attendee rows go, and when anything went, the
// activity log is scrubbed of the speakers' traces. All or nothing. Errors:
// "Failed to begin purge transaction: {}", "Failed to prepare purge speaker
// query: {}", "Failed to query speakers for purge: {}", "Failed to read
// speaker row for purge: {}", "Failed to delete speaker {id}: {}", "Failed to
// prepare purge attendee query: {}", "Failed to query attendees for purge:
// {}", "Failed to read attendee row for purge: {}", "Failed to delete
// attendee row {rowid}: {}", the activity scrub's texts, "Failed to commit
// purge transaction: {}".
Result<ExclusionPurgeOutcome> purge_excluded_db(database::DbPool& db,
                                                const calendar::ExclusionMatchers& matchers);

} // namespace vorma::app::calendar
