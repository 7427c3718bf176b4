/*
 * Gathers one meeting through a series of separate reads on the pool, and turns speakers into
 * JSON. The meeting row is read first, so an unknown id ends the work before the other reads. The
 * lines come next: they give the counts and the first ids of the speaker set, which the
 * participants then join, so that one query fetches both groups. A read that fails returns its
 * error at once and what was gathered so far is dropped.
 */
#include "app/transcript/meeting_detail.h"

#include <chrono>
#include <set>
#include <utility>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/meetings/meeting_reads.h"
#include "app/speaker/store/participants.h"
#include "app/speaker/user_commands.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"
#include "vorma-vocab/relabel.h"

namespace vorma::app::transcript {
namespace {

constexpr std::string_view kLogTarget = "vorma_app::database::transcript";

// One statement over every id, read in the database's order.
Result<std::vector<speaker::store::Speaker>> find_speakers_by_id(database::DbPool& pool,
                                                                 const std::set<std::string>& ids) {
  // The ids are bound as values; only the placeholders, one per id, become part of the SQL text.
  std::vector<database::SqlValue> params(ids.begin(), ids.end());
  const std::string placeholders = database::numbered_placeholders(params.size());
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to prepare speaker lookup: {}", reader.error().message);
  auto stmt = (*reader)->prepare("SELECT id, label, notes, color FROM speaker WHERE id IN (" +
                                 placeholders + ")");
  if (!stmt) return fail("Failed to prepare speaker lookup: {}", stmt.error().message);
  if (auto bound = stmt->bind_list(params); !bound)
    return fail("Failed to query speakers for meeting: {}", bound.error().message);
  // An id without a speaker row yields nothing and is no error, so the result can be shorter than
  // the set of ids.
  return database::collect_rows<speaker::store::Speaker>(
      *stmt, speaker::store::speaker_from_row, "speaker", "Failed to query speakers for meeting",
      kLogTarget);
}

} // namespace

Result<std::optional<MeetingDetail>> get_meeting_detail(database::DbPool& pool,
                                                        std::string_view meeting_id) {
  const auto started = std::chrono::steady_clock::now();

  VORMA_ASSIGN_OR_RETURN(auto meeting, meetings::fetch_meeting(pool, meeting_id));
  // A success holding an empty optional, which callers can tell apart from a failed read.
  if (!meeting) return std::optional<MeetingDetail>();

  MeetingDetail detail;
  detail.meeting = std::move(*meeting);
  detail.meeting_id = std::string(meeting_id);

  VORMA_ASSIGN_OR_RETURN(auto segments,
                         fetch_meeting_segments(pool, meeting_id, kSegmentColumns, false));
  detail.segments = std::move(segments);

  std::set<std::string> speaker_ids;
  for (const auto& segment : detail.segments) {
    if (segment.speaker_id) speaker_ids.insert(*segment.speaker_id);
    if (!segment.text.empty()) detail.word_count += vocab::split_relabel_words(segment.text).size();
  }
  detail.segment_count = detail.segments.size();
  // Taken before the participants join the set. With lines by ana and gone and participants ana
  // and bob, this stays 2 while the set grows to three ids.
  detail.speaker_count = speaker_ids.size();

  VORMA_ASSIGN_OR_RETURN(auto participants,
                         speaker::store::list_meeting_participant_ids(pool, meeting_id));
  speaker_ids.insert(participants.begin(), participants.end());

  // Without ids the lookup is skipped, so no reader is checked out for an IN list that could match
  // nothing.
  if (!speaker_ids.empty()) {
    VORMA_ASSIGN_OR_RETURN(auto speakers, find_speakers_by_id(pool, speaker_ids));
    detail.speakers = std::move(speakers);
  }

  VORMA_ASSIGN_OR_RETURN(auto notes, content::list_meeting_notes(pool, meeting_id));
  detail.notes = std::move(notes);
  VORMA_ASSIGN_OR_RETURN(auto attendees, meetings::fetch_meeting_attendees(pool, meeting_id));
  detail.attendees = std::move(attendees);

  log::debug(kLogTarget, "[TIMING] get_meeting_detail completed in {} ({} segments)",
             duration_text(std::chrono::steady_clock::now() - started), detail.segment_count);
  return std::optional<MeetingDetail>(std::move(detail));
}

OrderedJson serialize_speaker_list(std::span<const speaker::store::Speaker> speakers) {
  // Starts as an explicit array because a default JSON value is null, which an empty span would
  // otherwise return.
  OrderedJson list = OrderedJson::array();
  for (const auto& speaker : speakers)
    list.push_back(speaker::serialize_speaker(speaker));
  return list;
}

} // namespace vorma::app::transcript
