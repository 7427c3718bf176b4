/*
 * Stores a meeting's invitees, turns them into speakers and participants, and drops participants
 * whose invitation is gone. The reads share one query and row mapper, so display, binding and
 * pruning see the same rows in the same order. Binding and pruning work from the stored rows, so
 * the list has to be replaced before either runs. Addresses stay in attendee rows as they were
 * given and are normalised only when compared with speaker bindings. The writers open no
 * transaction of their own: a failure partway leaves the earlier statements for the caller to roll
 * back.
 */
#include "app/calendar/attendees.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/row_helpers.h"
#include "app/speaker/store/speaker_emails.h"
#include "app/speaker/store/speakers.h"
#include "app/text/unicode.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/json.h"

namespace vorma::app::calendar {

namespace {

// Columns are read by position, so the indexes 0 to 6 must follow the SELECT list in
// read_attendees; reordering either one alone would put values in the wrong fields.
Result<MeetingAttendee> attendee_from_row(const database::Statement& row) {
  MeetingAttendee a;
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, row.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(auto email, row.get<std::optional<std::string>>(1));
  VORMA_ASSIGN_OR_RETURN(auto name, row.get<std::optional<std::string>>(2));
  VORMA_ASSIGN_OR_RETURN(auto response, row.get<std::string>(3));
  VORMA_ASSIGN_OR_RETURN(auto organiser, row.get<bool>(4));
  VORMA_ASSIGN_OR_RETURN(auto self, row.get<bool>(5));
  VORMA_ASSIGN_OR_RETURN(auto created, row.get<double>(6));
  return MeetingAttendee{std::move(meeting_id),
                         std::move(email),
                         std::move(name),
                         std::move(response),
                         organiser,
                         self,
                         created};
}

// Reads a meeting's attendee rows in display order, with the caller's texts
// for the three ways the read can fail.
struct AttendeeReadTexts {
  // Each text is a prefix placed directly before the database's message, so it has to carry its
  // own trailing ": ".
  const char* prepare;
  const char* query;
  const char* collect;
};

// Copies every row into a vector before returning, which lets callers write to the database
// without a half-read cursor on this table.
Result<std::vector<MeetingAttendee>> read_attendees(database::Connection& conn,
                                                    std::string_view meeting_id,
                                                    const AttendeeReadTexts& texts) {
  // LOWER keeps case from deciding the order: "anna" comes before "Bea", where a plain byte
  // comparison would put the capital first. An attendee with neither name nor address sorts as ''
  // and so leads its group.
  auto stmt = conn.prepare_cached(
      "SELECT meetingId, email, name, responseStatus, isOrganiser, isSelf, createdAt "
      "FROM meeting_attendee WHERE meetingId = ?1 "
      "ORDER BY isOrganiser DESC, isSelf DESC, COALESCE(LOWER(name), LOWER(email), '') ASC");
  if (!stmt) return fail("{}{}", texts.prepare, stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("{}{}", texts.query, bound.error().message);
  std::vector<MeetingAttendee> attendees;
  for (;;) {
    auto more = stmt->step();
    // Errors while stepping or mapping carry the collect text; the query text covers only binding
    // the meeting id.
    if (!more) return fail("{}{}", texts.collect, more.error().message);
    if (!*more) break;
    auto attendee = attendee_from_row(*stmt);
    if (!attendee) return fail("{}{}", texts.collect, attendee.error().message);
    attendees.push_back(std::move(*attendee));
  }
  return attendees;
}

// A new speaker's label: the attendee's name, else the local part of the
// address, else the whole address.
std::string label_for(const MeetingAttendee& attendee) {
  if (attendee.name) return *attendee.name;
  const std::string& email = *attendee.email;
  const auto at = email.find('@');
  if (at != std::string::npos && at > 0) return email.substr(0, at);
  return email;
}

// Has three outcomes: an error, an empty optional when the address is unbound, or the speaker's
// id. The comparison is exact, so the address must already be normalised.
Result<std::optional<std::string>> bound_speaker(database::Connection& conn,
                                                 std::string_view email) {
  const auto failed = [](const Error& e) {
    return fail("Failed to look up email binding: {}", e.message);
  };
  auto stmt = conn.prepare_cached("SELECT speakerId FROM speaker_email WHERE email = ?1 LIMIT 1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(email); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<std::string>();
  auto id = stmt->get<std::string>(0);
  if (!id) return failed(id.error());
  return std::optional<std::string>(std::move(*id));
}

} // namespace

void to_json(nlohmann::ordered_json& j, const MeetingAttendee& a) {
  // Starting from a fresh object drops whatever j held, and ordered_json keeps insertion order, so
  // the assignments below fix the order of keys in the output.
  j = nlohmann::ordered_json::object();
  j["meetingId"] = a.meeting_id;
  j["email"] = optional_json(a.email);
  j["name"] = optional_json(a.name);
  j["responseStatus"] = a.response_status;
  j["isOrganiser"] = a.is_organiser;
  j["isSelf"] = a.is_self;
  j["createdAt"] = a.created_at;
}

Result<std::vector<MeetingAttendee>> get_meeting_attendees(database::Connection& conn,
                                                           std::string_view meeting_id) {
  return read_attendees(conn, meeting_id,
                        {"Failed to prepare get_meeting_attendees: ", "Failed to query attendees: ",
                         "Failed to collect attendees: "});
}

Status replace_meeting_attendees(database::Connection& conn, std::string_view meeting_id,
                                 std::span<const AttendeeArg> attendees) {
  // The old rows go first, even for an empty list, which is how a meeting's attendees are cleared.
  // If a later insert fails, this delete has already run in the caller's transaction.
  if (auto cleared = database::run_statement(
          conn, "DELETE FROM meeting_attendee WHERE meetingId = ?1", meeting_id);
      !cleared)
    return fail("Failed to clear attendees: {}", cleared.error().message);
  if (attendees.empty()) return {};
  // The clock is read once, outside the loop, so that all rows of one replacement share the same
  // createdAt.
  const double now = now_seconds();
  auto stmt = conn.prepare_cached("INSERT INTO meeting_attendee (meetingId, email, name, "
                                  "responseStatus, isOrganiser, isSelf, createdAt) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!stmt) return fail("Failed to prepare attendee insert: {}", stmt.error().message);
  for (const AttendeeArg& a : attendees) {
    // All seven parameters are bound again for each attendee, so no value carries over from the
    // previous row.
    auto bound = stmt->bind_all(meeting_id, a.email, a.name, a.response_status, a.is_organiser,
                                a.is_self, now);
    if (!bound) return fail("Failed to insert attendee: {}", bound.error().message);
    if (auto inserted = stmt->run(); !inserted)
      return fail("Failed to insert attendee: {}", inserted.error().message);
  }
  return {};
}

// Takes each eligible attendee through three steps: find or create the speaker, fill in a missing
// label, then add the participant. Repeating it is harmless, because the second run finds the
// bindings the first one made. Two rows with the same normalised address end up on one speaker:
// the first creates the binding and the second finds it. Since organisers are read first, an
// organiser's row is the one that names the new speaker.
Status bind_attendees_to_speakers(database::Connection& conn, std::string_view meeting_id,
                                  std::string_view binding_source) {
  VORMA_ASSIGN_OR_RETURN(auto attendees, read_attendees(conn, meeting_id,
                                                        {"Failed to prepare attendees-in-tx read: ",
                                                         "Failed to query attendees in tx: ",
                                                         "Failed to collect attendees in tx: "}));
  const double now = now_seconds();
  for (const MeetingAttendee& attendee : attendees) {
    if (attendee.is_self || attendee.response_status == "declined" || !attendee.email) continue;
    const std::string email = speaker::store::normalize_email(*attendee.email);
    // An address made only of white space, such as "   ", passes the has-value check above but
    // normalises to nothing, and would otherwise bind unrelated people to one empty address.
    if (email.empty()) continue;

    VORMA_ASSIGN_OR_RETURN(auto found, bound_speaker(conn, email));
    std::string speaker_id;
    if (!found) {
      // The id is made here rather than by the database because the colour is derived from it and
      // both the binding and the participant row refer to it.
      speaker_id = new_uuid_v4();
      if (auto made = database::run_statement(
              conn, "INSERT INTO speaker (id, label, color) VALUES (?1, ?2, ?3)", speaker_id,
              label_for(attendee), speaker::store::default_speaker_color(speaker_id));
          !made)
        return fail("Failed to insert speaker: {}", made.error().message);
      // The normalised form is stored, not the attendee's own spelling, since bound_speaker looks
      // up by exact match.
      if (auto bound =
              database::run_statement(conn,
                                      "INSERT INTO speaker_email (speakerId, email, source, "
                                      "createdAt) VALUES (?1, ?2, ?3, ?4)",
                                      speaker_id, email, binding_source, now);
          !bound)
        return fail("Failed to bind email: {}", bound.error().message);
    } else {
      speaker_id = std::move(*found);
      if (attendee.name) {
        // "  Ann  " is stored as "Ann", and a name that trims to nothing is not written. The WHERE
        // clause then limits the update to a missing or empty label, so a speaker already called
        // "Robert" is not renamed by an invitation that says "Bob".
        const std::string name = std::string(text::unicode_trim(*attendee.name));
        if (!name.empty())
          if (auto filled =
                  database::run_statement(conn,
                                          "UPDATE speaker SET label = ?1 WHERE id = ?2 AND "
                                          "(label IS NULL OR label = '')",
                                          name, speaker_id);
              !filled)
            return fail("Failed to backfill speaker label: {}", filled.error().message);
      }
    }
    // The SELECT yields no row when the user has removed this speaker from the meeting, so nothing
    // is inserted and that still counts as success. OR IGNORE covers a speaker who already takes
    // part, whose first addedAt is kept.
    if (auto tagged = database::run_statement(
            conn,
            "INSERT OR IGNORE INTO meeting_participant (meetingId, speakerId, addedAt) "
            "SELECT ?1, ?2, ?3 WHERE NOT EXISTS (SELECT 1 FROM meeting_removed_speaker "
            "WHERE meetingId = ?1 AND speakerId = ?2)",
            meeting_id, speaker_id, now);
        !tagged)
      return fail("Failed to tag participant: {}", tagged.error().message);
  }
  return {};
}

// Works in two phases: select the speakers who lost their invitation, then delete their
// participant rows. Only meeting_participant changes; the speakers and their bindings remain.
Result<std::int64_t> prune_declined_participants(database::Connection& conn,
                                                 std::string_view meeting_id,
                                                 std::span<const std::string> emails) {
  if (emails.empty()) return 0;
  // Attendee rows keep the address as the calendar or client gave it while
  // bindings hold it normalised, so both sides go through the one
  // normalisation here rather than SQL's narrower TRIM and LOWER.
  VORMA_ASSIGN_OR_RETURN(
      auto attendees,
      read_attendees(conn, meeting_id,
                     {"Failed to prepare prune SELECT: ", "Failed to query prune candidates: ",
                      "Failed to collect prune candidates: "}));
  std::vector<std::string> still_invited;
  for (const MeetingAttendee& attendee : attendees)
    if (attendee.email && attendee.response_status != "declined")
      still_invited.push_back(speaker::store::normalize_email(*attendee.email));

  // Parameter numbers are laid out as the meeting id, then the dropped addresses, then the invited
  // ones. With two dropped and three invited, the meeting is ?1, the first list ?2 to ?3 and the
  // second ?4 to ?6. DISTINCT is needed because a speaker bound to two dropped addresses joins
  // twice.
  const std::size_t n = emails.size();
  const std::string sql =
      fmt::format("SELECT DISTINCT s.id FROM speaker s "
                  "JOIN meeting_participant mp ON mp.speakerId = s.id AND mp.meetingId = ?1 "
                  "JOIN speaker_email se ON se.speakerId = s.id "
                  "WHERE s.isUser = 0 AND se.email IN ({}) "
                  "AND NOT EXISTS (SELECT 1 FROM speaker_email se2 "
                  "WHERE se2.speakerId = s.id AND se2.email IN ({}))",
                  database::numbered_placeholders(n, 2),
                  database::numbered_placeholders(still_invited.size(), n + 2));
  // The SQL text changes with the two list lengths, so it is prepared afresh instead of through
  // the statement cache.
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail("Failed to prepare prune SELECT: {}", stmt.error().message);
  // The values must be appended in the same order as the placeholders are numbered above, or
  // addresses would be matched against the wrong list.
  std::vector<database::SqlValue> values;
  values.reserve(1 + n + still_invited.size());
  values.emplace_back(std::string(meeting_id));
  // Callers pass addresses as stored; bindings hold them normalised.
  for (const std::string& email : emails)
    values.emplace_back(speaker::store::normalize_email(email));
  // The strings are moved out, so still_invited must not be read after this loop; its size was
  // already used when the SQL was built.
  for (std::string& email : still_invited)
    values.emplace_back(std::move(email));
  if (auto bound = stmt->bind_list(values); !bound)
    return fail("Failed to query prune candidates: {}", bound.error().message);
  // Ids are gathered in full before anything is deleted, because the query reads
  // meeting_participant, the table the deletes change.
  std::vector<std::string> candidates;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to query prune candidates: {}", more.error().message);
    if (!*more) break;
    auto id = stmt->get<std::string>(0);
    if (!id) return fail("Failed to collect prune candidates: {}", id.error().message);
    candidates.push_back(std::move(*id));
  }
  std::int64_t removed = 0;
  for (const std::string& speaker_id : candidates) {
    auto deleted = database::run_statement(
        conn, "DELETE FROM meeting_participant WHERE meetingId = ?1 AND speakerId = ?2", meeting_id,
        speaker_id);
    if (!deleted) return fail("Failed to delete pruned participant: {}", deleted.error().message);
    // Adds up the row counts the deletes report, so the result counts participant rows, not
    // addresses.
    removed += *deleted;
  }
  return removed;
}

} // namespace vorma::app::calendar
