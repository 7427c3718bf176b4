/*
 * Checks the text built from a meeting's database rows for a model, and the small formatters
 * behind it. Most tests insert rows through a fixture, call `build_summary_inputs` and compare the
 * transcript, the metadata or the whole text. The fixture pins the local zone to London and gives
 * the builder a clock that moves only when the builder pauses, so waiting for screen text takes no
 * real time. The zone belongs to the whole process, so a guard object changes it and puts it back.
 * Other tests cover shortening to a byte budget, the built-in model's start errors, and the time,
 * zone and message helpers.
 */
#include "app/llm/summarization_inputs.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <random>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/llm/testing/local_model_fixture.h"
#include "app/settings/secret_store.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm {
namespace {

using namespace std::chrono_literals;

// 2025-06-03 13:05 and 13:50 UTC: 14:05 and 14:50 in London's summer time.
constexpr double kJune3At1305 = 1748955900;
// 2,700 seconds after the start above, which gives the "Duration: 45m" of the expected texts.
constexpr double kJune3At1350 = 1748958600;
// 2025-01-15 09:30 UTC: London keeps UTC in winter.
constexpr double kJan15At0930 = 1736933400;

// Expected when a meeting has neither segments nor non-empty screen text. A meeting whose segments
// are all redacted does not get it: that one renders with an empty transcript.
constexpr std::string_view kNoContent = "No transcript or on-screen text found for this meeting";

// Pins the local time zone for one test and restores the previous one.
class PinnedZone {
public:
  explicit PinnedZone(const char* zone) {
    // Copied into a string before `set` runs, because `setenv` may invalidate the pointer that
    // `getenv` returned. An empty `previous_` records that TZ was not set at all, and the
    // destructor then unsets it again.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    set(zone);
  }
  ~PinnedZone() { set(previous_ ? previous_->c_str() : nullptr); }
  // Static, so a test can switch zones several times while one guard object still restores the
  // value from before the test. Null unsets TZ. The closing `tzset` makes the C library's local
  // time functions take up the change.
  static void set(const char* zone) {
    if (zone)
      ::setenv("TZ", zone, 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

private:
  std::optional<std::string> previous_;
};

// The OCR wait's pauses on a test clock: each pause moves the clock on by
// what was asked and runs the test's step.
class TestClock final : public Sleeper {
public:
  // Returns at once. The count and the clock move before the step runs, so the step sees the time
  // after the pause, and the first pause is number 1.
  void sleep_for(std::chrono::milliseconds duration) override {
    ++pauses;
    offset += duration;
    if (on_pause) on_pause(pauses);
  }
  // Real time that passes during a test does not count: `base` is read once, and only pauses add
  // to it.
  std::chrono::steady_clock::time_point now() const { return base + offset; }

  // Optional; receives the number of the pause, which lets a test change the database or abort at
  // an exact point of the wait.
  std::function<void(int)> on_pause;
  int pauses = 0;
  std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
  std::chrono::milliseconds offset{0};
};

// A custom provider has no text budget, so texts built with this profile stay whole unless a test
// passes a budget itself.
settings::LlmProfile remote_profile() {
  settings::LlmProfile profile;
  profile.id = "p1";
  profile.name = "Remote";
  profile.provider = settings::LlmProviderKind::Custom;
  return profile;
}

// The part of a meeting text between two marks.
std::string between(const std::string& text, std::string_view from, std::string_view to) {
  const auto start = text.find(from);
  // A missing opening mark gives a visible placeholder instead of an empty string, which some
  // cases expect as a valid transcript.
  if (start == std::string::npos) return "<no " + std::string(from) + ">";
  const auto body = start + from.size();
  const auto end = text.find(to, body);
  // Without the closing mark the rest of the text is taken. The metadata relies on this, since no
  // notes heading follows it when a meeting has no notes.
  return text.substr(body, end == std::string::npos ? std::string::npos : end - body);
}
// With all lines redacted the closing mark follows the heading directly, and the result is an
// empty string.
std::string transcript_of(const std::string& text) {
  return between(text, "Transcript:\n", "\n\n--- meeting metadata ---");
}
std::string metadata_of(const std::string& text) {
  return between(text, "--- meeting metadata ---\n", "\n\nUser notes");
}

// Gives a test a library to insert rows into, secrets held in memory, London time, a test clock
// and captured logs. The helpers insert a meeting with its rows, build its inputs and return
// either the text or the error as one string.
class SummaryInputsTest : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    state_->secrets = std::make_shared<settings::SecretStore>(
        std::make_shared<credentials::testing::MemoryCredentialStore>());
  }

  // A meeting row; `{m}` in `more` stands for its id.
  void meeting(std::string_view id, double started, std::optional<double> ended,
               std::string_view more = "") {
    // The values are pasted straight into the SQL, so ids must not contain a single quote. A
    // missing end is stored as NULL.
    exec(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state) VALUES ('{}', {}, {}, "
                     "'ended');",
                     id, started, ended ? fmt::format("{}", *ended) : "NULL"));
    // The further rows go in after the meeting itself because they refer to it by id.
    if (!more.empty()) {
      std::string sql(more);
      // The search starts again from the beginning after each replacement, so an id that itself
      // contained `{m}` would keep this loop running forever.
      for (auto at = sql.find("{m}"); at != std::string::npos; at = sql.find("{m}"))
        sql.replace(at, 3, id);
      exec(sql);
    }
  }

  Result<SummaryInputs> build(std::string_view id, std::optional<CancelWatch> abort = {}) {
    // The pauses and the time must come from the same clock. With instant pauses measured against
    // real time, the builder would keep polling until the limit had really passed.
    return build_summary_inputs(app_, id, remote_profile(), KickReason::User, abort,
                                {.sleeper = &clock_, .now = [this] { return clock_.now(); }});
  }
  // A failure comes back as text too, so a comparison that fails prints the builder's message.
  std::string text_of(std::string_view id) {
    auto inputs = build(id);
    return inputs ? inputs->text : "error: " + inputs.error().message;
  }

  // Built before a test's rows and calls, and destroyed with the fixture, so the zone is restored
  // even when an assertion ends the test early.
  PinnedZone zone_{"Europe/London"};
  TestClock clock_;
  vorma::testing::LogCapture logs_;
};

// Merges both sources by start time: speech at 4.2, 9 and 15 seconds with a screen text at 12
// between them. The redacted line at 11 leaves no trace in the text, and the screenshot with empty
// text is neither shown nor counted. The line without a speaker is called Microphone or Unassigned
// depending on its source.
TEST_F(SummaryInputsTest, RendersTheWholeMeetingText) {
  meeting("m", kJune3At1305, kJune3At1350,
          "INSERT INTO speaker (id, label) VALUES ('host', 'Host');"
          "UPDATE meeting SET title = 'Budget', humanNotes = '\n  Ask for the invoice.\n \n' "
          "WHERE id = '{m}';"
          "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
          "createdAt, redacted) VALUES "
          "('a', '{m}', 'host', 'system', 'Shall we start with the budget?', 4.2, 8, 1, 0),"
          "('b', '{m}', NULL, 'system', 'Yes.', 9, 10, 1, 0),"
          "('c', '{m}', 'host', 'system', 'A private aside.', 11, 12, 1, 1),"
          "('d', '{m}', NULL, 'microphone', 'I have the numbers here.', 15, 17, 1, 0);"
          "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt, ocrText) "
          "VALUES ('s1', '{m}', 12, 1, 1, 1, 'Budget overview'), ('s2', '{m}', 13, 1, 1, 1, '');"
          "INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'finance', 1, 1);"
          "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('{m}', 't1', 1);");

  auto inputs = build("m");
  ASSERT_TRUE(inputs) << inputs.error().message;
  EXPECT_EQ(inputs->text,
            "Started: Tuesday 3 June 2025, 14:05 local time (Europe/London, UTC+01:00)\n"
            "\n"
            "Transcript:\n"
            "[00:00:04] Host: Shall we start with the budget?\n"
            "[00:00:09] Unassigned: Yes.\n"
            "[00:00:12] (on screen): Budget overview\n"
            "[00:00:15] Microphone: I have the numbers here.\n"
            "\n"
            "--- meeting metadata ---\n"
            "Ended: Tuesday 3 June 2025, 14:50 local time (Europe/London, UTC+01:00)\n"
            "Duration: 45m\n"
            "Speakers: Host, Microphone, Unassigned\n"
            "Tags: finance\n"
            "\n"
            "User notes (taken during the meeting):\n"
            "Ask for the invoice.");
  // Every segment, the redacted one too, in start order.
  std::vector<std::string> ids;
  for (const auto& segment : inputs->segments)
    ids.push_back(segment.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
  // The inputs carry the very same store object, not another one with equal contents.
  EXPECT_EQ(inputs->secrets, state_->secrets);
  EXPECT_TRUE(logs_.contains("Fetched 4 segments and 1 OCR'd screenshot(s) for meeting m"));
  // An empty `ocrText` means the screenshot is finished and held no text. Only NULL counts as
  // pending, so nothing was waited for here.
  EXPECT_EQ(clock_.pauses, 0);
}

// One meeting with the two parts of its text that depend on the rows. The start line is left out,
// as it is the same for all cases.
struct TextCase {
  const char* name;
  // Without an end the text has no "Ended" line and the duration reads "Unknown".
  std::optional<double> ended; // the meeting starts at kJune3At1305
  const char* rows;            // `{m}` is the meeting's id
  const char* transcript;
  const char* metadata;
};

// Row prefixes; each row's values follow in the column order.
#define SEGMENTS                                                                                   \
  "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, createdAt, "   \
  "redacted) VALUES "
// The last column decides how a screenshot is treated: text is rendered, an empty string is
// skipped, and NULL makes the builder wait.
#define SCREENS                                                                                    \
  "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt, ocrText) VALUES "
// A macro rather than a constant, so that it joins the string literals next to it.
#define ENDED_45 "Ended: Tuesday 3 June 2025, 14:50 local time (Europe/London, UTC+01:00)\n"

// Times and durations round down: 3725.9 seconds is one hour, two minutes and five seconds, and an
// end 3,959 seconds after the start gives "1h 5m". The speaker list holds only names from rendered
// lines, once each, in byte order, so "Host" and "Unassigned" come before "guest". A line is
// called Microphone only if it has no speaker id and its source is exactly "microphone" in lower
// case. In screen text a line feed becomes a space while a carriage return stays.
const TextCase kTextCases[] = {
    {"SegmentsOnly", kJune3At1350, SEGMENTS "('{m}1', '{m}', NULL, 'system', 'Hi.', 1, 1, 1, 0);",
     "[00:00:01] Unassigned: Hi.", ENDED_45 "Duration: 45m\nSpeakers: Unassigned"},
    {"ScreenTextOnly", kJune3At1350,
     SCREENS "('{m}s', '{m}', 30, 1, 1, 1, 'Agenda'), ('{m}e', '{m}', 31, 1, 1, 1, '');",
     "[00:00:30] (on screen): Agenda", ENDED_45 "Duration: 45m\nSpeakers: Unknown"},
    {"AllRedacted", kJune3At1350,
     SEGMENTS "('{m}1', '{m}', NULL, 'microphone', 'Secret.', 1, 1, 1, 1), "
              "('{m}2', '{m}', NULL, 'system', 'Also secret.', 2, 2, 1, 1);",
     "", ENDED_45 "Duration: 45m\nSpeakers: Unknown"},
    {"TimeStampsFloorTheSeconds", std::nullopt,
     SEGMENTS "('{m}1', '{m}', NULL, 'system', 'Early.', 0.4, 1, 1, 0), "
              "('{m}2', '{m}', NULL, 'system', 'Late.', 3725.9, 3726, 1, 0), "
              "('{m}3', '{m}', NULL, 'system', 'Later.', 443045, 443046, 1, 0);",
     "[00:00:00] Unassigned: Early.\n[01:02:05] Unassigned: Late.\n"
     "[123:04:05] Unassigned: Later.",
     "Duration: Unknown\nSpeakers: Unassigned"},
    {"AtEqualTimesSpeechComesBeforeScreensInTheirOrder", std::nullopt,
     SCREENS "('{m}b', '{m}', 5, 1, 1, 2, 'Second shot'), ('{m}a', '{m}', 5, 1, 1, 1, 'First "
             "shot');" SEGMENTS "('{m}1', '{m}', NULL, 'system', 'Speech.', 5, 6, 1, 0), "
             "('{m}2', '{m}', NULL, 'system', 'Before.', 4.9, 5, 1, 0);",
     "[00:00:04] Unassigned: Before.\n[00:00:05] Unassigned: Speech.\n"
     "[00:00:05] (on screen): First shot\n[00:00:05] (on screen): Second shot",
     "Duration: Unknown\nSpeakers: Unassigned"},
    {"LabelsAndTheirByteOrder", std::nullopt,
     "INSERT INTO speaker (id, label) VALUES ('{m}g', 'guest'), ('{m}h', 'Host'), "
     "('{m}n', NULL);" SEGMENTS "('{m}1', '{m}', '{m}g', 'microphone', 'One.', 1, 1, 1, 0), "
     "('{m}2', '{m}', '{m}h', 'system', 'Two.', 2, 2, 1, 0), "
     "('{m}3', '{m}', '{m}n', 'microphone', 'Three.', 3, 3, 1, 0), "
     "('{m}4', '{m}', NULL, 'system', 'Four.', 4, 4, 1, 0), "
     "('{m}5', '{m}', NULL, 'Microphone', 'Five.', 5, 5, 1, 0), "
     "('{m}6', '{m}', '{m}h', 'system', 'Six, redacted.', 6, 6, 1, 1), "
     "('{m}7', '{m}', '{m}h', 'system', 'Seven.', 7, 7, 1, 0);",
     "[00:00:01] guest: One.\n[00:00:02] Host: Two.\n[00:00:03] Unassigned: Three.\n"
     "[00:00:04] Unassigned: Four.\n[00:00:05] Unassigned: Five.\n[00:00:07] Host: Seven.",
     "Duration: Unknown\nSpeakers: Host, Unassigned, guest"},
    {"ALineWhoseSpeakerRowIsGoneIsUnassigned", std::nullopt,
     "PRAGMA foreign_keys = OFF;" SEGMENTS
     "('{m}1', '{m}', 'gone', 'microphone', 'Orphan.', 1, 1, 1, 0); PRAGMA foreign_keys = ON;",
     "[00:00:01] Unassigned: Orphan.", "Duration: Unknown\nSpeakers: Unassigned"},
    {"ScreenTextLineFeedsBecomeSpaces", std::nullopt,
     SCREENS "('{m}s', '{m}', 1, 1, 1, 1, 'Line one' || char(10) || 'two' || char(13) || "
             "char(10) || 'three');",
     "[00:00:01] (on screen): Line one two\r three", "Duration: Unknown\nSpeakers: Unknown"},
    {"DurationOfJustUnderAnHour", kJune3At1305 + 3599,
     SEGMENTS "('{m}1', '{m}', NULL, 'system', 'Hi.', 1, 1, 1, 0);", "[00:00:01] Unassigned: Hi.",
     "Ended: Tuesday 3 June 2025, 15:04 local time (Europe/London, UTC+01:00)\n"
     "Duration: 59m\nSpeakers: Unassigned"},
    {"DurationOfAnHour", kJune3At1305 + 3600,
     SEGMENTS "('{m}1', '{m}', NULL, 'system', 'Hi.', 1, 1, 1, 0);", "[00:00:01] Unassigned: Hi.",
     "Ended: Tuesday 3 June 2025, 15:05 local time (Europe/London, UTC+01:00)\n"
     "Duration: 1h 0m\nSpeakers: Unassigned"},
    {"DurationInHoursAndMinutes", kJune3At1305 + 3900 + 59,
     SEGMENTS "('{m}1', '{m}', NULL, 'system', 'Hi.', 1, 1, 1, 0);", "[00:00:01] Unassigned: Hi.",
     "Ended: Tuesday 3 June 2025, 15:10 local time (Europe/London, UTC+01:00)\n"
     "Duration: 1h 5m\nSpeakers: Unassigned"},
    {"AnEndBeforeTheStartLastsNoTime", kJune3At1305 - 120,
     SEGMENTS "('{m}1', '{m}', NULL, 'system', 'Hi.', 1, 1, 1, 0);", "[00:00:01] Unassigned: Hi.",
     "Ended: Tuesday 3 June 2025, 14:03 local time (Europe/London, UTC+01:00)\n"
     "Duration: 0m\nSpeakers: Unassigned"},
    {"TagsInNameOrder", std::nullopt,
     SEGMENTS "('{m}1', '{m}', NULL, 'system', 'Hi.', 1, 1, 1, 0);"
              "INSERT INTO tag (id, name, hue, createdAt) VALUES ('{m}t1', 'sales', 1, 1), "
              "('{m}t2', 'Alpha', 1, 1), ('{m}t3', 'beta', 1, 1);"
              "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('{m}', '{m}t1', 1), "
              "('{m}', '{m}t2', 1), ('{m}', '{m}t3', 1);",
     "[00:00:01] Unassigned: Hi.",
     "Duration: Unknown\nSpeakers: Unassigned\nTags: Alpha, beta, sales"},
};

TEST_F(SummaryInputsTest, RendersEachShapeOfMeeting) {
  int n = 0;
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    // All cases share one database, so row ids start with the meeting's id to keep them from
    // clashing between cases.
    const std::string id = fmt::format("case{}", n++);
    meeting(id, kJune3At1305, c.ended, c.rows);
    const std::string text = text_of(id);
    // The whole text is printed on a mismatch, since a wrong part is easier to place in its
    // surroundings.
    EXPECT_EQ(transcript_of(text), c.transcript) << text;
    EXPECT_EQ(metadata_of(text), c.metadata) << text;
    // None of the cases sets notes, so the heading must be absent too, not just empty.
    EXPECT_EQ(text.find("User notes"), std::string::npos);
  }
}

// Notes made only of spaces, tabs and line breaks count as no notes, and the text then ends with
// the speaker line. Otherwise only the outer white space goes: the blank line between the two list
// items is kept.
TEST_F(SummaryInputsTest, NotesAreTrimmedAndBlankOnesLeftOut) {
  const std::string line = SEGMENTS "('{m}1', '{m}', NULL, 'system', 'Hi.', 1, 1, 1, 0);";
  meeting("blank", kJune3At1305, std::nullopt,
          line + "UPDATE meeting SET humanNotes = ' \n\t ' WHERE id = '{m}';");
  meeting("empty", kJune3At1305, std::nullopt,
          line + "UPDATE meeting SET humanNotes = '' WHERE id = '{m}';");
  meeting("kept", kJune3At1305, std::nullopt,
          line + "UPDATE meeting SET humanNotes = '\n\n- one\n\n- two\n\n' WHERE id = '{m}';");
  for (const char* id : {"blank", "empty"}) {
    const std::string text = text_of(id);
    EXPECT_TRUE(text.ends_with("\nSpeakers: Unassigned")) << text;
  }
  EXPECT_TRUE(text_of("kept").ends_with(
      "\nSpeakers: Unassigned\n\nUser notes (taken during the meeting):\n- one\n\n- two"));
}

// The three errors have separate causes: a meeting whose only screenshot has empty text, an id
// without a row, and an app handle that was given no state.
TEST_F(SummaryInputsTest, FailsWithoutMeetingContentOrState) {
  meeting("bare", kJune3At1305, kJune3At1350, SCREENS "('{m}e', '{m}', 1, 1, 1, 1, '');");
  EXPECT_EQ(build("bare").error().message, kNoContent);
  EXPECT_EQ(build("missing").error().message, "Meeting not found");

  AppHandle stateless(shell_, runtime_);
  EXPECT_EQ(
      build_summary_inputs(stateless, "bare", remote_profile(), KickReason::User).error().message,
      "AppState unavailable");
}

// 40 pauses of 250 ms make 10,000 ms; after 39 the clock stands at 9,750 ms, which is still nine
// whole seconds. Running out of time is not an error: the text is built from the screenshot that
// is ready, and the log notes what was pending.
TEST_F(SummaryInputsTest, PendingScreenTextGivesUpAfterTenSeconds) {
  meeting("m", kJune3At1305, std::nullopt,
          SCREENS "('{m}p', '{m}', 1, 1, 1, 1, NULL), ('{m}r', '{m}', 2, 1, 1, 1, 'Ready');");
  const std::string text = text_of("m");
  EXPECT_EQ(transcript_of(text), "[00:00:02] (on screen): Ready");
  // Polled every 250 ms until more than nine whole seconds had passed.
  EXPECT_EQ(clock_.pauses, 40);
  EXPECT_TRUE(logs_.contains(
      "Screenshot OCR still pending after 10s for meeting m; summarizing with what's available"));
}

TEST_F(SummaryInputsTest, PendingScreenTextThatArrivesIsIncluded) {
  meeting("m", kJune3At1305, std::nullopt, SCREENS "('{m}p', '{m}', 1, 1, 1, 1, NULL);");
  // The text is stored during the third pause, so the next look at the database finds nothing
  // pending and there is no fourth pause. With the meeting id "m", the row id `{m}p` became "mp".
  clock_.on_pause = [this](int pause) {
    if (pause == 3) exec("UPDATE screenshot SET ocrText = 'Late slide' WHERE id = 'mp'");
  };
  EXPECT_EQ(transcript_of(text_of("m")), "[00:00:01] (on screen): Late slide");
  EXPECT_EQ(clock_.pauses, 3);
}

// The meeting has a spoken line that could be rendered, yet an abort during the first pause ends
// the call with the cancel error instead of a partial text.
TEST_F(SummaryInputsTest, AnAbortDuringTheScreenTextWaitEndsTheCall) {
  meeting("m", kJune3At1305, std::nullopt,
          SEGMENTS "('{m}1', '{m}', NULL, 'system', 'Hi.', 1, 1, 1, 0);" SCREENS
                   "('{m}p', '{m}', 1, 1, 1, 1, NULL);");
  CancelSource abort;
  // Holds a reference to the local `abort`, so it must not run after this test's body has ended.
  clock_.on_pause = [&](int) { abort.set(true); };
  EXPECT_EQ(build("m", abort.watch()).error().message, kCancelled);
  EXPECT_EQ(clock_.pauses, 1);
}

// There is content and no pending screen text, so the abort raised beforehand is the only possible
// reason for the error.
TEST_F(SummaryInputsTest, AnAbortedCallNeverReachesTheModel) {
  meeting("m", kJune3At1305, std::nullopt,
          SEGMENTS "('{m}1', '{m}', NULL, 'system', 'Hi.', 1, 1, 1, 0);");
  CancelSource abort;
  abort.set(true);
  EXPECT_EQ(build("m", abort.watch()).error().message, kCancelled);
}

// A two-hour meeting: 1,400 lines of about 12 words each (some 17,000 words)
// from four speakers, a few unassigned or from the microphone, and 20 screen
// texts. Its text is about 35,000 tokens, more than the built-in model's
// whole context.
std::string two_hour_meeting_rows() {
  static constexpr const char* kWords[] = {
      "the",     "budget",  "we",       "should",   "review", "next",    "quarter", "numbers",
      "I",       "think",   "that",     "customer", "launch", "is",      "on",      "track",
      "but",     "hiring",  "plan",     "needs",    "more",   "time",    "okay",    "lets",
      "move",    "to",      "roadmap",  "design",   "team",   "shipped", "feature", "yesterday",
      "support", "tickets", "went",     "down",     "after",  "release", "and",     "marketing",
      "wants",   "a",       "decision", "by",       "Friday", "about",   "pricing", "tiers"};
  // A fixed seed keeps the meeting the same from run to run. The standard leaves the
  // distributions' exact results to the library, so the tests check properties of the text and not
  // its exact words.
  std::mt19937 rng(11);
  const auto words = [&](int count) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::string out;
    for (int i = 0; i < count; ++i)
      out += (i > 0 ? " " : "") + std::string(kWords[pick(rng)]);
    return out;
  };
  std::string sql = "INSERT INTO speaker (id, label) VALUES ('k0', 'Speaker 1'), "
                    "('k1', 'Speaker 2'), ('k2', 'Speaker 3'), ('k3', 'Speaker 4');" SEGMENTS;
  // 4 to 20 words a line average 12.
  std::uniform_int_distribution<int> length(4, 20);
  // 0 to 3 pick one of the speakers. 4 and 5 leave the speaker NULL, and 5 also makes the
  // microphone the source.
  std::uniform_int_distribution<int> who(0, 5);
  // About 5.14 seconds a line; each line lasts nine tenths of that, so lines do not overlap.
  const double step = 7200.0 / 1400;
  for (int n = 0; n < 1400; ++n) {
    const int speaker = who(rng);
    // The doubled braces come out of the formatting as `{m}`, which `meeting` then replaces. The
    // line number in the text lets a test find out which lines were kept.
    sql += fmt::format("{}('l{}', '{{m}}', {}, '{}', 'line{} {}', {}, {}, 1, 0)", n ? ", " : "", n,
                       speaker < 4 ? fmt::format("'k{}'", speaker) : "NULL",
                       speaker == 5 ? "microphone" : "system", n, words(length(rng)), n * step,
                       n * step + step * 0.9);
  }
  sql += ";" SCREENS;
  // Screens fall in the middle of six-minute slots, from 180 to 7,020 seconds, all within the two
  // hours.
  for (int n = 0; n < 20; ++n)
    sql += fmt::format("{}('o{}', '{{m}}', {}, 1, 1, 1, '{}')", n ? ", " : "", n, (n + 0.5) * 360,
                       words(40));
  return sql + ";";
}

// Runs the same meeting with three budgets in bytes. The first is one byte too small for the full
// form, so dropping times and repeated names is enough. The other two force lines out, the last
// one with long notes that also need room.
TEST_F(SummaryInputsTest, ATwoHourMeetingIsShortenedToFitTheBuiltInModel) {
  meeting("m", kJune3At1305, kJune3At1305 + 7200, two_hour_meeting_rows());
  const auto budget = meeting_text_budget(settings::builtin_llm_profile());
  ASSERT_TRUE(budget);
  const std::string whole = text_of("m");
  // At four bytes a token this demands more than 131,072 bytes, well above the budget of 98,304,
  // so the later cases really have to cut.
  ASSERT_GT(whole.size() / 4, 32768u) << "the fixture must overflow the context";
  EXPECT_EQ(whole.find("shortened"), std::string::npos);

  // The user's notes, sent whole, take their room from the transcript's.
  std::string long_notes;
  for (int n = 0; long_notes.size() < 20'000; ++n)
    long_notes += fmt::format("- point {}: follow up with the vendor about the invoice\n", n);
  // Notes are trimmed when rendered, so the last line feed has to go for the comparison at the end
  // of the text to match.
  long_notes.pop_back();

  struct Case {
    std::string name;
    std::size_t budget;
    std::string note;
    bool cut; // lines were left out
    std::string notes;
  };
  const Case cases[] = {
      {"the compact form fits", whole.size() - 1,
       "Transcript: shortened to fit the model, without the lines' times and repeated speaker "
       "names",
       false, ""},
      {"the built-in model's budget", *budget, "Transcript: shortened to fit the model, ", true,
       ""},
      {"the built-in model's budget with long notes", *budget,
       "Transcript: shortened to fit the model, ", true, long_notes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew in each round; an empty string removes the notes of the round before.
    exec(fmt::format("UPDATE meeting SET humanNotes = '{}' WHERE id = 'm'", c.notes));
    // The profile stays remote, so no local model has to be running, and the budget is passed in
    // as an option instead.
    auto inputs = build_summary_inputs(
        app_, "m", remote_profile(), KickReason::User, {},
        {.sleeper = &clock_, .now = [this] { return clock_.now(); }, .text_budget = c.budget});
    ASSERT_TRUE(inputs) << inputs.error().message;
    const std::string& text = inputs->text;
    EXPECT_LE(text.size(), c.budget);
    EXPECT_NE(metadata_of(text).find(c.note), std::string::npos) << metadata_of(text);
    const std::string transcript = transcript_of(text);
    EXPECT_EQ(transcript.find("[00:"), std::string::npos) << "no per-line times";
    // The whole meeting's span: its first and its last line are both kept.
    EXPECT_NE(transcript.find("line0 "), std::string::npos);
    EXPECT_NE(transcript.find("line1399 "), std::string::npos);
    // The gap mark must appear exactly when lines were left out, so the compact form alone must
    // not contain it.
    EXPECT_EQ(transcript.find("[... ") != std::string::npos, c.cut);
    if (c.cut) {
      // 1,400 spoken lines and 20 screen texts are counted together.
      EXPECT_NE(metadata_of(text).find("of 1420 lines kept"), std::string::npos);
      // Kept parts come from the middle too, not only the ends.
      EXPECT_NE(transcript.find("line7"), std::string::npos);
      // For a budget of 98,304 this asks for more than 88,473 bytes, so a builder that cuts far
      // too much fails here.
      EXPECT_GT(text.size(), c.budget * 9 / 10) << "most of the room is used";
    }
    EXPECT_TRUE(logs_.contains("Meeting text for m shortened to fit the model's context"));
    EXPECT_NE(text.find("--- meeting metadata ---\nEnded: "), std::string::npos);
    if (!c.notes.empty()) {
      EXPECT_TRUE(text.ends_with("\n" + c.notes));
    }
  }
}

TEST(MeetingTextBudget, IsSetForTheBuiltInModelOnly) {
  EXPECT_EQ(meeting_text_budget(settings::builtin_llm_profile()), std::size_t{98304});
  // The kinds are listed by hand, so a new kind is covered only once it is added here.
  for (const auto kind : {settings::LlmProviderKind::OpenAi, settings::LlmProviderKind::Anthropic,
                          settings::LlmProviderKind::Ollama, settings::LlmProviderKind::Custom,
                          settings::LlmProviderKind::ClaudeCli, settings::LlmProviderKind::Codex}) {
    settings::LlmProfile profile;
    profile.provider = kind;
    EXPECT_EQ(meeting_text_budget(profile), std::nullopt) << settings::to_string(kind);
  }
}

// Builds with the built-in profile, which needs the local model to be ready first. The meeting has
// one segment and no screenshots, so the default clock causes no waiting.
class LocalSummaryInputsTest : public testing::LocalModelTest {
protected:
  void SetUp() override {
    LocalModelTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 1748955900, 'ended');"
         "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
         "VALUES ('s', 'm', 'system', 'Hi.', 1, 2, 1)");
  }
  Result<SummaryInputs> build(KickReason reason) {
    return build_summary_inputs(app_, "m", settings::builtin_llm_profile(), reason);
  }
};

TEST_F(LocalSummaryInputsTest, ALocalStartHeldBackByARecordingIsStillLoading) {
  install();
  go_live("other");
  EXPECT_EQ(build(KickReason::Summary).error().message,
            "Local LLM is still loading the model. Please wait a moment.");
  // Work still queued is run first; otherwise a start waiting in the queue would go unnoticed by
  // the check below.
  drain_blocking();
  EXPECT_TRUE(starts().empty());
}

// With the capabilities emptied, the local model's own message must reach the caller unchanged.
TEST_F(LocalSummaryInputsTest, ALocalFailureIsTheCallsError) {
  state_->capabilities = {};
  EXPECT_EQ(build(KickReason::User).error().message,
            "This device can't run the local model. Choose a different summary provider in "
            "settings.");
}

// Fractions are cut off, negative and NaN values count as zero, and hours grow past two digits
// instead of wrapping: 443,045 seconds is 123 hours, 4 minutes and 5 seconds.
TEST(FormatHms, WritesWholeSecondsAsHoursMinutesSeconds) {
  const std::pair<double, const char*> cases[] = {
      {0, "00:00:00"},    {0.4, "00:00:00"},          {5, "00:00:05"},
      {3723, "01:02:03"}, {3725.9, "01:02:05"},       {443045, "123:04:05"},
      {-3, "00:00:00"},   {std::nan(""), "00:00:00"}, {-0.5, "00:00:00"},
  };
  for (const auto& [seconds, expected] : cases)
    EXPECT_EQ(format_hms(seconds), expected) << seconds;
}

TEST(FormatLocalTime, WritesTheMomentInTheZoneWithEnglishNames) {
  // The cases without a usable zone name fall back to the process's zone, so that has to be fixed
  // for them.
  PinnedZone london("Europe/London");
  const std::string zone = "Europe/London";
  struct Case {
    double at;
    std::optional<std::string> zone;
    const char* expected;
  };
  // Seconds are dropped, not rounded: 59.9 seconds past 14:05 is still 14:05. Half-hour offsets
  // work in both directions: 13:05 UTC is 18:35 at +05:30, and 09:30 UTC is 06:00 at -03:30.
  const Case cases[] = {
      {kJune3At1305, zone, "Tuesday 3 June 2025, 14:05 local time (Europe/London, UTC+01:00)"},
      {kJune3At1305 + 59.9, zone,
       "Tuesday 3 June 2025, 14:05 local time (Europe/London, UTC+01:00)"},
      {kJan15At0930, zone,
       "Wednesday 15 January 2025, 09:30 local time (Europe/London, UTC+00:00)"},
      {kJan15At0930, "America/New_York",
       "Wednesday 15 January 2025, 04:30 local time (America/New_York, UTC-05:00)"},
      {kJune3At1305, "Asia/Kolkata",
       "Tuesday 3 June 2025, 18:35 local time (Asia/Kolkata, UTC+05:30)"},
      {kJan15At0930, "America/St_Johns",
       "Wednesday 15 January 2025, 06:00 local time (America/St_Johns, UTC-03:30)"},
      // Without a known zone: the process's local time, unnamed.
      {kJune3At1305, std::nullopt, "Tuesday 3 June 2025, 14:05 local time (UTC+01:00)"},
      {kJune3At1305, "Not/AZone", "Tuesday 3 June 2025, 14:05 local time (UTC+01:00)"},
      // Outside the calendar: the epoch (London kept UTC+1 all through 1970).
      {std::nan(""), zone, "Thursday 1 January 1970, 01:00 local time (Europe/London, UTC+01:00)"},
      {std::numeric_limits<double>::infinity(), zone,
       "Thursday 1 January 1970, 01:00 local time (Europe/London, UTC+01:00)"},
      {1e300, zone, "Thursday 1 January 1970, 01:00 local time (Europe/London, UTC+01:00)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_local_time(c.at, c.zone), c.expected) << c.at;
}

// TZ may start with a colon, which is not part of the name that comes back.
TEST(LocalZoneName, PrefersTheZoneTzNames) {
  PinnedZone pinned("Europe/London");
  EXPECT_EQ(local_zone_name(), "Europe/London");
  PinnedZone::set(":Europe/Paris");
  EXPECT_EQ(local_zone_name(), "Europe/Paris");
  // A value that names no zone falls back to the system's zone, as if unset.
  PinnedZone::set(nullptr);
  // Read with TZ unset, as the system's zone differs between machines and cannot be written here
  // as a constant.
  const auto system_zone = local_zone_name();
  PinnedZone::set("Nowhere/City");
  EXPECT_EQ(local_zone_name(), system_zone);
  PinnedZone::set("../../../etc/passwd");
  EXPECT_EQ(local_zone_name(), system_zone);
}

// The heading before the task appears only when there is a meeting text to separate it from;
// without one the message is the bare task.
TEST(ComposeUserMessage, PutsTheTaskAfterTheMeetingText) {
  EXPECT_EQ(compose_user_message(std::string("Meeting"), "Summarize."),
            "Meeting\n\n--- Your task ---\nSummarize.");
  EXPECT_EQ(compose_user_message(std::nullopt, "Summarize."), "Summarize.");
  EXPECT_EQ(system_message("guard"), (ChatMessage{"system", "guard"}));
  EXPECT_EQ(user_message("text"), (ChatMessage{"user", "text"}));
}

} // namespace
} // namespace vorma::app::llm
