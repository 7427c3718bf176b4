/*
 * Finds the speakers and attendee rows that the exclusion patterns hit, and either reports them or
 * deletes them. The scan and the purge share the same two read functions, so the preview and the
 * deletion follow the same matching rules; only the error words and the participation count
 * differ. Both hold the database writer while they work. The purge does its reads, deletes and
 * activity redaction in one transaction and gives its outcome only after the commit.
 */
#include "app/calendar/exclusion_purge.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "app/activity/activity_redaction.h"
#include "app/calendar/attendee_exclusions.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/text/unicode.h"

namespace vorma::app::calendar {
using database::Connection;
using database::DbPool;
using database::Statement;

namespace {

// The words of one read's three failures.
struct ReadWords {
  // The scan also uses this text when it cannot get the writer.
  std::string_view prepare;
  // Used for a failure at any step through the rows, not just the first.
  std::string_view query;
  std::string_view row;
};

constexpr ReadWords kScanSpeakers = {"Failed to prepare speaker scan",
                                     "Failed to query speakers for scan",
                                     "Failed to read speaker row"};
constexpr ReadWords kPurgeSpeakers = {"Failed to prepare purge speaker query",
                                      "Failed to query speakers for purge",
                                      "Failed to read speaker row for purge"};
constexpr ReadWords kScanAttendees = {"Failed to prepare attendee scan",
                                      "Failed to query attendees for scan",
                                      "Failed to read attendee row"};
constexpr ReadWords kPurgeAttendees = {"Failed to prepare purge attendee query",
                                       "Failed to query attendees for purge",
                                       "Failed to read attendee row for purge"};

// Negative counts become 0 and those above 4294967295 become that maximum, where a plain cast
// would wrap around.
std::uint32_t clamp_u32(std::int64_t n) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Stops at the maximum instead of wrapping to 0.
void count_up(std::uint32_t& counter) {
  if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
}

// Puts the read's own words before the database's message, as in "Failed to read attendee row:
// ...".
template <class T> Result<T> column(const Statement& stmt, int index, std::string_view words) {
  auto value = stmt.get<T>(index);
  if (!value) return fail("{}: {}", words, value.error().message);
  return value;
}

// Tests the label without an address first, then each address by itself; one hit is enough. A
// speaker may have no label.
bool speaker_hit(const calendar::ExclusionMatchers& matchers, const ExcludedSpeaker& speaker) {
  if (matchers.excludes(speaker.label, std::nullopt)) return true;
  return std::ranges::any_of(speaker.emails,
                             [&](const std::string& email) { return matchers.matches(email); });
}

// The non-user speakers with their addresses (joined rows grouped by id) that
// a matcher hits, in id order. The scan also counts participations.
Result<std::vector<ExcludedSpeaker>> matching_speakers(Connection& conn,
                                                       const calendar::ExclusionMatchers& matchers,
                                                       bool with_participations,
                                                       const ReadWords& words) {
  // `ORDER BY s.id` is needed for more than the result's order, since the grouping below relies on
  // a speaker's rows being adjacent. The LEFT JOIN keeps speakers without an address, who can
  // still be hit by label. Both queries give id, label and email as columns 0 to 2, and only the
  // first has column 3.
  const std::string_view sql =
      with_participations
          ? "SELECT s.id, s.label, se.email, (SELECT COUNT(DISTINCT mp.meetingId) FROM "
            "meeting_participant mp WHERE mp.speakerId = s.id) AS participations FROM speaker s "
            "LEFT JOIN speaker_email se ON se.speakerId = s.id WHERE s.isUser = 0 ORDER BY s.id"
          : "SELECT s.id, s.label, se.email FROM speaker s LEFT JOIN speaker_email se ON "
            "se.speakerId = s.id WHERE s.isUser = 0 ORDER BY s.id";
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail("{}: {}", words.prepare, stmt.error().message);

  std::vector<ExcludedSpeaker> speakers;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("{}: {}", words.query, more.error().message);
    if (!*more) break;
    VORMA_ASSIGN_OR_RETURN(auto id, column<std::string>(*stmt, 0, words.row));
    // Compares only with the last speaker: rows (bo, a), (bo, b), (cy, null) give bo with two
    // addresses and cy with none. Label and count are the same in all rows of a speaker, so they
    // are read once.
    if (speakers.empty() || speakers.back().id != id) {
      ExcludedSpeaker next;
      next.id = std::move(id);
      VORMA_ASSIGN_OR_RETURN(next.label, column<std::optional<std::string>>(*stmt, 1, words.row));
      if (with_participations) {
        VORMA_ASSIGN_OR_RETURN(auto count, column<std::int64_t>(*stmt, 3, words.row));
        next.participation_count = clamp_u32(count);
      }
      speakers.push_back(std::move(next));
    }
    VORMA_ASSIGN_OR_RETURN(auto email, column<std::optional<std::string>>(*stmt, 2, words.row));
    // The address is null for a speaker without one, because of the LEFT JOIN.
    if (email && !email->empty()) speakers.back().emails.push_back(std::move(*email));
  }
  // Filters only after all rows are read, because any address can bring the hit. A speaker that
  // stays keeps its full address list, not just the addresses that matched.
  std::erase_if(speakers, [&](const ExcludedSpeaker& s) { return !speaker_hit(matchers, s); });
  return speakers;
}

// The rowids of the attendee rows (not the user's own) a matcher hits.
Result<std::vector<std::int64_t>>
matching_attendee_rows(Connection& conn, const calendar::ExclusionMatchers& matchers,
                       const ReadWords& words) {
  // Collects rowids first and leaves deleting to the caller, so no row is removed while this query
  // is still stepping through the table.
  auto stmt = conn.prepare("SELECT rowid, name, email FROM meeting_attendee WHERE isSelf = 0");
  if (!stmt) return fail("{}: {}", words.prepare, stmt.error().message);
  std::vector<std::int64_t> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("{}: {}", words.query, more.error().message);
    if (!*more) break;
    VORMA_ASSIGN_OR_RETURN(auto rowid, column<std::int64_t>(*stmt, 0, words.row));
    VORMA_ASSIGN_OR_RETURN(auto name, column<std::optional<std::string>>(*stmt, 1, words.row));
    VORMA_ASSIGN_OR_RETURN(auto email, column<std::optional<std::string>>(*stmt, 2, words.row));
    // Name and address are judged together here, whereas a speaker's addresses are tested one at a
    // time.
    if (matchers.excludes(name, email)) rows.push_back(rowid);
  }
  return rows;
}

// A missing label becomes JSON null, which keeps it apart from an empty one.
OrderedJson optional_text(const std::optional<std::string>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

} // namespace

OrderedJson excluded_speaker_scan_json(const ExcludedSpeakerScan& scan) {
  // Starts as an array so that a scan without hits gives [] and not null.
  OrderedJson speakers = OrderedJson::array();
  for (const ExcludedSpeaker& speaker : scan.speakers) {
    OrderedJson one;
    one["id"] = speaker.id;
    one["label"] = optional_text(speaker.label);
    one["emails"] = speaker.emails;
    one["participationCount"] = speaker.participation_count;
    speakers.push_back(std::move(one));
  }
  OrderedJson out;
  out["speakers"] = std::move(speakers);
  out["attendeeRowCount"] = scan.attendee_row_count;
  return out;
}

// Leaves out `deleted_speaker_ids`, which serve the caller's clean-up of the matchers and are not
// part of the reply.
OrderedJson exclusion_purge_json(const ExclusionPurgeOutcome& outcome) {
  OrderedJson out;
  out["speakersDeleted"] = outcome.speakers_deleted;
  out["attendeeRowsDeleted"] = outcome.attendee_rows_deleted;
  return out;
}

Result<ExcludedSpeakerScan> scan_excluded_db(DbPool& db,
                                             const calendar::ExclusionMatchers& matchers) {
  // The writer, although only reading: the scan never interleaves with the
  // calendar upsert writing attendees.
  auto writer = db.lock_writer();
  if (!writer) return fail("{}: {}", kScanSpeakers.prepare, writer.error().message);
  Connection& conn = writer->connection();

  ExcludedSpeakerScan scan;
  VORMA_ASSIGN_OR_RETURN(scan.speakers, matching_speakers(conn, matchers, true, kScanSpeakers));
  // Stable: equal lower-cased labels, and the unlabelled, stay in id order.
  std::ranges::stable_sort(scan.speakers, [](const ExcludedSpeaker& a, const ExcludedSpeaker& b) {
    // Labelled speakers come before unlabelled ones.
    if (a.label.has_value() != b.label.has_value()) return a.label.has_value();
    // Two unlabelled speakers must compare as equal; answering true would break the ordering that
    // the sort requires.
    if (!a.label) return false;
    return text::unicode_lower(*a.label) < text::unicode_lower(*b.label);
  });
  VORMA_ASSIGN_OR_RETURN(auto rows, matching_attendee_rows(conn, matchers, kScanAttendees));
  scan.attendee_row_count = clamp_u32(static_cast<std::int64_t>(rows.size()));
  return scan;
}

Result<ExclusionPurgeOutcome> purge_excluded_db(DbPool& db,
                                                const calendar::ExclusionMatchers& matchers) {
  constexpr std::string_view kBegin = "Failed to begin purge transaction";
  // Declared before the transaction and so destroyed after it, which keeps the writer held for the
  // transaction's whole life.
  auto writer = db.lock_writer();
  if (!writer) return fail("{}: {}", kBegin, writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return fail("{}: {}", kBegin, tx.error().message);
  Connection& conn = tx->connection();

  ExclusionPurgeOutcome outcome;
  // No participation count is asked for, since the outcome does not report one.
  VORMA_ASSIGN_OR_RETURN(auto speakers, matching_speakers(conn, matchers, false, kPurgeSpeakers));
  for (const ExcludedSpeaker& speaker : speakers) {
    auto deleted = run_statement(conn, "DELETE FROM speaker WHERE id = ?1", speaker.id);
    if (!deleted)
      return fail("Failed to delete speaker {}: {}", speaker.id, deleted.error().message);
    // Counts only a delete that removed a row, but notes the id either way, so redaction and
    // eviction cover each speaker that matched.
    if (*deleted > 0) count_up(outcome.speakers_deleted);
    outcome.deleted_speaker_ids.push_back(speaker.id);
  }

  // Read after the speaker deletes and on the same connection, so it sees the table as they left
  // it.
  VORMA_ASSIGN_OR_RETURN(auto rows, matching_attendee_rows(conn, matchers, kPurgeAttendees));
  for (const std::int64_t rowid : rows) {
    auto deleted = run_statement(conn, "DELETE FROM meeting_attendee WHERE rowid = ?1", rowid);
    if (!deleted)
      return fail("Failed to delete attendee row {}: {}", rowid, deleted.error().message);
    if (*deleted > 0) count_up(outcome.attendee_rows_deleted);
  }

  // Redaction belongs to the same transaction: if it fails, the function returns before the
  // commit. It is skipped when nothing was deleted.
  if (outcome.speakers_deleted > 0 || outcome.attendee_rows_deleted > 0)
    VORMA_TRY(activity::redact_activity_details(conn, outcome.deleted_speaker_ids));
  if (auto committed = commit_transaction(*tx); !committed)
    return fail("Failed to commit purge transaction: {}", committed.error().message);
  // Reached only after a successful commit, so the caller can act on the deleted ids.
  return outcome;
}

} // namespace vorma::app::calendar
