/*
 * Lists what the user can review by ear and records the answers: unassigned lines with a usable
 * clip, and stored voice references not yet reviewed. For lines, a query picks candidates on the
 * writer; with the writer given back, each candidate's audio is cut and only clips that are long
 * enough are kept. References come from a single query without reading audio. Dismissing a line or
 * marking a reference reviewed sets the column that the matching query filters on, so the item is
 * not listed again.
 */
#include "app/speaker/store/review_queue.h"

#include <fmt/format.h>

#include "app/commands/command_context.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/speaker/clip_extractor.h"
#include "app/speaker/store/landing_time.h"
#include "app/speaker/voice_ref_audio.h"
#include "app/transcript/segments.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"
#include "vorma-vocab/word_timings.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kTarget = "vorma_app::database::review_queue";

// A line stays listed `kReviewWindowSeconds` after its meeting landed; the
// user is told a day less, so the clip is never gone before its announced lapse.
constexpr double kLapseSeconds = 604800.0;
// Caps the candidates read per meeting, not the clips shown: the caller's per_meeting_cap limits
// those. The difference leaves further lines to try when a clip cannot be cut or is too short.
constexpr std::int64_t kRowsPerMeeting = 12;
constexpr std::int64_t kRowsPerFilteredMeeting = 48;
// Counts attempts, failed ones included, and so bounds the audio work of one call; kMaxClips
// counts only the clips kept.
constexpr std::size_t kMaxCuts = 48;
constexpr std::size_t kMaxClips = 40;

// ?1 shortest line, ?2 oldest landing, ?3 rows per meeting, ?4 meeting or NULL.
// Columns: the segment list (0..21), then title, startedAt, the runner-up's
// label and colour, landedAt.
const std::string& unassigned_sql() {
  // Built once, on first use. The inner query ranks the eligible lines of each meeting by length,
  // so a filtered-out line takes up no rank, and the outer one keeps the longest ?3. The outer
  // order puts the oldest landing first and then sorts by meetingId, which keeps a meeting's rows
  // together even if two meetings landed at the same moment; the loop that cuts the clips depends
  // on that. The rank is selected last, so it shifts none of the positions read by
  // eligible_from_row.
  static const std::string sql = fmt::format(
      "SELECT * FROM (SELECT {}, m.title, m.startedAt, rsp.label, rsp.color, "
      "{} AS landedAt, "
      "ROW_NUMBER() OVER ( PARTITION BY seg.meetingId ORDER BY (seg.endTime - seg.startTime) DESC "
      ") AS rn "
      "FROM {} JOIN meeting m ON m.id = seg.meetingId "
      "LEFT JOIN speaker rsp ON rsp.id = seg.runnerUpSpeakerId "
      "WHERE seg.speakerId IS NULL AND seg.identifyDismissedAt IS NULL "
      "AND (seg.endTime - seg.startTime) >= ?1 AND seg.embedding IS NOT NULL "
      "AND seg.embeddingAmbiguous = 0 AND seg.redacted = 0 AND landedAt >= ?2 "
      "AND seg.copied = 0 AND (?4 IS NULL OR seg.meetingId = ?4)) "
      "WHERE rn <= ?3 ORDER BY landedAt ASC, meetingId, (endTime - startTime) DESC LIMIT 500",
      transcript::kSegmentColumns, kMeetingLandedAtSql, transcript::kSegmentFrom);
  return sql;
}

// Read by position, so it has to change whenever the order of transcript::kSegmentColumns does.
constexpr int kRunnerUpIdColumn = 20; // seg.runnerUpSpeakerId in the segment list

// One candidate line with what the query joins to it. The landing time is kept because the
// announced lapse is counted from it, not from the meeting's start.
struct EligibleRow {
  transcript::Segment segment;
  std::optional<std::string> meeting_title;
  double started_at = 0;
  std::optional<RunnerUpGuess> runner_up;
  double landed_at = 0;
};

Result<EligibleRow> eligible_from_row(const database::Statement& stmt) {
  EligibleRow row;
  VORMA_ASSIGN_OR_RETURN(row.segment, transcript::segment_from_row(stmt));
  // The joined columns follow the segment list, so their positions are counted from its length and
  // have to match the order in unassigned_sql. With 22 segment columns, the title is column 22 and
  // landedAt column 26.
  constexpr int base = transcript::kSegmentColumnCount;
  VORMA_ASSIGN_OR_RETURN(row.meeting_title, stmt.get<std::optional<std::string>>(base));
  VORMA_ASSIGN_OR_RETURN(row.started_at, stmt.get<double>(base + 1));
  VORMA_ASSIGN_OR_RETURN(auto label, stmt.get<std::optional<std::string>>(base + 2));
  VORMA_ASSIGN_OR_RETURN(auto color, stmt.get<std::optional<std::int64_t>>(base + 3));
  VORMA_ASSIGN_OR_RETURN(row.landed_at, stmt.get<double>(base + 4));
  // The runner-up is the line's own column: the segment record keeps it only
  // together with its margin.
  VORMA_ASSIGN_OR_RETURN(auto runner_up_id,
                         stmt.get<std::optional<std::string>>(kRunnerUpIdColumn));
  // The id decides whether there is a guess. Label and colour come from a left join, so they can
  // be empty even when the id is set.
  if (runner_up_id) {
    std::optional<std::int32_t> color32;
    if (color) color32 = static_cast<std::int32_t>(*color);
    row.runner_up = RunnerUpGuess{std::move(*runner_up_id), std::move(label), color32};
  }
  return row;
}

Result<std::vector<EligibleRow>> fetch_eligible_rows(database::DbPool& pool,
                                                     const std::optional<std::string>& meeting) {
  constexpr std::string_view kQueryFailure = "Failed to query unassigned eligible segments: {}";
  // Asking for one meeting raises its candidates from 12 to 48, which is also the most cuts one
  // call will try.
  const std::int64_t per_meeting = meeting ? kRowsPerFilteredMeeting : kRowsPerMeeting;
  auto writer = pool.lock_writer();
  if (!writer) return fail(kQueryFailure, writer.error().message);
  auto stmt = (*writer)->prepare_cached(unassigned_sql());
  if (!stmt)
    return fail("Failed to prepare fetch_unassigned_eligible_segments: {}", stmt.error().message);
  // The values go in the order ?1 to ?4. Without a meeting the last one is NULL, which switches
  // the meeting filter off.
  if (auto bound = stmt->bind_all(kMinReferenceSeconds, now_seconds() - kReviewWindowSeconds,
                                  per_meeting, meeting);
      !bound)
    return fail(kQueryFailure, bound.error().message);
  // A query that fails before its first row is an error, not an empty review
  // list; a later failing step ends the list, keeping what was read.
  std::vector<EligibleRow> rows;
  // The flag tells a query that never worked from one that broke off midway, as only the first
  // step can turn a failure into an error.
  for (bool first = true;; first = false) {
    auto more = stmt->step();
    if (!more) {
      if (first) return fail(kQueryFailure, more.error().message);
      log::warn(kTarget, "Skipping malformed unassigned clip row: {}", more.error().message);
      break;
    }
    if (!*more) break;
    auto row = eligible_from_row(*stmt);
    if (!row) {
      log::warn(kTarget, "Skipping malformed unassigned clip row: {}", row.error().message);
      // One unreadable row costs only itself, whereas a failed step above ends the reading.
      continue;
    }
    rows.push_back(std::move(*row));
  }
  return rows;
}

// Positions follow the SELECT in fetch_unreviewed_voice_refs, so the two must change together. The
// meeting and line fields are optional because their rows are left-joined and may be gone.
Result<UnreviewedVoiceRef> unreviewed_from_row(const database::Statement& stmt) {
  UnreviewedVoiceRef ref;
  VORMA_ASSIGN_OR_RETURN(ref.speaker_id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(ref.speaker_label, stmt.get<std::optional<std::string>>(1));
  VORMA_ASSIGN_OR_RETURN(auto color, stmt.get<std::int64_t>(2));
  ref.speaker_color = static_cast<std::int32_t>(color);
  VORMA_ASSIGN_OR_RETURN(auto slot, stmt.get<std::int64_t>(3));
  ref.slot = static_cast<std::int32_t>(slot);
  VORMA_ASSIGN_OR_RETURN(ref.duration, stmt.get<double>(4));
  VORMA_ASSIGN_OR_RETURN(ref.created_at, stmt.get<double>(5));
  VORMA_ASSIGN_OR_RETURN(ref.ambiguous, stmt.get<bool>(6));
  VORMA_ASSIGN_OR_RETURN(ref.meeting_id, stmt.get<std::optional<std::string>>(7));
  VORMA_ASSIGN_OR_RETURN(ref.meeting_title, stmt.get<std::optional<std::string>>(8));
  VORMA_ASSIGN_OR_RETURN(ref.meeting_started_at, stmt.get<std::optional<double>>(9));
  VORMA_ASSIGN_OR_RETURN(ref.segment_id, stmt.get<std::optional<std::string>>(10));
  VORMA_ASSIGN_OR_RETURN(ref.segment_text, stmt.get<std::optional<std::string>>(11));
  VORMA_ASSIGN_OR_RETURN(ref.source, stmt.get<std::optional<std::string>>(12));
  return ref;
}

// Matches the exact lower-case words, the same two that identify_verdict_word writes to the
// database.
Result<IdentifyVerdict> verdict_from_word(std::string_view word) {
  if (word == "unknown") return IdentifyVerdict::Unknown;
  if (word == "mixed") return IdentifyVerdict::Mixed;
  return fail("unknown variant `{}`, expected `unknown` or `mixed`", word);
}

} // namespace

std::string_view identify_verdict_word(IdentifyVerdict verdict) {
  return verdict == IdentifyVerdict::Mixed ? "mixed" : "unknown";
}

// Takes a verdict as a plain word or as an object whose single key is the word and whose value is
// null: "mixed" and {"mixed": null} give the same result. The key is checked before its value, so
// {"other": 1} fails for the unknown word and {"mixed": 1} for the value.
Result<IdentifyVerdict> identify_verdict_from_json(const Json& json) {
  if (json.is_string()) return verdict_from_word(json.get_ref<const std::string&>());
  if (json.is_object()) {
    // Exactly one key is required before begin() is read below, which would not be valid on an
    // empty object.
    if (json.size() != 1) return fail("invalid value: map, expected map with a single key");
    VORMA_ASSIGN_OR_RETURN(auto verdict, verdict_from_word(json.begin().key()));
    if (!json.begin().value().is_null())
      return fail("invalid type: {}, expected unit variant",
                  describe_json_value(json.begin().value()));
    return verdict;
  }
  return fail("invalid type: {}, expected enum IdentifyVerdict", describe_json_value(json));
}

// Keys appear in the order they are set here. Missing values are written as null, so the set of
// keys is the same for every clip, runnerUp included.
OrderedJson unassigned_clip_json(const UnassignedClip& clip) {
  OrderedJson json;
  json["segmentId"] = clip.segment_id;
  json["meetingId"] = clip.meeting_id;
  json["meetingTitle"] = optional_json(clip.meeting_title);
  json["date"] = transcript::finite_number_json(clip.date);
  json["duration"] = transcript::finite_number_json(clip.duration);
  json["sampleText"] = clip.sample_text;
  json["source"] = clip.source;
  json["lapsesAt"] = transcript::finite_number_json(clip.lapses_at);
  if (clip.runner_up) {
    OrderedJson runner_up;
    runner_up["speakerId"] = clip.runner_up->speaker_id;
    runner_up["speakerLabel"] = optional_json(clip.runner_up->speaker_label);
    runner_up["speakerColor"] = optional_json(clip.runner_up->speaker_color);
    json["runnerUp"] = std::move(runner_up);
  } else {
    json["runnerUp"] = nullptr;
  }
  return json;
}

OrderedJson unreviewed_voice_ref_json(const UnreviewedVoiceRef& ref) {
  OrderedJson json;
  json["speakerId"] = ref.speaker_id;
  json["speakerLabel"] = optional_json(ref.speaker_label);
  json["speakerColor"] = ref.speaker_color;
  json["slot"] = ref.slot;
  json["duration"] = transcript::finite_number_json(ref.duration);
  json["createdAt"] = transcript::finite_number_json(ref.created_at);
  json["ambiguous"] = ref.ambiguous;
  json["meetingId"] = optional_json(ref.meeting_id);
  json["meetingTitle"] = optional_json(ref.meeting_title);
  // Spelled out because the number needs two steps: null when there is no meeting start, otherwise
  // the conversion the other numbers go through.
  json["meetingStartedAt"] = ref.meeting_started_at
                                 ? transcript::finite_number_json(*ref.meeting_started_at)
                                 : OrderedJson(nullptr);
  json["segmentId"] = optional_json(ref.segment_id);
  json["segmentText"] = optional_json(ref.segment_text);
  json["source"] = optional_json(ref.source);
  return json;
}

// Gives the words heard in the clip rather than the whole line, using the same window the audio is
// cut with. The line's full text is returned when it has no timings, when they cannot be read or
// are empty, or when no word falls in the window.
std::string clip_sample_text(const transcript::Segment& segment) {
  if (!segment.word_timings) return segment.text;
  auto words = vocab::read_word_timings(*segment.word_timings);
  if (!words || words->empty()) return segment.text;

  const ClipWindow window = voice_ref_clip_window(segment);
  const double ws = window.start;
  const double we = ws + window.length;
  const auto overlaps = [&](const vocab::WordTimingEntry& w) {
    // Both comparisons are strict, so a word that only touches the window is left out. For a
    // window from 2 to 5 s, a word from 1.5 to 2.0 does not count, while one from 4.9 to 5.3 does.
    return we > w.start_time && w.end_time > ws;
  };
  std::size_t first = 0;
  while (first < words->size() && !overlaps((*words)[first]))
    ++first;
  // This return also protects the backward search below, which has no bound of its own: it stops
  // because at least one word is known to overlap.
  if (first == words->size()) return segment.text;
  std::size_t last = words->size() - 1;
  while (!overlaps((*words)[last]))
    --last;

  // An ellipsis marks words left out on that side. If only the words 3 to 5 of 0 to 9 overlap, the
  // text has one at both ends; if the window covers all words, it has none.
  std::string text = first > 0 ? "\u2026" : "";
  // Takes everything between the first and last overlapping word, so the text has no gaps inside
  // it.
  for (std::size_t i = first; i <= last; ++i) {
    if (i > first) text += ' ';
    text += (*words)[i].word;
  }
  if (last + 1 < words->size()) text += "\u2026";
  return text;
}

Result<std::vector<UnassignedClip>>
fetch_unassigned_eligible_segments(database::DbPool& pool, const HistoryClipContext& clips,
                                   const std::optional<std::string>& meeting,
                                   std::size_t per_meeting_cap) {
  // The opener holds clips by reference, which is enough because it is used only until this call
  // returns.
  return fetch_unassigned_eligible_segments(
      pool, [&clips](std::string_view id) { return history_clip_source(clips, id); }, meeting,
      per_meeting_cap);
}

// Goes through the candidates meeting by meeting, cuts each line's window and keeps the clips that
// are long enough. Within a meeting the longest lines come first, so the shorter ones serve as
// replacements when a cut fails. The opener is a parameter, so the audio can come from a source
// other than the history.
Result<std::vector<UnassignedClip>>
fetch_unassigned_eligible_segments(database::DbPool& pool, const MeetingClipOpener& open,
                                   const std::optional<std::string>& meeting,
                                   std::size_t per_meeting_cap) {
  // The writer is back in the pool before any audio is read.
  VORMA_ASSIGN_OR_RETURN(auto rows, fetch_eligible_rows(pool, meeting));

  std::vector<UnassignedClip> clips;
  std::size_t cuts = 0;
  std::size_t kept_here = 0;
  // Points into a row, which works because rows is not resized during the loop and the segment's
  // meeting_id is never moved out. Moving it into the clip would break the comparison for the
  // meeting's next line.
  const std::string* current = nullptr;
  ClipExtractor audio;
  for (EligibleRow& row : rows) {
    if (cuts >= kMaxCuts || clips.size() >= kMaxClips) break;
    const transcript::Segment& segment = row.segment;
    if (current && *current == segment.meeting_id) {
      // Skips the rest of this meeting but goes on, as lines of other meetings may follow. Only
      // kept clips are counted, so a failed cut does not use up the cap.
      if (kept_here >= per_meeting_cap) continue;
    } else {
      // Rows of one meeting are adjacent: one audio source serves them all.
      current = &segment.meeting_id;
      kept_here = 0;
      // The result may be empty, in which case each line of the meeting gets no clip and is passed
      // over below.
      audio = open(segment.meeting_id);
    }

    const ClipWindow window = voice_ref_clip_window(segment);
    // Counted before the cut, so an attempt that yields nothing is spent as well.
    ++cuts;
    const std::optional<Clip> clip =
        audio ? audio(segment.source, window.start, window.start + window.length) : std::nullopt;
    if (!clip) continue;
    // Measured on the clip itself, because the audio actually cut can be shorter than the window
    // asked for. The query's own length check covers only the line's times.
    const double seconds = clip_seconds(*clip);
    if (seconds < kMinReferenceSeconds) continue;

    // The title and the guess are moved out of the row, which is not read again for them. The
    // lapse is the landing time plus 604800 s, or seven days: a meeting that landed at 1000000
    // gives 1604800.
    clips.push_back(UnassignedClip{segment.id, segment.meeting_id, std::move(row.meeting_title),
                                   row.started_at, seconds, clip_sample_text(segment),
                                   segment.source, row.landed_at + kLapseSeconds,
                                   std::move(row.runner_up)});
    ++kept_here;
  }
  return clips;
}

Result<std::vector<UnreviewedVoiceRef>>
fetch_unreviewed_voice_refs(database::DbPool& pool, const std::optional<std::string>& meeting) {
  constexpr std::string_view kQueryFailure = "Failed to query unreviewed voice references";
  auto writer = pool.lock_writer();
  if (!writer) return fail("{}: {}", kQueryFailure, writer.error().message);
  // References whose meeting or line no longer exists stay listed, with those fields empty, while
  // one without stored audio is left out. A redacted line gives NULL for its text, so the text
  // does not reach the review list. Without a meeting, ?1 is NULL and every meeting's references
  // are listed, oldest first; speaker and slot settle the order of equal times.
  auto stmt = (*writer)->prepare_cached(
      "SELECT vr.speakerId, sp.label, sp.color, vr.slot, vr.duration, vr.createdAt, "
      "vr.ambiguous, vr.meetingId, m.title, m.startedAt, vr.segmentId, "
      "CASE WHEN s.redacted = 1 THEN NULL ELSE s.text END, vr.source "
      "FROM voice_reference vr JOIN speaker sp ON sp.id = vr.speakerId "
      "LEFT JOIN meeting m ON m.id = vr.meetingId LEFT JOIN segment s ON s.id = vr.segmentId "
      "WHERE vr.reviewedAt IS NULL AND vr.audioClip IS NOT NULL "
      "AND (?1 IS NULL OR vr.meetingId = ?1) ORDER BY vr.createdAt ASC, vr.speakerId, vr.slot");
  if (!stmt) return fail("Failed to prepare fetch_unreviewed_voice_refs: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting); !bound)
    return fail("{}: {}", kQueryFailure, bound.error().message);
  return database::collect_rows<UnreviewedVoiceRef>(
      *stmt, unreviewed_from_row, "unreviewed voice reference", kQueryFailure, kTarget);
}

// Only a failing statement is an error. A speaker and slot that match no reference change nothing
// and still give success, and marking one again just renews the time.
Status mark_voice_ref_reviewed(database::DbPool& pool, std::string_view speaker_id,
                               std::int32_t slot) {
  // Gives a missing writer and a failed update the same text, with the speaker and slot in it.
  const auto failed = [&](const Error& e) {
    return fail("Failed to mark voice reference reviewed ({}, slot {}): {}", speaker_id, slot,
                e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto marked = database::run_statement(
      writer->connection(),
      "UPDATE voice_reference SET reviewedAt = ?1 WHERE speakerId = ?2 AND slot = ?3",
      now_seconds(), speaker_id, slot);
  if (!marked) return failed(marked.error());
  return {};
}

// True when the line took the verdict, false when it does not exist or has a speaker by now. The
// check for a speaker is part of the update itself, so no assignment can slip in between check and
// write. Dismissing a line again replaces its earlier verdict and time and gives true.
Result<bool> dismiss_identify_verdict(database::DbPool& pool, std::string_view segment_id,
                                      IdentifyVerdict verdict) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to dismiss segment {}: {}", segment_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // A line assigned in the meantime is no longer the user's to dismiss.
  auto changed =
      database::run_statement(writer->connection(),
                              "UPDATE segment SET identifyDismissedAt = ?1, identifyVerdict = ?2 "
                              "WHERE id = ?3 AND speakerId IS NULL",
                              now_seconds(), identify_verdict_word(verdict), segment_id);
  if (!changed) return failed(changed.error());
  return *changed == 1;
}

} // namespace vorma::app::speaker::store
