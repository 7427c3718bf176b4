/*
 * Stores a meeting's attendee rows and turns them into speakers. Replacing the list clears the old
 * rows and inserts the new ones. Binding then reads the rows back, finds or creates a speaker for
 * each usable address and tags that speaker as a participant. Pruning takes participants off again
 * when their addresses have declined. The two sides meet on the address: attendee rows hold it as
 * given, speaker_email holds it normalised, so lookups go through normalize_email first. No
 * function here opens a transaction, so a caller that needs several steps to stand or fall
 * together must hold one.
 */
#include "app/database/attendees.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/row_helpers.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/json.h"

namespace vorma::app::database {

namespace {

// The numbers are positions in the SELECT list of read_attendees, so the two must change together.
// Only email and name may be NULL; a NULL or wrongly typed value in another column fails the row.
// createdAt may be stored as an integer, since the double reader takes both.
Result<MeetingAttendee> attendee_from_row(const Statement& row) {
  MeetingAttendee a;
  auto meeting_id = row.get<std::string>(0);
  if (!meeting_id) return std::unexpected(meeting_id.error());
  auto email = row.get<std::optional<std::string>>(1);
  if (!email) return std::unexpected(email.error());
  auto name = row.get<std::optional<std::string>>(2);
  if (!name) return std::unexpected(name.error());
  auto response = row.get<std::string>(3);
  if (!response) return std::unexpected(response.error());
  auto organiser = row.get<bool>(4);
  if (!organiser) return std::unexpected(organiser.error());
  auto self = row.get<bool>(5);
  if (!self) return std::unexpected(self.error());
  auto created = row.get<double>(6);
  if (!created) return std::unexpected(created.error());
  return MeetingAttendee{std::move(*meeting_id),
                         std::move(*email),
                         std::move(*name),
                         std::move(*response),
                         *organiser,
                         *self,
                         *created};
}

// Reads a meeting's attendee rows in display order, with the caller's texts
// for the three ways the read can fail.
struct AttendeeReadTexts {
  // Each text is put directly in front of the database's message, so it has to bring its own colon
  // and space.
  const char* prepare;
  const char* query;
  const char* collect;
};

// Collects the whole result before returning, so callers can write to the same tables without a
// read still in progress. One unreadable row fails the call, and the rows gathered so far are
// dropped.
Result<std::vector<MeetingAttendee>> read_attendees(Connection& conn, std::string_view meeting_id,
                                                    const AttendeeReadTexts& texts) {
  // Both flags sort descending so that 1 comes before 0. COALESCE falls through only on NULL: an
  // attendee with an empty name sorts by that empty text, not by the address, and one with neither
  // sorts as empty text.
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
    if (!more) return fail("{}{}", texts.collect, more.error().message);
    if (!*more) break;
    auto attendee = attendee_from_row(*stmt);
    if (!attendee) return fail("{}{}", texts.collect, attendee.error().message);
    attendees.push_back(std::move(*attendee));
  }
  return attendees;
}

// `text` without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  // U8_NEXT moves `next` past a whole code point and gives a negative value for malformed bytes.
  // Those count as content and stop the trim. `begin` advances only once the code point is known
  // to be white space.
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  // The backward scan is bounded by `begin`, so text that is all white space ends with begin equal
  // to end and yields an empty view.
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// The colour slot (1..24) a new speaker starts with, derived from its id's
// first five code points so that the same id always gets the same colour.
int default_speaker_color(std::string_view id) {
  // Powers of 31, from 31^0 to 31^4. The sum is kept in 64 bits because a large code point times
  // 923521 does not fit in 32.
  static constexpr std::int64_t kWeights[] = {1, 31, 961, 29791, 923521};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
  const auto length = static_cast<std::int32_t>(id.size());
  std::int32_t at = 0;
  std::int64_t sum = 0;
  for (std::int64_t weight : kWeights) {
    // A shorter id uses just the weights it has code points for, and an empty id sums to 0 and
    // gets slot 1.
    if (at >= length) break;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    // Malformed bytes count as U+FFFD, which keeps the sum defined for any input.
    if (c < 0) c = 0xFFFD;
    sum += static_cast<std::int64_t>(c) * weight;
  }
  // The remainder is 0 to 23, and adding 1 gives 1 to 24. For "abc" the sum is 97 + 98*31 + 99*961
  // = 98274, the remainder is 18 and the slot is 19.
  return static_cast<int>(std::llabs(sum) % 24 + 1);
}

// A new speaker's label: the attendee's name, else the local part of the
// address, else the whole address.
std::string label_for(const MeetingAttendee& attendee) {
  // A name that is present but empty is returned as it is; the address is used only when there is
  // no name at all.
  if (attendee.name) return *attendee.name;
  // The address must be present when there is no name. bind_attendees_to_speakers ensures this by
  // skipping attendees without one.
  const std::string& email = *attendee.email;
  const auto at = email.find('@');
  // With `at > 0` an address that starts with the sign is kept whole: "sales@host" gives "sales",
  // while "@host" stays "@host".
  if (at != std::string::npos && at > 0) return email.substr(0, at);
  return email;
}

// Looks for the address exactly as passed, so it must already be normalised. An empty optional
// means that no speaker holds the address, which is a normal outcome and kept apart from a failed
// query.
Result<std::optional<std::string>> bound_speaker(Connection& conn, std::string_view email) {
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
  // Starting from a fresh object drops whatever `j` held, and ordered_json keeps the keys in the
  // order they are assigned below.
  j = nlohmann::ordered_json::object();
  j["meetingId"] = a.meeting_id;
  j["email"] = optional_json(a.email);
  j["name"] = optional_json(a.name);
  j["responseStatus"] = a.response_status;
  j["isOrganiser"] = a.is_organiser;
  j["isSelf"] = a.is_self;
  j["createdAt"] = a.created_at;
}

// Trims, then lower-cases one code point at a time, independent of locale: " Sales@Host " becomes
// "sales@host". Stored bindings were written in this form, so changing the mapping would stop old
// rows from matching.
std::string normalize_email(std::string_view email) {
  const std::string_view trimmed = trim_white_space(email);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(trimmed.data());
  const auto length = static_cast<std::int32_t>(trimmed.size());
  std::string out;
  out.reserve(trimmed.size());
  std::int32_t at = 0;
  while (at < length) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) { // not UTF-8: the bytes stay as they are
      out.append(
          trimmed.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      continue;
    }
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t written = 0;
    [[maybe_unused]] UBool error = false;
    // The lower-case form may take a different number of bytes than the original, as with the
    // Kelvin sign, three bytes that become a one-byte "k". It is therefore encoded into a buffer
    // of its own and not written over the input.
    U8_APPEND(buffer, written, U8_MAX_LENGTH, u_tolower(c), error);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
  }
  return out;
}

Result<std::vector<MeetingAttendee>> get_meeting_attendees(Connection& conn,
                                                           std::string_view meeting_id) {
  return read_attendees(conn, meeting_id,
                        {"Failed to prepare get_meeting_attendees: ", "Failed to query attendees: ",
                         "Failed to collect attendees: "});
}

Status replace_meeting_attendees(Connection& conn, std::string_view meeting_id,
                                 std::span<const AttendeeArg> attendees) {
  // The old rows go first, so an empty list simply leaves the meeting without attendees. If a
  // later insert fails, the deletion stays in effect unless the caller rolls back.
  if (auto cleared =
          run_statement(conn, "DELETE FROM meeting_attendee WHERE meetingId = ?1", meeting_id);
      !cleared)
    return fail("Failed to clear attendees: {}", cleared.error().message);
  if (attendees.empty()) return {};
  // Read once, so that all rows of one replacement carry the same createdAt.
  const double now = now_seconds();
  auto stmt = conn.prepare_cached("INSERT INTO meeting_attendee (meetingId, email, name, "
                                  "responseStatus, isOrganiser, isSelf, createdAt) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!stmt) return fail("Failed to prepare attendee insert: {}", stmt.error().message);
  for (const AttendeeArg& a : attendees) {
    auto bound = stmt->bind_all(meeting_id, a.email, a.name, a.response_status, a.is_organiser,
                                a.is_self, now);
    if (!bound) return fail("Failed to insert attendee: {}", bound.error().message);
    // run() resets the statement when it succeeds, which is what lets the next turn of the loop
    // bind it again.
    if (auto inserted = stmt->run(); !inserted)
      return fail("Failed to insert attendee: {}", inserted.error().message);
  }
  return {};
}

// Can be repeated for the same meeting: known addresses reuse their speaker, set labels are kept
// and removed speakers stay out.
Status bind_attendees_to_speakers(Connection& conn, std::string_view meeting_id,
                                  std::string_view binding_source) {
  auto attendees =
      read_attendees(conn, meeting_id,
                     {"Failed to prepare attendees-in-tx read: ",
                      "Failed to query attendees in tx: ", "Failed to collect attendees in tx: "});
  if (!attendees) return std::unexpected(attendees.error());
  const double now = now_seconds();
  for (const MeetingAttendee& attendee : *attendees) {
    // The user's own entry, people who declined and entries without an address never become
    // participants here.
    if (attendee.is_self || attendee.response_status == "declined" || !attendee.email) continue;
    const std::string email = normalize_email(*attendee.email);
    if (email.empty()) continue;

    // Looked up afresh on each turn, so two entries whose addresses normalise to the same text
    // share one speaker: the second finds the binding that the first has just written.
    auto found = bound_speaker(conn, email);
    if (!found) return std::unexpected(found.error());
    std::string speaker_id;
    if (!*found) {
      // The id is made before the insert because the colour slot is computed from it and the
      // binding below stores it.
      speaker_id = new_uuid_v4();
      if (auto made =
              run_statement(conn, "INSERT INTO speaker (id, label, color) VALUES (?1, ?2, ?3)",
                            speaker_id, label_for(attendee), default_speaker_color(speaker_id));
          !made)
        return fail("Failed to insert speaker: {}", made.error().message);
      if (auto bound = run_statement(conn,
                                     "INSERT INTO speaker_email (speakerId, email, source, "
                                     "createdAt) VALUES (?1, ?2, ?3, ?4)",
                                     speaker_id, email, binding_source, now);
          !bound)
        return fail("Failed to bind email: {}", bound.error().message);
    } else {
      speaker_id = std::move(**found);
      if (attendee.name) {
        const std::string name = std::string(trim_white_space(*attendee.name));
        if (!name.empty())
          if (auto filled = run_statement(conn,
                                          "UPDATE speaker SET label = ?1 WHERE id = ?2 AND "
                                          "(label IS NULL OR label = '')",
                                          name, speaker_id);
              !filled)
            return fail("Failed to backfill speaker label: {}", filled.error().message);
      }
    }
    // The SELECT yields one row, or none when this speaker was removed from this meeting, so a
    // removal is not undone by the next binding. OR IGNORE passes over a row that would break a
    // uniqueness constraint.
    if (auto tagged = run_statement(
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

// Takes out non-user participants bound to one of the given addresses, unless another attendee row
// of the meeting that matches any of their addresses has a status other than declined. Someone
// invited under two addresses who declined only one therefore stays.
Result<std::int64_t> prune_declined_participants(Connection& conn, std::string_view meeting_id,
                                                 std::span<const std::string> emails) {
  if (emails.empty()) return 0;
  const std::size_t n = emails.size();
  // Parameters 1 and 2 are both the meeting id, the addresses start at 3, and the status comes
  // last at n + 3. With two addresses they are 3 and 4 and the status is 5. The values below must
  // be added in this same order.
  const std::string placeholders = numbered_placeholders(n, 3);
  // Attendee rows keep the address as the calendar or client gave it while
  // bindings hold it normalised, so the attendee side is normalised here too.
  const std::string sql = fmt::format(
      "SELECT DISTINCT s.id FROM speaker s "
      "JOIN meeting_participant mp ON mp.speakerId = s.id AND mp.meetingId = ?1 "
      "JOIN speaker_email se ON se.speakerId = s.id "
      "WHERE s.isUser = 0 AND se.email IN ({}) "
      "AND NOT EXISTS (SELECT 1 FROM speaker_email se2 "
      "JOIN meeting_attendee ma ON LOWER(TRIM(ma.email)) = se2.email AND ma.meetingId = ?2 "
      "WHERE se2.speakerId = s.id AND ma.responseStatus <> ?{})",
      placeholders, n + 3);
  // Prepared outside the statement cache, because the SQL text changes with the number of
  // addresses and would take up a cache entry for each count.
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail("Failed to prepare prune SELECT: {}", stmt.error().message);
  std::vector<SqlValue> values;
  values.reserve(n + 3);
  values.emplace_back(std::string(meeting_id));
  values.emplace_back(std::string(meeting_id));
  // Callers pass addresses as stored; bindings hold them normalised.
  for (const std::string& email : emails)
    values.emplace_back(normalize_email(email));
  values.emplace_back(std::string("declined"));
  if (auto bound = stmt->bind_list(values); !bound)
    return fail("Failed to query prune candidates: {}", bound.error().message);
  // The ids are gathered before anything is deleted, as the query reads the very table that the
  // loop below deletes from.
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
    auto deleted = run_statement(
        conn, "DELETE FROM meeting_participant WHERE meetingId = ?1 AND speakerId = ?2", meeting_id,
        speaker_id);
    if (!deleted) return fail("Failed to delete pruned participant: {}", deleted.error().message);
    removed += *deleted;
  }
  return removed;
}

} // namespace vorma::app::database
