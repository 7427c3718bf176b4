#include "app/transcript/meeting_search.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/commands/command_context.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/text/unicode.h"
#include "app/transcript/segment_merge.h"
#include "app/transcript/transcript_search.h"
#include "vorma-core/log.h"

namespace vorma::app::transcript {

namespace {

constexpr std::string_view kTarget = "vorma_app::database::search_meetings";
constexpr std::int64_t kDefaultLimit = 100;
constexpr std::string_view kStruct = "struct MeetingSearchFilters";

// The people of the meeting in the outer query: its participants together
// with the speakers of its lines, each pair once.
constexpr std::string_view kSpeakerUnion =
    "SELECT meetingId, speakerId FROM meeting_participant WHERE meetingId = meeting.id"
    " UNION SELECT meetingId, speakerId FROM segment WHERE meetingId = meeting.id"
    " AND speakerId IS NOT NULL";

Status read_number(const Json& value, std::optional<double>& out) {
  if (!value.is_number()) return invalid_json_type(value, "f64");
  out = value.get<double>();
  return {};
}

Status read_text(const Json& value, std::optional<std::string>& out) {
  if (!value.is_string()) return invalid_json_type(value, "a string");
  out = value.get<std::string>();
  return {};
}

Status read_i64(const Json& value, std::optional<std::int64_t>& out) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (!std::in_range<std::int64_t>(number))
      return fail("invalid value: {}, expected i64", describe_json_value(value));
    out = static_cast<std::int64_t>(number);
    return {};
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return {};
  }
  return invalid_json_type(value, "i64");
}

Result<meetings::ContentKind> content_kind_from_name(std::string_view name) {
  if (auto kind = meetings::parse_content_kind(name)) return *kind;
  return fail("unknown variant `{}`, expected `meeting` or `import`", name);
}

// "meeting" or "import", as a string or as the single key of an object whose
// value is null.
Status read_content_kind(const Json& value, std::optional<meetings::ContentKind>& out) {
  std::string_view name;
  if (value.is_string()) {
    name = value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    if (value.size() != 1) return fail("invalid value: map, expected map with a single key");
    name = value.begin().key();
  } else {
    return invalid_json_type(value, "string or map");
  }
  VORMA_ASSIGN_OR_RETURN(auto kind, content_kind_from_name(name));
  if (value.is_object() && !value.begin().value().is_null())
    return invalid_json_type(value.begin().value(), "unit variant");
  out = kind;
  return {};
}

} // namespace

Result<MeetingSearchFilters> meeting_search_filters_from_json(const Json& json) {
  constexpr std::size_t kFields = 8;
  if (json.is_array() && json.size() != kFields)
    return fail("invalid length {}, expected {} with {} elements", json.size(), kStruct, kFields);
  if (!json.is_array() && !json.is_object()) return invalid_json_type(json, kStruct);

  auto field = [&](std::size_t index, const char* key) -> const Json* {
    const Json* value = nullptr;
    if (json.is_array()) {
      value = &json[index];
    } else if (auto it = json.find(key); it != json.end()) {
      value = &*it;
    }
    return value == nullptr || value->is_null() ? nullptr : value;
  };
  MeetingSearchFilters filters;
  Status read;
  auto take = [&](std::size_t index, const char* key, auto reader, auto& out) {
    if (!read) return;
    if (const Json* value = field(index, key)) read = reader(*value, out);
  };
  take(0, "since", read_number, filters.since);
  take(1, "before", read_number, filters.before);
  take(2, "state", read_text, filters.state);
  take(3, "limit", read_i64, filters.limit);
  take(4, "participant", read_text, filters.participant);
  take(5, "speakerCount", read_i64, filters.speaker_count);
  take(6, "tag", read_text, filters.tag);
  take(7, "contentKind", read_content_kind, filters.content_kind);
  VORMA_TRY(read);
  return filters;
}

namespace {

// The conditions of one level of the search's statement, with the values
// they bind in the order they appear.
struct Clauses {
  std::vector<std::string> conditions;
  std::vector<database::SqlValue> params;

  std::string where() const {
    return conditions.empty() ? std::string("1")
                              : fmt::format("{}", fmt::join(conditions, " AND "));
  }
};

// Whether the search should walk the meetings latest first and stop at the
// limit instead of testing every meeting and sorting the matches. Testing a
// meeting is cheap unless it must look into its lines: for a word some
// speaker's label holds (a line of one of them), or for a number of people.
// Walking costs a sort of every meeting, which is slower than testing them
// all when no test looks into lines.
Result<bool> walks_latest_first(database::Connection& conn,
                                const std::vector<std::string>& word_patterns,
                                const MeetingSearchFilters& filters) {
  if (filters.speaker_count) return true;
  for (const std::string& pattern : word_patterns) {
    VORMA_ASSIGN_OR_RETURN(
        auto held,
        database::query_value<std::int64_t>(
            conn, "SELECT EXISTS (SELECT 1 FROM speaker WHERE label LIKE ?1 ESCAPE '\\')",
            pattern));
    if (held.value_or(0) != 0) return true;
  }
  return false;
}

} // namespace

Result<std::vector<meetings::Meeting>> search_meetings(database::DbPool& pool,
                                                       std::uint8_t access_mode,
                                                       std::optional<std::string_view> query,
                                                       const MeetingSearchFilters& filters,
                                                       double now) {
  Clauses own;
  Clauses related;
  std::vector<std::string> word_patterns;
  if (auto scope = database::optional_sql_clause(access_mode, "agentWorkspaceId"))
    own.conditions.push_back(std::move(*scope));

  if (query && !text::unicode_trim(*query).empty()) {
    word_patterns = like_patterns_for_query(*query);
    if (word_patterns.empty()) own.conditions.emplace_back("0");
    for (const std::string& pattern : word_patterns) {
      // The speakers whose label holds the word are listed once; each meeting
      // then looks for a line of one of them in its own part of the index:
      // a word no label holds reads no line at all.
      related.conditions.emplace_back(
          "(title LIKE ? ESCAPE '\\' OR humanNotes LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 FROM "
          "segment s WHERE s.meetingId = meeting.id AND s.speakerId IN (SELECT id FROM speaker "
          "WHERE label LIKE ? ESCAPE '\\')))");
      related.params.insert(related.params.end(), 3, pattern);
    }
  }
  if (filters.since) {
    own.conditions.emplace_back("startedAt >= ?");
    own.params.emplace_back(*filters.since);
  }
  if (filters.before) {
    own.conditions.emplace_back("startedAt < ?");
    own.params.emplace_back(*filters.before);
  }
  if (filters.content_kind) {
    own.conditions.emplace_back("contentKind = ?");
    own.params.emplace_back(std::string(meetings::content_kind_text(*filters.content_kind)));
  }
  const bool scheduled = filters.state == "scheduled";
  if (!filters.state) {
    own.conditions.emplace_back("state != 'scheduled'");
  } else {
    own.conditions.emplace_back("state = ?");
    own.params.emplace_back(*filters.state);
    if (scheduled) {
      own.conditions.emplace_back("COALESCE(scheduledStartAt, startedAt) > ?");
      own.params.emplace_back(now - 1800.0);
    }
  }
  if (filters.participant) {
    std::string unquoted;
    for (char c : *filters.participant)
      if (c != '"') unquoted += c;
    const std::string_view name = text::unicode_trim(unquoted);
    if (name.empty()) {
      own.conditions.emplace_back("0");
    } else {
      constexpr std::string_view kNamed = "SELECT id FROM speaker WHERE label LIKE ? ESCAPE '\\'";
      related.conditions.push_back(fmt::format(
          "id IN (SELECT meetingId FROM meeting_participant WHERE speakerId IN ({0}) UNION "
          "SELECT meetingId FROM segment WHERE speakerId IN ({0}))",
          kNamed));
      related.params.insert(related.params.end(), 2, like_contains_pattern(name));
    }
  }
  if (filters.speaker_count) {
    related.conditions.push_back(fmt::format("(SELECT COUNT(*) FROM ({})) = ?", kSpeakerUnion));
    related.params.emplace_back(*filters.speaker_count);
  }
  if (filters.tag) {
    related.conditions.emplace_back(
        "id IN (SELECT mt.meetingId FROM meeting_tag mt JOIN tag t ON t.id = "
        "mt.tagId WHERE t.name = ? COLLATE NOCASE)");
    related.params.emplace_back(std::string(text::unicode_trim(*filters.tag)));
  }
  std::vector<database::SqlValue> params = std::move(own.params);
  params.insert(params.end(), std::make_move_iterator(related.params.begin()),
                std::make_move_iterator(related.params.end()));
  // A negative LIMIT is no limit in SQLite, and this read holds one of the
  // few readers: every caller gets a bounded list.
  params.emplace_back(
      std::clamp(filters.limit.value_or(kDefaultLimit), std::int64_t{1}, kMaxMeetingSearchLimit));

  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to prepare search_meetings: {}", reader.error().message);
  auto& conn = reader->connection();
  auto walk = walks_latest_first(conn, word_patterns, filters);
  if (!walk) return fail("Failed to query meeting search results: {}", walk.error().message);
  const std::string_view order =
      scheduled ? "COALESCE(scheduledStartAt, startedAt) ASC" : "startedAt DESC";
  std::string sql;
  if (*walk) {
    // The meetings that pass the conditions on their own columns are sorted
    // first; the rest of the conditions are then tried on them in that order
    // until the limit is reached. The inner LIMIT keeps SQLite from folding
    // the sorted rows into the outer query and CROSS JOIN keeps them the
    // outer loop, so the rows come out in the inner order, ties as a single
    // sorted query gives them.
    sql = fmt::format(
        "SELECT {} FROM (SELECT rowid AS ordered FROM meeting WHERE {} ORDER BY {} LIMIT -1) "
        "CROSS JOIN meeting ON meeting.rowid = ordered WHERE {} LIMIT ?",
        meetings::kMeetingColumns, own.where(), order, related.where());
  } else {
    sql = fmt::format("SELECT {} FROM meeting WHERE {} AND {} ORDER BY {} LIMIT ?",
                      meetings::kMeetingColumns, own.where(), related.where(), order);
  }

  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return fail("Failed to prepare search_meetings: {}", stmt.error().message);
  if (auto bound = stmt->bind_list(params); !bound)
    return fail("Failed to query meeting search results: {}", bound.error().message);

  std::vector<meetings::Meeting> meetings;
  for (;;) {
    auto more = stmt->step();
    if (!more) {
      log::warn(kTarget, "Skipping malformed meeting search row: {}", more.error().message);
      break;
    }
    if (!*more) break;
    auto meeting = meetings::meeting_from_row(*stmt);
    if (!meeting) {
      log::warn(kTarget, "Skipping malformed meeting search row: {}", meeting.error().message);
      continue;
    }
    meetings.push_back(std::move(*meeting));
  }
  return meetings;
}

} // namespace vorma::app::transcript
