#include "app/engine/persistence/segment_dispatch.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/persistence/testing/dispatch_fixture.h"
#include "app/engine/speech_engine.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using namespace testing;
using vorma::engine::EmbeddingWindow;
using vorma::engine::RunnerUp;
using vorma::engine::WordTiming;
using vorma::testing::LogCapture;

// Looks for a part of the message at exactly this level, so a text with a changing tail, such as a
// database error, can be matched by its fixed beginning.
bool logged(const LogCapture& logs, log::Level level, std::string_view text) {
  for (const auto& line : logs.lines())
    if (line.level == level && line.message.find(text) != std::string::npos) return true;
  return false;
}

// ---- serialize_word_timings ---------------------------------------------------

TEST(WordTimingsText, CompactArrayInTheLinesOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<WordTiming> timings;
    std::string text;
  };
  // The times are binary fractions such as 0.25 and 3.125, which a double holds exactly, so the
  // expected text can be compared character by character. Whole seconds keep their ".0".
  const std::vector<Case> cases = {
      {"one word", {{"w", 1.0, 1.5}}, R"([{"word":"w","startTime":1.0,"endTime":1.5}])"},
      {"empty", {}, "[]"},
      {"two words, escapes",
       {{"say \"hi\"", 0.25, 2.0}, {"x\\y", 3.0, 3.125}},
       R"([{"word":"say \"hi\"","startTime":0.25,"endTime":2.0},)"
       R"({"word":"x\\y","startTime":3.0,"endTime":3.125}])"},
      {"non-finite as null",
       {{"n", std::nan(""), inf}},
       R"([{"word":"n","startTime":null,"endTime":null}])"},
  };
  for (const auto& c : cases) {
    // Text already in the buffer shows that the function appends and does not overwrite.
    std::string out = "prefix:";
    ASSERT_TRUE(serialize_word_timings(out, c.timings)) << c.name;
    EXPECT_EQ(out, "prefix:" + c.text) << c.name;
  }
}

TEST(WordTimingsText, AWordThatIsNotUtf8FailsAndLeavesTheBufferAlone) {
  std::string out = "kept";
  // The byte 0xff never occurs in UTF-8. The bad word comes second, so "[" and the first word have
  // been appended when the failure strikes and have to be cut off again.
  EXPECT_FALSE(serialize_word_timings(out, {{"ok", 0, 1}, {"\xff", 1, 2}}));
  EXPECT_EQ(out, "kept");
}

// ---- the stored row -----------------------------------------------------------

class Dispatch : public DispatchTest {};

// The order here is the order of the fields in each expected string. The id is what the row is
// looked up by, and createdAt depends on the clock, so both are left out; quote() turns the blob
// into readable hex.
constexpr std::string_view kAllColumns =
    "meetingId, speakerId, source, text, startTime, endTime, quote(embedding), wordTimings, "
    "manualAssignment, important, redacted, assignmentKind, embeddingWindowStartSec, "
    "embeddingWindowLenSec, embeddingAmbiguous, language, confidence, runnerUpSpeakerId, "
    "runnerUpMargin, matchRule";

TEST_F(Dispatch, StoresEveryColumnOfAFullyAttributedLine) {
  // The spaces around the text are deliberate: blankness is judged on the text, but what is stored
  // is not trimmed.
  CommittedUtterance line = committed("u1", "system", "  Hello there ", 3.5, 5.0);
  SpeakerMatch match = speaker_match("spk-a", SpeakerMatchKind::Matched, "Ana");
  // This value, the margin and the embedding are exact in both float and double, so widening them
  // for the database adds no stray digits.
  match.confidence = 0.5f;
  match.runner_up = RunnerUp{"spk-b", "Ben", 0.25f};
  match.match_rule = "margin";
  line.speaker = match;
  line.embedding = std::vector<float>{1.0f, -2.5f};
  line.embedding_window = EmbeddingWindow{2, 3, true};
  line.word_timings = std::vector<WordTiming>{{"w", 1.0, 1.5}};
  line.language = "de";

  // The two readings enclose the dispatch, so createdAt must fall between them.
  const double before = now_seconds();
  dispatch(line);
  const double after = now_seconds();

  // The blob holds the floats in little-endian order: 1.0 is 3F800000 and appears as 0000803F, and
  // -2.5 is C0200000 and appears as 000020C0.
  EXPECT_EQ(segment("u1", kAllColumns),
            "m1|spk-a|system|  Hello there |3.5|5.0|X'0000803F000020C0'|"
            R"([{"word":"w","startTime":1.0,"endTime":1.5}])"
            "|0|0|0|matched|2|3|1|de|0.5|spk-b|0.25|margin");
  auto created = rows("SELECT createdAt FROM segment WHERE id = 'u1'");
  // The value comes back as text, so a millisecond of slack on either side absorbs the rounding.
  EXPECT_GE(std::stod(created), before - 1e-3);
  EXPECT_LE(std::stod(created), after + 1e-3);
  // Checks the storage classes, which the printed values alone would not show: a number stored as
  // text could print the same.
  EXPECT_EQ(rows("SELECT typeof(startTime), typeof(endTime), typeof(embedding), "
                 "typeof(createdAt), typeof(confidence) FROM segment"),
            "real|real|blob|real|real");
  // A matched line goes on to post-store attribution.
  EXPECT_EQ(speakers->calls_made(), std::vector<std::string>{"participant m1 spk-a"});
}

TEST_F(Dispatch, OptionalColumnsAreNullOrTheirDefaults) {
  struct Case {
    const char* name;
    std::function<void(CommittedUtterance&)> change;
    std::string columns;
    std::string stored;
  };
  // Each change is applied to a plain committed line, and the case compares the columns it
  // affects. The bare line sets the baseline: no speaker, window or timings gives NULL, while the
  // flags give 0.
  const std::vector<Case> cases = {
      {"bare line", [](CommittedUtterance&) {}, std::string(kAllColumns),
       "m1|NULL|microphone|hi|1.0|2.0|NULL|NULL|0|0|0|NULL|NULL|NULL|0|NULL|NULL|NULL|NULL|NULL"},
      {"no end time", [](CommittedUtterance& l) { l.end_time.reset(); }, "endTime", "0.0"},
      {"empty word timings", [](CommittedUtterance& l) { l.word_timings.emplace(); }, "wordTimings",
       "[]"},
      {"unwritable word timings",
       [](CommittedUtterance& l) {
         // The byte 0xfe cannot occur in UTF-8, so the timings fail to serialize. The text is read
         // as well to show that the row is stored all the same.
         l.word_timings = std::vector<WordTiming>{{"\xfe", 0, 1}};
       },
       "wordTimings, text", "NULL|hi"},
      {"window not ambiguous",
       [](CommittedUtterance& l) {
         // A window starting at 0 must be stored as 0 and not taken for a missing one.
         l.embedding_window = EmbeddingWindow{0, 7, false};
       },
       "embeddingWindowStartSec, embeddingWindowLenSec, embeddingAmbiguous", "0|7|0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new id for each case, because an insert with a stored id fails.
    const std::string id = "u" + std::to_string(++n);
    CommittedUtterance line = committed(id, "microphone", "hi");
    c.change(line);
    dispatch(line);
    EXPECT_EQ(segment(id, c.columns), c.stored) << c.name;
  }
}

TEST_F(Dispatch, StoredKindByMatchKindAndWhoIsAttributedAfterwards) {
  struct Case {
    SpeakerMatchKind kind;
    std::string stored; // assignmentKind|manualAssignment
    bool attributed;
  };
  // Tentative is stored as matched and is attributed too. Manual sets the manual flag, and neither
  // it nor default leads to a speaker call after the store.
  const std::vector<Case> cases = {
      {SpeakerMatchKind::Tentative, "matched|0", true},
      {SpeakerMatchKind::Matched, "matched|0", true},
      {SpeakerMatchKind::Locked, "locked|0", true},
      {SpeakerMatchKind::Manual, "manual|1", false},
      {SpeakerMatchKind::Default, "default|0", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "k" + std::to_string(++n);
    CommittedUtterance line = committed(id, "system", "words");
    line.speaker = speaker_match("spk-b", c.kind);
    // The double collects calls over all cases, so the count before the dispatch is subtracted
    // afterwards.
    const auto calls_before = speakers->calls_made().size();
    dispatch(line);
    EXPECT_EQ(segment(id, "assignmentKind, manualAssignment"), c.stored) << c.stored;
    EXPECT_EQ(speakers->calls_made().size() - calls_before, c.attributed ? 1u : 0u) << c.stored;
  }
}

TEST_F(Dispatch, TheTimingLineNamesTheSpeakerOutcome) {
  LogCapture logs;
  CommittedUtterance with_speaker = committed("t1", "system", "a");
  with_speaker.speaker = speaker_match("spk-a", SpeakerMatchKind::Locked);
  CommittedUtterance miss = committed("t2", "system", "b");
  // An embedding without a speaker is a miss; the third line has neither and is reported as
  // no-embedding.
  miss.embedding = std::vector<float>{0.5f};
  dispatch(with_speaker);
  dispatch(miss);
  dispatch(committed("t3", "system", "c"));
  std::vector<std::string> timing;
  for (const auto& line : logs.lines())
    if (line.message.starts_with("[TIMING] handle_segment completed in ")) {
      EXPECT_EQ(line.level, log::Level::Debug);
      // Cuts from the bracket onwards, which drops the duration in front of it, as that differs
      // from run to run.
      timing.push_back(line.message.substr(line.message.find(" (")));
    }
  EXPECT_EQ(timing, (std::vector<std::string>{" (speaker match: locked)", " (speaker match: miss)",
                                              " (speaker match: no-embedding)"}));
}

TEST_F(Dispatch, AResumedSessionShiftsEveryTimeByItsOffset) {
  struct Case {
    double offset;
    std::string times;
    std::string words;
    double sent_start, sent_end, sent_word_start;
  };
  // The second case puts the offset back to zero and shows that the times then pass through
  // unchanged. In the first, 3.5 + 120.0 gives 123.5 and the second word's 4.25 gives 124.25.
  const std::vector<Case> cases = {
      {120.0, "123.5|125.0",
       R"([{"word":"two","startTime":123.5,"endTime":124.0},)"
       R"({"word":"words","startTime":124.25,"endTime":125.0}])",
       123.5, 125.0, 124.25},
      {0.0, "3.5|5.0",
       R"([{"word":"two","startTime":3.5,"endTime":4.0},)"
       R"({"word":"words","startTime":4.25,"endTime":5.0}])",
       3.5, 5.0, 4.25},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The lock lasts for this statement, so it is free again when dispatch takes it.
    state->session->lock_session()->meeting_offset = c.offset;
    const std::string id = "o" + std::to_string(++n);
    CommittedUtterance line = committed(id, "microphone", "two words", 3.5, 5.0);
    line.word_timings = std::vector<WordTiming>{{"two", 3.5, 4.0}, {"words", 4.25, 5.0}};
    dispatch(line);
    EXPECT_EQ(segment(id, "startTime, endTime"), c.times) << c.offset;
    EXPECT_EQ(segment(id, "wordTimings"), c.words) << c.offset;
    // The emitted line carries the same times.
    const CommittedUtterance sent = live_calls->lines().back();
    EXPECT_DOUBLE_EQ(sent.start_time, c.sent_start);
    EXPECT_DOUBLE_EQ(*sent.end_time, c.sent_end);
    // The second word is checked because its start differs from the line's start, so a shift of
    // the line alone would not pass.
    EXPECT_DOUBLE_EQ((*sent.word_timings)[1].start_time, c.sent_word_start);
  }
}

TEST_F(Dispatch, ASecondLineWithAStoredIdFailsAndKeepsTheFirstRow) {
  LogCapture logs;
  dispatch(committed("dup", "microphone", "first"));
  dispatch(committed("dup", "microphone", "second"));
  EXPECT_EQ(rows("SELECT text FROM segment WHERE id = 'dup'"), "first");
  // The rest of the message is the database's own text and is not compared.
  EXPECT_TRUE(logged(logs, log::Level::Error, "Failed to insert segment dup: "));
  // The emit comes before the insert, so the rejected line still reaches the live call and the
  // front end.
  EXPECT_EQ(live_calls->lines().back().text, "second");
  const auto sent = events("engine:event");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1].find(R"("text":"second")"), std::string::npos) << sent[1];
}

TEST_F(Dispatch, LinesThatAreNotStoredAreStillEmitted) {
  struct Case {
    const char* name;
    CommittedUtterance line;
    bool meeting;
    log::Level level;
    std::string message;
  };
  // U+3000 is the ideographic space, so blankness has to cover more than ASCII spaces and tabs.
  // The cases without an id or a meeting carry real words, which leaves one reason for each drop.
  const std::vector<Case> cases = {
      {"blank text", committed("blank", "system", " \t\u3000 "), true, log::Level::Info,
       "Committed utterance empty text (retraction / batch-ASR degrade) — dropping"},
      {"no id", committed("", "system", "words"), true, log::Level::Warn,
       "Committed utterance missing id — dropping"},
      {"no meeting", committed("lost", "system", "words"), false, log::Level::Warn,
       "Segment event received but no active meeting — dropping"},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    // Set for every case, since the last one takes the meeting away.
    state->session->lock_session()->meeting_id =
        c.meeting ? std::optional<std::string>("m1") : std::nullopt;
    const auto emitted_before = events("engine:event").size();
    dispatch(c.line);
    EXPECT_TRUE(logged(logs, c.level, c.message)) << c.name;
    EXPECT_EQ(events("engine:event").size(), emitted_before + 1) << c.name;
  }
  // Counted after the loop, so it covers all the cases together.
  EXPECT_EQ(rows("SELECT count(*) FROM segment"), "0");
}

TEST_F(Dispatch, OtherEventsAreEmittedAndHandedToTheLiveCallOnly) {
  handle_segment(app, vorma::engine::MuteChanged{"microphone", true});
  EXPECT_EQ(events("engine:event").size(), 1u);
  ASSERT_EQ(live_calls->events().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<vorma::engine::MuteChanged>(live_calls->events()[0]));
  // Speech is stamped for utterances with text; a mute change takes the early exit and leaves the
  // flag alone.
  EXPECT_FALSE(state->session->lock_session()->speech_heard);
}

TEST_F(Dispatch, NothingGoesToTheLiveCallWithoutAMeeting) {
  // With no meeting there is nothing to attach the event to, but the front end still gets it.
  state->session->lock_session()->meeting_id.reset();
  dispatch(utterance("p1", "system", UtteranceState::Partial, "hi"));
  EXPECT_TRUE(live_calls->events().empty());
  EXPECT_EQ(events("engine:event").size(), 1u);
}

TEST_F(Dispatch, SpeechStampsTheSilenceTimersInputs) {
  {
    // The guard's scope closes before the dispatch, which locks the session itself. A count of 3
    // makes the later reset to 0 visible.
    auto session = state->session->lock_session();
    session->silence_nudges = 3;
  }
  dispatch(utterance("p1", "microphone", UtteranceState::Partial, "   "));
  EXPECT_FALSE(state->session->lock_session()->speech_heard); // blank: no speech
  // Read just before the dispatch with words, so a stamp left by anything earlier would be older.
  const auto before = static_cast<std::int64_t>(now_epoch_ms());
  dispatch(utterance("p1", "microphone", UtteranceState::Partial, "hello"));
  auto session = state->session->lock_session();
  EXPECT_TRUE(session->speech_heard);
  EXPECT_EQ(session->silence_nudges, 0u);
  ASSERT_TRUE(session->last_speech_ms);
  EXPECT_GE(*session->last_speech_ms, before - 1);
}

// ---- selection and the unclaimed-lines notice ---------------------------------

TEST_F(Dispatch, TheSelectedSpeakerLandsInTheRowAndTheEvent) {
  speakers->add_speaker("spk-a", "Ana", 7);
  speakers->add_speaker("spk-b", "Ben", 5);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string stored; // speakerId|assignmentKind|confidence|matchRule
    std::optional<std::string> label;
    std::size_t unclaimed;
  };
  // A smaller distance gives a higher confidence: 0.1 is stored as 0.75 and 0.2 as 0.5. With one
  // speaker on the lock nothing is compared, so confidence and rule stay NULL.
  const std::vector<Case> cases = {
      {"channel locked to one speaker", [&] { speakers->lock("m1", "system", {"spk-a"}); },
       "spk-a|locked|NULL|NULL", "Ana", 0},
      {"shared locked channel, nearest of the roster",
       [&] {
         // Two speakers on the lock make the channel a shared one: the nearer is stored as locked,
         // and the unclaimed-lines notice goes out even though a speaker was found.
         speakers->lock("m1", "system", {"spk-a", "spk-b"});
         speaker::MatchDecision decision;
         decision.speaker_id = "spk-b";
         decision.label = "Ben";
         decision.distance = 0.1f;
         speakers->list_match = decision;
       },
       "spk-b|locked|0.75|NULL", "Ben", 1},
      {"matcher decision",
       [&] {
         // With no lock on the channel the matcher decides, so the kind is matched and the rule is
         // stored by its name.
         speaker::MatchDecision d;
         d.speaker_id = "spk-b";
         d.label = "Ben";
         d.distance = 0.2f;
         d.match_rule = speaker::MatchRule::Flat;
         speakers->decision = d;
       },
       "spk-b|matched|0.5|flat", "Ben", 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    {
      // Clears what the previous case arranged, under the double's own mutex, which is released
      // before arrange() uses the same double.
      std::lock_guard hold(speakers->mutex);
      speakers->locks.clear();
      speakers->decision.reset();
      speakers->list_match.reset();
    }
    c.arrange();
    // A single case expects a notice, so the throttle has no second one to hold back.
    const auto notices_before = unclaimed_notices();
    const std::string id = "sel" + std::to_string(++n);
    CommittedUtterance line = committed(id, "system", "a line", 1.0, 9.0);
    // The line needs a voice to compare, since two of the cases are decided by distance.
    line.embedding = std::vector<float>{0.25f, 0.5f};
    dispatch(line);
    EXPECT_EQ(segment(id, "speakerId, assignmentKind, confidence, matchRule"), c.stored) << c.name;
    // Stops here if no speaker was set, because the next line dereferences it.
    ASSERT_TRUE(live_calls->lines().back().speaker) << c.name;
    EXPECT_EQ(live_calls->lines().back().speaker->speaker_label, c.label) << c.name;
    EXPECT_EQ(unclaimed_notices() - notices_before, c.unclaimed) << c.name;
  }
}

// A clock the test moves and a trailing notice that waits until released.
class ThrottleRig {
public:
  // The callbacks keep a pointer to this rig, so no notice may still use them when it goes out of
  // scope. The test waits for the pending flag to clear before it ends.
  explicit ThrottleRig(UnclaimedLinesNoticeState& state) {
    state.clock = [this] {
      std::lock_guard hold(mutex_);
      return now_;
    };
    // Notes the delay, wakes anyone counting sleepers and then blocks until a release. It takes
    // one release and moves the clock by the delay, so the caller finds the time it would after a
    // real sleep.
    state.sleep = [this](std::chrono::nanoseconds delay) {
      std::unique_lock hold(mutex_);
      delays_.push_back(delay);
      changed_.notify_all();
      // The condition is needed because the same variable also signals new sleepers and may wake
      // for no reason.
      changed_.wait(hold, [&] { return released_ > 0; });
      --released_;
      now_ += delay;
    };
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard hold(mutex_);
    now_ += by;
  }
  std::vector<std::chrono::nanoseconds> delays() {
    std::lock_guard hold(mutex_);
    return delays_;
  }
  // Waits until `count` trailing notices have started their wait.
  void wait_for_sleepers(std::size_t count) {
    std::unique_lock hold(mutex_);
    // Gives up after ten seconds without an error; the check of the delays that follows then
    // fails, and the test does not hang.
    changed_.wait_for(hold, std::chrono::seconds(10), [&] { return delays_.size() >= count; });
  }
  void release_one() {
    std::lock_guard hold(mutex_);
    // Counted and not just signalled, so a release given before the sleeper starts to wait is not
    // lost.
    ++released_;
    changed_.notify_all();
  }
  std::chrono::steady_clock::time_point now() {
    std::lock_guard hold(mutex_);
    return now_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Starts an hour after the clock's epoch, so a reading differs from a default time point.
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  std::vector<std::chrono::nanoseconds> delays_;
  int released_ = 0;
};

// Waits (briefly) until `ready` holds.
bool eventually(const std::function<bool()>& ready) {
  // At most 1000 waits of 5 milliseconds, about five seconds. The condition is asked once more at
  // the end, so a change during the last wait still counts.
  for (int i = 0; i < 1000 && !ready(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return ready();
}

TEST_F(Dispatch, LinesOnASharedLockedChannelRefreshUnclaimedLinesThrottled) {
  using std::chrono::seconds;
  // Installed before the first line, so every reading of the throttle comes from this clock.
  ThrottleRig rig(*state->unclaimed_lines_notice);
  speakers->lock("m1", "system", {"spk-a", "spk-b"});

  dispatch(committed("s1", "system", "first"));
  EXPECT_EQ(unclaimed_notices(), 1u); // at once
  // Without an embedding neither speaker on the lock can be chosen, so the line stays unclaimed.
  EXPECT_EQ(segment("s1", "speakerId"), "NULL");

  rig.advance(seconds(3));
  dispatch(committed("s2", "system", "second"));
  rig.wait_for_sleepers(1);
  // The second line comes 3 seconds after the first notice and is put off by another 7, which
  // makes ten seconds between notices.
  EXPECT_EQ(rig.delays(), std::vector<std::chrono::nanoseconds>{seconds(7)});
  rig.advance(seconds(2));
  // At 5 seconds a trailing notice is already waiting and will cover this line as well.
  dispatch(committed("s3", "system", "third"));
  EXPECT_EQ(rig.delays().size(), 1u); // nothing new scheduled
  EXPECT_EQ(unclaimed_notices(), 1u);

  rig.release_one();
  // The trailing notice is sent from another thread, so its arrival has to be polled for.
  ASSERT_TRUE(eventually([&] { return unclaimed_notices() == 2; }));
  auto& notice = *state->unclaimed_lines_notice;
  // The flag may clear a moment after the notice is seen, so it gets a wait of its own.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard hold(notice.mutex);
    return !notice.notice_pending;
  }));
  std::lock_guard hold(notice.mutex);
  // The released sleep moved the clock from 5 to 12 seconds and nothing has moved it since, so the
  // two times are equal.
  EXPECT_EQ(notice.last_notice_at, rig.now());
}

TEST_F(Dispatch, AFailedStoreStillRefreshesUnclaimedLines) {
  // The meeting row went while it was being recorded: the insert fails.
  speakers->lock("m1", "system", {"spk-a", "spk-b"});
  exec("DELETE FROM meeting");
  dispatch(committed("gone", "system", "words"));
  EXPECT_EQ(rows("SELECT count(*) FROM segment"), "0");
  // Whether the channel is shared is settled before the insert, so its failure does not hold back
  // the notice.
  EXPECT_EQ(unclaimed_notices(), 1u);
}

// ---- talk counters ------------------------------------------------------------

TEST_F(Dispatch, TalkCountersPublishOnceWhenTheyCross) {
  speakers->user = speaker::store::Speaker{"spk-me", "Me", std::nullopt, 1};
  struct Step {
    std::string source;
    std::string text;
    std::optional<std::string> speaker;
    bool publishes;
    // True by default; a step sets it to false to send the line as a preview.
    bool committed = true;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string counters; // system_words mic_words hold_flag after the steps
  };
  // One word short of the limit, so the next one-word line is the fortieth.
  const std::string words39 = [] {
    std::string t;
    for (int i = 0; i < 39; ++i)
      t += "w\u00a0"; // no-break space separates words too
    return t;
  }();
  // The steps after a crossing show that counting stops: "again" leaves the system words at 2,
  // "more" leaves the own words at 40, and "a b c" adds nothing once another voice has set the
  // flag.
  const std::vector<Case> cases = {
      {"other party, two words",
       {{"system", "hello there", "spk-a", true}, {"system", "again", std::nullopt, false}},
       "2 0 0"},
      {"own words, 39 then the 40th",
       {{"microphone", words39, "spk-me", false},
        {"microphone", "forty", "spk-me", true},
        {"microphone", "more", "spk-me", false}},
       "0 40 0"},
      {"mic line without a speaker counts as own words",
       {{"microphone", "just me", std::nullopt, false}},
       "0 2 0"},
      {"another voice on the microphone",
       {{"microphone", "not the user", "spk-b", true}, {"system", "a b c", std::nullopt, false}},
       "0 0 1"},
      {"one system word does not cross", {{"system", "hi", std::nullopt, false}}, "1 0 0"},
      {"a line's previews do not count", {{"system", "hello", std::nullopt, false, false}}, "0 0 0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    {
      // The counters cross once per session, so each case has to start them at zero again.
      auto session = state->session->lock_session();
      session->system_words = session->mic_words = 0;
      session->hold_flag = 0;
    }
    // Clears a signal left by the previous case, so the first step reads its own.
    state->session_change->take();
    for (const auto& step : c.steps) {
      const auto published_before = events("recording:outlook").size();
      CommittedUtterance line =
          utterance("c" + std::to_string(++n), step.source,
                    step.committed ? UtteranceState::Committed : UtteranceState::Pending, step.text);
      if (step.speaker) line.speaker = speaker_match(*step.speaker, SpeakerMatchKind::Matched);
      dispatch(line);
      EXPECT_EQ(events("recording:outlook").size() - published_before, step.publishes ? 1u : 0u)
          << c.name << ": " << step.text;
      // take() also resets the signal, so a step that publishes does not make the next one look as
      // if it did.
      EXPECT_EQ(state->session_change->take(), step.publishes) << c.name << ": " << step.text;
    }
    auto session = state->session->lock_session();
    EXPECT_EQ(
        fmt::format("{} {} {}", session->system_words, session->mic_words, session->hold_flag),
        c.counters)
        << c.name;
  }
}

TEST_F(Dispatch, TheUserSpeakerIsReadOnlyForMicLinesWithASpeaker) {
  speakers->user_read_fails = true;
  // One system word and, after the next line, one own word stay below both limits. Had they
  // crossed, count_talk would return at its first test and the third line would cause no read.
  CommittedUtterance system = utterance("r1", "system", UtteranceState::Committed, "hi");
  system.speaker = speaker_match("spk-a", SpeakerMatchKind::Matched);
  dispatch(system);
  dispatch(utterance("r2", "microphone", UtteranceState::Committed, "hi"));
  // A system line cannot be the user's, and a line without a speaker has nobody to compare, so
  // neither needs the read.
  EXPECT_EQ(speakers->user_reads, 0);
  CommittedUtterance mic = utterance("r3", "microphone", UtteranceState::Committed, "hi");
  mic.speaker = speaker_match("spk-me", SpeakerMatchKind::Matched);
  dispatch(mic);
  EXPECT_EQ(speakers->user_reads, 1);
  // A failed read counts as not the user: another voice.
  EXPECT_EQ(state->session->lock_session()->hold_flag, 1);
}

// ---- disclosure nudge and the assistant tap -------------------------------------

class NudgeDesk final : public DesktopNotices {
public:
  bool enabled = true;
  // Shown, so the nudge task does not arm the reminder again behind the steps.
  bool show_notification(AppHandle&, NotificationCard, bool) override { return true; }
  // Asked before the flag is cleared, so switching it off does not use up the arming.
  bool disclosure_nudge_enabled() override { return enabled; }
};

TEST_F(Dispatch, TheOtherPartysFirstLineNudgesOncePerArming) {
  auto desk = std::make_shared<NudgeDesk>();
  app.manage<DesktopNotices>(desk);
  const std::string nudge = "Disclosure nudge: other party first spoke in meeting m1";
  struct Step {
    const char* name;
    std::string source;
    std::string text;
    bool arm;
    bool enabled;
    bool nudges;
  };
  // The order matters. The switched-off step leaves the flag armed, the system line uses it up,
  // and the last step does not arm again, so a second line from the other party stays quiet.
  const std::vector<Step> steps = {
      {"mic line", "microphone", "hello", true, true, false},
      {"blank system line", "system", " ", true, true, false},
      {"switched off", "system", "hello", true, false, false},
      {"system line", "system", "hello", true, true, true},
      {"second system line", "system", "again", false, true, false},
  };
  for (const auto& s : steps) {
    LogCapture logs;
    if (s.arm) state->session->lock_session()->disclosure_armed = true;
    desk->enabled = s.enabled;
    // A partial line is enough: the nudge does not wait for the commit.
    dispatch(utterance("n", s.source, UtteranceState::Partial, s.text));
    // Lets the task started by the nudge finish inside its own step.
    app::testing::drain(runtime);
    EXPECT_EQ(logged(logs, log::Level::Info, nudge), s.nudges) << s.name;
    if (s.nudges) {
      EXPECT_FALSE(state->session->lock_session()->disclosure_armed) << s.name;
    }
  }
}

class TappingAssistant final : public AssistantLink {
public:
  bool skips = false;
  std::vector<AssistantLine> tapped;
  bool skips_tap_when_deaf() override { return skips; }
  void tap_committed_line(AppHandle&, AssistantLine line) override {
    tapped.push_back(std::move(line));
  }
  void wake_presence_worker(AppHandle&, int) override {}
  void notify_engine_ready(AppHandle&) override {}
};

class HearingEngine final : public NullSpeechEngine {
public:
  bool deaf = false;
  bool is_deaf_to_own_audio() const override { return deaf; }
};

TEST_F(Dispatch, CommittedLinesOfTheBoundMeetingReachTheAssistant) {
  // Both pointers are kept after being handed to the app, so each case can change their answers.
  auto assistant = std::make_shared<TappingAssistant>();
  auto engine = std::make_shared<HearingEngine>();
  app.manage<AssistantLink>(assistant);
  app.manage<SpeechEngine>(engine);
  struct Case {
    const char* name;
    std::optional<std::string> bound;
    bool enabled;
    bool deaf;
    bool skips;
    bool tapped;
  };
  // The tap is skipped when the engine is deaf to its own audio and the assistant asks for it; the
  // first three cases show that one of the two is not enough.
  const std::vector<Case> cases = {
      {"bound and on", "m1", true, false, true, true},
      {"deaf engine, assistant does not mind", "m1", true, true, false, true},
      {"deaf engine and the assistant skips", "m1", true, true, true, false},
      {"setting off", "m1", false, false, false, false},
      {"bound to another meeting", "m0", true, false, false, false},
      {"not bound", std::nullopt, true, false, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    {
      auto session = state->session->lock_session();
      // Equal to the recorded meeting "m1" it binds the assistant; another id or none does not.
      session->last_meeting_id = c.bound;
      session->agent_workspace_choice = "ws-1";
      session->assistant_binding_time = 12.5;
    }
    auto on = settings::default_settings();
    on.agent_window_enabled = c.enabled;
    // A new store for each case, with this one setting changed from the defaults.
    state->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "s.json", on);
    engine->deaf = c.deaf;
    assistant->skips = c.skips;
    assistant->tapped.clear();
    const std::string id = "a" + std::to_string(++n);
    dispatch(committed(id, "system", "hey assistant"));
    // A partial line must not be tapped, so the expected count of one stands for the commit alone.
    dispatch(utterance(id + "p", "system", UtteranceState::Partial, "not yet"));
    ASSERT_EQ(assistant->tapped.size(), c.tapped ? 1u : 0u) << c.name;
    // Nothing was tapped, so there is no first element to look at.
    if (!c.tapped) continue;
    EXPECT_EQ(assistant->tapped[0].meeting_id, "m1");
    EXPECT_EQ(assistant->tapped[0].workspace_id, "ws-1");
    EXPECT_EQ(assistant->tapped[0].binding_time, 12.5);
    EXPECT_EQ(assistant->tapped[0].line.id, id);
  }
}

// ---- live preview ---------------------------------------------------------------

TEST_F(Dispatch, ThePreviewKeepsLiveLinesAndEvictsTheOldestOfTheSource) {
  auto& preview = *state->live_preview;
  // Each line starts a second before the previous one, from 100.0 down to 69.0. The last one added
  // is therefore the oldest by start time, which tells this eviction apart from one by arrival.
  for (int i = 0; i < 32; ++i)
    dispatch(utterance(fmt::format("m{:02}", i), "microphone", UtteranceState::Partial, "mic",
                       100.0 - i, std::nullopt));
  // Its end lies before its start on purpose; the preview has to raise it to 0.5.
  dispatch(utterance("s0", "system", UtteranceState::Partial, "sys", 0.5, 0.2));
  dispatch(utterance("s1", "system", UtteranceState::Pending, "sys", 0.7, std::nullopt));
  const auto version = preview.version();

  // The thirty-third line of the microphone, one more than the preview keeps for a source.
  dispatch(utterance("m-new", "microphone", UtteranceState::Partial, "mic", 150.0, 151.0));
  {
    auto lines = preview.lock();
    // 32 microphone lines and the two system lines, which are counted apart and lose nothing.
    EXPECT_EQ(lines->size(), 34u);
    EXPECT_EQ(std::count_if(lines->begin(), lines->end(),
                            [](const auto& l) { return l.utterance_id == "m31"; }),
              0); // start 69.0: the oldest of the microphone
    const auto s0 = std::find_if(lines->begin(), lines->end(),
                                 [](const auto& l) { return l.utterance_id == "s0"; });
    ASSERT_NE(s0, lines->end());
    EXPECT_EQ(s0->end_time, 0.5); // never before the start
    EXPECT_FALSE(s0->pending);
  }
  EXPECT_GT(preview.version(), version);

  // Replaced in place, blank live text leaves it alone, committed removes it.
  CommittedUtterance named =
      utterance("s1", "system", UtteranceState::Pending, "sys two", 0.7, std::nullopt);
  // The line has no end time, so the preview ends it with its last word, at 1.25.
  named.word_timings = std::vector<WordTiming>{{"two", 0.8, 1.25}};
  named.speaker = speaker_match("spk-a", SpeakerMatchKind::Tentative, "Ana");
  dispatch(named);
  // Blank text must not replace the words shown for the same id, so the check below still finds
  // "sys two".
  dispatch(utterance("s1", "system", UtteranceState::Partial, " ", 0.7));
  {
    auto lines = preview.lock();
    const auto s1 = std::find_if(lines->begin(), lines->end(),
                                 [](const auto& l) { return l.utterance_id == "s1"; });
    ASSERT_NE(s1, lines->end());
    EXPECT_EQ(*s1, (LivePreviewLine{"s1", "system", "sys two", "Ana", 0.7, 1.25, true}));
  }
  const auto committed_before = preview.committed_lines.load();
  dispatch(committed("s1", "system", "sys two"));
  // This id never had a preview line, so the count follows commits and not removals.
  dispatch(committed("s9", "system", "")); // a withdrawn line counts too
  EXPECT_EQ(preview.committed_lines.load(), committed_before + 2);
  auto lines = preview.lock();
  // The commit of s1 took one line out of 34; s9 had none to remove.
  EXPECT_EQ(lines->size(), 33u);
}

// ---- live picks through dispatch ------------------------------------------------

TEST_F(Dispatch, APickOnALiveLineIsShownAndStoredAsManual) {
  speakers->add_speaker("spk-b", "Ben", 4);
  // Placed under the line's id before the line arrives, as if the speaker had been chosen while it
  // was being spoken.
  state->live_picks->lock()->picks["u1"] = speaker::LivePick{false, 0, "spk-b"};
  dispatch(utterance("u1", "microphone", UtteranceState::Partial, "hel"));
  ASSERT_TRUE(live_calls->lines().back().speaker);
  // The line came without a speaker, so the whole match stems from the pick: manual, with no
  // confidence, runner-up or rule.
  EXPECT_EQ(*live_calls->lines().back().speaker,
            (SpeakerMatch{"spk-b", "Ben", 4, SpeakerMatchKind::Manual, {}, {}, {}}));
  dispatch(committed("u1", "microphone", "hello"));
  EXPECT_EQ(segment("u1", "speakerId, assignmentKind, manualAssignment"), "spk-b|manual|1");
  // One call and no participant call, because a manual line is not attributed after the store.
  EXPECT_EQ(speakers->calls_made(), std::vector<std::string>{"stop u1 spk-b"});
  // The commit uses up the pick, so it cannot reach another line.
  EXPECT_TRUE(state->live_picks->lock()->picks.empty());
}

TEST_F(Dispatch, AnAnchoredPickMovesToTheLineStartingAtItsMoment) {
  // With this offset "other" starts at 104.0 and u1 at 102.0, so it is "other" that lies within a
  // millisecond of the 104.0005 noted for u1.
  state->session->lock_session()->meeting_offset = 100.0;
  dispatch(utterance("other", "system", UtteranceState::Partial, "overlap", 4.0));
  {
    auto table = state->live_picks->lock();
    table->picks["u1"] = speaker::LivePick{true, 110.0, "spk-a"};
    table->tentative_times["u1"] = 104.0005; // within a millisecond of "other"
  }
  dispatch(committed("u1", "system", "words", 2.0, 6.0));
  // The pick belonged to the other moment, so the committed line must not keep its speaker.
  EXPECT_EQ(segment("u1", "speakerId"), "NULL");
  EXPECT_EQ(speakers->calls_made(), (std::vector<std::string>{"announce u1", "pick other spk-a"}));
  // "other" is still being spoken, so the pick now waits under its id.
  EXPECT_EQ(state->live_picks->lock()->picks.at("other").speaker_id, "spk-a");
}

} // namespace
} // namespace vorma::app::engine
