/*
 * Runs the review commands against a test library and compares their JSON, errors and emitted
 * events with what the database rows and stored audio should give. Tests insert meetings, lines
 * and voice references, some by raw SQL, then go through `call`, so argument checks are covered
 * along with the queries. Audio comes from one shard per heard meeting, which makes a line's
 * position decide whether a clip can be cut. Limits are tested from both sides: one row that just
 * fits and one that just misses. Failures are forced by renaming a table, and tests that go on
 * afterwards must rename it back.
 */
#include "app/speaker/commands/voice_ref_review.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/speaker/testing/core_fixture.h"
#include "app/speaker/testing/review_fixture.h"
#include "app/speaker/testing/voiceref_audio_fixture.h"
#include "app/speaker/voiceref_shards.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker::commands {
namespace {

namespace audio_fx = testing::voiceref_audio;
using testing::review::kDay;
using testing::review::Line;
using testing::review::MeetingRow;

// Meeting ids must be UUIDs for their audio to be stored.
std::string meeting_id(int n) { return fmt::format("00000000-0000-4000-8000-{:012}", n); }

// A line's embedding at cosine distance `d` from the probe voice.
std::vector<std::uint8_t> voice_at(double d) {
  // The blob goes straight into an embedding column, so a test picks how alike two voices are by
  // distance alone: 0 is the probe voice itself.
  return inference::embedding_to_blob(testing::core::at_distance(d));
}

// Every meeting with audio has 12 s of tone from its start in one shard, so
// a line's clip is as long as its window up to 12 s and nothing after.
class ReviewCommands
    : public testing::review::ReviewLibraryOn<app::commands::testing::LibraryCommandTest> {
protected:
  // The base class goes first because `dir_` and `state_` are used right after it. The directory
  // must exist before `heard_meeting` writes a shard, and the ASSERT stops a test whose audio
  // could not be stored.
  void SetUp() override {
    ReviewLibraryOn::SetUp();
    state_->voicerefs_dir = dir_.path() / "voicerefs";
    ASSERT_TRUE(ensure_voicerefs_dir(state_->voicerefs_dir));
  }

  // Inserts the meeting row, then one shard, index 0 at offset 0.0, under the same id. Line times
  // therefore equal positions in the tone: a line from 5.1 to 14.1 finds audio from 5.1 to 12
  // only.
  std::string heard_meeting(int n, const MeetingRow& row = {}) {
    const std::string id = meeting_id(n);
    meeting(id, row);
    // Encoded once and shared by all later calls, as every heard meeting gets the same tone.
    static const auto tone = audio_fx::session_mp3(audio_fx::steady(12, true));
    audio_fx::write_shard(state_->voicerefs_dir, id, 0, 0.0, tone);
    return id;
  }
  // The row alone, with no shard: lines of such a meeting can pass the database's conditions and
  // still fail when the clip is cut.
  std::string silent_meeting(int n, const MeetingRow& row = {}) {
    const std::string id = meeting_id(n);
    meeting(id, row);
    return id;
  }

  // EXPECT is used because ASSERT can't leave a function that returns a value. After a failure the
  // caller gets null JSON and the test carries on, already marked as failed.
  OrderedJson ok(CommandResult result) {
    EXPECT_TRUE(result) << result.error().message;
    return result ? *result : OrderedJson();
  }
  OrderedJson library_clips() {
    return ok(call("db_list_unassigned_clips", Json::object(), db_list_unassigned_clips_command));
  }
  OrderedJson meeting_voices(std::string_view id) {
    return ok(call("db_meeting_voices", Json{{"meetingId", id}}, db_meeting_voices_command));
  }
  OrderedJson candidates(std::string_view speaker) {
    return ok(call("db_list_voice_ref_candidates", Json{{"speakerId", speaker}},
                   db_list_voice_ref_candidates_command));
  }
  // Keeps the list's order, so one string comparison checks membership, order and count together;
  // an empty list gives "".
  static std::string ids(const OrderedJson& list) {
    std::string out;
    for (const OrderedJson& entry : list)
      out += (out.empty() ? "" : ",") + entry["segmentId"].get<std::string>();
    return out;
  }
  // Payloads are dumped to text in the order sent. Other events are dropped, so tests that want
  // complete silence look at `shell_.emitted()` instead.
  std::vector<std::string> invalidations() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      if (e.event == "db:invalidated") out.push_back(e.payload.dump());
    return out;
  }
};

TEST_F(ReviewCommands, ClipsNeedSevenSecondsOfLineAndOfAudioFromARecentMeeting) {
  // `landed_days_ago` only feeds the expected lapse time. It repeats the age the meeting row
  // should be counted from, and must be set by hand when that age is not one day.
  struct Case {
    const char* id;
    MeetingRow meeting;
    bool heard;
    double start, end;
    bool listed;
    double landed_days_ago = 1;
  };
  // The limits are met exactly or missed by a little: 7 s passes, 6.9 s fails, whether the line or
  // the tone is what ends early. At 7.5 days the expected `lapsesAt` is now + (7 - 7.5) days, half
  // a day in the past, yet the clip is still listed; at 8.5 days it is gone. The phone meeting is
  // 20 days old but landed yesterday, so its lapse lies six days ahead.
  const Case cases[] = {
      {"exactly-seven", {}, true, 0, 7, true},
      {"line-too-short", {}, true, 0, 6.9, false},
      {"audio-runs-out", {}, true, 5.1, 14.1, false}, // 6.9 s before the tone ends
      {"no-audio", {}, false, 0, 9, false},
      // Listed for a day after the announced lapse.
      {"seven-and-a-half-days", {.days_ago = 7.5}, true, 0, 8, true, 7.5},
      {"eight-and-a-half-days", {.days_ago = 8.5}, true, 0, 8, false},
      {"landed-from-phone", {.days_ago = 20, .landed_days_ago = 1}, true, 0, 8, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A meeting of its own for each case keeps the limit of three clips per meeting from hiding a
    // line that should be listed.
    const std::string m = c.heard ? heard_meeting(++n, c.meeting) : silent_meeting(++n, c.meeting);
    line({.id = c.id, .meeting = m, .start = c.start, .end = c.end});
  }

  const OrderedJson clips = library_clips();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Points into `clips`, which therefore has to outlive the loop body; null means the case's
    // line was not offered.
    const OrderedJson* clip = nullptr;
    for (const OrderedJson& listed : clips)
      if (listed["segmentId"] == c.id) clip = &listed;
    // Checks both directions: a missing clip and an unwanted one fail alike. The cases that are
    // rightly absent then skip the field checks.
    ASSERT_EQ(clip != nullptr, c.listed);
    if (!clip) continue;
    EXPECT_NEAR((*clip)["duration"].get<double>(), c.end - c.start, 1e-9);
    EXPECT_NEAR((*clip)["lapsesAt"].get<double>(), now_ + (7 - c.landed_days_ago) * kDay, 1e-3);
  }
}

TEST_F(ReviewCommands, ClipJsonCarriesTheMeetingAndTheRunnerUp) {
  const std::string m = heard_meeting(1, {.title = "Planning"});
  speaker("ana", "Ana", 9);
  line({.id = "l1",
        .meeting = m,
        .source = "system",
        .end = 8,
        .runner_up = "ana",
        .runner_up_margin = 0.1,
        .text = "hello there"});
  const OrderedJson clips = library_clips();
  ASSERT_EQ(clips.size(), 1u);
  // A copy, so the time-dependent fields can be checked with a tolerance and erased. The dump of
  // what is left then checks key order as well as values, since OrderedJson keeps insertion order.
  OrderedJson clip = clips[0];
  EXPECT_NEAR(clip["date"].get<double>(), now_ - kDay, 1e-3);
  EXPECT_NEAR(clip["duration"].get<double>(), 8.0, 1e-9);
  clip.erase("date");
  clip.erase("duration");
  clip.erase("lapsesAt");
  EXPECT_EQ(clip.dump(), fmt::format(R"({{"segmentId":"l1","meetingId":"{}","meetingTitle":)"
                                     R"("Planning","sampleText":"hello there","source":)"
                                     R"("system","runnerUp":{{"speakerId":"ana",)"
                                     R"("speakerLabel":"Ana","speakerColor":9}}}})",
                                     m));
  // Listing is a pure read: an event here would make windows reload for nothing.
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(ReviewCommands, EachMeetingOffersItsLongestLinesOnly) {
  // Twelve long lines past the tone's end, then one that can be heard.
  const std::string wide = heard_meeting(1);
  // Lengths run from 10 s down to 8.9 s, all longer than the 7.5 s of `w-heard`, which is thus
  // thirteenth by length. None has audio at 100 s.
  for (int i = 0; i < 12; ++i)
    line({.id = fmt::format("w{:02}", i), .meeting = wide, .start = 100, .end = 110 - i * 0.1});
  line({.id = "w-heard", .meeting = wide, .start = 0, .end = 7.5});
  // Forty-eight such lines before the heard one.
  const std::string deep = heard_meeting(2);
  // Lengths run from 10 s to 7.65 s, so `d-heard` is forty-ninth by length and comes after 48
  // failed reads.
  for (int i = 0; i < 48; ++i)
    line({.id = fmt::format("d{:02}", i), .meeting = deep, .start = 100, .end = 110 - i * 0.05});
  line({.id = "d-heard", .meeting = deep, .start = 0, .end = 7.5});
  // Five heard lines.
  const std::string busy = heard_meeting(3);
  for (int i = 0; i < 5; ++i)
    line({.id = fmt::format("b{}", i), .meeting = busy, .start = 0, .end = 9 - i * 0.1});

  // The library list gives up on the first two meetings before reaching their audible line and
  // takes three from the third. For a single meeting the search goes deeper: it finds the
  // thirteenth line but not the forty-ninth, and the limit of three does not apply.
  EXPECT_EQ(ids(library_clips()), "b0,b1,b2");
  EXPECT_EQ(ids(meeting_voices(wide)["clips"]), "w-heard");
  EXPECT_EQ(ids(meeting_voices(deep)["clips"]), "");
  EXPECT_EQ(ids(meeting_voices(busy)["clips"]), "b0,b1,b2,b3,b4");
}

TEST_F(ReviewCommands, AtMostFortyClipsFromFortyEightReads) {
  const std::string crowded = heard_meeting(1);
  // Every line is audible, from 9.5 s down to 9.06 s, and 45 reads would be allowed, so the cap of
  // 40 clips is what cuts this list.
  for (int i = 0; i < 45; ++i)
    line({.id = fmt::format("c{:02}", i), .meeting = crowded, .end = 9.5 - i * 0.01});
  EXPECT_EQ(meeting_voices(crowded)["clips"].size(), 40u);

  // Older meetings without audio use up the reads before the heard one's turn.
  exec(fmt::format("DELETE FROM segment WHERE meetingId = '{}'", crowded));
  line({.id = "late", .meeting = crowded, .end = 8});
  for (int k = 0; k < 16; ++k) {
    // Ids start at 10 to stay clear of the crowded meeting's 1. At five days old these meetings
    // are tried before the one-day-old meeting that holds `late`.
    const std::string quiet = silent_meeting(10 + k, {.days_ago = 5});
    for (int i = 0; i < 3; ++i)
      line({.id = fmt::format("q{}-{}", k, i), .meeting = quiet, .end = 9 - i * 0.1});
    SCOPED_TRACE(fmt::format("{} reads before", 3 * (k + 1)));
    // With k = 14 there are 45 failed reads, and `late` still gets the forty-sixth. With k = 15
    // the failures reach 48 and nothing is left for it. Reads count against the budget even when
    // they give no clip.
    EXPECT_EQ(ids(library_clips()), k < 15 ? "late" : "");
  }
}

TEST_F(ReviewCommands, MeetingVoicesAreItsClipsThenItsUnreviewedPrints) {
  const std::string empty = heard_meeting(1);
  // A meeting without voices still returns both keys with empty arrays, so a caller never has to
  // test for a missing key.
  EXPECT_EQ(meeting_voices(empty).dump(), R"({"clips":[],"prints":[]})");

  const std::string m = heard_meeting(2, {.title = "Review"});
  const std::string other = heard_meeting(3);
  speaker("ana", "Ana", 4);
  line({.id = "free", .meeting = m, .end = 8});
  // Assigned to a speaker, so it is no clip to name, but it is the source of the print in slot 0.
  // It is redacted: the print below keeps its `segmentId` while `segmentText` is null.
  line({.id = "said", .meeting = m, .speaker = "ana", .end = 8, .redacted = true});
  // Only slot 0 meets both conditions. Slot 1 has a clip but belongs to the other meeting; slot 2
  // belongs to this meeting but has a NULL clip.
  exec(fmt::format("INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, duration, "
                   "createdAt, meetingId, segmentId, source) VALUES "
                   "('ana', 0, X'00', X'00', 8, 50, '{0}', 'said', 'microphone'), "
                   "('ana', 1, X'01', X'00', 8, 60, '{1}', NULL, NULL), "
                   "('ana', 2, X'02', NULL, 8, 70, '{0}', NULL, NULL)",
                   m, other));

  const OrderedJson voices = meeting_voices(m);
  EXPECT_EQ(ids(voices["clips"]), "free");
  ASSERT_EQ(voices["prints"].size(), 1u) << "other meetings' and clipless references stay out";
  OrderedJson print = voices["prints"][0];
  EXPECT_NEAR(print["meetingStartedAt"].get<double>(), now_ - kDay, 1e-3);
  print.erase("meetingStartedAt");
  EXPECT_EQ(print.dump(),
            fmt::format(R"({{"speakerId":"ana","speakerLabel":"Ana","speakerColor":4,"slot":0,)"
                        R"("duration":8.0,"createdAt":50.0,"ambiguous":false,"meetingId":"{}",)"
                        R"("meetingTitle":"Review","segmentId":"said","segmentText":null,)"
                        R"("source":"microphone"}})",
                        m));
}

TEST_F(ReviewCommands, MeetingVoicesStopsAtTheFirstFailure) {
  const std::string m = heard_meeting(1);
  const auto voices = [&] {
    return call("db_meeting_voices", Json{{"meetingId", m}}, db_meeting_voices_command);
  };
  // Breaks the query for the clips, which come first. The error names that query, which shows the
  // failure is passed on as it is and not turned into an empty list.
  exec("ALTER TABLE sync_state RENAME TO sync_state_gone");
  auto clips_failed = voices();
  ASSERT_FALSE(clips_failed);
  EXPECT_TRUE(clips_failed.error().message.starts_with(
      "Failed to prepare fetch_unassigned_eligible_segments: "))
      << clips_failed.error().message;

  // The first table must come back before the second goes, or the clip query would fail again and
  // the prints would never be reached.
  exec("ALTER TABLE sync_state_gone RENAME TO sync_state");
  exec("ALTER TABLE voice_reference RENAME TO voice_reference_gone");
  auto prints_failed = voices();
  ASSERT_FALSE(prints_failed);
  EXPECT_TRUE(
      prints_failed.error().message.starts_with("Failed to prepare fetch_unreviewed_voice_refs: "))
      << prints_failed.error().message;

  // `voice_reference` is still renamed here, yet the error is about the key: arguments are checked
  // before any table is read.
  auto missing = call("db_meeting_voices", Json::object(), db_meeting_voices_command);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "command db_meeting_voices missing required key meetingId");
}

TEST_F(ReviewCommands, ConfirmingAPrintTakesItOffTheQueue) {
  const std::string m = heard_meeting(1);
  speaker("ana", "Ana", 4);
  EXPECT_EQ(ok(call("db_get_voice_references", Json{{"speakerId", "ana"}},
                    db_get_voice_references_command))
                .dump(),
            "[]");
  // Inserted as slot 2, then slot 0, so the ascending order of the result can't come from
  // insertion order. One has a clip and one has NULL, to give both values of `hasAudio`.
  exec(fmt::format("INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, duration, "
                   "createdAt, meetingId) VALUES ('ana', 2, X'00', X'00', 8, 50, '{}'), "
                   "('ana', 0, X'01', NULL, 9, 40, NULL)",
                   m));
  const OrderedJson slots = ok(
      call("db_get_voice_references", Json{{"speakerId", "ana"}}, db_get_voice_references_command));
  EXPECT_EQ(slots.dump(),
            fmt::format(R"([{{"speakerId":"ana","slot":0,"hasAudio":false,"duration":9.0,)"
                        R"("createdAt":40.0,"ambiguous":false,"meetingId":null,)"
                        R"("meetingTitle":null,"segmentId":null,"segmentText":null,)"
                        R"("source":null}},{{"speakerId":"ana","slot":2,"hasAudio":true,)"
                        R"("duration":8.0,"createdAt":50.0,"ambiguous":false,"meetingId":"{}",)"
                        R"("meetingTitle":null,"segmentId":null,"segmentText":null,)"
                        R"("source":null}}])",
                        m));

  // Runs the command again on every call, so a later check sees the database as it is after the
  // marks.
  const auto queue = [&] {
    return ok(call("db_list_unreviewed_voice_refs", Json::object(),
                   db_list_unreviewed_voice_refs_command));
  };
  ASSERT_EQ(queue().size(), 1u) << "the reference without a clip is never reviewed";
  EXPECT_EQ(queue()[0]["slot"], 2);

  const auto mark = [&](Json args) {
    return call("db_mark_voice_ref_reviewed", std::move(args), db_mark_voice_ref_reviewed_command);
  };
  EXPECT_TRUE(ok(mark(Json{{"speakerId", "ana"}, {"slot", 2}})).is_null());
  EXPECT_EQ(queue().dump(), "[]");
  EXPECT_TRUE(ok(mark(Json{{"speakerId", "ana"}, {"slot", 1}})).is_null()) << "no such slot";
  // Two identical events, one per successful call, including the call for slot 1, which changed no
  // row.
  EXPECT_EQ(invalidations(), std::vector<std::string>(2, R"({"domains":["speakers"]})"));

  // A slot given as text is refused, not converted, even though "2" would name a real slot.
  auto bad = mark(Json{{"speakerId", "ana"}, {"slot", "2"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with(
      "invalid args `slot` for command `db_mark_voice_ref_reviewed`: "))
      << bad.error().message;
  // With the table gone the update itself fails, and the message must name both speaker and slot.
  exec("ALTER TABLE voice_reference RENAME TO voice_reference_gone");
  auto failed = mark(Json{{"speakerId", "ana"}, {"slot", 2}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(
      failed.error().message.starts_with("Failed to mark voice reference reviewed (ana, slot 2): "))
      << failed.error().message;
  EXPECT_EQ(invalidations().size(), 2u) << "a failure announces nothing";
}

TEST_F(ReviewCommands, CandidatesAreTheLinesLeastLikeTheStoredPrints) {
  speaker("ana", "Ana");
  exec(fmt::format("INSERT INTO voice_reference (speakerId, slot, embedding, duration, createdAt) "
                   "VALUES ('ana', 0, {}, 8, 1)",
                   testing::vrs::sql_blob(voice_at(0))));
  struct Candidate {
    const char* id;
    double distance;
  };
  // Newest meeting first; within a meeting the longest line first.
  const std::vector<std::vector<Candidate>> meetings = {
      {{"a-near", 0.04}, {"a1", 0.2}, {"a2", 0.9}},
      {{"b1", 0.06}, {"b2", 0.5}, {"b-third", 1.2}}, // two per meeting
      {{"c-unheard", 1.5}, {"c1", 0.3}, {"c2", 0.055}},
      {{"d1", 1.0}},
  };
  for (std::size_t k = 0; k < meetings.size(); ++k) {
    const std::string m = heard_meeting(static_cast<int>(k) + 1, {.days_ago = 1.0 + k});
    // Starts again for each meeting and drops by half a second per line: 9.5, 9.0, 8.5, all above
    // the seven seconds a clip needs.
    double length = 9.5;
    for (const Candidate& c : meetings[k]) {
      const bool unheard = std::string_view(c.id) == "c-unheard";
      line({.id = c.id,
            .meeting = m,
            .speaker = "ana",
            .start = unheard ? 100.0 : 0.0,
            .end = (unheard ? 100.0 : 0.0) + length,
            .embedding = voice_at(c.distance)});
      length -= 0.5;
    }
  }
  // Seven lines qualify; the one closest to the stored print is the seventh.
  EXPECT_EQ(ids(candidates("ana")), "d1,a2,b2,c1,a1,b1");
  EXPECT_TRUE(shell_.emitted().empty());

  // With slot 0 taken already, these fill the three slots a speaker has, and the lines that
  // qualified a moment ago are no longer offered.
  exec("INSERT INTO voice_reference (speakerId, slot, embedding, duration, createdAt) "
       "VALUES ('ana', 1, X'00', 8, 1), ('ana', 2, X'00', 8, 1)");
  EXPECT_EQ(candidates("ana").dump(), "[]") << "no free slot";

  // Without prints every qualifying line is new: the newest first, two per meeting.
  speaker("bo", "Bo");
  // The same lines move to a speaker with nothing stored, so only the comparison with prints
  // changes.
  exec("UPDATE segment SET speakerId = 'bo' WHERE speakerId = 'ana'");
  const OrderedJson fresh = candidates("bo");
  // `a-near` is now welcome and pushes `a2` out of its meeting's two places; `d1` would be the
  // seventh.
  EXPECT_EQ(ids(fresh), "a-near,a1,b1,b2,c1,c2");
  EXPECT_EQ(fresh[0].size(), 6u);
  EXPECT_NEAR(fresh[0]["duration"].get<double>(), 9.5, 1e-9);
}

} // namespace
} // namespace vorma::app::speaker::commands
