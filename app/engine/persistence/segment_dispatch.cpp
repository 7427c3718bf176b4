/*
 * Carries one engine event through the session, the front end, the database and the live preview.
 * An utterance is edited in place inside the event, so the time offset, a live pick and the
 * selected speaker have to be applied before the emit; the row, the preview and the live call then
 * show the same line. The steps share the session behind its lock, which is held for short scopes
 * and let go before other services are called. The row is written after the emit, so a failed
 * insert costs the stored line but not the shown one. Events that are not utterances skip all of
 * this except the emit and the live call.
 */
#include "app/engine/persistence/segment_dispatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/engine/engine_event_json.h"
#include "app/engine/engine_neighbours.h"
#include "app/engine/live_preview/live_preview.h"
#include "app/engine/persistence/candidate_suggestions.h"
#include "app/engine/persistence/line_text.h"
#include "app/engine/persistence/live_attribution.h"
#include "app/engine/persistence/live_picks.h"
#include "app/engine/persistence/unclaimed_lines_notice.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/speaker/live_speaker_services.h"
#include "vorma-core/clock.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::engine {
namespace {

using vorma::engine::CommittedUtterance;
using vorma::engine::EngineEvent;
using vorma::engine::SpeakerMatchKind;
using vorma::engine::UtteranceState;

constexpr std::string_view kTarget = "vorma_app::engine::persistence::segment_dispatch";

// The talk counters have crossed once the other party said two words, another
// voice was heard on the microphone, or the user said forty.
constexpr std::uint32_t kOtherPartyWords = 2;
constexpr std::uint32_t kOwnWords = 40;
// The embedding window a line without one is attributed over, at most.
constexpr double kFallbackWindowSec = 10.0;
// A starting reserve for the JSON text, not a limit: the string grows for a line with more words.
constexpr std::size_t kWordTimingsCapacity = 128;
// The live preview keeps this many lines per source.
constexpr std::ptrdiff_t kPreviewLinesPerSource = 32;

// The values are bound by position, so this column list, the numbers ?1 to ?22 and the arguments
// of bind_all in insert_segment must stay in one order. It is a plain INSERT: a second line with a
// stored id fails and the first row stays.
constexpr std::string_view kInsertSegment =
    "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, embedding, "
    "createdAt, wordTimings, manualAssignment, important, redacted, assignmentKind, "
    "embeddingWindowStartSec, embeddingWindowLenSec, embeddingAmbiguous, language, confidence, "
    "runnerUpSpeakerId, runnerUpMargin, matchRule) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
    "?19, ?20, ?21, ?22)";

bool is_committed(const CommittedUtterance& line) {
  return line.state == UtteranceState::Committed;
}

// Tentative and Matched share one stored word, so a line committed while still tentative is
// attributed by store_line like a matched one. With no default label a compiler can warn about an
// enumerator left out here; the last return covers a value outside the enumeration.
std::string_view stored_kind(SpeakerMatchKind kind) {
  switch (kind) {
  case SpeakerMatchKind::Tentative:
  case SpeakerMatchKind::Matched: return "matched";
  case SpeakerMatchKind::Locked: return "locked";
  case SpeakerMatchKind::Manual: return "manual";
  case SpeakerMatchKind::Default: return "default";
  }
  return "matched";
}

// Returns a copy, because the lock ends with the return. The meeting can change between two calls,
// so a caller that needs one answer throughout must keep the result.
std::optional<std::string> active_meeting(session::SessionRegistry& sessions) {
  return sessions.lock_session()->meeting_id;
}

// Step 1: every time of the line onto the meeting's time line.
void apply_offset(session::SessionRegistry& sessions, CommittedUtterance& line) {
  // Adds in place, so it must run once per line and before anything reads the times. An offset of
  // 120.0 turns a line from 3.5 to 5.0 into 123.5 to 125.0 and moves its words by the same amount.
  const double offset = sessions.lock_session()->meeting_offset;
  if (offset == 0.0) return;
  line.start_time += offset;
  if (line.end_time) *line.end_time += offset;
  if (line.word_timings)
    for (auto& word : *line.word_timings) {
      word.start_time += offset;
      word.end_time += offset;
    }
}

// Step 2: the silence timer's inputs.
void stamp_speech(session::SessionRegistry& sessions) {
  const auto now_ms = static_cast<std::int64_t>(now_epoch_ms());
  // The three fields change under one lock, so a reader holding it never sees the new speech time
  // beside the old nudge count.
  auto session = sessions.lock_session();
  session->last_speech_ms = now_ms;
  session->silence_nudges = 0;
  session->speech_heard = true;
}

// Step 3: the other party's first line of an armed recording.
void nudge_disclosure(AppHandle& app, session::SessionRegistry& sessions) {
  // Tested before the flag is touched: a line heard during an import or with the nudge switched
  // off leaves it armed for a later line.
  if (import_in_progress(app) || !engine_neighbours_of(app).desktop->disclosure_nudge_enabled())
    return;
  std::optional<std::string> meeting;
  // The nudge belongs to the recording of this generation; a task that
  // outlives it must not touch the next one.
  std::uint64_t generation = 0;
  {
    auto session = sessions.lock_session();
    // Checking and disarming under the same lock lets one line take the flag, so a second line
    // finds it cleared and the nudge starts once per arming.
    if (!session->meeting_id || !session->disclosure_armed) return;
    session->disclosure_armed = false;
    meeting = session->meeting_id;
    generation = session->generation;
  }
  log::info(kTarget, "Disclosure nudge: other party first spoke in meeting {}", *meeting);
  start_disclosure_nudge(app, generation);
}

// Works on the bare state, so the caller must hold the session lock for the whole call.
bool counters_crossed(const session::SessionState& s) {
  return s.system_words >= kOtherPartyWords || s.hold_flag != 0 || s.mic_words >= kOwnWords;
}

// Step 6: the words each side said until the counters cross, once per session.
void count_talk(AppHandle& app, AppState& state, const CommittedUtterance& line) {
  // Once crossed, later lines add no words and cost no speaker read. The lock lasts for this test
  // alone, which is why the counters are tested again below.
  if (counters_crossed(*state.session->lock_session())) return;
  const bool system = line.source == "system";
  bool user = false;
  if (line.speaker && !system) {
    // Whether the speaker is the user matters just for a microphone line that has one, and the
    // read is made with no session lock held. A failed read or an unknown user leaves `user`
    // false, so the line counts as another voice.
    auto found = speaker::live_speaker_services_of(app)->fetch_user_speaker();
    user = found && *found && (*found)->id == line.speaker->speaker_id;
  }
  const std::uint64_t words = count_line_words(line.text);
  bool crossed_now = false;
  {
    auto session = state.session->lock_session();
    // Another change may have come in since the first test, so the state before this line is taken
    // again under the lock that also covers the adding.
    const bool before = counters_crossed(*session);
    if (system)
      session::add_words(session->system_words, words);
    else if (!line.speaker || words == 0 || user)
      session::add_words(session->mic_words, words);
    else
      session->hold_flag = 1;
    // True for the line that tips the counters: with 39 own words held, one more word gives 40 and
    // publishes, and the next line returns at the top.
    crossed_now = !before && counters_crossed(*session);
  }
  if (!crossed_now) return;
  recording::publish_outlook(app);
  state.session_change->notify();
}

// Step 8: a committed line of the meeting the assistant is bound to.
void tap_assistant(AppHandle& app, AppState& state, const CommittedUtterance& line) {
  if (import_in_progress(app)) return;
  AssistantLine tapped;
  {
    auto session = state.session->lock_session();
    // The line goes on if the recorded meeting is also the one in last_meeting_id. What the
    // assistant needs is copied here, so the lock is gone before settings and services are asked.
    if (!session->meeting_id || session->last_meeting_id != session->meeting_id) return;
    tapped.meeting_id = *session->meeting_id;
    tapped.workspace_id = session->agent_workspace_choice;
    tapped.binding_time = session->assistant_binding_time;
  }
  // Missing settings count as switched off.
  if (!state.settings || !state.settings->snapshot()->agent_window_enabled) return;
  auto assistant = engine_neighbours_of(app).assistant;
  // The assistant must not hear itself through the loudspeakers.
  if (auto engine = app.managed<SpeechEngine>();
      engine && engine->is_deaf_to_own_audio() && assistant->skips_tap_when_deaf())
    return;
  // A copy, because the same line is still to be stored after the tap.
  tapped.line = line;
  assistant->tap_committed_line(app, std::move(tapped));
}

// Writes one row. An absent optional part becomes NULL, except that a missing end time is stored
// as 0.0 and the flags as 0.
Status insert_segment(database::DbPool& db, const CommittedUtterance& line,
                      const std::string& meeting_id, double created_at) {
  const auto& speaker = line.speaker;
  std::optional<std::string> word_timings;
  if (line.word_timings) {
    std::string text;
    text.reserve(kWordTimingsCapacity);
    // Timings that cannot be written leave the column NULL; the line itself is still worth
    // storing.
    if (serialize_word_timings(text, *line.word_timings)) word_timings = std::move(text);
  }
  std::optional<std::vector<std::uint8_t>> embedding;
  if (line.embedding) embedding = inference::embedding_to_blob(*line.embedding);
  const auto& window = line.embedding_window;
  const auto optional_float = [](const std::optional<float>& v) -> std::optional<double> {
    return v ? std::optional<double>(*v) : std::nullopt;
  };

  // The JSON and the blob are built before this point to keep the time on the writer short. The
  // statement is declared after the writer and so is destroyed before it.
  VORMA_ASSIGN_OR_RETURN(auto writer, db.lock_writer());
  VORMA_ASSIGN_OR_RETURN(auto stmt, writer->prepare_cached(kInsertSegment));
  // The two bare zeros are `important` and `redacted`, which a new row starts without.
  VORMA_TRY(stmt.bind_all(
      line.id, meeting_id, speaker ? std::optional<std::string>(speaker->speaker_id) : std::nullopt,
      line.source, line.text, line.start_time, line.end_time.value_or(0.0), embedding, created_at,
      word_timings, speaker && speaker->kind == SpeakerMatchKind::Manual ? 1 : 0, 0, 0,
      speaker ? std::optional<std::string>(stored_kind(speaker->kind)) : std::nullopt,
      window ? std::optional<std::int64_t>(window->start_sec) : std::nullopt,
      window ? std::optional<std::int64_t>(window->len_sec) : std::nullopt,
      window && window->ambiguous ? 1 : 0, line.language,
      speaker ? optional_float(speaker->confidence) : std::nullopt,
      speaker && speaker->runner_up ? std::optional<std::string>(speaker->runner_up->speaker_id)
                                    : std::nullopt,
      speaker && speaker->runner_up ? std::optional<double>(speaker->runner_up->margin)
                                    : std::nullopt,
      speaker ? speaker->match_rule : std::nullopt));
  VORMA_TRY(stmt.run());
  return {};
}

// Needs a line with a speaker, which is dereferenced unchecked; store_line calls it under that
// test.
StoredAttribution stored_attribution(const CommittedUtterance& line, std::string meeting_id,
                                     std::string_view kind) {
  const auto& speaker = *line.speaker;
  const double end = line.end_time.value_or(0.0);
  StoredAttribution stored;
  stored.meeting_id = std::move(meeting_id);
  stored.segment_id = line.id;
  stored.speaker_id = speaker.speaker_id;
  stored.kind = std::string(kind);
  stored.label = speaker.speaker_label;
  stored.color = speaker.speaker_color;
  stored.confidence = speaker.confidence;
  stored.source = line.source;
  stored.embedding = line.embedding;
  if (const auto& window = line.embedding_window) {
    stored.window_start = window->start_sec;
    stored.window_len = window->len_sec;
    stored.ambiguous = window->ambiguous;
  } else {
    stored.window_start = 0;
    // Uses the line's own length, held between zero and the limit: 1.0 to 9.0 gives 8.0, and a
    // 25-second line gives 10.0. A missing end counts as 0.0, and the lower bound then stops the
    // length from going negative.
    stored.window_len = std::min(std::max(end - line.start_time, 0.0), kFallbackWindowSec);
  }
  stored.start_time = line.start_time;
  stored.duration = end - line.start_time;
  stored.match_rule = speaker.match_rule;
  return stored;
}

// Step 10: the committed line as one `segment` row, then its attribution.
void store_line(AppHandle& app, AppState& state, const CommittedUtterance& line) {
  // Read once for both the row and its attribution, so a session that changes in between cannot
  // split the line over two meetings.
  std::optional<std::string> meeting = active_meeting(*state.session);
  if (!meeting) {
    log::warn(kTarget, "Segment event received but no active meeting — dropping");
    return;
  }
  // The steady clock measures the duration and is not moved by a change of the system time;
  // created_at needs the wall clock.
  const auto started = std::chrono::steady_clock::now();
  const double created_at = now_seconds();
  if (line.id.empty()) {
    log::warn(kTarget, "Committed utterance missing id — dropping");
    return;
  }
  // By now the blank line has been emitted, and it will still clear its preview; it just gets no
  // row.
  if (is_blank_line(line.text)) {
    log::info(kTarget,
              "Committed utterance empty text (retraction / batch-ASR degrade) — dropping");
    return;
  }
  // A closed library becomes an ordinary failure, so both cases share one log line and one exit.
  Status inserted = state.db ? insert_segment(*state.db, line, *meeting, created_at)
                             : Status(fail("the library is not open"));
  if (!inserted) {
    log::error(kTarget, "Failed to insert segment {}: {}", line.id, inserted.error().message);
    return;
  }
  std::string_view outcome;
  if (line.speaker) {
    outcome = stored_kind(line.speaker->kind);
    // Attribution refers to the stored row, so it comes after the insert. Manual and default lines
    // are left out; picks made by hand are settled in handle_segment.
    if (outcome == "matched" || outcome == "locked")
      attribute_stored_segment(app, stored_attribution(line, *meeting, outcome));
  } else {
    outcome = line.embedding ? "miss" : "no-embedding";
  }
  log::debug(kTarget, "[TIMING] handle_segment completed in {} (speaker match: {})",
             duration_text(std::chrono::steady_clock::now() - started), outcome);
}

// Takes the end time, else the end of the last word, else the start, and never an end before the
// start: 0.5 to 0.2 gives 0.5.
double preview_end(const CommittedUtterance& line) {
  if (line.end_time) return std::max(line.start_time, *line.end_time);
  if (line.word_timings && !line.word_timings->empty())
    return std::max(line.start_time, line.word_timings->back().end_time);
  return line.start_time;
}

// Step 13: the lines still being spoken, for readers outside the front end.
void update_preview(LivePreview& preview, const CommittedUtterance& line) {
  {
    auto lines = preview.lock();
    if (is_committed(line)) {
      // A commit counts even if it is blank or had no preview line, so the counter follows commits
      // and not removals.
      std::erase_if(*lines, [&](const LivePreviewLine& l) { return l.utterance_id == line.id; });
      preview.committed_lines.fetch_add(1);
    } else {
      // Leaves without a signal, since nothing in the list has changed.
      if (is_blank_line(line.text)) return;
      LivePreviewLine entry{line.id,
                            line.source,
                            line.text,
                            line.speaker ? line.speaker->speaker_label : std::nullopt,
                            line.start_time,
                            preview_end(line),
                            line.state == UtteranceState::Pending};
      auto same = std::find_if(lines->begin(), lines->end(),
                               [&](const LivePreviewLine& l) { return l.utterance_id == line.id; });
      if (same != lines->end()) {
        *same = std::move(entry);
      } else {
        lines->push_back(std::move(entry));
        // Compares with `line` because `entry` has been moved from by now.
        const auto of_source = [&](const LivePreviewLine& l) { return l.source == line.source; };
        // A replaced line cannot raise the count, so one removal after an insertion restores the
        // limit. The oldest is the one that starts first, not the one added first, and may be the
        // new line itself.
        if (std::count_if(lines->begin(), lines->end(), of_source) > kPreviewLinesPerSource) {
          auto oldest = lines->end();
          for (auto it = lines->begin(); it != lines->end(); ++it)
            if (of_source(*it) && (oldest == lines->end() || it->start_time < oldest->start_time))
              oldest = it;
          lines->erase(oldest);
        }
      }
    }
  }
  // Sent after the lock is released, so a reader woken by it can take the list at once.
  preview.signal_changed();
}

// Step 14: every event of the meeting being recorded. The sink is called
// after the session lock is released.
void feed_live_call(AppHandle& app, session::SessionRegistry& sessions, const EngineEvent& event) {
  std::optional<std::string> meeting = active_meeting(sessions);
  if (!meeting) return;
  engine_neighbours_of(app).recording->live_call_event(event, *meeting);
}

// A failed emit is logged and goes no further, so the line is still stored.
void emit(AppHandle& app, const EngineEvent& event) {
  if (auto sent = emit_engine_event(app, event); !sent)
    log::error(kTarget, "Failed to emit engine event: {}", sent.error().message);
}

} // namespace

void handle_segment(AppHandle& app, EngineEvent event) {
  const std::shared_ptr<AppState> state = app.state();
  // Without a state or a session the steps that need them are skipped, but the event is still
  // emitted.
  session::SessionRegistry* sessions = state ? state->session.get() : nullptr;
  // Points into `event`, so each change made through it is part of what is emitted below.
  auto* line = std::get_if<CommittedUtterance>(&event);
  if (!line) {
    emit(app, event);
    if (sessions) feed_live_call(app, *sessions, event);
    return;
  }

  const bool blank = is_blank_line(line->text);
  const bool committed = is_committed(*line);
  if (sessions) {
    // First of all steps, because picks are matched to lines by meeting time.
    apply_offset(*sessions, *line);
    if (!blank) stamp_speech(*sessions);
    if (!blank && line->source == "system") nudge_disclosure(app, *sessions);
  }
  LivePickOutcome picks = PickNone{};
  if (state)
    picks = track_live_picks(*state->live_picks, *speaker::live_speaker_services_of(app), *line);
  bool shared_channel = false;
  if (sessions && committed && !line->speaker)
    if (auto meeting = active_meeting(*sessions))
      shared_channel = select_live_speaker(app, *line, *meeting);
  // Only the committed form of a line counts: its previews would count its words again.
  if (sessions && committed) count_talk(app, *state, *line);

  emit(app, event);

  if (sessions && committed) {
    tap_assistant(app, *state, *line);
    store_line(app, *state, *line);
  }
  // Comes after the store attempt, so a refresh can find the new row, and does not depend on the
  // insert's success.
  if (state && shared_channel) note_unclaimed_lines(app, state->unclaimed_lines_notice);
  if (state && committed && !blank) settle_live_pick(app, picks, line->id);
  // The committed line leaves the preview after the store attempt, so a reader does not lose it
  // from there before the row could exist.
  if (state) update_preview(*state->live_preview, *line);
  if (sessions) feed_live_call(app, *sessions, event);
}

Status serialize_word_timings(std::string& out,
                              const std::vector<vorma::engine::WordTiming>& timings) {
  // Each value is written by the project's one JSON codec, so words are
  // escaped as every other JSON text and non-finite times become null.
  const std::size_t mark = out.size();
  try {
    out += '[';
    for (std::size_t i = 0; i < timings.size(); ++i) {
      const auto& word = timings[i];
      if (i > 0) out += ',';
      out += R"({"word":)";
      // dump() throws on a word that is not valid UTF-8, at a point where earlier words may
      // already be in `out`.
      out += Json(word.word).dump();
      out += R"(,"startTime":)";
      out += Json(word.start_time).dump();
      out += R"(,"endTime":)";
      out += Json(word.end_time).dump();
      out += '}';
    }
    out += ']';
  } catch (const Json::exception& e) {
    out.resize(mark);
    return fail("Failed to write word timings: {}", e.what());
  }
  return {};
}

} // namespace vorma::app::engine
