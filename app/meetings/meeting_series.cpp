/*
 * Finds the other meetings of a recurring series around a given one and turns them into JSON.
 * fetch_series_history reads the given meeting's series, calendar source and start, then uses
 * these to query up to four earlier and three later occurrences. If fewer than three later ones
 * were played, the next scheduled one is added. A last query reads the people of all the meetings
 * found, and they are handed out by meeting id. All queries run on one reader connection, and the
 * first failure ends the whole fetch.
 */
#include "app/meetings/meeting_series.h"

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "vorma-core/clock.h"

namespace vorma::app::meetings {
namespace {

// A scheduled occurrence whose start lies further back than this never shows.
constexpr double kScheduledGraceSeconds = 1800;

// Pasted into the SQL after IN, so the brackets and quotes are part of the value.
constexpr std::string_view kPlayedStates = "('ended', 'recording', 'restarting')";
// A scheduled meeting without a planned start is placed by startedAt instead.
constexpr std::string_view kScheduledTime = "COALESCE(scheduledStartAt, startedAt)";

// Builds the one query shape shared by the three lists. The arguments become part of the SQL text,
// so they must be constants from this code; values that vary are bound as ?1 to ?5.
std::string occurrence_sql(std::string_view states, std::string_view time, std::string_view cmp,
                           std::string_view direction, int limit) {
  // The open action count comes straight after the meeting columns, where query_series_history
  // reads it. calendarSource is compared with IS because "= NULL" would match no row. The ?5 test
  // affects scheduled rows only, but stands in every variant so that all take the same five
  // values. The id settles ties in time, which keeps the order and the LIMIT stable.
  return fmt::format(
      "SELECT {}, (SELECT COUNT(*) FROM action_point ap JOIN action_point_meeting apm "
      "ON apm.actionPointId = ap.id WHERE apm.meetingId = meeting.id AND ap.status = 'open') "
      "FROM meeting WHERE id != ?1 AND state IN {} AND recurringSeriesId = ?2 "
      "AND calendarSource IS ?3 AND {} {} ?4 "
      "AND (state != 'scheduled' OR {} > ?5) "
      "ORDER BY {} {}, id ASC LIMIT {}",
      kMeetingColumns, states, time, cmp, kScheduledTime, time, direction, limit);
}

// Nearest first. An occurrence that starts at the same moment as the given meeting counts as
// earlier, and as the later query uses ">", none appears in both lists.
const std::string& earlier_sql() {
  static const std::string sql = occurrence_sql(kPlayedStates, "startedAt", "<=", "DESC", 4);
  return sql;
}
const std::string& later_sql() {
  static const std::string sql = occurrence_sql(kPlayedStates, "startedAt", ">", "ASC", 3);
  return sql;
}
// The start must lie after the given meeting's and after the cutoff. With now at 10000 the cutoff
// is 8200, so a meeting planned for 8500 may still show, but one for 8200 may not.
const std::string& upcoming_sql() {
  static const std::string sql = occurrence_sql("('scheduled')", kScheduledTime, ">", "ASC", 1);
  return sql;
}

// The people of the given meetings, grouped by meeting id in query order.
Result<std::map<std::string, std::vector<SeriesParticipant>>>
read_participants(database::Connection& conn, const std::vector<database::SqlValue>& ids) {
  // One placeholder for each id. The caller passes at least one and at most seven: four earlier
  // and three later.
  std::string placeholders;
  for (std::size_t i = 0; i < ids.size(); ++i)
    placeholders += i == 0 ? "?" : ", ?";
  // People come from two places: those who spoke in a segment and those listed as participants.
  // UNION drops duplicates, so someone found in both appears once. Segments without a speaker fall
  // out in the join.
  auto stmt = conn.prepare_cached(fmt::format(
      "SELECT meetingId, speakerId, label, color FROM ("
      "SELECT g.meetingId AS meetingId, s.id AS speakerId, s.label AS label, s.color AS color "
      "FROM segment g JOIN speaker s ON s.id = g.speakerId "
      "UNION SELECT p.meetingId, s.id, s.label, s.color "
      "FROM meeting_participant p JOIN speaker s ON s.id = p.speakerId) "
      "WHERE meetingId IN ({}) ORDER BY meetingId, label COLLATE NOCASE",
      placeholders));
  if (!stmt) return fail("Failed to prepare series participants: {}", stmt.error().message);
  if (auto bound = stmt->bind_list(ids); !bound)
    return fail("Failed to query series participants: {}", bound.error().message);
  auto failed = [](const Error& e) {
    return fail("Failed to read series participant row: {}", e.message);
  };
  std::map<std::string, std::vector<SeriesParticipant>> groups;
  for (;;) {
    auto more = stmt->step();
    if (!more) return failed(more.error());
    if (!*more) break;
    auto meeting = stmt->get<std::string>(0);
    if (!meeting) return failed(meeting.error());
    auto speaker = stmt->get<std::string>(1);
    if (!speaker) return failed(speaker.error());
    auto label = stmt->get<std::optional<std::string>>(2);
    if (!label) return failed(label.error());
    auto color = stmt->get<std::int64_t>(3);
    if (!color) return failed(color.error());
    // The column is read as 64 bits but kept as 32, so a value that does not fit is reported
    // instead of being cut short.
    if (!std::in_range<std::int32_t>(*color))
      return failed(Error{fmt::format("color {} out of range", *color)});
    // A meeting gets an entry only when it has at least one person, so callers must look it up
    // with find.
    groups[*meeting].push_back(
        {std::move(*speaker), std::move(*label), static_cast<std::int32_t>(*color)});
  }
  return groups;
}

// The count and the people are written into the same object as the meeting's own keys, not nested
// beside them. ordered_json keeps the keys in the order they are added here.
void to_json(nlohmann::ordered_json& json, const SeriesHistoryEntry& entry) {
  json = nlohmann::ordered_json::object();
  write_meeting_keys(json, entry.meeting);
  json["openActionCount"] = entry.open_action_count;
  auto& people = json["participants"] = nlohmann::ordered_json::array();
  for (const auto& p : entry.participants) {
    nlohmann::ordered_json person;
    person["id"] = p.id;
    // A speaker without a label gets an explicit null, so the key is present for each person.
    person["label"] = p.label ? nlohmann::ordered_json(*p.label) : nlohmann::ordered_json();
    person["color"] = p.color;
    people.push_back(std::move(person));
  }
}

} // namespace

// The SQL must take the five values in the order bound here and return the meeting columns
// followed by the count. Participants are left empty for the caller to fill.
Result<std::vector<SeriesHistoryEntry>>
query_series_history(database::Connection& conn, std::string_view sql, std::string_view meeting_id,
                     std::string_view series_id, const std::optional<std::string>& calendar_source,
                     double started_at, double cutoff) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return fail("Failed to prepare series-history query: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id, series_id, calendar_source, started_at, cutoff);
      !bound)
    return fail("Failed to query series history: {}", bound.error().message);
  auto failed = [](const Error& e) {
    return fail("Failed to read series history rows: {}", e.message);
  };
  std::vector<SeriesHistoryEntry> entries;
  for (;;) {
    auto more = stmt->step();
    if (!more) return failed(more.error());
    if (!*more) break;
    auto meeting = meeting_from_row(*stmt);
    if (!meeting) return failed(meeting.error());
    // Columns are numbered from 0, so the number of meeting columns is also the index of the one
    // after them.
    auto count = stmt->get<std::int64_t>(kMeetingColumnCount);
    if (!count) return failed(count.error());
    entries.push_back({std::move(*meeting), *count, {}});
  }
  return entries;
}

// An unknown meeting, or one outside a series, gives an empty history and no error. The time is
// passed in, so a caller can fix the moment the cutoff is measured from.
Result<SeriesHistory> fetch_series_history(database::DbPool& pool, std::string_view meeting_id,
                                           double now) {
  auto anchor_failed = [](const Error& e) {
    return fail("Failed to read series anchor: {}", e.message);
  };
  auto reader = pool.checkout_reader();
  if (!reader) return anchor_failed(reader.error());
  database::Connection& conn = reader->connection();

  auto anchor = conn.prepare_cached(
      "SELECT recurringSeriesId, calendarSource, startedAt FROM meeting WHERE id = ?1");
  if (!anchor) return anchor_failed(anchor.error());
  if (auto bound = anchor->bind_all(meeting_id); !bound) return anchor_failed(bound.error());
  auto found = anchor->step();
  if (!found) return anchor_failed(found.error());
  if (!*found) return SeriesHistory{};
  auto series = anchor->get<std::optional<std::string>>(0);
  if (!series) return anchor_failed(series.error());
  if (!*series) return SeriesHistory{};
  auto source = anchor->get<std::optional<std::string>>(1);
  if (!source) return anchor_failed(source.error());
  auto started = anchor->get<double>(2);
  if (!started) return anchor_failed(started.error());
  // The values have been read out by now, so the statement can be ended before the next queries
  // run on this connection.
  anchor->reset();

  const double cutoff = now - kScheduledGraceSeconds;
  auto query = [&](const std::string& sql) {
    return query_series_history(conn, sql, meeting_id, **series, *source, *started, cutoff);
  };
  SeriesHistory history;
  VORMA_ASSIGN_OR_RETURN(auto earlier, query(earlier_sql()));
  history.earlier = std::move(earlier);
  VORMA_ASSIGN_OR_RETURN(auto later, query(later_sql()));
  history.later = std::move(later);
  // The upcoming query returns at most one row, so the list never exceeds three: two played and
  // one planned, for example. The planned one goes last, after those already played.
  if (history.later.size() < 3) {
    VORMA_ASSIGN_OR_RETURN(auto upcoming, query(upcoming_sql()));
    for (auto& entry : upcoming)
      history.later.push_back(std::move(entry));
  }

  std::vector<database::SqlValue> ids;
  for (const auto* list : {&history.earlier, &history.later})
    for (const auto& entry : *list)
      ids.emplace_back(entry.meeting.id);
  // With no meetings found there are no people to look up, and the IN list would be empty.
  if (ids.empty()) return history;
  VORMA_ASSIGN_OR_RETURN(auto groups, read_participants(conn, ids));
  // Meetings missing from the groups keep their empty participant list.
  for (auto* list : {&history.earlier, &history.later})
    for (auto& entry : *list)
      if (auto it = groups.find(entry.meeting.id); it != groups.end())
        entry.participants = it->second;
  return history;
}

Result<SeriesHistory> fetch_series_history(database::DbPool& pool, std::string_view meeting_id) {
  return fetch_series_history(pool, meeting_id, now_seconds());
}

void to_json(nlohmann::ordered_json& json, const SeriesHistory& history) {
  json = nlohmann::ordered_json::object();
  // Pointers spare a copy of the lists. Both keys are written even when a list is empty, and then
  // hold an empty array.
  for (const auto& [key, list] :
       {std::pair{"earlier", &history.earlier}, std::pair{"later", &history.later}}) {
    auto& array = json[key] = nlohmann::ordered_json::array();
    for (const auto& entry : *list) {
      nlohmann::ordered_json item;
      to_json(item, entry);
      array.push_back(std::move(item));
    }
  }
}

// dump() without arguments gives compact text with no indentation.
std::string to_json_text(const SeriesHistory& history) {
  nlohmann::ordered_json json;
  to_json(json, history);
  return json.dump();
}

} // namespace vorma::app::meetings
