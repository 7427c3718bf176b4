#include "app/speaker/store/rosters.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/received/received.h"
#include "app/speaker/store/received.h"
#include "vorma-core/clock.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kRosterTarget = "vorma_app::database::speakers::roster";
constexpr std::string_view kVoiceRefsTarget = "vorma_app::database::voice_references";

// Suggestions of received meetings older than this are no longer offered.
constexpr double kRowMaybeWindowSeconds = 14 * 24 * 60 * 60;

using SteadyClock = std::chrono::steady_clock;

Result<MeetingRosterEntry> entry_from_row(const database::Statement& stmt) {
  MeetingRosterEntry entry;
  VORMA_ASSIGN_OR_RETURN(entry.meeting_id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(entry.speaker_id, stmt.get<std::string>(1));
  VORMA_ASSIGN_OR_RETURN(entry.label, stmt.get<std::optional<std::string>>(2));
  VORMA_ASSIGN_OR_RETURN(entry.color, color_from_column(stmt, 3));
  return entry;
}

Result<std::string> first_text(const database::Statement& stmt) { return stmt.get<std::string>(0); }

// The speaker ids the live roster suggests for the meeting ("maybe" entries),
// else those the received meetings' cache holds for it; copied under each lock.
std::vector<std::string> suggested_ids(LiveRoster& roster, ReceivedCandidates& received,
                                       std::string_view meeting_id) {
  std::vector<std::string> ids;
  {
    auto live = roster.lock();
    if (live->meeting_id == meeting_id)
      for (const auto& [id, entry] : live->entries)
        if (entry.kind == RosterKind::Maybe) ids.push_back(id);
  }
  if (!ids.empty()) return ids;
  auto cache = received.lock();
  if (auto found = cache->pending.find(meeting_id); found != cache->pending.end())
    for (const auto& entry : found->second)
      ids.push_back(entry.speaker_id);
  return ids;
}

// On its own reader: the label and colour of a speaker; nothing when the row is gone.
Result<std::optional<RowMaybe>> row_maybe_for(database::DbPool& pool, std::string_view meeting_id,
                                              std::string_view speaker_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to read speaker {}: {}", speaker_id, e.message);
  };
  auto reader = pool.checkout_reader();
  if (!reader) return failed(reader.error());
  auto stmt = (*reader)->prepare_cached("SELECT label, color FROM speaker WHERE id = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(speaker_id); !bound) return failed(bound.error());
  auto found = stmt->step();
  if (!found) return failed(found.error());
  if (!*found) return std::optional<RowMaybe>();
  auto label = stmt->get<std::optional<std::string>>(0);
  if (!label) return failed(label.error());
  auto color = color_from_column(*stmt, 1);
  if (!color) return failed(color.error());
  return std::optional<RowMaybe>(
      RowMaybe{std::string(meeting_id), std::string(speaker_id), std::move(*label), *color});
}

} // namespace

Result<std::vector<Speaker>> fetch_meeting_roster(database::Connection& reader,
                                                  std::string_view meeting_id) {
  auto stmt = reader.prepare_cached(
      "SELECT DISTINCT id, label, notes, color FROM ("
      "SELECT sp.id, sp.label, sp.notes, sp.color FROM segment seg "
      "JOIN speaker sp ON sp.id = seg.speakerId "
      "WHERE seg.meetingId = ?1 AND seg.speakerId IS NOT NULL "
      "UNION "
      "SELECT sp.id, sp.label, sp.notes, sp.color FROM meeting_participant mp "
      "JOIN speaker sp ON sp.id = mp.speakerId WHERE mp.meetingId = ?1)");
  if (!stmt) return fail("Failed to prepare fetch_meeting_roster: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("Failed to query meeting roster: {}", bound.error().message);
  return database::collect_rows_until_failure<Speaker>(*stmt, speaker_from_row, "roster",
                                                       kRosterTarget);
}

OrderedJson meeting_roster_entry_json(const MeetingRosterEntry& entry) {
  OrderedJson json = OrderedJson::object();
  json["meetingId"] = entry.meeting_id;
  json["speakerId"] = entry.speaker_id;
  json["speakerLabel"] = optional_json(entry.label);
  json["speakerColor"] = entry.color;
  return json;
}

Result<std::vector<MeetingRosterEntry>> fetch_meeting_speaker_roster(database::DbPool& pool) {
  const auto lock_start = SteadyClock::now();
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query meeting speaker roster: {}", reader.error().message);
  const auto lock = SteadyClock::now() - lock_start;

  const auto query_start = SteadyClock::now();
  // The lines' distinct (speaker, meeting) pairs are `speaker_meeting_stat`,
  // which the schema keeps in step with every write to the lines, so the
  // roster reads one row per pair and never the lines themselves. Both halves
  // come in meeting order off their indexes and are merged without a sort; a
  // participant already heard in the meeting is left to the first half.
  auto stmt = (*reader)->prepare_cached(
      "SELECT st.meetingId AS meetingId, st.speakerId AS speakerId, s.label AS label, "
      "s.color AS color FROM speaker_meeting_stat st JOIN speaker s ON s.id = st.speakerId "
      "UNION ALL "
      "SELECT mp.meetingId, mp.speakerId, s.label, s.color "
      "FROM meeting_participant mp JOIN speaker s ON s.id = mp.speakerId "
      "WHERE NOT EXISTS (SELECT 1 FROM speaker_meeting_stat st "
      "WHERE st.speakerId = mp.speakerId AND st.meetingId = mp.meetingId) "
      "ORDER BY 1");
  if (!stmt)
    return fail("Failed to prepare fetch_meeting_speaker_roster: {}", stmt.error().message);
  auto entries = database::collect_rows_until_failure<MeetingRosterEntry>(
      *stmt, entry_from_row, "speaker roster", kRosterTarget);
  if (log::enabled(log::Level::Debug, kRosterTarget))
    log::debug(kRosterTarget, "[TIMING] fetch_meeting_speaker_roster: lock {}, query {} ({} rows)",
               duration_text(lock), duration_text(SteadyClock::now() - query_start),
               entries.size());
  return entries;
}

Result<std::vector<std::string>>
speaker_ids_learned_in_meeting(database::DbPool& pool, std::span<const std::string> speaker_ids,
                               std::string_view meeting_id, double from, double until) {
  constexpr std::string_view kQueryFailure = "Failed to query speaker_ids_learned_in_meeting";
  if (speaker_ids.empty()) return std::vector<std::string>();
  auto reader = pool.checkout_reader();
  if (!reader) return fail("{}: {}", kQueryFailure, reader.error().message);
  const std::size_t n = speaker_ids.size();
  // Uncached: the text differs with the number of ids.
  auto stmt = (*reader)->prepare(
      fmt::format("SELECT DISTINCT vr.speakerId FROM voice_reference vr WHERE vr.speakerId IN ({}) "
                  "AND vr.createdAt = ( SELECT MIN(vr2.createdAt) FROM voice_reference vr2 "
                  "WHERE vr2.speakerId = vr.speakerId ) "
                  "AND ( vr.meetingId = ?{} OR (vr.meetingId IS NULL AND vr.createdAt >= ?{} "
                  "AND vr.createdAt <= ?{}) )",
                  database::numbered_placeholders(n), n + 1, n + 2, n + 3));
  if (!stmt)
    return fail("Failed to prepare speaker_ids_learned_in_meeting: {}", stmt.error().message);
  std::vector<database::SqlValue> values(speaker_ids.begin(), speaker_ids.end());
  values.emplace_back(std::string(meeting_id));
  values.emplace_back(from);
  values.emplace_back(until);
  if (auto bound = stmt->bind_list(values); !bound)
    return fail("{}: {}", kQueryFailure, bound.error().message);
  return database::collect_rows_until_failure<std::string>(
      *stmt, first_text, "speaker_ids_learned_in_meeting", kVoiceRefsTarget);
}

Result<std::set<std::string, std::less<>>> meeting_roster_ids(database::DbPool& pool,
                                                              std::string_view meeting_id) {
  const auto failed = [](const Error& e) {
    return fail("Failed to read meeting roster ids: {}", e.message);
  };
  auto reader = pool.checkout_reader();
  if (!reader) return failed(reader.error());
  auto stmt = (*reader)->prepare_cached(
      "SELECT speakerId FROM segment WHERE meetingId = ?1 AND speakerId IS NOT NULL "
      "UNION SELECT speakerId FROM meeting_participant WHERE meetingId = ?1");
  if (!stmt) return fail("Failed to prepare meeting roster ids: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto ids = database::collect_first_texts(*stmt);
  if (!ids) return failed(ids.error());
  return std::set<std::string, std::less<>>(std::make_move_iterator(ids->begin()),
                                            std::make_move_iterator(ids->end()));
}

OrderedJson row_maybe_json(const RowMaybe& maybe) {
  OrderedJson json = OrderedJson::object();
  json["meetingId"] = maybe.meeting_id;
  json["speakerId"] = maybe.speaker_id;
  json["label"] = optional_json(maybe.label);
  json["color"] = maybe.color;
  return json;
}

Result<std::vector<RowMaybe>> list_row_maybes(database::DbPool& pool, LiveRoster& roster,
                                              ReceivedCandidates& received,
                                              settings::KnownSpeakerSuggestions setting) {
  return list_row_maybes(pool, roster, received, setting, now_seconds());
}

Result<std::vector<RowMaybe>> list_row_maybes(database::DbPool& pool, LiveRoster& roster,
                                              ReceivedCandidates& received,
                                              settings::KnownSpeakerSuggestions setting,
                                              double now) {
  std::vector<RowMaybe> maybes;
  if (setting != settings::KnownSpeakerSuggestions::SuggestOnly) return maybes;
  VORMA_ASSIGN_OR_RETURN(auto meetings, received_meeting_ids(pool, now - kRowMaybeWindowSeconds));
  for (const auto& meeting_id : meetings) {
    const auto candidates = suggested_ids(roster, received, meeting_id);
    if (candidates.empty()) continue;
    VORMA_ASSIGN_OR_RETURN(auto on_roster, meeting_roster_ids(pool, meeting_id));
    for (const auto& speaker_id : candidates) {
      if (on_roster.contains(speaker_id)) continue;
      VORMA_ASSIGN_OR_RETURN(auto maybe, row_maybe_for(pool, meeting_id, speaker_id));
      if (maybe) maybes.push_back(std::move(*maybe));
    }
  }
  return maybes;
}

} // namespace vorma::app::speaker::store
