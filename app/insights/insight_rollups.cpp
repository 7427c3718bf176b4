/*
 * Condenses a meeting's transcript into stored figures: words, speech time, turns, questions and
 * answers, for the meeting and per speaker. The meeting row and its segments are read first,
 * neighbouring segments of one speaker are then merged into turns, and the turns are tallied into
 * a rollup that replaces the rows of two tables. Reading, computing and writing are separate
 * steps, and the computing touches no database. Writing and deleting take several statements
 * without opening a transaction, so a caller that needs all or nothing must hold one. The freeze
 * on deletion does so with a savepoint and has to run while the meeting's rows still exist.
 */
#include "app/insights/insight_rollups.h"

#include <cmath>
#include <map>

#include "app/calendar/meeting_url.h"
#include "app/database/connection.h"
#include "vorma-core/clock.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::insights {
namespace {

constexpr std::string_view kTarget = "vorma_app::database";

// The code points of Unicode's White_Space property.
bool is_white_space(char32_t c) {
  // U+00A0, the no-break space, is in the set and therefore separates words. U+200B, the
  // zero-width space, lies just past the 0x2000 to 0x200A range and does not.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes one UTF-8 code point at `i` and advances past it; a malformed byte
// reads as itself (it is never white space).
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // The high bits of the lead byte give the length: 110 means two bytes, 1110 three and 11110
  // four.
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 1;
  // A sequence cut off by the end of the text shrinks to its lead byte, so the loop below never
  // reads past the view.
  if (i + length > text.size()) length = 1;
  // The mask keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For C3 A9 the lead gives 3, and 3 shifted left by 6 plus 0x29 is 0xE9.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto cont = static_cast<unsigned char>(text[i + k]);
    if ((cont >> 6) != 0x2) {
      // Only the lead is consumed when a continuation byte is wrong, so the byte that broke the
      // sequence is decoded afresh on the next call. The index moves by at least one either way,
      // which is what ends the callers' loops.
      length = 1;
      c = lead;
      break;
    }
    c = (c << 6) | (cont & 0x3F);
  }
  i += length;
  return c;
}

// Counts the changes from white space to anything else, so runs of spaces add nothing and a lone
// dash is a word: "yes - no" gives 3.
std::int64_t count_words(std::string_view text) {
  std::int64_t words = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const bool space = is_white_space(next_code_point(text, i));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// Whether the text, without trailing white space, ends with '?'.
bool ends_with_question_mark(std::string_view text) {
  char last = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    // Remembers the latest code point that is not white space, or 0 if it took more than one byte.
    // "Ready?" followed by an ideographic space still counts as a question, while a full-width
    // question mark or a closing quote after the mark does not. Empty text gives false.
    if (!is_white_space(next_code_point(text, i))) last = i == at + 1 ? text[at] : 0;
  }
  return last == '?';
}

// A segment that ends before it starts, or whose times give NaN, adds nothing, so one bad row
// cannot lower or poison a sum.
double speech_seconds_of(const RollupSegment& segment) {
  const double d = segment.end_time - segment.start_time;
  return std::isnan(d) || d < 0 ? 0.0 : d;
}

// Zero entries stands for no usable timings. The span runs from the earliest start to the latest
// end and so includes the pauses between words.
struct Timings {
  std::size_t entries = 0;
  double span = 0;
};

// The segment's word timings: a JSON list whose every entry is an object with
// startTime and endTime, each exactly once, or a pair of numbers, start
// first; anything else reads as no timings. The parser keeps only the last of
// repeated keys, so repeats are caught while parsing.
Timings read_timings(const std::optional<std::string>& text) {
  if (!text) return {};
  // Depth 1 holds the list's entries, depth 2 the keys of an entry object.
  bool seen_start = false;
  bool seen_end = false;
  bool repeated = false;
  const Json::parser_callback_t watch_keys = [&](int depth, Json::parse_event_t event,
                                                 Json& parsed) {
    if (event == Json::parse_event_t::object_start && depth == 1) {
      // The flags belong to one entry and start over with each object in the list; "repeated" is
      // not reset, so one repeat voids the whole list.
      seen_start = false;
      seen_end = false;
    } else if (event == Json::parse_event_t::key && depth == 2 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      bool* seen = key == "startTime" ? &seen_start : key == "endTime" ? &seen_end : nullptr;
      if (seen) {
        if (*seen) repeated = true;
        *seen = true;
      }
    }
    // Returning false would make the parser drop the value; the callback only watches.
    return true;
  };
  // With exceptions off, malformed text yields a discarded value, which is not an array and so
  // leaves through the next check.
  const Json list = Json::parse(*text, watch_keys, /*allow_exceptions=*/false);
  if (repeated || !list.is_array()) return {};
  // Starts and ends are folded separately, so the entries need not be in order. Entries of 0.0 to
  // 0.4 and 0.5 to 0.9 give 2 entries and a span of 0.9.
  double first = INFINITY;
  double last = -INFINITY;
  for (const Json& entry : list) {
    const Json* start = nullptr;
    const Json* end = nullptr;
    if (entry.is_object()) {
      auto s = entry.find("startTime");
      auto e = entry.find("endTime");
      if (s == entry.end() || e == entry.end()) return {};
      start = &*s;
      end = &*e;
    } else if (entry.is_array() && entry.size() == 2) {
      start = &entry[0];
      end = &entry[1];
    } else {
      // One entry of another shape rejects the whole list, so a count is never taken from part of
      // it.
      return {};
    }
    if (!start->is_number() || !end->is_number()) return {};
    first = std::fmin(first, start->get<double>());
    last = std::fmax(last, end->get<double>());
  }
  if (list.empty()) return {};
  const double span = last - first;
  return {list.size(), std::isnan(span) || span < 0 ? 0.0 : span};
}

// The speaker is a pointer into the caller's segments, which must outlive the turn and not be
// reallocated meanwhile. "words" comes from the text and "timed_words" from the timings, so the
// two can differ.
struct Turn {
  const std::optional<std::string>* speaker_id;
  std::int64_t words = 0;
  double speech_seconds = 0;
  bool timed = false;
  std::int64_t timed_words = 0;
  double timed_seconds = 0;
  bool is_question = false;
};

// Merges runs of neighbouring segments with equal speakers. Two missing speakers compare equal, so
// unassigned neighbours merge as well: A, A, none, A makes three turns. The segments must already
// be in speaking order.
std::vector<Turn> form_turns(const std::vector<RollupSegment>& segments) {
  std::vector<Turn> turns;
  for (std::size_t i = 0; i < segments.size();) {
    Turn turn{&segments[i].speaker_id};
    bool every_segment_timed = true;
    std::size_t j = i;
    for (; j < segments.size() && segments[j].speaker_id == segments[i].speaker_id; ++j) {
      const Timings timings = read_timings(segments[j].word_timings);
      // One segment without timings makes the whole turn untimed, since its words would otherwise
      // be missing from the timed figures while the turn still counted as timed.
      if (timings.entries == 0) every_segment_timed = false;
      turn.timed_words += static_cast<std::int64_t>(timings.entries);
      turn.timed_seconds += timings.span;
      turn.words += count_words(segments[j].text);
      turn.speech_seconds += speech_seconds_of(segments[j]);
    }
    turn.timed = every_segment_timed && turn.timed_seconds > 0;
    // The segment at i matches itself, so j is at least i + 1 here and j - 1 is valid. Only the
    // turn's last segment decides whether it is a question.
    turn.is_question = ends_with_question_mark(segments[j - 1].text);
    turns.push_back(turn);
    i = j;
  }
  return turns;
}

} // namespace

// Gathers what compute_insights needs. An error means a read failed, an empty optional that there
// is no such meeting; a meeting without segments is still returned, with an empty list.
Result<std::optional<RollupInputs>> meeting_insight_rollup(database::Connection& conn,
                                                           std::string_view meeting_id,
                                                           const ConferencingLabel& label) {
  auto read_failed = [&](const std::string& error) {
    return fail("Failed to read meeting {} for insights: {}", meeting_id, error);
  };
  RollupInputs inputs;
  {
    auto stmt = conn.prepare_cached(
        "SELECT startedAt, endedAt, source, detectedApp, contentKind, meetingUrl\n"
        "             FROM meeting WHERE id = ?1");
    if (!stmt) return read_failed(stmt.error().message);
    if (auto bound = stmt->bind_all(meeting_id); !bound) return read_failed(bound.error().message);
    auto row = stmt->step();
    if (!row) return read_failed(row.error().message);
    if (!*row) return std::optional<RollupInputs>();
    auto started = stmt->get<double>(0);
    auto ended = stmt->get<std::optional<double>>(1);
    auto source = stmt->get<std::string>(2);
    auto app = stmt->get<std::optional<std::string>>(3);
    auto kind = stmt->get<std::string>(4);
    auto url = stmt->get<std::optional<std::string>>(5);
    if (!started) return read_failed(started.error().message);
    if (!ended) return read_failed(ended.error().message);
    if (!source) return read_failed(source.error().message);
    if (!app) return read_failed(app.error().message);
    if (!kind) return read_failed(kind.error().message);
    if (!url) return read_failed(url.error().message);
    inputs.meeting = {*started, *ended, std::move(*source), std::move(*app), std::move(*kind)};
    // The label callback is asked only when there is a URL. If it has no answer the stored
    // application stays, and the built-in provider lookup is not tried.
    if (*url && label) {
      if (auto known = label(**url)) inputs.meeting.detected_app = std::move(*known);
    } else {
      inputs.meeting.detected_app =
          calendar::conferencing_provider_label(*url, std::move(inputs.meeting.detected_app));
    }
  }

  // Turns are formed from neighbours, so this order shapes the result, and the id settles equal
  // times so that a recomputation gives the same turns. Redacted segments are left out of the
  // figures, and two segments of one speaker with only a redacted one between them become a single
  // turn.
  auto stmt = conn.prepare_cached("SELECT speakerId, startTime, endTime, text, wordTimings "
                                  "FROM segment\n"
                                  "             WHERE meetingId = ?1 AND redacted = 0\n"
                                  "             ORDER BY startTime, endTime, id");
  if (!stmt) return fail("Failed to prepare insights segment read: {}", stmt.error().message);
  auto rows_failed = [&](const std::string& error) {
    return fail("Failed to read segments of {} for insights: {}", meeting_id, error);
  };
  if (auto bound = stmt->bind_all(meeting_id); !bound) return rows_failed(bound.error().message);
  for (;;) {
    auto more = stmt->step();
    if (!more) return rows_failed(more.error().message);
    if (!*more) break;
    auto speaker = stmt->get<std::optional<std::string>>(0);
    auto start = stmt->get<double>(1);
    auto end = stmt->get<double>(2);
    auto text = stmt->get<std::string>(3);
    auto timings = stmt->get<std::optional<std::string>>(4);
    if (!speaker) return rows_failed(speaker.error().message);
    if (!start) return rows_failed(start.error().message);
    if (!end) return rows_failed(end.error().message);
    if (!text) return rows_failed(text.error().message);
    if (!timings) return rows_failed(timings.error().message);
    inputs.segments.push_back(
        {std::move(*speaker), *start, *end, std::move(*text), std::move(*timings)});
  }
  return std::optional<RollupInputs>(std::move(inputs));
}

// Without segments there is nothing to measure, and the caller gets no rollup rather than one full
// of zeros.
std::optional<MeetingRollup> compute_insights(const RollupMeeting& meeting,
                                              const std::vector<RollupSegment>& segments) {
  if (segments.empty()) return std::nullopt;
  double max_end = -INFINITY;
  for (const RollupSegment& segment : segments)
    if (!std::isnan(segment.end_time)) max_end = std::fmax(max_end, segment.end_time);

  MeetingRollup rollup;
  std::map<std::string, SpeakerRollup> speakers; // ordered by byte: std::string's <
  bool previous_was_question = false;
  for (const Turn& turn : form_turns(segments)) {
    if (*turn.speaker_id) {
      const std::string& id = **turn.speaker_id;
      SpeakerRollup& tally =
          speakers.try_emplace(id, SpeakerRollup{.speaker_id = id}).first->second;
      tally.word_count += turn.words;
      tally.speech_seconds += turn.speech_seconds;
      tally.turn_count += 1;
      if (turn.speech_seconds > tally.longest_turn_seconds)
        tally.longest_turn_seconds = turn.speech_seconds;
      if (turn.is_question) tally.question_count += 1;
      // Credits the speaker whose turn directly follows a question. Neighbouring turns have
      // different speakers, so nobody answers their own question. A turn can be both an answer and
      // a question. If an unassigned turn comes in between, the answer is credited to nobody.
      if (previous_was_question) tally.answer_count += 1;
      if (turn.timed) {
        tally.timed_words += turn.timed_words;
        tally.timed_seconds += turn.timed_seconds;
      }
    } else {
      // Unassigned speech is also part of the meeting's total below, so the total equals the
      // speakers' sums plus this figure.
      rollup.unassigned_seconds += turn.speech_seconds;
    }
    if (turn.is_question) rollup.question_count += 1;
    previous_was_question = turn.is_question;
    rollup.word_count += turn.words;
    rollup.speech_seconds += turn.speech_seconds;
  }

  rollup.source = meeting.source;
  rollup.detected_app = meeting.detected_app;
  rollup.started_at = meeting.started_at;
  // Segment times count from the start of the meeting. Without a stored end, a start of 1000 and a
  // latest segment end of 95.5 give 1095.5.
  rollup.ended_at = meeting.ended_at ? *meeting.ended_at : meeting.started_at + max_end;
  for (auto& [id, tally] : speakers)
    rollup.speakers.push_back(std::move(tally));
  return rollup;
}

// Returns the rows removed from both tables: three speakers and their meeting give 4, an unknown
// meeting 0. If the second delete fails the speaker rows are already gone, and only an enclosing
// transaction can bring them back.
Result<std::int64_t> delete_insight_rollup(database::Connection& conn,
                                           std::string_view meeting_id) {
  auto run = [&](std::string_view sql, std::string_view what) -> Result<std::int64_t> {
    auto stmt = conn.prepare_cached(sql);
    // A placeholder that each branch below overwrites; it lets prepare, bind and run failures
    // share one message.
    Result<std::int64_t> changed = std::unexpected(Error{});
    if (!stmt) {
      changed = std::unexpected(stmt.error());
    } else if (auto bound = stmt->bind_all(meeting_id); !bound) {
      changed = std::unexpected(bound.error());
    } else {
      changed = stmt->run();
    }
    if (!changed)
      return fail("Failed to delete {} for {}: {}", what, meeting_id, changed.error().message);
    return changed;
  };
  auto speakers =
      run("DELETE FROM insight_meeting_speaker WHERE meetingId = ?1", "speaker rollups");
  if (!speakers) return speakers;
  auto meeting = run("DELETE FROM insight_meeting WHERE meetingId = ?1", "rollup");
  if (!meeting) return meeting;
  return *speakers + *meeting;
}

Status write_insight_rollup(database::Connection& conn, std::string_view meeting_id,
                            const MeetingRollup& rollup, bool frozen) {
  // Clearing first makes this a replacement, so a speaker who is no longer in the transcript does
  // not linger from an earlier computation.
  VORMA_TRY(delete_insight_rollup(conn, meeting_id));

  // The lambda catches the early returns of the macros, so that each failure can be given the
  // meeting's id before it leaves the function.
  auto insert_meeting = [&]() -> Status {
    VORMA_ASSIGN_OR_RETURN(
        auto stmt,
        conn.prepare_cached(
            "INSERT INTO insight_meeting (meetingId, startedAt, endedAt, source, detectedApp, "
            "speakerCount, wordCount, speechSeconds, unassignedSeconds, questionCount, frozen, "
            "computedAt) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"));
    // The speaker count covers identified speakers only; a meeting with nothing but unassigned
    // speech is stored with 0.
    if (auto bound =
            stmt.bind_all(meeting_id, rollup.started_at, rollup.ended_at, rollup.source,
                          rollup.detected_app, static_cast<std::int64_t>(rollup.speakers.size()),
                          rollup.word_count, rollup.speech_seconds, rollup.unassigned_seconds,
                          rollup.question_count, frozen, now_seconds());
        !bound)
      return bound;
    VORMA_TRY(stmt.run());
    return {};
  };
  if (auto inserted = insert_meeting(); !inserted)
    return fail("Failed to write insight_meeting for {}: {}", meeting_id, inserted.error().message);

  for (const SpeakerRollup& s : rollup.speakers) {
    auto insert_speaker = [&]() -> Status {
      VORMA_ASSIGN_OR_RETURN(
          auto stmt, conn.prepare_cached("INSERT INTO insight_meeting_speaker (meetingId, "
                                         "speakerId, wordCount, speechSeconds, "
                                         "turnCount, longestTurnSeconds, questionCount, "
                                         "answerCount, timedWords, timedSeconds) "
                                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
      if (auto bound = stmt.bind_all(meeting_id, s.speaker_id, s.word_count, s.speech_seconds,
                                     s.turn_count, s.longest_turn_seconds, s.question_count,
                                     s.answer_count, s.timed_words, s.timed_seconds);
          !bound)
        return bound;
      VORMA_TRY(stmt.run());
      return {};
    };
    if (auto inserted = insert_speaker(); !inserted)
      return fail("Failed to write speaker rollup for {}: {}", meeting_id,
                  inserted.error().message);
  }
  return {};
}

// Stores the final rollup of a meeting about to be deleted. Failures are logged and not returned,
// so the caller cannot tell from this call whether the freeze worked.
void freeze_insight_rollup(database::Connection& conn, std::string_view meeting_id,
                           const ConferencingLabel& label) {
  auto warn = [](const std::string& error) {
    log::warn(kTarget, "Insights recompute failed on delete: {}", error);
  };
  if (auto saved = conn.execute("SAVEPOINT insight_freeze"); !saved)
    return warn(fmt::format("Insights freeze savepoint failed: {}", saved.error().message));

  // Runs at once, so a failing macro ends up in "step" and the savepoint is still closed below.
  auto step = [&]() -> Status {
    VORMA_ASSIGN_OR_RETURN(auto inputs, meeting_insight_rollup(conn, meeting_id, label));
    // With no meeting row this counts as success and leaves an existing rollup as it is.
    if (!inputs) return {};
    if (inputs->meeting.content_kind == "meeting")
      if (auto rollup = compute_insights(inputs->meeting, inputs->segments))
        return write_insight_rollup(conn, meeting_id, *rollup, /*frozen=*/true);
    // Reached for content of another kind and for a meeting without segments; neither keeps a
    // rollup.
    VORMA_TRY(delete_insight_rollup(conn, meeting_id));
    return {};
  }();

  if (step) {
    if (auto released = conn.execute("RELEASE insight_freeze"); !released)
      warn(fmt::format("Insights freeze savepoint failed: {}", released.error().message));
    return;
  }

  // Undo whatever the step half-wrote, then keep the rollup computed while
  // the meeting still existed as the final one.
  warn(step.error().message);
  // In SQLite, ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE is
  // needed to close it. If this fails the function stops, since the rows may be half-written and
  // must not be marked final.
  if (auto undone = conn.execute("ROLLBACK TO insight_freeze; RELEASE insight_freeze"); !undone)
    return warn(fmt::format("Insights freeze savepoint failed: {}", undone.error().message));
  // The rollback has restored the earlier rollup that the step may have deleted. If there was
  // none, the update matches no row and that is not an error.
  auto kept = database::run_statement(
      conn, "UPDATE insight_meeting SET frozen = 1 WHERE meetingId = ?1", meeting_id);
  if (!kept)
    warn(fmt::format("Failed to keep the rollup of {}: {}", meeting_id, kept.error().message));
}

} // namespace vorma::app::insights
