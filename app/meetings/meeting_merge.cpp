/*
 * Folds one ended meeting into another inside a single write transaction. absorb_meeting reads and
 * checks both rows, shifts the secondary's times by the difference of the two starts, points its
 * rows at the primary, joins chapters and notes, and then deletes the secondary. The order
 * matters: a step that finds rows by the secondary's id has to run before they move, and the
 * chapters are joined before the secondary's summaries are dropped. A failing step returns early,
 * and without the commit at the end none of the changes stay.
 */
#include "app/meetings/meeting_merge.h"

#include <algorithm>
#include <compare>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "app/content/chapters.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/meetings/chapter_shift.h"
#include "app/meetings/meeting_delete.h"
#include "app/meetings/word_timing_shift.h"
#include "app/text/unicode.h"
#include "vorma-core/log.h"

namespace vorma::app::meetings {
namespace {

constexpr std::string_view kTarget = "vorma_app::database::merge_absorb";
constexpr std::string_view kNoRow = "Query returned no rows";
constexpr std::string_view kChapters = "chapters";

// The columns the merge reads of either meeting.
struct MergedMeeting {
  double started_at = 0;
  std::optional<double> ended_at;
  std::string state;
  std::string content_kind;
  bool keep_audio = false;
  std::optional<std::string> human_notes;
};

// Turns a missing row into an error with the kNoRow text, so absorb_meeting handles an unknown id
// and a failed read in the same branch.
Result<MergedMeeting> read_merged_meeting(database::Connection& conn, std::string_view id) {
  VORMA_ASSIGN_OR_RETURN(auto stmt,
                         conn.prepare_cached("SELECT startedAt, endedAt, state, contentKind, "
                                             "keepAudio, humanNotes FROM meeting WHERE id = ?1"));
  VORMA_TRY(stmt.bind_all(id));
  VORMA_ASSIGN_OR_RETURN(bool found, stmt.step());
  if (!found) return fail(std::string(kNoRow));
  MergedMeeting meeting;
  VORMA_ASSIGN_OR_RETURN(meeting.started_at, stmt.get<double>(0));
  VORMA_ASSIGN_OR_RETURN(meeting.ended_at, stmt.get<std::optional<double>>(1));
  VORMA_ASSIGN_OR_RETURN(meeting.state, stmt.get<std::string>(2));
  VORMA_ASSIGN_OR_RETURN(meeting.content_kind, stmt.get<std::string>(3));
  VORMA_ASSIGN_OR_RETURN(meeting.keep_audio, stmt.get<bool>(4));
  VORMA_ASSIGN_OR_RETURN(meeting.human_notes, stmt.get<std::optional<std::string>>(5));
  return meeting;
}

bool is_blank(const std::optional<std::string>& notes) {
  return !notes || text::unicode_trim(*notes).empty();
}

// Moves the secondary's word timings onto the primary's clock. Rows and lists
// that do not read are left as they are, with a warning.
Status shift_secondary_word_timings(database::Connection& conn, std::string_view secondary,
                                    double offset) {
  struct Timings {
    std::string segment_id;
    std::string text;
  };
  // The rows are gathered before the first update, so the loop below does not write to segment
  // while a select over the same table is still open.
  std::vector<Timings> rows;
  {
    auto stmt = conn.prepare_cached(
        "SELECT id, wordTimings FROM segment WHERE meetingId = ?1 AND wordTimings IS NOT NULL");
    if (!stmt) return fail("Failed to prepare wordTimings fetch: {}", stmt.error().message);
    auto query_failed = [&](const Error& e) {
      return fail("Failed to query wordTimings for {}: {}", secondary, e.message);
    };
    if (auto bound = stmt->bind_all(secondary); !bound) return query_failed(bound.error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return query_failed(more.error());
      if (!*more) break;
      auto id = stmt->get<std::string>(0);
      auto text = stmt->get<std::string>(1);
      if (!id || !text) {
        log::warn(kTarget, "Skipping malformed wordTimings row during merge: {}",
                  (!id ? id.error() : text.error()).message);
        continue;
      }
      rows.push_back({std::move(*id), std::move(*text)});
    }
  }

  for (const auto& row : rows) {
    auto shifted = shift_word_timings(row.text, offset);
    if (!shifted) {
      // Text that cannot be parsed, such as "{broken", stays as stored and the merge goes on. Any
      // other failure of the shift ends the merge.
      if (shifted.error().kind == WordTimingShiftError::Kind::Unreadable) {
        log::warn(kTarget, "Failed to parse wordTimings for segment {}: {} \u2014 skipping",
                  row.segment_id, shifted.error().message);
        continue;
      }
      return fail("Failed to re-serialize wordTimings for {}: {}", row.segment_id,
                  shifted.error().message);
    }
    if (auto stored = database::run_statement(
            conn, "UPDATE segment SET wordTimings = ?1 WHERE id = ?2", *shifted, row.segment_id);
        !stored)
      return fail("Failed to persist shifted wordTimings for {}: {}", row.segment_id,
                  stored.error().message);
  }
  return {};
}

// One meeting's chapters on the primary's clock, in start order.
struct ShiftedChapters {
  std::vector<content::ChapterRecord> chapters;
  std::vector<content::ChapterRecord> untimed; // no readable time: carried over unchanged
  std::optional<content::ChapterProvenance> provenance;
};

// Gives nothing when load_timed_chapters has nothing to give. merge_chapters then leaves that
// meeting out of both the join and the choice of provenance.
Result<std::optional<ShiftedChapters>>
load_shifted_chapters(database::Connection& conn, std::string_view meeting_id, double offset) {
  VORMA_ASSIGN_OR_RETURN(auto loaded, load_timed_chapters(conn, meeting_id));
  if (!loaded) return std::optional<ShiftedChapters>();
  ShiftedChapters shifted{{}, std::move(loaded->untimed), std::move(loaded->provenance)};
  // Times go through seconds and back to text: "00:05:00" with an offset of 1800 is 300 + 1800 =
  // 2100 seconds, "00:35:00".
  for (const auto& chapter : loaded->chapters)
    shifted.chapters.push_back({format_chapter_time(chapter.seconds + offset), chapter.title});
  return std::optional<ShiftedChapters>(std::move(shifted));
}

// A secondary whose rows have moved, with the seconds from the primary's start to its own.
struct Absorbed {
  std::string id;
  double offset = 0;
};

// The primary's chapters joined with the absorbed meetings' ones; on a
// shared second the primary's chapter stays. Without chapters on any absorbed
// meeting the primary's stay exactly as stored.
Status merge_chapters(database::Connection& conn, std::string_view primary,
                      const std::vector<Absorbed>& absorbed) {
  std::vector<ShiftedChapters> secondaries;
  for (const auto& secondary : absorbed) {
    VORMA_ASSIGN_OR_RETURN(auto loaded,
                           load_shifted_chapters(conn, secondary.id, secondary.offset));
    if (loaded) secondaries.push_back(std::move(*loaded));
  }
  if (secondaries.empty()) return {};

  // Offset 0 moves nothing but still puts the times through format_chapter_time, so a stored
  // "2:30" comes out as "00:02:30" beside the shifted ones.
  VORMA_ASSIGN_OR_RETURN(auto own, load_shifted_chapters(conn, primary, 0));
  // The pointers refer into own and secondaries, so neither may change from here on. The primary's
  // set goes first, and both the dedup and the provenance below depend on that.
  std::vector<const ShiftedChapters*> sets;
  if (own) sets.push_back(&*own);
  for (const auto& set : secondaries)
    sets.push_back(&set);

  // The joined row names a profile only if each contributing set carries one. It is then the
  // primary's, or the first secondary's when the primary has no chapters.
  const bool all_stamped =
      std::all_of(sets.begin(), sets.end(), [](const auto* set) { return set->provenance; });
  std::optional<content::ChapterProvenance> provenance;
  if (all_stamped) provenance = sets.front()->provenance;

  std::vector<content::ChapterRecord> joined;
  for (const auto* set : sets)
    joined.insert(joined.end(), set->chapters.begin(), set->chapters.end());
  // The primary's chapters went in first and are the ones kept: its chapter at 00:30:00 wins over
  // a secondary one at 00:00:00 shifted by 1800.
  joined = content::sort_dedup_chapters(std::move(joined));
  // After the ordered ones, so that no chapter with a readable time gives way to them.
  for (const auto* set : sets)
    joined.insert(joined.end(), set->untimed.begin(), set->untimed.end());
  if (joined.empty()) return {};
  return content::write_chapters_row(conn, primary, joined, provenance);
}

// Notes of the merged parts in order of their start, blank ones left out, a
// blank line between parts.
std::string join_notes(std::vector<std::pair<double, std::string>> notes) {
  // strong_order gives a total order over doubles, NaN included, which the sort needs from its
  // comparison. Parts with equal starts stay in the order they were added, the primary's first.
  std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) < 0;
  });
  std::string joined;
  for (const auto& [started_at, text] : notes) {
    const std::string_view trimmed = text::unicode_trim(text);
    if (trimmed.empty()) continue;
    if (!joined.empty()) joined += "\n\n";
    joined += trimmed;
  }
  return joined;
}

} // namespace

Status absorb_meeting(database::DbPool& pool, std::string_view primary,
                      std::string_view secondary_id) {
  // Checked before the writer is taken. Past this point a meeting merged into itself would end up
  // deleted.
  if (secondary_id == primary) return fail("Cannot merge a meeting into itself");
  const std::vector<std::string_view> secondaries{secondary_id};

  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to begin merge transaction: {}", writer.error().message);
  // From here an early return leaves tx uncommitted, and what was written up to then is undone.
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin merge transaction: {}", tx.error().message);
  database::Connection& conn = tx->connection();

  auto target = read_merged_meeting(conn, primary);
  if (!target) return fail("Primary meeting {} not found: {}", primary, target.error().message);
  if (target->state != "ended")
    return fail("Cannot merge into primary meeting {} in state '{}' \u2014 only ended meetings "
                "can be merge targets",
                primary, target->state);
  if (target->content_kind == "import")
    return fail("Cannot merge into primary meeting {} \u2014 imports cannot be merge targets",
                primary);

  std::vector<std::pair<double, std::string>> notes;
  if (!is_blank(target->human_notes)) notes.emplace_back(target->started_at, *target->human_notes);
  bool carry_notes = false;
  // A primary without an end counts as ending at its start, so that there is something to compare
  // the secondary's end with.
  double latest_end = target->ended_at.value_or(target->started_at);
  std::string latest_ending{primary};
  // Gathers the secondaries' flags only; a primary that already keeps its audio needs no update.
  bool keep_audio = false;
  std::vector<Absorbed> absorbed;

  for (const std::string_view secondary : secondaries) {
    auto part = read_merged_meeting(conn, secondary);
    if (!part) return fail("Secondary meeting {} not found: {}", secondary, part.error().message);
    if (part->state != "ended")
      return fail("Cannot merge secondary meeting {} in state '{}' \u2014 only ended meetings can "
                  "be merged",
                  secondary, part->state);
    if (part->content_kind == "import")
      return fail("Cannot merge secondary meeting {} \u2014 imports cannot be merged", secondary);

    keep_audio = keep_audio || part->keep_audio;
    if (!is_blank(part->human_notes)) {
      notes.emplace_back(part->started_at, *part->human_notes);
      carry_notes = true;
    }

    // Only the value 'none' is carried over. With any other value on the secondary, or NULL, the
    // condition fails and the primary keeps its own: 'ws0' stays against 'ws1' but gives way to
    // 'none'.
    if (auto carried =
            database::run_statement(conn,
                                    "UPDATE meeting SET agentWorkspaceId = ?3 WHERE id = ?1 AND "
                                    "(SELECT agentWorkspaceId FROM meeting WHERE id = ?2) = ?3",
                                    primary, secondary, std::string_view("none"));
        !carried)
      return fail("Failed to carry the assistant's choice onto {}: {}", primary,
                  carried.error().message);

    // Seconds to add to the secondary's times. Starts of 36000 and 37800 give 1800, so a line at
    // 12.5 moves to 1812.5; a secondary that started first gives a negative offset.
    const double offset = part->started_at - target->started_at;
    // Has to run while these segments still carry the secondary's id. Once they have moved,
    // nothing tells them from the primary's own, which must not be shifted. The same goes for the
    // word timings.
    if (auto moved = database::run_statement(
            conn,
            "UPDATE segment SET startTime = startTime + ?1, endTime = endTime + ?1 "
            "WHERE meetingId = ?2",
            offset, secondary);
        !moved)
      return fail("Failed to offset segment times for {}: {}", secondary, moved.error().message);
    // With equal starts the stored JSON is neither parsed nor written back, so its text stays the
    // same to the letter.
    if (offset != 0) VORMA_TRY(shift_secondary_word_timings(conn, secondary, offset));

    // Before the lines move, so that the secondary's own speakers are seen.
    if (auto lifted = database::run_statement(
            conn,
            "DELETE FROM meeting_removed_speaker WHERE meetingId = ?1 AND speakerId IN "
            "(SELECT speakerId FROM meeting_participant WHERE meetingId = ?2 UNION "
            "SELECT DISTINCT speakerId FROM segment WHERE meetingId = ?2 AND speakerId IS NOT "
            "NULL)",
            primary, secondary);
        !lifted)
      return fail("Failed to lift removals absorbed from {}: {}", secondary,
                  lifted.error().message);
    if (auto moved = database::run_statement(
            conn, "UPDATE segment SET meetingId = ?1 WHERE meetingId = ?2", primary, secondary);
        !moved)
      return fail("Failed to reparent segments from {}: {}", secondary, moved.error().message);
    // Someone in both meetings keeps the primary's addedAt, and the secondary's channel fills in
    // only where the primary's is NULL: NULL and 'mic' give 'mic', 'system' and 'mic' stay
    // 'system'.
    if (auto people = database::run_statement(
            conn,
            "INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
            "SELECT ?1, speakerId, addedAt, channel FROM meeting_participant WHERE meetingId = ?2 "
            "ON CONFLICT(meetingId, speakerId) DO UPDATE SET "
            "channel = COALESCE(meeting_participant.channel, excluded.channel)",
            primary, secondary);
        !people)
      return fail("Failed to union participants from {}: {}", secondary, people.error().message);
    if (auto tags = database::run_statement(
            conn,
            "INSERT OR IGNORE INTO meeting_tag (meetingId, tagId, addedAt) "
            "SELECT ?1, tagId, addedAt FROM meeting_tag WHERE meetingId = ?2",
            primary, secondary);
        !tags)
      return fail("Failed to union tags from {}: {}", secondary, tags.error().message);
    if (auto call =
            database::run_statement(conn,
                                    "UPDATE live_call SET meetingId = ?1 WHERE meetingId = ?2 AND "
                                    "NOT EXISTS (SELECT 1 FROM live_call WHERE meetingId = ?1)",
                                    primary, secondary);
        !call)
      return fail("Failed to move the live call from {}: {}", secondary, call.error().message);
    if (auto refs = database::run_statement(
            conn, "UPDATE voice_reference SET meetingId = ?1 WHERE meetingId = ?2", primary,
            secondary);
        !refs)
      return fail("Failed to reparent voice references from {}: {}", secondary,
                  refs.error().message);
    if (auto moved = database::run_statement(
            conn,
            "UPDATE note SET meetingId = ?1, startTime = CASE WHEN startTime IS NULL THEN NULL "
            "ELSE startTime + ?2 END WHERE meetingId = ?3",
            primary, offset, secondary);
        !moved)
      return fail("Failed to reparent notes from {}: {}", secondary, moved.error().message);
    if (auto shots = database::run_statement(
            conn,
            "UPDATE screenshot SET meetingId = ?1, startTime = startTime + ?2 WHERE meetingId = ?3",
            primary, offset, secondary);
        !shots)
      return fail("Failed to reparent screenshots from {}: {}", secondary, shots.error().message);
    if (auto points = database::run_statement(
            conn, "UPDATE action_point SET sourceMeetingId = ?1 WHERE sourceMeetingId = ?2",
            primary, secondary);
        !points)
      return fail("Failed to reparent action points from {}: {}", secondary,
                  points.error().message);
    // Links are copied and the old ones then deleted, because an action point linked to both
    // meetings already has a row for the primary. That row stays, with its own linkedAt.
    if (auto links = database::run_statement(
            conn,
            "INSERT OR IGNORE INTO action_point_meeting (actionPointId, meetingId, linkedAt) "
            "SELECT actionPointId, ?1, linkedAt FROM action_point_meeting WHERE meetingId = ?2",
            primary, secondary);
        !links)
      return fail("Failed to reparent action point links from {}: {}", secondary,
                  links.error().message);
    if (auto stale = database::run_statement(
            conn, "DELETE FROM action_point_meeting WHERE meetingId = ?1", secondary);
        !stale)
      return fail("Failed to drop stale action point links from {}: {}", secondary,
                  stale.error().message);

    absorbed.push_back({std::string(secondary), offset});
    // Strictly later: on a tie, or when the secondary has no end, the primary's end and stop
    // details stay. Against 37200, an end of 39600 wins and one of 37200 does not.
    if (part->ended_at && *part->ended_at > latest_end) {
      latest_end = *part->ended_at;
      latest_ending = secondary;
    }
  }

  // Must come before the deletes below, which take the secondary's chapters along with its other
  // summaries.
  VORMA_TRY(merge_chapters(conn, primary, absorbed));
  if (auto dropped = database::run_statement(
          conn, "DELETE FROM summary WHERE meetingId = ?1 AND kind != ?2", primary, kChapters);
      !dropped)
    return fail("Failed to delete primary's summary: {}", dropped.error().message);
  for (const std::string_view secondary : secondaries)
    if (auto dropped =
            database::run_statement(conn, "DELETE FROM summary WHERE meetingId = ?1", secondary);
        !dropped)
      return fail("Failed to delete summary for {}: {}", secondary, dropped.error().message);

  // The stop details come from the row of the meeting that ended last, so the secondary must still
  // exist here. When that is the primary, it gets its own values back.
  if (auto ended = database::run_statement(
          conn,
          "UPDATE meeting SET endedAt = ?1, (stopCause, endApp, userLinkedAt) = "
          "(SELECT stopCause, endApp, userLinkedAt FROM meeting WHERE id = ?3) WHERE id = ?2",
          latest_end, primary, latest_ending);
      !ended)
    return fail("Failed to update primary's endedAt: {}", ended.error().message);
  if (keep_audio)
    if (auto kept = database::run_statement(conn, "UPDATE meeting SET keepAudio = 1 WHERE id = ?1",
                                            primary);
        !kept)
      return fail("Failed to carry keep-audio onto primary {}: {}", primary, kept.error().message);
  // Runs only if a secondary brought notes. The primary's notes alone are left as typed, outer
  // spaces included, while joined parts are trimmed.
  if (carry_notes)
    if (auto carried = database::run_statement(
            conn, "UPDATE meeting SET humanNotes = ?1 WHERE id = ?2", join_notes(notes), primary);
        !carried)
      return fail("Failed to carry notes onto primary {}: {}", primary, carried.error().message);

  for (const std::string_view secondary : secondaries) {
    // Comes this late because the steps above still read the row and find others by its id.
    if (auto deleted =
            database::run_statement(conn, "DELETE FROM meeting WHERE id = ?1", secondary);
        !deleted)
      return fail("Failed to delete secondary meeting {}: {}", secondary, deleted.error().message);
    // Works on the connection of the open transaction, so a failure here also brings the deleted
    // meeting back.
    VORMA_TRY(clear_meeting_sync_markers(conn, secondary));
  }

  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit merge transaction: {}", committed.error().message);
  return {};
}

} // namespace vorma::app::meetings
