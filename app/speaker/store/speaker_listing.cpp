/*
 * Runs the read queries behind the speaker views and turns their rows into structs and JSON. Each
 * query pairs with a row mapper that reads columns by position, so a SELECT list and its mapper
 * have to change together. The people list is built in two steps, statistics first and then
 * groups, fetched in batches by speaker id and merged in memory. The detail view reads the
 * speaker, the meetings and the other people in them over one locked connection, derives its
 * totals from those rows, and adds the groups once the lock is released.
 */
#include "app/speaker/store/speaker_listing.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/speaker/store/speaker_search.h"
#include "app/text/unicode.h"
#include "app/transcript/transcript_search.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kListingTarget = "vorma_app::database::speakers::listing";
constexpr std::string_view kGroupsTarget = "vorma_app::database::speaker_groups";
// Each id takes one placeholder, so this caps both the bound parameters and the SQL length of a
// single group query; SQLite limits how many parameters a statement may have. 1200 ids run as
// batches of 500, 500 and 200.
constexpr std::size_t kGroupChunk = 500;

// Indexes follow the SELECT in `list_speakers`; a column added in the middle there shifts all
// those after it here. `groups` is not part of the row and stays empty until `list_speakers`
// merges it in.
Result<SpeakerListEntry> list_entry_from_row(const database::Statement& row) {
  SpeakerListEntry entry;
  VORMA_ASSIGN_OR_RETURN(entry.id, row.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(entry.label, row.get<std::optional<std::string>>(1));
  VORMA_ASSIGN_OR_RETURN(entry.notes, row.get<std::optional<std::string>>(2));
  VORMA_ASSIGN_OR_RETURN(entry.meeting_count, row.get<std::int64_t>(3));
  VORMA_ASSIGN_OR_RETURN(entry.total_speaking_duration_ms, row.get<std::int64_t>(4));
  VORMA_ASSIGN_OR_RETURN(entry.last_seen, row.get<std::optional<double>>(5));
  // The flag is stored as an integer, so it is read as one and any non-zero value counts as true.
  VORMA_ASSIGN_OR_RETURN(auto is_user, row.get<std::int64_t>(6));
  entry.is_user = is_user != 0;
  VORMA_ASSIGN_OR_RETURN(entry.color, color_from_column(row, 7));
  VORMA_ASSIGN_OR_RETURN(entry.voice_ref_count, row.get<std::int64_t>(8));
  VORMA_ASSIGN_OR_RETURN(entry.ambiguous_ref_count, row.get<std::int64_t>(9));
  VORMA_ASSIGN_OR_RETURN(entry.unreviewed_ref_count, row.get<std::int64_t>(10));
  return entry;
}

// Maps the columns of `read_meeting_stats`. `others` is left empty here and filled by
// `speaker_meeting_stats` from a separate query.
Result<SpeakerMeetingStat> meeting_stat_from_row(const database::Statement& row) {
  SpeakerMeetingStat stat;
  VORMA_ASSIGN_OR_RETURN(stat.meeting_id, row.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(stat.title, row.get<std::optional<std::string>>(1));
  VORMA_ASSIGN_OR_RETURN(stat.date, row.get<double>(2));
  VORMA_ASSIGN_OR_RETURN(stat.segment_count, row.get<std::int64_t>(3));
  VORMA_ASSIGN_OR_RETURN(stat.speaking_duration_ms, row.get<std::int64_t>(4));
  return stat;
}

// One (meeting, other person) pair of the flat co-participant result, held only until
// `read_co_participants` regroups the pairs by meeting.
struct CoParticipant {
  std::string meeting_id;
  SpeakerRef speaker;
};

Result<CoParticipant> co_participant_from_row(const database::Statement& row) {
  CoParticipant other;
  VORMA_ASSIGN_OR_RETURN(other.meeting_id, row.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(other.speaker.id, row.get<std::string>(1));
  VORMA_ASSIGN_OR_RETURN(other.speaker.label, row.get<std::optional<std::string>>(2));
  VORMA_ASSIGN_OR_RETURN(other.speaker.color, color_from_column(row, 3));
  return other;
}

// One membership row: a speaker in three groups comes back as three of these, which
// `list_groups_for_speakers` gathers under the speaker's id.
struct MemberGroup {
  std::string speaker_id;
  SpeakerGroup group;
};

Result<MemberGroup> member_group_from_row(const database::Statement& row) {
  MemberGroup member;
  VORMA_ASSIGN_OR_RETURN(member.speaker_id, row.get<std::string>(0));
  // The 1 is the column where the group's fields start, as column 0 holds the speaker id.
  VORMA_ASSIGN_OR_RETURN(member.group, speaker_group_from_row(row, 1));
  return member;
}

struct SpeakerRow {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> notes;
  bool is_user = false;
  std::int32_t color = 1;
};

Result<SpeakerRow> speaker_row_from_row(const database::Statement& row) {
  SpeakerRow speaker;
  VORMA_ASSIGN_OR_RETURN(speaker.id, row.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(speaker.label, row.get<std::optional<std::string>>(1));
  VORMA_ASSIGN_OR_RETURN(speaker.notes, row.get<std::optional<std::string>>(2));
  VORMA_ASSIGN_OR_RETURN(auto is_user, row.get<std::int64_t>(3));
  speaker.is_user = is_user != 0;
  VORMA_ASSIGN_OR_RETURN(speaker.color, color_from_column(row, 4));
  return speaker;
}

// Keeps two outcomes apart: an error result means the query or the mapping failed, while a
// successful but empty optional means no speaker has this id. Unlike the list reads, a row that
// does not map is an error here, not a skipped entry.
Result<std::optional<SpeakerRow>> read_speaker_row(database::Connection& conn,
                                                   std::string_view speaker_id) {
  VORMA_ASSIGN_OR_RETURN(
      auto stmt,
      conn.prepare_cached("SELECT id, label, notes, isUser, color FROM speaker WHERE id = ?1"));
  VORMA_TRY(stmt.bind_all(speaker_id));
  VORMA_ASSIGN_OR_RETURN(bool row, stmt.step());
  if (!row) return std::optional<SpeakerRow>();
  VORMA_ASSIGN_OR_RETURN(auto speaker, speaker_row_from_row(stmt));
  return std::optional<SpeakerRow>(std::move(speaker));
}

// The meetings the speaker has lines in, newest first, without their others.
Result<std::vector<SpeakerMeetingStat>> read_meeting_stats(database::Connection& conn,
                                                           std::string_view speaker_id) {
  // The descending order is relied on by `speaker_meeting_stats`, which takes the first and last
  // entries as the newest and oldest meeting. The inner join leaves out statistics whose meeting
  // has no row.
  constexpr std::string_view sql = "SELECT\n"
                                   "m.id,\n"
                                   "m.title,\n"
                                   "m.startedAt,\n"
                                   "st.segmentCount,\n"
                                   "st.speakingDurationMs\n"
                                   "FROM speaker_meeting_stat st\n"
                                   "JOIN meeting m ON m.id = st.meetingId\n"
                                   "WHERE st.speakerId = ?1\n"
                                   "ORDER BY m.startedAt DESC";
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return fail("Failed to prepare speaker meeting stats: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(speaker_id); !bound)
    return fail("Failed to query speaker meeting stats: {}", bound.error().message);
  return database::collect_rows<SpeakerMeetingStat>(*stmt, meeting_stat_from_row, "speaker meeting",
                                                    "Failed to query speaker meeting stats",
                                                    kListingTarget);
}

// Everyone else with a line in, or taking part in, each meeting the speaker
// has lines in: once per meeting, by label. Each side is narrowed to those
// meetings before the union, so the read stays within them.
Result<std::map<std::string, std::vector<SpeakerRef>, std::less<>>>
read_co_participants(database::Connection& conn, std::string_view speaker_id) {
  // `?1` appears four times but is one parameter, so a single bound value fills them all. UNION,
  // unlike UNION ALL, removes duplicates: if B both has lines in m1 and is listed as a
  // participant, and C is only listed, the result is (m1, B) and (m1, C), not B twice. Unnamed
  // people come first within a meeting, since SQLite sorts NULL lowest.
  constexpr std::string_view sql =
      "SELECT o.meetingId, s.id, s.label, s.color FROM (\n"
      "SELECT st.meetingId AS meetingId, st.speakerId AS speakerId\n"
      "FROM speaker_meeting_stat st\n"
      "WHERE st.meetingId IN (SELECT meetingId FROM speaker_meeting_stat WHERE speakerId = ?1)\n"
      "AND st.speakerId != ?1\n"
      "UNION\n"
      "SELECT mp.meetingId AS meetingId, mp.speakerId AS speakerId\n"
      "FROM meeting_participant mp\n"
      "WHERE mp.meetingId IN (SELECT meetingId FROM speaker_meeting_stat WHERE speakerId = ?1)\n"
      "AND mp.speakerId != ?1\n"
      ") o\n"
      "JOIN speaker s ON s.id = o.speakerId\n"
      "ORDER BY o.meetingId, s.label COLLATE NOCASE";
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return fail("Failed to prepare speaker co-participants: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(speaker_id); !bound)
    return fail("Failed to query speaker co-participants: {}", bound.error().message);
  VORMA_ASSIGN_OR_RETURN(auto rows, database::collect_rows<CoParticipant>(
                                        *stmt, co_participant_from_row, "co-participant",
                                        "Failed to query speaker co-participants", kListingTarget));
  std::map<std::string, std::vector<SpeakerRef>, std::less<>> others;
  // Rows arrive in label order within each meeting, so appending keeps every vector sorted. A
  // meeting with nobody else in it gets no key at all.
  for (CoParticipant& other : rows)
    others[std::move(other.meeting_id)].push_back(std::move(other.speaker));
  return others;
}

} // namespace

// The SQL text varies only with which filters are set, giving four possible shapes; the filter
// values themselves are always bound, never pasted into the text.
Result<std::vector<Speaker>> find_speakers(database::DbPool& pool, const SpeakerFilters& filters) {
  // Participation is counted in a grouped subquery that yields at most one row per speaker, so the
  // join cannot repeat a speaker. Those without any participation get NULL there, which the final
  // ORDER BY turns into 0. The count comes from `meeting_participant`, whereas `list_speakers`
  // ranks by `speaker_meeting_stat`, so the two orders can differ.
  std::string sql =
      "SELECT s.id, s.label, s.notes, s.color FROM speaker s LEFT JOIN "
      "(SELECT speakerId, COUNT(*) AS meetings FROM meeting_participant GROUP BY speakerId) mp "
      "ON mp.speakerId = s.id";
  std::vector<database::SqlValue> params;
  std::vector<std::string> conditions;
  if (filters.meeting_id) {
    // The value is appended before its condition is formatted because the placeholder number is
    // the list's new size. With both filters the meeting is `?1`, used twice, and the label `?2`;
    // with the label alone, the label is `?1`.
    params.emplace_back(*filters.meeting_id);
    const std::size_t n = params.size();
    conditions.push_back(fmt::format(
        "(s.id IN (SELECT DISTINCT speakerId FROM segment WHERE meetingId = ?{0} AND speakerId "
        "IS NOT NULL) OR s.id IN (SELECT speakerId FROM meeting_participant WHERE meetingId = "
        "?{0}))",
        n));
  }
  if (filters.label) {
    // "an" becomes "%an%", matching anywhere in the label. An empty filter string still becomes a
    // condition, "%%", which matches every named speaker but drops those with a NULL label.
    params.emplace_back("%" + *filters.label + "%");
    conditions.push_back(fmt::format("s.label LIKE ?{}", params.size()));
  }
  for (std::size_t i = 0; i < conditions.size(); ++i)
    sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  sql += " ORDER BY COALESCE(mp.meetings, 0) DESC, s.label ASC NULLS LAST";

  // Declared before the statement, so the reader is released after it; the rows are already
  // gathered into a vector by then.
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query speakers: {}", reader.error().message);
  auto stmt = (*reader)->prepare_cached(sql);
  if (!stmt) return fail("Failed to prepare find_speakers: {}", stmt.error().message);
  if (auto bound = stmt->bind_list(params); !bound)
    return fail("Failed to query speakers: {}", bound.error().message);
  return database::collect_rows<Speaker>(*stmt, speaker_from_row, "speaker",
                                         "Failed to query speakers", kListingTarget);
}

// Every key is assigned even when its optional is absent, so the object has the same keys for each
// speaker.
OrderedJson speaker_list_entry_json(const SpeakerListEntry& entry) {
  OrderedJson json = OrderedJson::object();
  json["id"] = entry.id;
  json["label"] = optional_json(entry.label);
  json["notes"] = optional_json(entry.notes);
  json["meetingCount"] = entry.meeting_count;
  json["totalSpeakingDurationMs"] = entry.total_speaking_duration_ms;
  json["lastSeen"] = optional_json(entry.last_seen);
  json["isUser"] = entry.is_user;
  json["color"] = entry.color;
  json["groups"] = speaker_groups_json(entry.groups);
  json["voiceRefCount"] = entry.voice_ref_count;
  json["ambiguousRefCount"] = entry.ambiguous_ref_count;
  json["unreviewedRefCount"] = entry.unreviewed_ref_count;
  return json;
}

// Voice references are counted in subqueries, not joined: a speaker with 3 meetings and 4
// references would otherwise produce 12 joined rows and a meeting count of 12. A speaker with no
// statistics survives the left joins with a count and duration of 0 and no `last_seen`. Unreviewed
// means not ambiguous, never reviewed and having an audio clip, so ambiguous and unreviewed need
// not add up to the total.
Result<std::vector<SpeakerListEntry>> list_speakers(database::DbPool& pool,
                                                    const std::optional<std::string>& search) {
  std::vector<std::string> patterns;
  std::string where;
  // A search of nothing but whitespace lists everyone, just like an absent one. Trimming only
  // decides this; the untrimmed text goes on to the pattern builder.
  if (search && !text::unicode_trim(*search).empty()) {
    patterns = transcript::like_patterns_for_query(*search);
    where = "WHERE " + speaker_search_condition(patterns.size()) + "\n";
  }
  // The line totals come from `speaker_meeting_stat`, kept per speaker and
  // meeting by the schema, so the list never reads the lines themselves.
  const std::string sql =
      fmt::format("SELECT\n"
                  "s.id,\n"
                  "s.label,\n"
                  "s.notes,\n"
                  "COUNT(st.meetingId) AS meeting_count,\n"
                  "COALESCE(SUM(st.speakingDurationMs), 0) AS total_speaking_duration_ms,\n"
                  "MAX(m.startedAt) AS last_seen,\n"
                  "s.isUser,\n"
                  "s.color,\n"
                  "(SELECT COUNT(*) FROM voice_reference vr WHERE vr.speakerId = s.id)\n"
                  "AS voice_ref_count,\n"
                  "(SELECT COALESCE(SUM(vr.ambiguous), 0) FROM voice_reference vr\n"
                  "WHERE vr.speakerId = s.id) AS ambiguous_ref_count,\n"
                  "(SELECT COUNT(*) FROM voice_reference vr\n"
                  "WHERE vr.speakerId = s.id\n"
                  "AND vr.ambiguous = 0\n"
                  "AND vr.reviewedAt IS NULL\n"
                  "AND vr.audioClip IS NOT NULL) AS unreviewed_ref_count\n"
                  "FROM speaker s\n"
                  "LEFT JOIN speaker_meeting_stat st ON st.speakerId = s.id\n"
                  "LEFT JOIN meeting m ON m.id = st.meetingId\n"
                  "{}"
                  "GROUP BY s.id\n"
                  "ORDER BY meeting_count DESC, s.label ASC NULLS LAST",
                  where);
  // Built from the same patterns whose count shaped the search condition, so values and
  // placeholders stay in step. Without a search both are empty.
  std::vector<database::SqlValue> params(patterns.begin(), patterns.end());

  // The inner scope returns this reader before `list_groups_for_speakers` checks out its own, so
  // one call never holds two at once. The groups are therefore a separate, slightly later read
  // than the statistics.
  std::vector<SpeakerListEntry> entries;
  {
    auto reader = pool.checkout_reader();
    if (!reader) return fail("Failed to prepare list_speakers: {}", reader.error().message);
    auto stmt = reader->connection().prepare_cached(sql);
    if (!stmt) return fail("Failed to prepare list_speakers: {}", stmt.error().message);
    if (auto bound = stmt->bind_list(params); !bound)
      return fail("Failed to query speaker list: {}", bound.error().message);
    VORMA_ASSIGN_OR_RETURN(entries, database::collect_rows<SpeakerListEntry>(
                                        *stmt, list_entry_from_row, "speaker list",
                                        "Failed to query speaker list", kListingTarget));
  }
  if (entries.empty()) return entries;

  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const SpeakerListEntry& entry : entries)
    ids.push_back(entry.id);
  VORMA_ASSIGN_OR_RETURN(auto groups, list_groups_for_speakers(pool, ids));
  // Speakers without a group are missing from the map and keep their empty vector. Moving out of
  // the map is fine because GROUP BY gives each id one entry.
  for (SpeakerListEntry& entry : entries)
    if (auto found = groups.find(entry.id); found != groups.end())
      entry.groups = std::move(found->second);
  return entries;
}

// The result has keys only for speakers with at least one group, and an empty span gives an empty
// map without running a statement. Ids should be distinct: a repeat within a batch matches once,
// but a repeat in another batch appends the same groups again. An error in any batch discards the
// whole result.
Result<std::map<std::string, std::vector<SpeakerGroup>, std::less<>>>
list_groups_for_speakers(database::DbPool& pool, std::span<const std::string> speaker_ids) {
  std::map<std::string, std::vector<SpeakerGroup>, std::less<>> groups;
  auto reader = pool.checkout_reader();
  if (!reader)
    return fail("Failed to prepare list_groups_for_speakers: {}", reader.error().message);
  for (std::size_t first = 0; first < speaker_ids.size(); first += kGroupChunk) {
    const auto chunk =
        speaker_ids.subspan(first, std::min(kGroupChunk, speaker_ids.size() - first));
    // The inner count covers all members of the group, not just the requested speakers. Sorting
    // per batch is enough, since all of a speaker's groups come back in the batch holding that id.
    const std::string sql =
        fmt::format("SELECT sm.speakerId, g.id, g.name, g.hue, g.createdAt, "
                    "(SELECT COUNT(*) FROM speaker_group_member m WHERE m.groupId = g.id) "
                    "FROM speaker_group g JOIN speaker_group_member sm ON sm.groupId = g.id "
                    "WHERE sm.speakerId IN ({}) ORDER BY g.name COLLATE NOCASE ASC",
                    database::numbered_placeholders(chunk.size()));
    auto stmt = reader->connection().prepare_cached(sql);
    if (!stmt) return fail("Failed to prepare list_groups_for_speakers: {}", stmt.error().message);
    std::vector<database::SqlValue> params(chunk.begin(), chunk.end());
    if (auto bound = stmt->bind_list(params); !bound)
      return fail("Failed to query speaker groups batch: {}", bound.error().message);
    VORMA_ASSIGN_OR_RETURN(auto rows, database::collect_rows<MemberGroup>(
                                          *stmt, member_group_from_row, "speaker_group_member",
                                          "Failed to query speaker groups batch", kGroupsTarget));
    for (MemberGroup& row : rows)
      groups[std::move(row.speaker_id)].push_back(std::move(row.group));
  }
  return groups;
}

OrderedJson speaker_detail_json(const SpeakerDetail& detail) {
  OrderedJson meetings = OrderedJson::array();
  for (const SpeakerMeetingStat& stat : detail.meetings) {
    OrderedJson meeting = OrderedJson::object();
    meeting["meetingId"] = stat.meeting_id;
    meeting["title"] = optional_json(stat.title);
    meeting["date"] = stat.date;
    meeting["segmentCount"] = stat.segment_count;
    meeting["speakingDurationMs"] = stat.speaking_duration_ms;
    meeting["others"] = speaker_refs_json(stat.others);
    meetings.push_back(std::move(meeting));
  }
  OrderedJson json = OrderedJson::object();
  json["id"] = detail.id;
  json["label"] = optional_json(detail.label);
  json["notes"] = optional_json(detail.notes);
  json["meetingCount"] = detail.meeting_count;
  json["totalSpeakingDurationMs"] = detail.total_speaking_duration_ms;
  json["firstSeen"] = optional_json(detail.first_seen);
  json["lastSeen"] = optional_json(detail.last_seen);
  json["meetings"] = std::move(meetings);
  json["isUser"] = detail.is_user;
  json["color"] = detail.color;
  json["groups"] = speaker_groups_json(detail.groups);
  return json;
}

// All reads up to the groups share one hold of the writer lock, so a write that needs the same
// lock cannot land between them and leave the meetings and their co-participants out of step.
Result<std::optional<SpeakerDetail>> speaker_meeting_stats(database::DbPool& pool,
                                                           std::string_view speaker_id) {
  SpeakerDetail detail;
  {
    auto writer = pool.lock_writer();
    if (!writer)
      return fail("Failed to fetch speaker detail {}: {}", speaker_id, writer.error().message);
    database::Connection& conn = writer->connection();
    auto speaker = read_speaker_row(conn, speaker_id);
    if (!speaker)
      return fail("Failed to fetch speaker detail {}: {}", speaker_id, speaker.error().message);
    // The outer result was checked above; this tests the optional inside it, so an unknown id ends
    // as a success with no value before the larger queries run.
    if (!*speaker) return std::optional<SpeakerDetail>();
    VORMA_ASSIGN_OR_RETURN(detail.meetings, read_meeting_stats(conn, speaker_id));
    VORMA_ASSIGN_OR_RETURN(auto others, read_co_participants(conn, speaker_id));

    SpeakerRow& row = **speaker;
    detail.id = std::move(row.id);
    detail.label = std::move(row.label);
    detail.notes = std::move(row.notes);
    detail.is_user = row.is_user;
    detail.color = row.color;
    // Totals are summed from the loaded meetings, not queried again: 60000 ms and 30000 ms give
    // 90000. A meeting missing from `others` keeps an empty list.
    for (SpeakerMeetingStat& stat : detail.meetings) {
      if (auto found = others.find(stat.meeting_id); found != others.end())
        stat.others = std::move(found->second);
      detail.total_speaking_duration_ms += stat.speaking_duration_ms;
    }
    detail.meeting_count = static_cast<std::int64_t>(detail.meetings.size());
    // Relies on the newest-first order: dates 300, 200, 100 give a last seen of 300 and a first
    // seen of 100, and a single meeting supplies both. With no meetings both stay absent.
    if (!detail.meetings.empty()) {
      detail.last_seen = detail.meetings.front().date;
      detail.first_seen = detail.meetings.back().date;
    }
  }
  // Runs after the lock's scope has closed, because this call is handed the pool and not the held
  // connection. If it fails, the whole detail fails too.
  VORMA_ASSIGN_OR_RETURN(detail.groups, list_groups_for_speaker(pool, speaker_id));
  return std::optional<SpeakerDetail>(std::move(detail));
}

} // namespace vorma::app::speaker::store
