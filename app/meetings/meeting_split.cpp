/*
 * Cuts an ended meeting in two inside one write transaction and returns both halves as they then
 * stand. The split first checks the meeting and the chosen line, whose start time is the cut; it
 * then creates the new meeting row, moves lines, notes, screenshots and voice references to it,
 * divides the chapters and copies the people lists. Times within the meeting are offsets from its
 * start, so what moves has the cut subtracted. The order matters: later steps find their rows
 * through the lines already moved, and the channel locks are worked out after the people are in
 * place. An error at any step returns before the commit.
 */
#include "app/meetings/meeting_split.h"

#include <cmath>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "app/content/chapters.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/meetings/chapter_shift.h"
#include "app/meetings/post_meeting_queue.h"
#include "app/meetings/word_timing_shift.h"
#include "app/speaker/channel_locks.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::meetings {
namespace {

constexpr std::string_view kTarget = "vorma_app::database::meetings_split";
// Shared by the missing meeting and the missing line, so both refusals end in the same words.
constexpr std::string_view kNoRow = "Query returned no rows";
constexpr std::string_view kNewTitle = "New recording";

// Names the step in front of the cause's message. Steps called through VORMA_TRY in the split pass
// their own text on without this prefix.
std::unexpected<Error> failed(std::string_view context, const Error& cause) {
  return fail("{}: {}", context, cause.message);
}

// The whole meeting row; a missing row is an error with kNoRow.
Result<Meeting> read_meeting(database::Connection& conn, std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(fmt::format(
                                        "SELECT {} FROM meeting WHERE id = ?1", kMeetingColumns)));
  VORMA_TRY(stmt.bind_all(meeting_id));
  VORMA_ASSIGN_OR_RETURN(bool found, stmt.step());
  if (!found) return fail(std::string(kNoRow));
  return meeting_from_row(stmt);
}

// The new meeting: its own id, title and start, the original's end, and the
// recording details of the original; the stop details are the later half's.
Status insert_split_meeting(database::Connection& conn, const Meeting& original,
                            std::string_view new_id, double new_start) {
  // The stop details and the link time are read from the original's row by the SELECT, so this
  // must run before the split clears them there. The link time is kept from the new start on: with
  // a start of 1200.4, a link at 1300 or exactly 1200.4 is carried over and one at 1100 becomes
  // NULL. Columns missing from the list, such as calendarEventId and startCause, are not copied.
  VORMA_TRY(database::run_statement(
      conn,
      "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, humanNotes, "
      "micLocked, systemLocked, detectedApp, keepAudio, contentKind, sourceFilename, "
      "sourceSizeBytes, sourceSampleRate, autoSummarize, summaryProfileId, "
      "summaryPromptId, agentWorkspaceId, stopCause, endApp, recordedOn, sourceLocks, "
      "userLinkedAt) "
      "SELECT ?1, ?2, ?3, ?4, 'ended', ?5, NULL, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
      "?15, ?16, ?17, stopCause, endApp, recordedOn, sourceLocks, "
      "CASE WHEN userLinkedAt >= ?3 THEN userLinkedAt END FROM meeting WHERE id = ?18",
      new_id, kNewTitle, new_start, original.ended_at, original.source, original.mic_locked,
      original.system_locked, original.detected_app, original.keep_audio, original.content_kind,
      original.source_filename, original.source_size_bytes, original.source_sample_rate,
      original.auto_summarize, original.summary_profile_id, original.summary_prompt_id,
      original.agent_workspace_id, original.id));
  return {};
}

// Moves the lines at or after the cut, with their word timings, onto the new
// meeting's clock. Word timings that do not read stay as stored.
Status move_segments(database::Connection& conn, std::string_view original_id,
                     std::string_view new_id, double cut) {
  // Lines are chosen by start time alone, so another line with the same start as the chosen one
  // moves too, while a line that began earlier stays whole even if it ends after the cut. With a
  // cut of 200.4, a line from 200.4 to 205 becomes 0 to 4.6.
  VORMA_TRY(
      database::run_statement(conn,
                              "UPDATE segment SET meetingId = ?1, startTime = startTime - ?2, "
                              "endTime = endTime - ?2 WHERE meetingId = ?3 AND startTime >= ?4",
                              new_id, cut, original_id, cut));

  struct Timings {
    std::string segment_id;
    std::string text;
  };
  // The rows are gathered first and the statement is closed by the inner block, so the updates
  // below do not change the table while it is being read. The new meeting had no lines before the
  // update above, so its id finds just the moved ones.
  std::vector<Timings> moved;
  {
    VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached("SELECT id, wordTimings FROM segment "
                                                          "WHERE meetingId = ?1 AND wordTimings "
                                                          "IS NOT NULL"));
    VORMA_TRY(stmt.bind_all(new_id));
    for (;;) {
      VORMA_ASSIGN_OR_RETURN(bool row, stmt.step());
      if (!row) break;
      auto id = stmt.get<std::string>(0);
      auto text = stmt.get<std::string>(1);
      if (!id || !text) continue; // not a readable list: kept as stored
      moved.push_back({std::move(*id), std::move(*text)});
    }
  }
  for (const auto& line : moved) {
    // The shift is negative because the words move back with their line: a word at 200.5 with a
    // cut of 200.4 lands at 0.1.
    auto shifted = shift_word_timings(line.text, -cut);
    if (!shifted) {
      // Unreadable timings are passed over, but any other kind of error ends the whole split.
      if (shifted.error().kind == WordTimingShiftError::Kind::Unreadable) continue;
      return fail(shifted.error().message);
    }
    VORMA_TRY(database::run_statement(conn, "UPDATE segment SET wordTimings = ?1 WHERE id = ?2",
                                      *shifted, line.segment_id));
  }
  return {};
}

// Divides the original's chapters at the cut: chapters starting less than two
// seconds before it, or later, move onto the new meeting's clock; the chapter
// under way at the cut also opens the new meeting.
Status split_chapters(database::Connection& conn, std::string_view original_id,
                      std::string_view new_id, double cut) {
  // No value means there are no chapters to divide, and a stored row, if there is one, stays
  // untouched.
  VORMA_ASSIGN_OR_RETURN(auto loaded, load_timed_chapters(conn, original_id));
  if (!loaded) return {};

  // For a cut of 200.4 the threshold is 199: a chapter at 198 stays and one at 199 moves, although
  // it begins before the cut.
  const double threshold = std::floor(cut) - 1;
  std::vector<content::ChapterRecord> staying, moving;
  for (const auto& chapter : loaded->chapters) {
    if (static_cast<double>(chapter.seconds) < threshold) {
      staying.push_back({chapter.timestamp, chapter.title});
      continue;
    }
    // A chapter at 300 with a cut of 200.4 gives 99.6, written as 00:01:39. One that starts just
    // before the cut gives a small negative number, which comes out as 00:00:00.
    std::string timestamp = format_chapter_time(chapter.seconds - cut);
    // Sorted input gives non-decreasing timestamps: equal ones are neighbours,
    // and the later chapter wins.
    if (!moving.empty() && moving.back().timestamp == timestamp)
      moving.back().title = chapter.title;
    else
      moving.push_back({std::move(timestamp), chapter.title});
  }
  // The last staying chapter is the one under way at the cut. It opens the new meeting unless a
  // moved chapter already sits at zero. This has to come before the untimed chapters are appended,
  // or staying.back() could be one of those.
  const std::string zero = format_chapter_time(0);
  if (!staying.empty() && (moving.empty() || moving.front().timestamp != zero))
    moving.insert(moving.begin(), {zero, staying.back().title});
  // Chapters without a readable time cannot be placed on either side of the
  // cut; they stay with the original as they were.
  staying.insert(staying.end(), loaded->untimed.begin(), loaded->untimed.end());

  // With nothing left the row is removed instead of being written as an empty list.
  if (staying.empty()) {
    if (auto cleared =
            database::run_statement(conn, "DELETE FROM summary WHERE meetingId = ?1 AND kind = ?2",
                                    original_id, std::string_view("chapters"));
        !cleared)
      return fail("Failed to clear chapters for {}: {}", original_id, cleared.error().message);
  } else if (staying != loaded->stored) {
    // Reached when the list differs from the stored one, in content or in order. An unchanged list
    // is not written, so its row keeps its prompt and creation time.
    VORMA_TRY(content::write_chapters_row(conn, original_id, staying, loaded->provenance));
  }
  // Empty only when no chapter had a readable time, since a staying timed chapter has already put
  // an opening entry here.
  if (!moving.empty())
    VORMA_TRY(content::write_chapters_row(conn, new_id, moving, loaded->provenance));
  return {};
}

} // namespace

Result<SplitMeetings> split_meeting_at_segment(database::DbPool& pool, std::string_view meeting_id,
                                               std::string_view segment_id) {
  // The lock is declared before the transaction, so it outlives it: on an early return the
  // transaction ends while the writer is still held.
  auto writer = pool.lock_writer();
  if (!writer) return failed("Failed to begin transaction", writer.error());
  auto tx = writer->connection().begin();
  if (!tx) return failed("Failed to begin transaction", tx.error());
  database::Connection& conn = tx->connection();

  auto original = read_meeting(conn, meeting_id);
  if (!original) return fail("Meeting {} not found: {}", meeting_id, original.error().message);
  // Checked before the line is looked up, so a meeting still recording gives this text even for an
  // unknown segment id.
  if (original->state != "ended") return fail("Can only split ended meetings");

  // Asking for the meeting as well makes a line of another meeting count as not found.
  auto cut_read = database::query_value<double>(
      conn, "SELECT startTime FROM segment WHERE id = ?1 AND meetingId = ?2", segment_id,
      meeting_id);
  // The outer test catches a read that failed, the inner one a read that found nothing; the
  // message carries the cause of whichever it was.
  if (!cut_read || !*cut_read)
    return fail("Segment {} not found in meeting {}: {}", segment_id, meeting_id,
                cut_read ? std::string(kNoRow) : cut_read.error().message);
  const double cut = **cut_read;
  // Decided by time, not by position among the lines: any line at zero or with a negative start is
  // refused.
  if (cut <= 0)
    return fail("Cannot split at the very first segment \u2014 there would be nothing "
                "before it");

  const std::string new_id = new_uuid_v4();
  // One value serves as the original's end and the new meeting's start, so the halves meet without
  // a gap: 1000 plus 200.4 gives 1200.4 for both.
  const double new_start = original->started_at + cut;

  if (auto made = insert_split_meeting(conn, *original, new_id, new_start); !made)
    return failed("Failed to create split meeting", made.error());
  // Must follow the insert above, which copies these stop details from this same row.
  if (auto ended = database::run_statement(conn,
                                           "UPDATE meeting SET endedAt = ?1, stopCause = NULL, "
                                           "endApp = NULL, userLinkedAt = NULL WHERE id = ?2",
                                           new_start, meeting_id);
      !ended)
    return failed("Failed to update original meeting endedAt", ended.error());
  // When the original has no such row the SELECT yields nothing, and the new meeting gets none
  // either.
  if (auto copied = database::run_statement(
          conn,
          "INSERT INTO meeting_copied (meetingId, attributionDue, locksApplied, hintLocked) "
          "SELECT ?1, attributionDue, locksApplied, hintLocked FROM meeting_copied "
          "WHERE meetingId = ?2",
          new_id, meeting_id);
      !copied)
    return failed("Failed to carry the copy record", copied.error());

  // Has to come before the anchored notes and the voice references, which look for lines that
  // already carry the new meeting's id.
  if (auto moved = move_segments(conn, meeting_id, new_id, cut); !moved)
    return failed("Failed to reparent segments", moved.error());
  // An anchored note goes with its line whatever its own time is, so one at 150 on a line moved by
  // 200.4 ends up at -50.4. A note without a time moves and keeps its NULL.
  if (auto notes = database::run_statement(
          conn,
          "UPDATE note SET meetingId = ?1, startTime = CASE WHEN startTime IS NOT NULL THEN "
          "startTime - ?2 ELSE startTime END WHERE meetingId = ?3 AND segmentId IN "
          "(SELECT id FROM segment WHERE meetingId = ?1)",
          new_id, cut, meeting_id);
      !notes)
    return failed("Failed to reparent segment-anchored notes", notes.error());
  // Notes without a line are placed by time, the cut itself counting as later; those without a
  // time stay with the original.
  if (auto notes = database::run_statement(
          conn,
          "UPDATE note SET meetingId = ?1, startTime = startTime - ?2 WHERE meetingId = ?3 AND "
          "segmentId IS NULL AND startTime IS NOT NULL AND startTime >= ?4",
          new_id, cut, meeting_id, cut);
      !notes)
    return failed("Failed to reparent free-floating notes", notes.error());
  if (auto shots =
          database::run_statement(conn,
                                  "UPDATE screenshot SET meetingId = ?1, startTime = "
                                  "startTime - ?2 WHERE meetingId = ?3 AND startTime >= ?4",
                                  new_id, cut, meeting_id, cut);
      !shots)
    return failed("Failed to reparent screenshots", shots.error());
  if (auto refs = database::run_statement(
          conn,
          "UPDATE voice_reference SET meetingId = ?1 WHERE meetingId = ?2 AND segmentId IN "
          "(SELECT id FROM segment WHERE meetingId = ?1)",
          new_id, meeting_id);
      !refs)
    return failed("Failed to reparent voice references", refs.error());

  VORMA_TRY(split_chapters(conn, meeting_id, new_id, cut));
  // The chapters are spared because they have just been divided; every other summary of the
  // original goes, and none of those is copied to the new meeting.
  if (auto dropped =
          database::run_statement(conn, "DELETE FROM summary WHERE meetingId = ?1 AND kind != ?2",
                                  meeting_id, std::string_view("chapters"));
      !dropped)
    return failed("Failed to delete original summaries", dropped.error());

  // Everyone is copied to the new meeting, including people who have no line in it.
  if (auto people = database::run_statement(
          conn,
          "INSERT OR IGNORE INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
          "SELECT ?1, speakerId, addedAt, channel FROM meeting_participant WHERE meetingId = ?2",
          new_id, meeting_id);
      !people)
    return failed("Failed to copy meeting participants", people.error());
  if (auto removed = database::run_statement(
          conn,
          "INSERT OR IGNORE INTO meeting_removed_speaker (meetingId, speakerId, removedAt) "
          "SELECT ?1, speakerId, removedAt FROM meeting_removed_speaker WHERE meetingId = ?2",
          new_id, meeting_id);
      !removed)
    return failed("Failed to copy removed-speaker memory", removed.error());

  // Runs after the participants are copied because a lock depends on who is on the channel. The
  // new meeting began with the original's locks, and a lock whose channel has nobody is released
  // in both halves.
  VORMA_TRY(speaker::recompute_channel_locks(conn, meeting_id));
  VORMA_TRY(speaker::recompute_channel_locks(conn, new_id));
  const double queued_at = now_seconds();
  VORMA_TRY(queue_post_meeting_work(conn, meeting_id, queued_at));
  VORMA_TRY(queue_post_meeting_work(conn, new_id, queued_at));

  // Both rows are read after the locks were worked out, so the result shows their final values,
  // and before the commit, so a failed read still undoes the split.
  auto updated = read_meeting(conn, meeting_id);
  if (!updated) return failed("Failed to fetch updated original", updated.error());
  auto created = read_meeting(conn, new_id);
  if (!created) return failed("Failed to fetch new meeting", created.error());

  if (auto committed = database::commit_transaction(*tx); !committed)
    return failed("Failed to commit split transaction", committed.error());
  // Logged after the commit, so a split that was undone leaves no such line.
  log::info(kTarget,
            "Split meeting {} at {:.1}s \u2192 original ends at {:.1}s, new meeting {} starts at "
            "{:.1}s",
            meeting_id, cut, new_start, new_id, new_start);
  return SplitMeetings{std::move(*updated), std::move(*created)};
}

} // namespace vorma::app::meetings
