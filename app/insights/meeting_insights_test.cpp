/*
 * Checks the meeting figures from end to end: each test stores meetings, lines and rollups in a
 * test library, calls the fetch command and compares the JSON it answers with. The figures of the
 * meeting itself come from its lines, whereas the typical values come from rollup rows that a test
 * stores by hand for other meetings. Expected numbers are small enough to work out from the lines
 * above them.
 */
#include "app/insights/meeting_insights.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/insights/commands/insights_commands.h"
#include "app/insights/testing/insight_library.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::insights {
namespace {

// Provides a library with three speakers, of whom only "me" is the user, and an app through which
// the command finds the database. The base SetUp has to run first, since the pool handed to the
// state and the speaker helper both come from the base class.
class MeetingInsightsTest : public testing::InsightLibrary {
protected:
  MeetingInsightsTest() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    InsightLibrary::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
    speaker("me", "Me", /*is_user=*/true, 3);
    speaker("ann", "Ann");
    speaker("bob", std::nullopt);
  }

  // The command's answer; a failure reads as its text.
  OrderedJson fetch(const std::string& meeting_id) {
    CommandContext call("db_fetch_meeting_insights", Json{{"meetingId", meeting_id}}, "main",
                        app_);
    auto answer = db_fetch_meeting_insights_command(call);
    // The error becomes a JSON string, which is not null, so a failed call cannot pass a test that
    // expects null, and the dump shows the reason.
    if (!answer) return OrderedJson("error: " + answer.error().message);
    return *answer;
  }

  // A stored rollup of another meeting that ran `seconds`, with the given
  // speech of the user and of the whole meeting.
  void other(const std::string& id, double seconds, double your_speech = 0, double speech = 0) {
    // With no speech for the user, no speaker row is stored at all, rather than one holding zero
    // seconds.
    std::vector<testing::StoredSpeaker> speakers;
    if (your_speech > 0) speakers.push_back({.speaker_id = "me", .speech_seconds = your_speech});
    rollup({.meeting_id = id, .started_at = 0, .ended_at = seconds, .speech_seconds = speech},
           speakers);
  }

  // The app is constructed from the shell and the runtime, so both must be declared before it:
  // members are initialized in declaration order and destroyed in reverse.
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

// Three ways to have nothing to show: the meeting does not exist, it has no lines, or its only
// line is redacted.
TEST_F(MeetingInsightsTest, NothingSaidIsNull) {
  ended_meeting("empty", 0, 600);
  ended_meeting("hidden", 0, 600);
  line("hidden", "me", 0, 5, "secret words", std::nullopt, /*redacted=*/true);
  for (const char* id : {"nowhere", "empty", "hidden"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(fetch(id).is_null()) << fetch(id).dump();
  }
}

TEST_F(MeetingInsightsTest, KeysComeInTheViewsOrder) {
  ended_meeting("m", 0, 600);
  line("m", "me", 0, 10, "hello there");
  // A line without a speaker is needed for notMatched to be an object instead of null.
  line("m", std::nullopt, 10, 12, "hm");
  const OrderedJson answer = fetch("m");
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"lengthSeconds", "words", "wordsPerMinute", "people",
                                            "notMatchedShare", "yourShare", "import", "typical",
                                            "peopleRows", "notMatched"}));
  // Comparing the dumped text also fixes the key order within a row. Seconds are doubles and print
  // with a decimal point, counts do not, and the rate is null because the line has no word
  // timings.
  EXPECT_EQ(answer["peopleRows"][0].dump(),
            R"({"speakerId":"me","label":"Me","color":3,"isUser":true,"words":2,"turns":1,)"
            R"("averageTurnSeconds":10.0,"longestTurnSeconds":10.0,"questions":0,)"
            R"("wordsPerMinute":null})");
  // No other meeting is stored, so the object is present with two empty medians.
  EXPECT_EQ(answer["typical"].dump(), R"({"lengthSeconds":null,"yourShare":null})");
  EXPECT_EQ(answer["notMatched"].dump(), R"({"seconds":2.0,"words":1,"utterances":1})");
}

// Words add up to 6 + 3 + 3 + 1 = 13 and speech to 30 + 30 + 30 = 90 s. The redacted line would
// add 100 s and three words if it counted.
TEST_F(MeetingInsightsTest, MeetingFigures) {
  ended_meeting("m", 1000, 1600);
  line("m", "me", 0, 30, "one two three four five six");
  line("m", "ann", 30, 60, "seven eight nine");
  // A double space must not produce an empty word, and the ideographic space U+3000 must separate
  // words as an ordinary space does, which makes three words.
  line("m", std::nullopt, 60, 90, "ten  eleven\u3000twelve");
  // Ends before it starts: its word and the utterance count, but it adds no time, so the unmatched
  // seconds stay at 30 instead of dropping to 20.
  line("m", std::nullopt, 90, 80, "backwards");
  line("m", "ann", 100, 200, "redacted words here", std::nullopt, /*redacted=*/true);
  const OrderedJson answer = fetch("m");
  // Comes from the meeting's own start and end, 1000 and 1600, not from where its lines stop.
  EXPECT_EQ(answer["lengthSeconds"], 600.0);
  EXPECT_EQ(answer["words"], 13);
  EXPECT_DOUBLE_EQ(answer["wordsPerMinute"].get<double>(), 13.0 / 600 * 60);
  EXPECT_EQ(answer["people"], 2);
  EXPECT_DOUBLE_EQ(answer["notMatchedShare"].get<double>(), 30.0 / 90);
  EXPECT_DOUBLE_EQ(answer["yourShare"].get<double>(), 30.0 / 90);
  EXPECT_EQ(answer["import"], false);
  EXPECT_EQ(answer["notMatched"].dump(), R"({"seconds":30.0,"words":4,"utterances":2})");
}

// In the instant case both lines have zero duration, so total speech is 0 and the share must be
// null instead of 0 divided by 0. The words and utterances are reported all the same.
TEST_F(MeetingInsightsTest, LinesWithoutSpeakersOnly) {
  struct Case {
    const char* name;
    double end;
    const char* share;
  };
  for (const Case& c : {Case{"timed", 4, "1.0"}, Case{"instant", 0, "null"}}) {
    SCOPED_TRACE(c.name);
    ended_meeting(c.name, 0, 600);
    line(c.name, std::nullopt, 0, c.end, "a b");
    line(c.name, std::nullopt, c.end, c.end, "c");
    const OrderedJson answer = fetch(c.name);
    EXPECT_EQ(answer["people"], 0);
    EXPECT_TRUE(answer["peopleRows"].empty());
    EXPECT_TRUE(answer["yourShare"].is_null());
    EXPECT_EQ(answer["notMatchedShare"].dump(), c.share);
    EXPECT_EQ(answer["notMatched"]["words"], 3);
    EXPECT_EQ(answer["notMatched"]["utterances"], 2);
    EXPECT_EQ(answer["notMatched"]["seconds"], c.end);
  }
}

TEST_F(MeetingInsightsTest, AnImportHasNoTypicalMeeting) {
  // Another meeting is stored so that the null below can only come from the import, not from a
  // lack of meetings to compare.
  other("o", 900);
  ended_meeting("imp", 0, 300, {.content_kind = "import"});
  line("imp", "me", 0, 10, "imported words");
  const OrderedJson answer = fetch("imp");
  EXPECT_EQ(answer["import"], true);
  EXPECT_TRUE(answer["typical"].is_null());
  EXPECT_EQ(answer["words"], 2);
  EXPECT_EQ(answer["lengthSeconds"], 300.0);
  EXPECT_EQ(answer["yourShare"], 1.0);
}

TEST_F(MeetingInsightsTest, TypicalLengthIsTheMedianOfTheOtherMeetings) {
  struct Case {
    std::vector<double> others;
    const char* typical;
  };
  // These cover no values, an even count that averages the middle two (600 and 1200 give 900), an
  // unsorted odd count, and a negative length that is kept as stored.
  const std::vector<Case> cases = {
      {{}, "null"}, {{600, 1200}, "900.0"}, {{300, 900, 600}, "600.0"}, {{-50}, "-50.0"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typical);
    // Clears what the previous case stored, as its meetings would otherwise join this case's
    // median.
    exec("DELETE FROM insight_meeting");
    const std::string id = "m" + std::to_string(++n);
    ended_meeting(id, 0, 60);
    line(id, "me", 0, 10, "hi");
    // The meeting's own stored row never counts.
    rollup({.meeting_id = id, .started_at = 0, .ended_at = 99999});
    for (std::size_t i = 0; i < c.others.size(); ++i)
      other(id + "-o" + std::to_string(i), c.others[i]);
    EXPECT_EQ(fetch(id)["typical"]["lengthSeconds"].dump(), c.typical);
  }
}

// Meetings where the user said nothing are left out rather than counted as 0. Were the two that
// have speech from others counted that way, the median of 0, 0, 0.25, 0.75 and 1 would be 0.25.
// They do still count toward the typical length.
TEST_F(MeetingInsightsTest, TypicalShareOnlyCountsMeetingsWhereTheUserSpoke) {
  ended_meeting("m", 0, 60);
  line("m", "me", 0, 10, "hi");
  other("with-you", 600, /*your_speech=*/25, /*speech=*/100);
  other("with-you-too", 600, 75, 100);
  other("without-you", 600, 0, 100);
  other("no-speech", 600, 0, 0);
  // A frozen row of a deleted meeting is history and still counts.
  rollup({.meeting_id = "gone", .started_at = 0, .ended_at = 600, .speech_seconds = 10,
          .frozen = true},
         {{.speaker_id = "me", .speech_seconds = 10}});
  rollup({.meeting_id = "someone-else", .started_at = 0, .ended_at = 600, .speech_seconds = 10},
         {{.speaker_id = "ann", .speech_seconds = 10}});
  const OrderedJson typical = fetch("m")["typical"];
  EXPECT_EQ(typical["yourShare"], 0.75); // median of 0.25, 0.75, 1
  EXPECT_EQ(typical["lengthSeconds"], 600.0);
}

TEST_F(MeetingInsightsTest, PeopleRows) {
  ended_meeting("m", 0, 600);
  // One array mixes both forms of entry, an object and a start and end pair. The line has four
  // words but only two entries, so a rate based on the text would be 80 a minute and not 40.
  const std::string timed = R"([{"word":"a","startTime":0,"endTime":1},[1,3]])";
  line("m", "me", 0, 30, "a b c d", timed);
  // Bob speaks before ann, so ann's place ahead of him below shows that ties do not follow the
  // order of speech. The question mark makes this his one question.
  line("m", "bob", 30, 40, "same words here?");
  line("m", "ann", 40, 50, "same words here and more");
  line("m", "me", 50, 60, "x");
  line("m", "bob", 60, 70, "y");
  line("m", "me", 70, 75, "z");
  line("m", "bob", 75, 100, "w");
  line("m", "me", 100, 115, "v");
  const OrderedJson rows = fetch("m")["peopleRows"];
  ASSERT_EQ(rows.size(), 3u);
  // Most words first; ann and bob tie on five words and keep id order.
  EXPECT_EQ(rows[0]["speakerId"], "me");
  EXPECT_EQ(rows[0]["words"], 7);
  EXPECT_EQ(rows[0]["turns"], 4);
  EXPECT_EQ(rows[0]["averageTurnSeconds"], 15.0); // 60 s over 4 turns
  EXPECT_EQ(rows[0]["longestTurnSeconds"], 30.0);
  EXPECT_EQ(rows[0]["wordsPerMinute"], 40.0); // only the first turn is timed: 2 entries, 3 s
  EXPECT_EQ(rows[1]["speakerId"], "ann");
  EXPECT_EQ(rows[1]["words"], 5);
  EXPECT_EQ(rows[1]["averageTurnSeconds"], 10.0); // one turn
  EXPECT_EQ(rows[2]["speakerId"], "bob");
  EXPECT_EQ(rows[2]["words"], 5);
  EXPECT_TRUE(rows[2]["label"].is_null());
  EXPECT_EQ(rows[2]["questions"], 1);
  EXPECT_TRUE(rows[2]["wordsPerMinute"].is_null());
}

// The rate uses the 3 s covered by the word timings, while the average turn uses the 30 s covered
// by the line.
TEST_F(MeetingInsightsTest, ATimedTurnGivesASpeakingRate) {
  ended_meeting("m", 0, 600);
  line("m", "me", 0, 30, "a b c", R"([[0,1],[1,2],{"startTime":2,"endTime":3}])");
  const OrderedJson rows = fetch("m")["peopleRows"];
  EXPECT_EQ(rows[0]["wordsPerMinute"], 60.0); // 3 words in 3 s
  EXPECT_EQ(rows[0]["averageTurnSeconds"], 30.0);
}

TEST_F(MeetingInsightsTest, ADeletedSpeakerHasNoRowAndIsNotTheUser) {
  // The user is the speaker that goes.
  exec("UPDATE speaker SET isUser = 0 WHERE id = 'me'; "
       "INSERT INTO speaker (id, label, isUser) VALUES ('a-gone', 'Gone', 1)");
  ended_meeting("m", 0, 600);
  line("m", "a-gone", 0, 30, "many many many words");
  line("m", "ann", 30, 40, "few");
  // The speaker row goes while its lines keep its id.
  exec("PRAGMA foreign_keys = OFF; DELETE FROM speaker WHERE id = 'a-gone'; "
       "PRAGMA foreign_keys = ON");
  // Confirms the setup: had the delete also cleared speakerId, the line would count as unmatched
  // and the checks below would be about a different case.
  ASSERT_EQ(rows("SELECT COUNT(*) FROM segment WHERE speakerId = 'a-gone'"), "1");
  const OrderedJson answer = fetch("m");
  EXPECT_EQ(answer["people"], 1);
  EXPECT_EQ(answer["peopleRows"][0]["speakerId"], "ann");
  EXPECT_TRUE(answer["yourShare"].is_null());
  // The deleted speaker's line still has an id, so its four words count as assigned and do not
  // turn up as unmatched.
  EXPECT_TRUE(answer["notMatched"].is_null());
}

// The user is among the speakers read for the meeting but has no counted line, hence no tally.
// That gives no row and a null share, not a share of 0.
TEST_F(MeetingInsightsTest, TheUserIsKnownFromSpeakersOnRedactedLinesToo) {
  ended_meeting("m", 0, 600);
  line("m", "ann", 0, 10, "only ann counts");
  line("m", "me", 10, 20, "hidden", std::nullopt, /*redacted=*/true);
  const OrderedJson answer = fetch("m");
  EXPECT_EQ(answer["people"], 1);
  EXPECT_TRUE(answer["yourShare"].is_null());
}

// From 600 to 100 gives -500, which is reported as 0, and the second case is 0 to begin with.
// Neither can be divided by, so the rate is null, while the words are still counted.
TEST_F(MeetingInsightsTest, AMeetingThatDoesNotRunForwardHasNoLength) {
  struct Case {
    const char* id;
    double started_at;
    double ended_at;
  };
  for (const Case& c : {Case{"backwards", 600, 100}, Case{"instant", 600, 600}}) {
    SCOPED_TRACE(c.id);
    ended_meeting(c.id, c.started_at, c.ended_at);
    line(c.id, "me", 0, 10, "words here");
    const OrderedJson answer = fetch(c.id);
    EXPECT_EQ(answer["lengthSeconds"], 0.0);
    EXPECT_TRUE(answer["wordsPerMinute"].is_null());
    EXPECT_EQ(answer["words"], 2);
  }
}

TEST_F(MeetingInsightsTest, AMeetingWithoutAnEndRunsToItsLastLine) {
  // Line times run from the start of the meeting, not on the clock that started_at uses: with a
  // start of 1000 and a last line ending at 120, the length is 120.
  meeting("live", 1000, std::nullopt, {.state = "recording"});
  line("live", "me", 0, 120, "still talking");
  EXPECT_EQ(fetch("live")["lengthSeconds"], 120.0);
}

TEST_F(MeetingInsightsTest, AMissingMeetingIdIsRefused) {
  // The call is built by hand because the fetch helper always supplies a meetingId.
  CommandContext call("db_fetch_meeting_insights", Json::object(), "main", app_);
  auto answer = db_fetch_meeting_insights_command(call);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message,
            "command db_fetch_meeting_insights missing required key meetingId");
}

} // namespace
} // namespace vorma::app::insights
