/*
 * Checks which lines and voice references come up for review, in what order and with what fields,
 * and what the user's answers write back. Two fixtures put rows into a library through short
 * helpers, and the store functions then run on the same pool. For clips, a recording opener
 * supplies the audio and logs the meetings opened and the ranges cut, so the tests pin how far the
 * walk goes as well as what it returns. Failures are raised inside SQLite, by a renamed table, a
 * view or triggers. Excerpts and verdict parsing are tested as plain functions, without a library.
 */
#include "app/speaker/store/review_queue.h"

#include <gtest/gtest.h>

#include "app/speaker/testing/review_fixture.h"
#include "app/speaker/testing/voiceref_audio_fixture.h"
#include "app/transcript/segments.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::store {
namespace {

using testing::review::Cut;
using testing::review::kDay;
using testing::review::Line;

// Shares the pool and the audio log between the helpers and the test body. The log of cuts grows
// across calls, so a test that lists twice clears `audio.cuts` before it counts again.
class ReviewQueue : public testing::review::ReviewLibrary {
protected:
  // Lists through the opener overload, by default library-wide with three clips per meeting. A
  // failed fetch is reported as a test failure and then comes back as an empty list.
  std::vector<UnassignedClip> clips(const std::optional<std::string>& meeting = std::nullopt,
                                    std::size_t cap = kLibraryClipCap) {
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. The
    // error message is read only when the check fails.
    auto listed = fetch_unassigned_eligible_segments(pool(), audio.opener(), meeting, cap);
    EXPECT_TRUE(listed) << listed.error().message;
    return listed ? *listed : std::vector<UnassignedClip>();
  }

  // `count` lines of one meeting, the first the longest (lengths 60, 59.5, ...).
  void lines_of(std::string_view meeting, int count, std::string_view prefix) {
    for (int i = 0; i < count; ++i)
      line({.id = fmt::format("{}{:02}", prefix, i),
            .meeting = std::string(meeting),
            .start = 100.0 * i,
            .end = 100.0 * i + 60 - 0.5 * i});
  }
};

// The rejected lines each break one condition that "ok" meets, so a missing name in the result
// points at the rule that dropped it. The length rule is tried from both sides, with 7 s kept and
// 6.9 s dropped.
TEST_F(ReviewQueue, ListsOnlyUnassignedCleanLongRecentLines) {
  speaker("s1", "Ann");
  meeting("m1", {.days_ago = 0.5});
  meeting("old", {.days_ago = 9});
  // Start and landing differ here so that the two clocks can be told apart: ten days since the
  // start would be too old, one day since landing is not.
  meeting("phone", {.days_ago = 10, .landed_days_ago = 1});
  line({.id = "ok", .meeting = "m1"});
  line({.id = "exactly-7", .meeting = "m1", .start = 20, .end = 27});
  line({.id = "6.9", .meeting = "m1", .start = 30, .end = 36.9});
  line({.id = "assigned", .meeting = "m1", .speaker = "s1"});
  line({.id = "dismissed", .meeting = "m1", .dismissed = true});
  line({.id = "no-embedding", .meeting = "m1", .embedding = std::nullopt});
  line({.id = "ambiguous", .meeting = "m1", .ambiguous = true});
  line({.id = "redacted", .meeting = "m1", .redacted = true});
  line({.id = "copied", .meeting = "m1", .copied = true});
  line({.id = "too-old", .meeting = "old"});
  line({.id = "landed-late", .meeting = "phone"});

  // A cap of ten is more than any meeting here has lines, so a line can be missing only because of
  // its own properties or its meeting's age.
  const auto listed = clips(std::nullopt, 10);
  // The phone meeting started ten days ago but landed yesterday, before m1 started.
  EXPECT_EQ(ids_of(listed), "landed-late,ok,exactly-7");
  ASSERT_EQ(listed.size(), 3u);
  const UnassignedClip& phone = listed[0];
  // `date` still follows the meeting's start, ten days back, although age and order are judged by
  // the landing.
  EXPECT_NEAR(phone.date, now_ - 10 * kDay, 1e-6);
  EXPECT_NEAR(phone.lapses_at, now_ + 6 * kDay, 1e-3); // seven days after it landed
  // m1 has no separate landing time, so its seven days run from the start half a day ago: 7 - 0.5
  // = 6.5 days left.
  EXPECT_NEAR(listed[1].lapses_at, now_ + 6.5 * kDay, 1e-3);
}

// Meetings come by landing time, three, two and one days ago, and within a meeting the longer line
// leads. By start time "phone", at seven days, would have come first. The rows go in shuffled, so
// insertion order cannot give the expected list.
TEST_F(ReviewQueue, OldestLandingFirstAndEachMeetingsLongestLinesTogether) {
  meeting("late", {.days_ago = 1});
  meeting("early", {.days_ago = 3});
  meeting("phone", {.days_ago = 7, .landed_days_ago = 2});
  line({.id = "late-8", .meeting = "late", .end = 8});
  line({.id = "late-12", .meeting = "late", .start = 20, .end = 32});
  line({.id = "early-9", .meeting = "early", .end = 9});
  line({.id = "phone-10", .meeting = "phone", .end = 10});
  line({.id = "early-11", .meeting = "early", .start = 30, .end = 41});

  EXPECT_EQ(ids_of(clips(std::nullopt, 10)), "early-11,early-9,phone-10,late-12,late-8");
  // Two meetings have two lines each, yet each is opened once: a meeting's audio is reused for all
  // its cuts.
  EXPECT_EQ(audio.opened, (std::vector<std::string>{"early", "phone", "late"}));
}

// Twenty lines per meeting exceed both the cap of three clips and the twelve lines tried, so both
// limits show, first when cuts succeed and then when they mostly fail.
TEST_F(ReviewQueue, LibraryListTakesThreePerMeetingFromItsTwelveLongest) {
  meeting("m1", {.days_ago = 2});
  meeting("m2", {.days_ago = 1});
  lines_of("m1", 20, "a");
  lines_of("m2", 20, "b");

  // Every clip of m1 is kept: its three longest lines, and no further cut there.
  auto listed = clips();
  EXPECT_EQ(ids_of(listed), "a00,a01,a02,b00,b01,b02");
  EXPECT_EQ(audio.cuts.size(), 6u);

  // The eleven longest lines of m2 embed over a short window: only the
  // twelfth is kept, and no line beyond the twelve longest is tried.
  exec("UPDATE segment SET embeddingWindowStartSec = 0, embeddingWindowLenSec = 5 "
       "WHERE meetingId = 'm2' AND id < 'b11'");
  // Forgets the six cuts of the first listing, otherwise the count below would add up both walks.
  audio.cuts.clear();
  listed = clips();
  EXPECT_EQ(ids_of(listed), "a00,a01,a02,b11");
  // m1 stops at three kept clips. In m2 eleven cuts of 5 s fall under the 7 s minimum and the
  // twelfth is kept; the walk ends there with one clip, two below the cap, instead of going on to
  // b12.
  EXPECT_EQ(audio.cuts.size(), 3u + 12u);
}

// Separates the two bounds of the walk: silent audio runs into the limit on cuts, good audio into
// the limit on clips.
TEST_F(ReviewQueue, WalkStopsAfterFortyEightCutsOrFortyClips) {
  for (int m = 0; m < 6; ++m) {
    const std::string id = fmt::format("m{}", m);
    // Landings of 6 down to 1 days ago keep all six meetings inside the seven days. Ten lines each
    // stays below the twelve tried per meeting, so 60 lines are on offer and only the overall
    // limit can stop at 48.
    meeting(id, {.days_ago = 6.0 - m});
    lines_of(id, 10, id + "-");
    audio.silent_meetings.insert(id);
  }
  EXPECT_TRUE(clips().empty());
  // Cuts that give no clip still count, which bounds the work when no audio is usable.
  EXPECT_EQ(audio.cuts.size(), 48u);

  // One meeting's voices view: up to 48 of its rows, 40 clips.
  meeting("busy");
  lines_of("busy", 50, "x");
  audio.cuts.clear();
  const auto listed = clips("busy", kMeetingClipCap);
  EXPECT_EQ(listed.size(), 40u);
  // All cuts succeed here, so the walk ends at the fortieth clip with ten of the fifty lines
  // untouched. The limit of twelve lines seen in the library list does not hold for this view.
  EXPECT_EQ(audio.cuts.size(), 40u);
  for (const auto& clip : listed)
    EXPECT_EQ(clip.meeting_id, "busy");
}

// Covers how a line becomes a cut: start plus window offset, for the window's length, or from the
// line's start when no window is stored.
TEST_F(ReviewQueue, ClipIsCutFromTheWindowAndMeasured) {
  meeting("m1", {.title = "Weekly"});
  meeting("m2");
  line({.id = "seven", .meeting = "m1", .start = 20, .end = 27});
  // The line lasts 10 s but its window only 5 s. It passes the test on line length, is cut, and is
  // then dropped by the length of the clip.
  line({.id = "narrow",
        .meeting = "m1",
        .start = 40,
        .end = 50,
        .window_start = 2,
        .window_len = 5});
  line({.id = "windowed",
        .meeting = "m1",
        .source = "system",
        .start = 60,
        .end = 75,
        .window_start = 3,
        .window_len = 8});
  line({.id = "long", .meeting = "m2", .start = 100, .end = 130});
  // Makes m2's audio give at most 8.5 s, so the measured length differs from both the line's 30 s
  // and the 10 s asked for.
  audio.short_meetings["m2"] = 8.5;

  const auto listed = clips(std::nullopt, 10);
  EXPECT_EQ(ids_of(listed), "windowed,seven,long");
  // "windowed" is cut from 60 + 3 = 63 to 63 + 8 = 71 and "narrow" from 42 to 47. "long" has no
  // window and is cut at ten seconds, 100 to 110. Within m1 the order is by line length, 15, 10
  // and 7 s, not by clip length.
  EXPECT_EQ(audio.cuts, (std::vector<Cut>{{"m1", "system", 63, 71},
                                          {"m1", "microphone", 42, 47},
                                          {"m1", "microphone", 20, 27},
                                          {"m2", "microphone", 100, 110}}));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].duration, 8.0);
  EXPECT_EQ(listed[0].source, "system");
  EXPECT_EQ(listed[0].meeting_title, "Weekly");
  EXPECT_EQ(listed[1].duration, 7.0); // exactly 7 s stays
  EXPECT_EQ(listed[2].duration, 8.5); // what the audio gave, not the line's length
}

TEST_F(ReviewQueue, LiveAudioServesOnlyTheMeetingBeingRecorded) {
  meeting("live");
  meeting("stored");
  line({.id = "l1", .meeting = "live"});
  line({.id = "s1", .meeting = "stored"});
  // The live source writes to the same log of cuts, so if it were used for the stored meeting, a
  // second entry would appear there.
  HistoryClipContext context{dir_.path() / "voicerefs",
                             LiveClipSource{"live", audio.opener()("live")}};
  auto listed = fetch_unassigned_eligible_segments(pool(), context, std::nullopt, 3);
  ASSERT_TRUE(listed) << listed.error().message;
  // The stored meeting has no audio on disk: its line is tried and dropped,
  // and the live audio never sees that cut.
  EXPECT_EQ(ids_of(*listed), "l1");
  EXPECT_EQ(audio.cuts, (std::vector<Cut>{{"live", "microphone", 0, 9}}));
}

// Reads real encoded audio from disk instead of the recording opener, so locating the shard,
// decoding and measuring are exercised together.
TEST_F(ReviewQueue, StoredAudioOfTheMeetingGivesTheClip) {
  namespace fx = testing::voiceref_audio;
  const std::string id(testing::vrs::kMeeting);
  meeting(id);
  line({.id = "heard", .meeting = id, .start = 1, .end = 9});
  // As long as "heard", so length cannot explain why it is dropped; the shard has no audio for 30
  // to 38.
  line({.id = "after-the-audio", .meeting = id, .start = 30, .end = 38});
  const auto voicerefs = dir_.path() / "voicerefs";
  fx::write_shard(voicerefs, id, 0, 0.0, fx::session_mp3(fx::steady(12, true)));
  // The empty live source leaves the shard on disk as the one place a clip can come from.
  auto listed = fetch_unassigned_eligible_segments(pool(), HistoryClipContext{voicerefs, {}},
                                                   std::nullopt, 3);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(ids_of(*listed), "heard");
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().duration, 8.0);
}

TEST_F(ReviewQueue, RunnerUpGuessComesWithItsLabelAndColour) {
  speaker("bob", "Bob", 7);
  speaker("nameless", std::nullopt, 3);
  meeting("m1");
  // Lengths of 12, 11 and 10 s fix the order of the result, so the checks below can go by index.
  line({.id = "a", .meeting = "m1", .end = 12, .runner_up = "bob", .runner_up_margin = 0.1});
  line({.id = "b", .meeting = "m1", .start = 20, .end = 31, .runner_up = "nameless"});
  line({.id = "c", .meeting = "m1", .start = 40, .end = 50});
  const auto listed = clips(std::nullopt, 10);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].runner_up, (RunnerUpGuess{"bob", "Bob", 7}));
  // A runner-up without a stored margin is still a guess.
  EXPECT_EQ(listed[1].runner_up, (RunnerUpGuess{"nameless", std::nullopt, 3}));
  EXPECT_EQ(listed[2].runner_up, std::nullopt);
}

TEST_F(ReviewQueue, FailuresNameTheOperation) {
  // The listing looks up landing times in this table. SQLite resolves table names when it prepares
  // a statement, so the failure comes before any row is read.
  exec("ALTER TABLE sync_state RENAME TO sync_state_gone");
  auto listed = fetch_unassigned_eligible_segments(pool(), audio.opener(), std::nullopt, 3);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(
      listed.error().message.starts_with("Failed to prepare fetch_unassigned_eligible_segments: "))
      << listed.error().message;
}

TEST_F(ReviewQueue, AQueryFailingAtItsFirstRowIsAnErrorNotAnEmptyList) {
  // The view below has one row per meeting, so without a meeting there would be no bad value to
  // evaluate.
  meeting("m1", {.days_ago = 0.5});
  line({.id = "a", .meeting = "m1"});
  // The landing-time lookup now fails while the statement runs, not when it is prepared.
  exec("ALTER TABLE sync_state RENAME TO sync_state_gone");
  // The view satisfies prepare, since table and columns exist. `json_extract` on text that is not
  // JSON raises its error only when a row is computed, which moves the failure into the first
  // step.
  exec("CREATE VIEW sync_state AS SELECT 'phone_ended_here:' || id AS k, "
       "json_extract('not json', '$') AS v FROM meeting");
  auto listed = fetch_unassigned_eligible_segments(pool(), audio.opener(), std::nullopt, 3);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().message.starts_with("Failed to query unassigned eligible segments: "))
      << listed.error().message;
}

TEST(ClipSampleText, WordsUnderTheClipWindow) {
  // Seven words a second apart from 10 s; the window is [start + offset, + length).
  const std::string seven =
      R"([{"word":"w1","startTime":10,"endTime":10.9},{"word":"w2","startTime":11,"endTime":11.9},)"
      R"({"word":"w3","startTime":12,"endTime":12.9},{"word":"w4","startTime":13,"endTime":13.9},)"
      R"({"word":"w5","startTime":14,"endTime":14.9},{"word":"w6","startTime":15,"endTime":15.9},)"
      R"({"word":"w7","startTime":16,"endTime":16.9}])";
  // Unset timings mean the line has none stored. The window is an offset from the line's start and
  // a length, both in seconds.
  struct Case {
    const char* name;
    std::optional<std::string> timings;
    std::optional<std::int64_t> window_start, window_len;
    std::string expected;
  };
  // With the line starting at 10, offset 2 and length 3 give [12, 15), hence w3 to w5 with a mark
  // on both sides. Words are taken as one run from the first to the last that overlaps, so "far"
  // at 50 stays between a and b. Unusable timings, or no overlap at all, fall back to the full
  // text. Words may be objects or [word, start, end] arrays.
  const Case cases[] = {
      {"no timings", std::nullopt, 2, 3, "the whole line"},
      {"empty list", "[]", 2, 3, "the whole line"},
      {"malformed", R"([{"word":"w1","startTime":10}])", 2, 3, "the whole line"},
      {"trailing characters", R"([["w1",10,11]] x)", 0, 8, "the whole line"},
      {"not a list", R"({"word":"w1"})", 0, 8, "the whole line"},
      {"middle three", seven, 2, 3, "\u2026w3 w4 w5\u2026"},
      {"first two", seven, 0, 2, "w1 w2\u2026"},
      {"last one", seven, 6, 3, "\u2026w7"},
      {"all", seven, 0, 10, "w1 w2 w3 w4 w5 w6 w7"},
      {"no word in the window", seven, 20, 3, "the whole line"},
      {"touching ends do not overlap", R"([["a",9,10],["b",10,11],["c",11,12]])", 0, 1,
       "\u2026b\u2026"},
      {"arrays and leading white space", " \n\t[[\"a\",10,11],[\"b\",11,12]]", 1, 1, "\u2026b"},
      {"a word between overlapping ones is kept", R"([["a",10,11],["far",50,51],["b",12,13]])", 0,
       3, "a far b"},
  };
  for (const Case& c : cases) {
    transcript::Segment line;
    // Shares no word with the timings, so a fallback cannot be mistaken for an excerpt.
    line.text = "the whole line";
    line.start_time = 10;
    line.end_time = 20;
    line.word_timings = c.timings;
    line.embedding_window_start_sec = c.window_start;
    line.embedding_window_len_sec = c.window_len;
    EXPECT_EQ(clip_sample_text(line), c.expected) << c.name;
  }
}

// The window is 10 + 1 = 11 to 18, which leaves out the words ending at 10.5 and starting at 18.5.
// Its 7 s is just enough for the clip to be listed.
TEST_F(ReviewQueue, ListedClipCarriesTheExcerpt) {
  meeting("m1");
  line({.id = "a",
        .meeting = "m1",
        .start = 10,
        .end = 19,
        .window_start = 1,
        .window_len = 7,
        .word_timings = R"([["before",10,10.5],["in",11.5,12],["after",18.5,19]])"});
  const auto listed = clips();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].sample_text, "\u2026in\u2026");
}

TEST_F(ReviewQueue, ClipJsonKeysAndNulls) {
  UnassignedClip clip{
      "g", "m", std::nullopt, 5.5, 7.0, "hi", "system", 9.0, RunnerUpGuess{"b", std::nullopt, 4}};
  // Compares the dumped text, so key order and number form count too: 7.0 keeps its decimal, and
  // an absent title or label is written as null rather than left out.
  EXPECT_EQ(unassigned_clip_json(clip).dump(),
            R"({"segmentId":"g","meetingId":"m","meetingTitle":null,"date":5.5,"duration":7.0,)"
            R"("sampleText":"hi","source":"system","lapsesAt":9.0,)"
            R"("runnerUp":{"speakerId":"b","speakerLabel":null,"speakerColor":4}})");
  clip.runner_up.reset();
  EXPECT_TRUE(unassigned_clip_json(clip)["runnerUp"].is_null());
}

TEST(IdentifyVerdictJson, TheTwoWordsAndNothingElse) {
  // `error` is compared only when `verdict` is unset; accepted inputs leave it empty.
  struct Case {
    const char* json;
    std::optional<IdentifyVerdict> verdict;
    const char* error;
  };
  // The words are case-sensitive, and in the object form null is the "no content" that is
  // accepted. A wrong word, a wrong value and a wrong JSON type each get their own message.
  const Case cases[] = {
      {R"("unknown")", IdentifyVerdict::Unknown, ""},
      {R"("mixed")", IdentifyVerdict::Mixed, ""},
      {R"({"mixed":null})", IdentifyVerdict::Mixed, ""},
      {R"("Mixed")", std::nullopt, "unknown variant `Mixed`, expected `unknown` or `mixed`"},
      {R"({"both":null})", std::nullopt, "unknown variant `both`, expected `unknown` or `mixed`"},
      {R"({"mixed":1})", std::nullopt, "invalid type: integer `1`, expected unit variant"},
      {"3", std::nullopt, "invalid type: integer `3`, expected enum IdentifyVerdict"},
  };
  for (const Case& c : cases) {
    auto verdict = identify_verdict_from_json(Json::parse(c.json));
    if (c.verdict) {
      ASSERT_TRUE(verdict) << c.json << ": " << verdict.error().message;
      EXPECT_EQ(*verdict, *c.verdict) << c.json;
    } else {
      ASSERT_FALSE(verdict) << c.json;
      EXPECT_EQ(verdict.error().message, c.error) << c.json;
    }
  }
  EXPECT_EQ(identify_verdict_word(IdentifyVerdict::Unknown), "unknown");
  EXPECT_EQ(identify_verdict_word(IdentifyVerdict::Mixed), "mixed");
}

// The answer tells whether a row was changed; an error is kept for a failing database.
TEST_F(ReviewQueue, DismissOnlyTouchesALineStillUnassigned) {
  speaker("s1");
  meeting("m1");
  line({.id = "free", .meeting = "m1"});
  line({.id = "taken", .meeting = "m1", .speaker = "s1"});

  auto done = dismiss_identify_verdict(pool(), "free", IdentifyVerdict::Unknown);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(*done);
  // SQLite does the comparison and yields 1, so the test needs no exact dismissal time, just one
  // not before the fixture's `now_`.
  EXPECT_EQ(rows("SELECT identifyVerdict, identifyDismissedAt >= " + fmt::format("{}", now_) +
                 " FROM segment WHERE id = 'free'"),
            "unknown|1");
  // "free" is now dismissed and "taken" has a speaker, so nothing is left to list.
  EXPECT_TRUE(clips().empty());

  // Again: the latest time and verdict win.
  exec("UPDATE segment SET identifyDismissedAt = 5 WHERE id = 'free'");
  done = dismiss_identify_verdict(pool(), "free", IdentifyVerdict::Mixed);
  ASSERT_TRUE(done);
  EXPECT_TRUE(*done);
  EXPECT_EQ(rows("SELECT identifyVerdict, identifyDismissedAt > 5 FROM segment WHERE id = 'free'"),
            "mixed|1");

  // An assigned line and an unknown id give the same false, without an error.
  for (const char* id : {"taken", "missing"}) {
    done = dismiss_identify_verdict(pool(), id, IdentifyVerdict::Mixed);
    ASSERT_TRUE(done) << id;
    EXPECT_FALSE(*done) << id;
  }
  EXPECT_EQ(rows("SELECT identifyVerdict, identifyDismissedAt FROM segment WHERE id = 'taken'"),
            "NULL|NULL");

  // Aborts updates of segment rows, and the text given to RAISE becomes the tail of the message.
  // "free" is still unassigned, so the update does reach a row and fires the trigger.
  exec("CREATE TRIGGER keep BEFORE UPDATE ON segment BEGIN SELECT RAISE(ABORT, 'kept'); END");
  done = dismiss_identify_verdict(pool(), "free", IdentifyVerdict::Mixed);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Failed to dismiss segment free: kept");
}

// Seeds one named and one unnamed speaker, a titled and an untitled meeting, and two lines of
// which g2 is redacted. Tests add references to these through `ref` and read the order back as
// text through `listed`.
class UnreviewedRefs : public testing::review::ReviewLibrary {
protected:
  void SetUp() override {
    ReviewLibrary::SetUp();
    speaker("ann", "Ann", 4);
    speaker("bob", std::nullopt, 9);
    meeting("m1", {.title = "Weekly"});
    meeting("m2");
    line({.id = "g1", .meeting = "m1", .speaker = "ann", .text = "hello"});
    // Given a text of its own so that a redacted line's words would show if the list let them
    // through.
    line({.id = "g2", .meeting = "m1", .speaker = "ann", .redacted = true, .text = "secret"});
  }

  // A learned reference with a clip, unreviewed unless `reviewed`.
  void ref(std::string_view speaker_id, int slot, double created_at,
           std::optional<std::string> meeting_id = std::nullopt,
           std::optional<std::string> segment_id = std::nullopt, bool clip = true,
           bool reviewed = false) {
    // Slot 1 is the one stored as ambiguous, so a test picks that flag by its choice of slot.
    // `clip` and `reviewed` decide between a value and NULL, which is what the list filters on.
    exec(fmt::format("INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, "
                     "duration, createdAt, ambiguous, meetingId, segmentId, source, reviewedAt) "
                     "VALUES ('{}', {}, X'00', {}, 8.5, {}, {}, {}, {}, 'system', {})",
                     speaker_id, slot, clip ? "X'0000'" : "NULL", created_at, slot == 1 ? 1 : 0,
                     testing::vrs::sql_text(meeting_id), testing::vrs::sql_text(segment_id),
                     reviewed ? "1" : "NULL"));
  }

  // Gives "speaker/slot" pairs joined by commas. An error becomes text too, so a failed fetch
  // cannot pass for an empty list.
  std::string listed(const std::optional<std::string>& meeting = std::nullopt) {
    auto refs = fetch_unreviewed_voice_refs(pool(), meeting);
    if (!refs) return "error: " + refs.error().message;
    std::string out;
    for (const auto& r : *refs)
      out += fmt::format("{}{}/{}", out.empty() ? "" : ",", r.speaker_id, r.slot);
    return out;
  }
};

TEST_F(UnreviewedRefs, LearnedClipsNobodyReviewedOldestFirst) {
  // Three references share the time 50 and go in against the expected order, so the tie must be
  // settled by speaker and then slot. The one without a clip and the reviewed one are the oldest,
  // at 5 and 1, and would lead the list if they were let in.
  ref("bob", 2, 50, "m2");
  ref("ann", 1, 50, "m1", "g1");
  ref("ann", 0, 50, "m1", "g2");
  ref("bob", 0, 10);
  ref("bob", 1, 5, std::nullopt, std::nullopt, /*clip=*/false);
  ref("ann", 2, 1, "m1", std::nullopt, true, /*reviewed=*/true);

  EXPECT_EQ(listed(), "bob/0,ann/0,ann/1,bob/2");
  // The filter also drops bob/0, which has no meeting at all but does appear in the full list.
  EXPECT_EQ(listed("m1"), "ann/0,ann/1");

  auto refs = fetch_unreviewed_voice_refs(pool(), std::string("m1"));
  ASSERT_TRUE(refs);
  ASSERT_EQ(refs->size(), 2u);
  const double started = now_ - kDay;
  const UnreviewedVoiceRef redacted{"ann", "Ann",    4,       0,    8.5,          50,      false,
                                    "m1",  "Weekly", started, "g2", std::nullopt, "system"};
  EXPECT_EQ((*refs)[0].segment_text, std::nullopt); // the line was redacted
  EXPECT_EQ((*refs)[0].segment_id, "g2");
  // The start time is checked with a tolerance and then overwritten with the expected value,
  // because the comparison of whole structs that follows needs exact equality.
  EXPECT_NEAR(*(*refs)[0].meeting_started_at, started, 1e-6);
  (*refs)[0].meeting_started_at = started;
  EXPECT_EQ((*refs)[0], redacted);
  EXPECT_EQ((*refs)[1].segment_text, "hello");
  EXPECT_TRUE((*refs)[1].ambiguous);

  // The start depends on the clock, so its digits come from `finite_number_json` rather than a
  // literal. Doubled braces are fmt's escape for a single one.
  EXPECT_EQ(unreviewed_voice_ref_json((*refs)[1]).dump(),
            fmt::format(R"({{"speakerId":"ann","speakerLabel":"Ann","speakerColor":4,"slot":1,)"
                        R"("duration":8.5,"createdAt":50.0,"ambiguous":true,"meetingId":"m1",)"
                        R"("meetingTitle":"Weekly","meetingStartedAt":{},"segmentId":"g1",)"
                        R"("segmentText":"hello","source":"system"}})",
                        transcript::finite_number_json(*(*refs)[1].meeting_started_at).dump()));
}

TEST_F(UnreviewedRefs, MarkingReviewedTakesARefOffTheListForGood) {
  ref("ann", 0, 10);
  ref("bob", 0, 20);
  ASSERT_TRUE(mark_voice_ref_reviewed(pool(), "ann", 0));
  EXPECT_EQ(listed(), "bob/0");
  EXPECT_EQ(rows("SELECT reviewedAt >= " + fmt::format("{}", now_) +
                 " FROM voice_reference WHERE speakerId = 'ann'"),
            "1");
  // An empty slot and a second mark are no errors.
  EXPECT_TRUE(mark_voice_ref_reviewed(pool(), "ann", 2));
  EXPECT_TRUE(mark_voice_ref_reviewed(pool(), "ann", 0));

  exec("CREATE TRIGGER keep BEFORE UPDATE ON voice_reference "
       "BEGIN SELECT RAISE(ABORT, 'kept'); END");
  // bob's reference is unmarked and present, so the update meets the trigger; for an empty slot no
  // row would match and the call would succeed.
  auto failed = mark_voice_ref_reviewed(pool(), "bob", 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to mark voice reference reviewed (bob, slot 0): kept");
}

TEST_F(UnreviewedRefs, UnreadableRowIsSkipped) {
  ref("ann", 0, 10);
  ref("bob", 0, 20);
  // SQLite stores text that is not a number as text even in a numeric column, so the row exists
  // but its duration cannot be read as a double.
  exec("UPDATE voice_reference SET duration = 'long' WHERE speakerId = 'ann'");
  // Must be in place before the fetch, which is when the warning is logged.
  vorma::testing::LogCapture logs;
  // ann's row is the older one and is read first, so finding bob shows that the walk goes on past
  // a bad row.
  EXPECT_EQ(listed(), "bob/0");
  EXPECT_TRUE(logs.contains("Skipping malformed unreviewed voice reference row: "));
}

} // namespace
} // namespace vorma::app::speaker::store
