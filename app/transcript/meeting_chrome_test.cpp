/*
 * Checks the meeting page data against a real library database, mostly around one ended meeting
 * 'm' that runs from 1000 to 2000. The tests insert rows with plain SQL, load the chrome and
 * compare its fields, and where the written form matters they also pass it through
 * `write_meeting_chrome_json`. Together they fix the key order, the size of the first page, the
 * rule for learned voice references, the "starting" state and what a missing meeting or a failing
 * read gives.
 */
#include "app/transcript/meeting_chrome.h"

#include <algorithm>
#include <limits>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/speaker/store/rosters.h"
#include "app/speaker/store/voice_refs.h"

namespace vorma::app::transcript {
namespace {

// Names the same device for every meeting and records each id it is asked about, so a test can
// check both the answer and the question.
class FixedSyncOrigins final : public SyncOrigins {
public:
  std::optional<std::string> synced_from(std::string_view meeting_id) override {
    asked.emplace_back(meeting_id);
    return std::string("Work laptop");
  }
  std::vector<std::string> asked;
};

ChromeInputs inputs_for(std::string id) {
  ChromeInputs inputs;
  inputs.meeting_id = std::move(id);
  return inputs;
}

std::vector<std::string> sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

class MeetingChromeTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, title, startedAt, endedAt, state) "
         "VALUES ('m', 'Weekly', 1000, 2000, 'ended')");
  }

  // An empty meeting id stands for 'm'. Failures are recorded without stopping the test, and an
  // empty chrome is returned in their place.
  MeetingChrome load(ChromeInputs inputs = {}) {
    if (inputs.meeting_id.empty()) inputs.meeting_id = "m";
    auto chrome = load_meeting_chrome(pool(), inputs);
    EXPECT_TRUE(chrome) << chrome.error().message;
    EXPECT_TRUE(chrome && *chrome);
    return chrome && *chrome ? std::move(**chrome) : MeetingChrome{};
  }

  // Every line gets an embedding, so a first page without one shows that the column was left out
  // and not that it was missing. A line without a speaker gets an unquoted SQL NULL.
  void add_line(std::string_view id, std::string_view source, double start, double end,
                std::optional<std::string_view> speaker = std::nullopt) {
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, embedding, createdAt) VALUES ('{}', 'm', {}, '{}', 'hello', {}, "
                     "{}, X'0000803F', 1)",
                     id, speaker ? fmt::format("'{}'", *speaker) : "NULL", source, start, end));
  }
};

// The outer result must succeed while the optional inside it is empty; the page can then tell an
// unknown meeting from a broken read.
TEST_F(MeetingChromeTest, NoMeetingIsNothingNotAnError) {
  auto chrome = load_meeting_chrome(pool(), inputs_for("ghost"));
  ASSERT_TRUE(chrome) << chrome.error().message;
  EXPECT_FALSE(*chrome);
}

TEST_F(MeetingChromeTest, AnEmptyMeetingWritesEveryKeyInOrder) {
  const auto json = write_meeting_chrome_json(load());
  std::vector<std::string> keys;
  // Iteration follows insertion order, so comparing the vectors checks the order of the keys as
  // well as their names.
  for (const auto& [key, value] : json.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"meeting", "speakers", "notes", "screenshots",
                                            "firstSegments", "segmentCount", "talk",
                                            "voiceRefSpeakerIds", "learnedVoiceRefSpeakerIds",
                                            "provenance", "syncedFrom", "hintLocked"}));
  EXPECT_EQ(json["meeting"]["id"], "m");
  EXPECT_EQ(json["firstSegments"].dump(), "[]");
  EXPECT_EQ(json["segmentCount"], 0);
  EXPECT_EQ(json["talk"].dump(), "[]");
  EXPECT_EQ(json["speakers"].dump(), "[]");
  EXPECT_TRUE(json["syncedFrom"].is_null());
  EXPECT_EQ(json["hintLocked"], 0);
  EXPECT_EQ(json["provenance"].dump(),
            R"({"startCause":null,"stopCause":null,"startApp":null,"endApp":null,)"
            R"("userLinkedAt":null})");
}

TEST_F(MeetingChromeTest, FirstPageHoldsFortyLinesWithoutEmbeddingsAndCountsAll) {
  // Start times run against insertion order: "s00" starts at 40 and "s40" at 0. The page must
  // therefore sort by time, and "s00" is the line that falls off it while still being counted.
  for (int i = 0; i < 41; ++i)
    add_line(fmt::format("s{:02}", i), "microphone", 40 - i, 41 - i);
  const auto chrome = load();
  ASSERT_EQ(chrome.first_segments.size(), 40u);
  EXPECT_EQ(chrome.segment_count, 41);
  EXPECT_EQ(chrome.first_segments.front().id, "s40"); // earliest start first
  EXPECT_FALSE(chrome.first_segments.front().embedding);
}

TEST_F(MeetingChromeTest, RosterListsEachSpeakerOnceAndTalkKeepsUnattributedLines) {
  // Speaker 'x' takes part only in the other meeting and must not appear in this roster.
  exec("INSERT INTO speaker (id, label, color) VALUES ('a', 'Ann', 3), ('b', 'Bo', 4), "
       "('x', 'Elsewhere', 5);"
       "INSERT INTO meeting (id, startedAt, state) VALUES ('other', 1, 'ended');"
       "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES "
       "('m', 'a', 1), ('m', 'b', 1), ('other', 'x', 1)");
  add_line("s1", "microphone", 0, 2, "a");
  add_line("s2", "system", 2, 5, "a");
  add_line("s3", "microphone", 5, 6);
  add_line("s4", "system", 6, 10);
  const auto chrome = load();

  std::vector<std::string> ids;
  for (const auto& s : chrome.speakers)
    ids.push_back(s.id);
  // Sorted first, because this test does not fix the order of the roster.
  EXPECT_EQ(sorted(ids), (std::vector<std::string>{"a", "b"}));

  std::vector<TalkTotal> unattributed;
  for (const auto& t : chrome.talk)
    if (!t.speaker_id) unattributed.push_back(t);
  // The lines without a speaker stay apart by source: "s3" gives the microphone 6 - 5 = 1 second
  // and "s4" gives the system 10 - 6 = 4 seconds.
  ASSERT_EQ(unattributed.size(), 2u);
  std::sort(unattributed.begin(), unattributed.end(),
            [](const auto& l, const auto& r) { return l.source < r.source; });
  EXPECT_EQ(unattributed[0].source, "microphone");
  EXPECT_DOUBLE_EQ(unattributed[0].seconds, 1);
  EXPECT_EQ(unattributed[1].source, "system");
  EXPECT_DOUBLE_EQ(unattributed[1].seconds, 4);
  EXPECT_EQ(chrome.segment_count, 4);
}

// Meeting 'm' runs from 1000 to 2000; references without a meeting count as
// learned here when made from 1000 up to 2600.
TEST_F(MeetingChromeTest, VoiceReferenceListsFollowTheOldestReference) {
  // The oldest reference decides. In "before" it dates from 500 in another meeting, so the later
  // one from 'm' does not count as learned here. In "tied_oldest" both date from 1200, and it is
  // enough that one of them belongs to 'm'. The window includes its end: 2600 counts and 2600.5
  // does not.
  struct Case {
    const char* speaker;
    const char* refs; // "(slot, meetingId, createdAt), ..." of the speaker's references
    bool has_refs;
    bool learned_here;
  } cases[] = {
      {"here", "(0, 'm', 1500)", true, true},
      {"before", "(0, 'other', 500), (1, 'm', 1500)", true, false},
      {"loose_in_window", "(0, NULL, 2600)", true, true},
      {"loose_after_window", "(0, NULL, 2600.5)", true, false},
      {"loose_before_start", "(0, NULL, 999)", true, false},
      {"tied_oldest", "(0, 'other', 1200), (1, 'm', 1200)", true, true},
      {"no_refs", "", false, false},
  };
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('other', 1, 'ended')");
  for (const auto& c : cases) {
    exec(fmt::format("INSERT INTO speaker (id, label) VALUES ('{0}', '{0}');"
                     "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) "
                     "VALUES ('m', '{0}', 1)",
                     c.speaker));
    // An empty VALUES list is not valid SQL, so the speaker without references skips the insert
    // but stays in the roster.
    if (*c.refs == '\0') continue;
    // SQLite names the columns of a bare VALUES list column1, column2 and so on; the SELECT uses
    // those names and adds the values that all rows share.
    std::string values = c.refs;
    // Each "(slot, meeting, createdAt)" becomes a full row of the speaker.
    std::string sql =
        "INSERT INTO voice_reference (slot, meetingId, createdAt, speakerId, embedding, "
        "duration) SELECT column1, column2, column3, '" +
        std::string(c.speaker) + "', X'00', 8.0 FROM (VALUES " + values + ")";
    exec(sql);
  }
  // One load covers all the cases, since every speaker is in the roster of 'm' and is judged by
  // their own references.
  const auto chrome = load();
  for (const auto& c : cases) {
    const auto has = [&](const std::vector<std::string>& ids) {
      return std::find(ids.begin(), ids.end(), c.speaker) != ids.end();
    };
    EXPECT_EQ(has(chrome.voice_ref_speaker_ids), c.has_refs) << c.speaker;
    EXPECT_EQ(has(chrome.learned_voice_ref_speaker_ids), c.learned_here) << c.speaker;
  }
}

TEST_F(MeetingChromeTest, AMeetingStillRunningCountsEveryLooseReferenceAfterItsStart) {
  // Without an end time the window has no practical upper limit, so even a reference made at 1e12
  // counts.
  exec("UPDATE meeting SET endedAt = NULL, state = 'recording' WHERE id = 'm';"
       "INSERT INTO speaker (id) VALUES ('a');"
       "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('m', 'a', 1);"
       "INSERT INTO voice_reference (speakerId, slot, embedding, duration, createdAt) "
       "VALUES ('a', 0, X'00', 8.0, 1e12)");
  EXPECT_EQ(load().learned_voice_ref_speaker_ids, std::vector<std::string>{"a"});
}

// Both conditions are needed: the pending id must be that of the loaded meeting and the stored
// state must be "scheduled". A meeting that is already recording keeps its state even when its id
// is still pending.
TEST_F(MeetingChromeTest, OnlyTheArmedScheduledMeetingShowsAsStarting) {
  struct Case {
    const char* state;
    std::optional<std::string> pending;
    const char* shown;
  } cases[] = {
      {"scheduled", "m", "starting"},
      {"scheduled", "another", "scheduled"},
      {"scheduled", std::nullopt, "scheduled"},
      {"recording", "m", "recording"},
  };
  for (const auto& c : cases) {
    exec(fmt::format("UPDATE meeting SET state = '{}' WHERE id = 'm'", c.state));
    auto inputs = inputs_for("m");
    inputs.pending_meeting_id = c.pending;
    const auto chrome = load(inputs);
    EXPECT_EQ(chrome.meeting.state, c.shown) << c.state << " " << c.pending.value_or("-");
    // The new state exists only in the loaded value; the row keeps what was stored.
    EXPECT_EQ(rows("SELECT state FROM meeting WHERE id = 'm'"), c.state);
  }
}

TEST_F(MeetingChromeTest, NotesScreenshotsProvenanceHintsAndOrigin) {
  exec("INSERT INTO note (id, meetingId, text, startTime, createdAt, updatedAt) VALUES "
       "('timed', 'm', 'a', 5, 1, 1), ('untimed', 'm', 'b', NULL, 2, 2);"
       "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) VALUES "
       "('shot', 'm', 3, 640, 480, 1);"
       "INSERT INTO meeting_copied (meetingId, hintLocked) VALUES ('m', 2);"
       "UPDATE meeting SET startCause = 'user', stopCause = 'recovered' WHERE id = 'm'");
  auto sync = std::make_shared<FixedSyncOrigins>();
  auto inputs = inputs_for("m");
  inputs.media_dir = dir_.path() / "media";
  inputs.sync = sync;
  const auto chrome = load(inputs);

  ASSERT_EQ(chrome.notes.size(), 2u);
  // The note without a time comes first although it was created later.
  EXPECT_EQ(chrome.notes[0].id, "untimed");
  ASSERT_EQ(chrome.screenshots.size(), 1u);
  EXPECT_EQ(chrome.screenshots[0].path, (dir_.path() / "media" / "shot.png").string());
  EXPECT_EQ(chrome.hint_locked, 2);
  EXPECT_EQ(chrome.provenance.start_cause, meetings::StartCause::User);
  // The stored cause 'recovered' is not passed on as a stop cause, unlike the start cause 'user'.
  EXPECT_FALSE(chrome.provenance.stop_cause);
  EXPECT_EQ(chrome.synced_from, "Work laptop");
  // The origin is asked for exactly once, with the id of the loaded meeting.
  EXPECT_EQ(sync->asked, std::vector<std::string>{"m"});

  const auto json = write_meeting_chrome_json(chrome);
  EXPECT_EQ(json["screenshots"][0]["path"], chrome.screenshots[0].path.value());
  EXPECT_EQ(json["syncedFrom"], "Work laptop");
  EXPECT_TRUE(json["notes"][0]["startTime"].is_null());
}

TEST_F(MeetingChromeTest, APathThatIsNotUnicodeIsRepaired) {
  exec("INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) VALUES "
       "('shot', 'm', 3, 640, 480, 1)");
  auto inputs = inputs_for("m");
  // The byte 0xFF cannot occur in UTF-8. The expected path has the replacement character U+FFFD in
  // its place, which is the three bytes EF BF BD.
  inputs.media_dir = std::filesystem::path("/tmp/\xff");
  const auto chrome = load(inputs);
  ASSERT_EQ(chrome.screenshots.size(), 1u);
  EXPECT_EQ(chrome.screenshots[0].path, "/tmp/\xEF\xBF\xBD/shot.png");
}

TEST_F(MeetingChromeTest, AFailingReadFailsTheWholeChrome) {
  // The lock hints are the last database read of the load, so everything gathered before them has
  // to be given up for the error.
  exec("DROP TABLE meeting_copied");
  auto chrome = load_meeting_chrome(pool(), inputs_for("m"));
  ASSERT_FALSE(chrome);
  EXPECT_TRUE(chrome.error().message.starts_with("Failed to read hint locks for m: "))
      << chrome.error().message;
}

// A meeting with an empty roster passes an empty id list to both reads, which must answer with an
// empty list and not an error.
TEST_F(MeetingChromeTest, SpeakerReadsOfAnEmptyListAreEmpty) {
  auto with_refs = speaker::store::speaker_ids_with_voice_refs(pool(), {});
  ASSERT_TRUE(with_refs);
  EXPECT_TRUE(with_refs->empty());
  auto learned =
      speaker::store::speaker_ids_learned_in_meeting(pool(), {}, "m", 0,
                                                     std::numeric_limits<double>::max());
  ASSERT_TRUE(learned);
  EXPECT_TRUE(learned->empty());
}

} // namespace
} // namespace vorma::app::transcript
