/*
 * Reads from the database who belongs to a meeting, and works out which suggested people a
 * received meeting could still gain. The per-meeting reads let SQL unite lines and participants,
 * while the whole-library read loads the speaker table once and merges two sorted pair lists in
 * memory. The suggestion list combines the live roster or the received cache with the ids already
 * on the roster, then looks up each remaining speaker. The roster reads treat a failing step as
 * the end of the list, but the suggestion list fails as a whole, so callers see different outcomes
 * for the same database error.
 */
#include "app/speaker/store/rosters.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Besides the warnings, the timing line uses this target, and the level check before it asks about
// the same target.
constexpr std::string_view kRosterTarget = "vorma_app::database::speakers::roster";
constexpr std::string_view kVoiceRefsTarget = "vorma_app::database::voice_references";

// Suggestions of received meetings older than this are no longer offered.
constexpr double kRowMaybeWindowSeconds = 14 * 24 * 60 * 60;

using SteadyClock = std::chrono::steady_clock;

// Row reader handed to `collect_rows_until_failure` for statements whose only column is the text
// wanted.
Result<std::string> first_text(const database::Statement& stmt) { return stmt.get<std::string>(0); }

// The speaker ids the live roster suggests for the meeting ("maybe" entries),
// else those the received meetings' cache holds for it; copied under each lock.
std::vector<std::string> suggested_ids(LiveRoster& roster, ReceivedCandidates& received,
                                       std::string_view meeting_id) {
  std::vector<std::string> ids;
  {
    // The guard lives in this inner block so that the live roster is unlocked before the cache is
    // locked. The two locks are never held together, so no locking order has to be kept.
    auto live = roster.lock();
    // The live roster describes one meeting at a time; for another meeting its entries say nothing
    // and the cache is asked instead.
    if (live->meeting_id == meeting_id)
      for (const auto& [id, entry] : live->entries)
        if (entry.kind == RosterKind::Maybe) ids.push_back(id);
  }
  // Only "maybe" entries decide this: a live meeting holding nothing but asserted or inferred
  // speakers still falls through to the cache.
  if (!ids.empty()) return ids;
  auto cache = received.lock();
  // Looked up with `find`, so asking about a meeting the cache does not know leaves no empty entry
  // behind.
  if (auto found = cache->pending.find(meeting_id); found != cache->pending.end())
    for (const auto& entry : found->second)
      ids.push_back(entry.speaker_id);
  return ids;
}

// On its own reader: the label and colour of a speaker; nothing when the row is gone.
Result<std::optional<RowMaybe>> row_maybe_for(database::DbPool& pool, std::string_view meeting_id,
                                              std::string_view speaker_id) {
  // Each failure below gets the speaker id in its text, since the caller passes the error on
  // without adding which candidate it was.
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
  // A missing row is a success with no value, which the caller drops quietly. An error here would
  // fail the whole suggestion list.
  if (!*found) return std::optional<RowMaybe>();
  // Read as an optional because a NULL label is a valid, unnamed speaker and not an unreadable
  // row.
  auto label = stmt->get<std::optional<std::string>>(0);
  if (!label) return failed(label.error());
  auto color = color_from_column(*stmt, 1);
  if (!color) return failed(color.error());
  return std::optional<RowMaybe>(
      RowMaybe{std::string(meeting_id), std::string(speaker_id), std::move(*label), *color});
}

// A speaker's label and colour, or why its row cannot be read.
using SpeakerFacts = Result<std::pair<std::optional<std::string>, std::int32_t>>;

using SpeakerTable = std::unordered_map<std::string, SpeakerFacts>;

// One (meeting, speaker) pair of a statement that yields them in meeting order.
struct PairCursor {
  database::Statement stmt;
  // Also empty before the first `advance`, so a new cursor must be advanced once before its row
  // means anything.
  std::optional<std::pair<std::string, std::string>> row; // empty: at the end

  // Moves to the next readable pair; an unreadable one is skipped with the
  // roster warning. A failing step is logged the same way and gives false.
  bool advance() {
    for (;;) {
      // Cleared before the step, so that both the end and a failure leave no stale pair for the
      // merge to read again.
      row.reset();
      auto more = stmt.step();
      if (!more) {
        log::warn(kRosterTarget, "Skipping malformed speaker roster row: {}", more.error().message);
        return false;
      }
      // The end of the rows counts as success: the caller tells it from a pair by the empty `row`,
      // and from a failure by the return value.
      if (!*more) return true;
      auto meeting = stmt.get<std::string>(0);
      auto speaker = stmt.get<std::string>(1);
      if (!meeting || !speaker) {
        log::warn(kRosterTarget, "Skipping malformed speaker roster row: {}",
                  (meeting ? speaker.error() : meeting.error()).message);
        // Going on here is possible because the step itself worked; only this row's texts could
        // not be read.
        continue;
      }
      row.emplace(std::move(*meeting), std::move(*speaker));
      return true;
    }
  }
};

// Keeps a speaker whose label or colour cannot be read in the table as an error. The warning is
// then logged when a pair refers to that speaker, and a speaker in no meeting causes none.
Result<SpeakerTable> read_speaker_table(database::Connection& conn) {
  auto stmt = conn.prepare_cached("SELECT id, label, color FROM speaker");
  if (!stmt)
    return fail("Failed to prepare fetch_meeting_speaker_roster: {}", stmt.error().message);
  SpeakerTable speakers;
  for (;;) {
    auto more = stmt->step();
    if (!more) {
      log::warn(kRosterTarget, "Skipping malformed speaker roster row: {}", more.error().message);
      // The part read so far is kept. Speakers after the failing step are then absent from the
      // table, and their pairs add nobody, just as if the rows were gone.
      return speakers;
    }
    if (!*more) return speakers;
    auto id = stmt->get<std::string>(0);
    // Without an id there is no key to store the error under, so this row alone is reported at
    // once.
    if (!id) {
      log::warn(kRosterTarget, "Skipping malformed speaker roster row: {}", id.error().message);
      continue;
    }
    // The column numbers follow the SELECT above, where the id comes first; a changed column list
    // needs them changed too.
    auto label = stmt->get<std::optional<std::string>>(1);
    auto color = color_from_column(*stmt, 2);
    if (!label)
      speakers.emplace(std::move(*id), std::unexpected(label.error()));
    else if (!color)
      speakers.emplace(std::move(*id), std::unexpected(color.error()));
    else
      speakers.emplace(std::move(*id), std::pair(std::move(*label), *color));
  }
}

// The statement must give the meeting id in column 0 and the speaker id in column 1, since
// `advance` reads them by position.
Result<PairCursor> open_pairs(database::Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt)
    return fail("Failed to prepare fetch_meeting_speaker_roster: {}", stmt.error().message);
  return PairCursor{std::move(*stmt), std::nullopt};
}

// Every meeting's roster: the speakers heard in it, then its participants not
// heard in it, joined with the speaker rows read once. The heard pairs come
// from `speaker_meeting_stat`, which the schema keeps in step with every
// write to the lines, so the lines themselves are never read. A pair whose
// speaker row is gone adds nobody; one whose speaker row cannot be read is
// skipped with a warning, as every unreadable row is.
Result<std::vector<MeetingRosterEntry>> read_all_rosters(database::Connection& conn) {
  VORMA_ASSIGN_OR_RETURN(const SpeakerTable speakers, read_speaker_table(conn));
  // Both pair statements need their ORDER BY: the merge below walks them side by side and compares
  // ids as `std::string`, which orders bytes as SQLite's default collation does. Out of order, one
  // meeting would be split into several groups and its participants checked against only part of
  // its heard speakers.
  VORMA_ASSIGN_OR_RETURN(PairCursor heard,
                         open_pairs(conn, "SELECT meetingId, speakerId FROM speaker_meeting_stat "
                                          "ORDER BY meetingId, speakerId"));
  VORMA_ASSIGN_OR_RETURN(PairCursor pinned,
                         open_pairs(conn, "SELECT meetingId, speakerId FROM meeting_participant "
                                          "ORDER BY meetingId, speakerId"));

  std::vector<MeetingRosterEntry> entries;
  // Adds the pair's entry (taking its texts) when its speaker row exists and
  // reads; gives whether it did, and leaves the pair as it was when not.
  const auto add = [&](std::pair<std::string, std::string>& pair) {
    // Absent and unreadable speakers both give false, but only the unreadable one is logged.
    const auto found = speakers.find(pair.second);
    if (found == speakers.end()) return false;
    if (!found->second) {
      log::warn(kRosterTarget, "Skipping malformed speaker roster row: {}",
                found->second.error().message);
      return false;
    }
    // The ids are moved out of the pair, so the cursor's row must not be read again until it
    // advances. Label and colour are copied, because the same speaker may be needed for further
    // meetings.
    entries.push_back(MeetingRosterEntry{std::move(pair.first), std::move(pair.second),
                                         found->second->first, found->second->second});
    return true;
  };
  // Both cursors need their first row before they can be compared. If either fails here the result
  // is an empty list and not an error.
  if (!heard.advance() || !pinned.advance()) return entries;
  // Heard speakers of the meeting that added no entry (their row is gone or
  // cannot be read): a participant among them is left out all the same.
  std::vector<std::string> heard_without_entry;
  while (heard.row || pinned.row) {
    // Takes the smaller of the two current meeting ids. With heard pairs (m1, bo), (m2, ann) and
    // pinned pairs (m2, ann), (m2, bo), the first round handles m1 from `heard` alone and the
    // second handles m2 from both, giving m1/bo, m2/ann, m2/bo. It is a copy because `add` moves
    // the id out of the row.
    const std::string meeting = !pinned.row || (heard.row && heard.row->first <= pinned.row->first)
                                    ? heard.row->first
                                    : pinned.row->first;
    // An index and not an iterator, as `push_back` may reallocate the vector while the meeting's
    // entries are added.
    const std::size_t first_entry = entries.size();
    heard_without_entry.clear();
    while (heard.row && heard.row->first == meeting) {
      // The speaker id is still intact here because `add` moves the texts only when it returns
      // true.
      if (!add(*heard.row)) heard_without_entry.push_back(heard.row->second);
      // A failing step ends the whole list, so the participants of this meeting and all later
      // meetings are left out with it.
      if (!heard.advance()) return entries;
    }
    // Searches only this meeting's entries, from `first_entry` on, plus the heard speakers that
    // added none. Without the second part, a heard speaker with an unreadable colour who is also a
    // participant would be tried again and logged twice.
    const auto was_heard = [&](const std::string& speaker) {
      return std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(first_entry), entries.end(),
                         [&](const MeetingRosterEntry& e) { return e.speaker_id == speaker; }) ||
             std::find(heard_without_entry.begin(), heard_without_entry.end(), speaker) !=
                 heard_without_entry.end();
    };
    while (pinned.row && pinned.row->first == meeting) {
      // Whether the participant was added does not matter here: nothing later in the loop depends
      // on it.
      if (!was_heard(pinned.row->second)) add(*pinned.row);
      if (!pinned.advance()) return entries;
    }
  }
  return entries;
}

} // namespace

Result<std::vector<Speaker>> fetch_meeting_roster(database::Connection& reader,
                                                  std::string_view meeting_id) {
  // The joins drop ids without a speaker row, and the UNION merges someone who both spoke and
  // takes part, since both halves then give the same four columns.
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
  // A missing label is still written, as null, so the object has the same four keys for an unnamed
  // speaker.
  json["speakerLabel"] = optional_json(entry.label);
  json["speakerColor"] = entry.color;
  return json;
}

Result<std::vector<MeetingRosterEntry>> fetch_meeting_speaker_roster(database::DbPool& pool) {
  // This span measures the wait for a free reader, apart from the query, so a busy pool and a slow
  // read can be told apart in the log.
  const auto lock_start = SteadyClock::now();
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query meeting speaker roster: {}", reader.error().message);
  const auto lock = SteadyClock::now() - lock_start;

  const auto query_start = SteadyClock::now();
  auto entries = read_all_rosters(reader->connection());
  if (!entries) return entries;
  if (log::enabled(log::Level::Debug, kRosterTarget))
    log::debug(kRosterTarget, "[TIMING] fetch_meeting_speaker_roster: lock {}, query {} ({} rows)",
               duration_text(lock), duration_text(SteadyClock::now() - query_start),
               entries->size());
  return entries;
}

Result<std::vector<std::string>>
speaker_ids_learned_in_meeting(database::DbPool& pool, std::span<const std::string> speaker_ids,
                               std::string_view meeting_id, double from, double until) {
  constexpr std::string_view kQueryFailure = "Failed to query speaker_ids_learned_in_meeting";
  // Returns before a reader is taken, so an empty question costs nothing and cannot fail.
  if (speaker_ids.empty()) return std::vector<std::string>();
  auto reader = pool.checkout_reader();
  if (!reader) return fail("{}: {}", kQueryFailure, reader.error().message);
  // The ids take the first n placeholders and the other three values follow. With two ids, the
  // meeting is ?3, `from` is ?4 and `until` is ?5. The MIN looks at all of a speaker's references,
  // so an older one from another meeting rules the speaker out.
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
  // The order of these values must match the numbering above: ids, meeting, `from`, `until`.
  std::vector<database::SqlValue> values(speaker_ids.begin(), speaker_ids.end());
  values.emplace_back(std::string(meeting_id));
  values.emplace_back(from);
  values.emplace_back(until);
  if (auto bound = stmt->bind_list(values); !bound)
    return fail("{}: {}", kQueryFailure, bound.error().message);
  return database::collect_rows_until_failure<std::string>(
      *stmt, first_text, "speaker_ids_learned_in_meeting", kVoiceRefsTarget);
}

// Does not join the speaker table, so ids whose speaker row is gone are included, unlike in
// `fetch_meeting_roster`.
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
  // A failing step is an error here and not a shorter list: with a partial set, `list_row_maybes`
  // would suggest people who are already on the roster.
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
  // Checked before any read, so the other settings give an empty list even when the database could
  // not be read.
  if (setting != settings::KnownSpeakerSuggestions::SuggestOnly) return maybes;
  VORMA_ASSIGN_OR_RETURN(auto meetings, received_meeting_ids(pool, now - kRowMaybeWindowSeconds));
  for (const auto& meeting_id : meetings) {
    // The candidates are a copy, so neither lock is held during the database reads below.
    const auto candidates = suggested_ids(roster, received, meeting_id);
    // Skips the roster query for meetings with nobody to suggest.
    if (candidates.empty()) continue;
    VORMA_ASSIGN_OR_RETURN(auto on_roster, meeting_roster_ids(pool, meeting_id));
    for (const auto& speaker_id : candidates) {
      if (on_roster.contains(speaker_id)) continue;
      // An error returns at once and discards the suggestions collected from earlier meetings. The
      // order within a meeting is that of the candidates.
      VORMA_ASSIGN_OR_RETURN(auto maybe, row_maybe_for(pool, meeting_id, speaker_id));
      if (maybe) maybes.push_back(std::move(*maybe));
    }
  }
  return maybes;
}

} // namespace vorma::app::speaker::store
