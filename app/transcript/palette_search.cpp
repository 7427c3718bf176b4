/*
 * Answers one palette query by running three searches one after the other, for meetings, people
 * and transcript lines, each with its own small limit. The people search is here, as one SQL
 * statement over speakers; the other two are calls into the meeting and segment searches. A caller
 * begins a query with `PaletteQueries`, passes its `stop` into the task and finishes it
 * afterwards, so that a newer query of the same palette can stop the older one. The results are
 * then written as JSON with a fixed key order.
 */
#include "app/transcript/palette_search.h"

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/speaker/store/speaker_search.h"
#include "app/text/unicode.h"
#include "app/transcript/meeting_search.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::transcript {

namespace {

constexpr std::string_view kTarget = "vorma_app::speakers::search";

// Columns are read by position, so this must stay in step with the SELECT list of
// `search_speakers`. A failure here costs one row, not the search.
Result<PaletteSpeaker> speaker_from_row(const database::Statement& row) {
  VORMA_ASSIGN_OR_RETURN(auto id, row.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(auto label, row.get<std::optional<std::string>>(1));
  VORMA_ASSIGN_OR_RETURN(auto is_user, row.get<std::int64_t>(2));
  if (!std::in_range<std::int32_t>(is_user))
    return fail("column {} holds {}, outside 32 bits", row.column_name(2), is_user);
  VORMA_ASSIGN_OR_RETURN(auto count, row.get<std::int64_t>(3));
  // NULL for a speaker without meetings, as MAX over no rows is NULL.
  VORMA_ASSIGN_OR_RETURN(auto last_seen, row.get<std::optional<double>>(4));
  return PaletteSpeaker{std::move(id), std::move(label), is_user != 0, count, last_seen};
}

OrderedJson palette_line_json(const SegmentSearchHit& hit) {
  OrderedJson json = OrderedJson::object();
  json["segment"] = write_segment_json(hit.segment);
  json["meetingTitle"] = optional_json(hit.meeting_title);
  json["meetingStartedAt"] = finite_number_json(hit.meeting_started_at);
  json["speakerLabel"] = optional_json(hit.speaker_label);
  json["contextBefore"] = optional_json(hit.prev_text);
  json["contextAfter"] = optional_json(hit.next_text);
  json["rank"] = finite_number_json(hit.rank);
  return json;
}

OrderedJson palette_person_json(const PaletteSpeaker& person) {
  OrderedJson json = OrderedJson::object();
  json["id"] = person.id;
  json["label"] = optional_json(person.label);
  json["isUser"] = person.is_user;
  json["meetingCount"] = person.meeting_count;
  json["lastSeen"] = person.last_seen ? finite_number_json(*person.last_seen) : OrderedJson();
  return json;
}

} // namespace

Result<std::vector<PaletteSpeaker>> search_speakers(database::DbPool& pool,
                                                    std::string_view query) {
  const std::vector<std::string> patterns = like_patterns_for_query(query);
  if (patterns.empty()) return std::vector<PaletteSpeaker>{};
  // The (speaker, meeting) pairs come from `speaker_meeting_stat`, which the
  // schema keeps in step with the lines, so the search never walks the lines
  // themselves. The latest meeting is looked up only for the six kept.
  const std::string sql = fmt::format(
      "WITH ranked AS MATERIALIZED ("
      "SELECT s.id, s.label, s.isUser, "
      "(SELECT COUNT(*) FROM speaker_meeting_stat st WHERE st.speakerId = s.id) AS meeting_count "
      "FROM speaker s WHERE {} ORDER BY meeting_count DESC, s.label ASC NULLS LAST LIMIT ?{}) "
      "SELECT r.id, r.label, r.isUser, r.meeting_count, "
      "(SELECT MAX(m.startedAt) FROM speaker_meeting_stat st JOIN meeting m ON m.id = st.meetingId "
      "WHERE st.speakerId = r.id) AS last_seen "
      "FROM ranked r ORDER BY r.meeting_count DESC, r.label ASC NULLS LAST",
      speaker::store::speaker_search_condition(patterns.size()), patterns.size() + 1);
  std::vector<database::SqlValue> params(patterns.begin(), patterns.end());
  params.emplace_back(kPalettePeople);

  // Declared before the statement, so the statement is destroyed before the reader is released.
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to prepare search_speakers: {}", reader.error().message);
  auto stmt = (*reader)->prepare_cached(sql);
  if (!stmt) return fail("Failed to prepare search_speakers: {}", stmt.error().message);
  if (auto bound = stmt->bind_list(params); !bound)
    return fail("Failed to query speaker search: {}", bound.error().message);
  std::vector<PaletteSpeaker> people;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to query speaker search: {}", more.error().message);
    if (!*more) break;
    auto person = speaker_from_row(*stmt);
    // The LIMIT has already been applied, so a skipped row is not replaced and the list is one
    // shorter.
    if (!person) {
      log::warn(kTarget, "Skipping malformed speaker search row: {}", person.error().message);
      continue;
    }
    people.push_back(std::move(*person));
  }
  return people;
}

Result<PaletteResults> palette_search_task(database::DbPool& pool, std::string_view query,
                                           double now, SearchStop* stop) {
  const std::string_view trimmed = text::unicode_trim(query);
  PaletteResults results;
  // A query of quotes only gets past this check; the searches themselves then find nothing.
  if (trimmed.empty()) return results;

  MeetingSearchFilters meeting_filters;
  meeting_filters.limit = kPaletteMeetings;
  // No state is set, so scheduled meetings stay out. A stop has no effect here or in the people
  // search: a superseded query still runs both before its lines search fails.
  VORMA_ASSIGN_OR_RETURN(auto meetings, search_meetings(pool, 0, trimmed, meeting_filters, now));
  results.meetings = std::move(meetings);

  VORMA_ASSIGN_OR_RETURN(auto people, search_speakers(pool, trimmed));
  results.people = std::move(people);

  SegmentSearchFilters line_filters;
  line_filters.limit = kPaletteLines;
  line_filters.offset = 0;
  line_filters.unique_by_meeting = true;
  line_filters.stemmed = false;
  VORMA_ASSIGN_OR_RETURN(auto lines, search_segments(pool, 0, trimmed, line_filters, stop));
  results.segments = std::move(lines);
  return results;
}

// The entry is never erased, so its generation only grows and an old query cannot pass for a new
// one. The slot lets go of the old `SearchStop` here, but the old Query shares it, so a search
// using the raw pointer has a live object as long as its Query lives.
PaletteQueries::Query PaletteQueries::begin(std::string_view palette) {
  std::lock_guard lock(mutex_);
  auto it = palettes_.find(palette);
  if (it == palettes_.end()) it = palettes_.emplace(std::string(palette), Palette{}).first;
  Palette& slot = it->second;
  if (slot.running) slot.running->stop();
  slot.running = std::make_shared<SearchStop>();
  return Query{it->first, ++slot.generation, slot.running};
}

void PaletteQueries::finish(const Query& query) {
  std::lock_guard lock(mutex_);
  auto it = palettes_.find(query.palette);
  // Begin gives 1, begin gives 2, then the finish of 1 arrives late: 1 is not 2, so `running`
  // stays and a third begin can still stop query 2.
  if (it != palettes_.end() && it->second.generation == query.generation)
    it->second.running.reset();
}

OrderedJson write_palette_results_json(const PaletteResults& results) {
  OrderedJson json = OrderedJson::object();
  // Set to an array first, so an empty list is written as [] and not null.
  json["meetings"] = OrderedJson::array();
  for (const meetings::Meeting& meeting : results.meetings)
    json["meetings"].push_back(meeting);
  json["people"] = OrderedJson::array();
  for (const PaletteSpeaker& person : results.people)
    json["people"].push_back(palette_person_json(person));
  json["segments"] = OrderedJson::array();
  for (const SegmentSearchHit& hit : results.segments)
    json["segments"].push_back(palette_line_json(hit));
  return json;
}

} // namespace vorma::app::transcript
