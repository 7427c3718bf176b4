/*
 * Runs the playback commands against a small database and checks their answers, the token floor
 * and the events sent. Reference clips are blobs of zeros, since only their length matters: at 4
 * bytes a sample and 16000 samples a second, 64000 bytes make 1 s. Tokens are chosen by hand in
 * each test, because whether a start is accepted depends on the ones used before it.
 */
#include "app/audio_playback/commands.h"

#include <string>

#include <gtest/gtest.h>

#include "app/audio_playback/testing/playback_fixture.h"

namespace vorma::app::audio_playback {
namespace {

// Adds one speaker and one meeting to the base fixture. The meeting has a row but no audio, which
// the tests of missing audio rely on.
class PlaybackCommands : public testing::PlaybackCommandTest {
protected:
  void SetUp() override {
    testing::PlaybackCommandTest::SetUp();
    exec("INSERT INTO speaker (id, label) VALUES ('s1', 'Ann');"
         "INSERT INTO meeting (id, startedAt) VALUES ('m1', 1);");
  }

  // Stores the reference clip of slot 0 as the SQL value `clip`.
  void store_clip(const std::string& clip) {
    // The old row is deleted first, so a loop can store one clip after another in slot 0. The clip
    // is pasted in as an SQL expression, so NULL and zeroblob(6) both work.
    exec("DELETE FROM voice_reference;"
         "INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, duration, createdAt) "
         "VALUES ('s1', 0, x'00', " +
         clip + ", 1, 1)");
  }

  CommandResult play_reference(std::uint64_t token, double fraction, int slot = 0) {
    return call(
        "audio_playback_play_voice_reference",
        Json{{"token", token}, {"speakerId", "s1"}, {"slot", slot}, {"startFraction", fraction}},
        audio_playback_play_voice_reference_command);
  }
  // Serves the commands that take nothing but a token; those with more arguments are called
  // directly.
  CommandResult control(const char* name, CommandResult (*body)(CommandContext&),
                        std::uint64_t token) {
    return call(name, Json{{"token", token}}, body);
  }
  // A failed call is recorded and answered with 0, so the test carries on without reading an empty
  // result.
  std::uint64_t floor() {
    auto floor =
        call("audio_playback_token_floor", Json::object(), audio_playback_token_floor_command);
    EXPECT_TRUE(floor);
    return floor ? floor->get<std::uint64_t>() : 0;
  }
};

TEST_F(PlaybackCommands, CancelRaisesTheFloorThatStartsMustPass) {
  store_clip("zeroblob(32000)");
  EXPECT_EQ(floor(), 0u);
  // Nothing is loaded yet, and the cancel still succeeds and sets the floor.
  auto cancelled = control("audio_playback_cancel", audio_playback_cancel_command, 500);
  ASSERT_TRUE(cancelled) << cancelled.error().message;
  EXPECT_FALSE((*cancelled)["loaded"].get<bool>());

  auto refused = play_reference(400, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "superseded");
  // The refused start with token 400 has not moved the floor.
  EXPECT_EQ(floor(), 500u);
  ASSERT_TRUE(play_reference(501, 0));
  // The accepted token 501 is now above the cancel floor of 500, and the command reports the
  // higher of the two.
  EXPECT_EQ(floor(), 501u);

  control("audio_playback_cancel", audio_playback_cancel_command, 100); // below: no change
  // The cancel floor is read from the controller because the command would answer 501 here even if
  // the floor had wrongly dropped to 100.
  EXPECT_EQ(controller().cancel_floor.load(), 500u);
}

TEST_F(PlaybackCommands, VoiceReferenceClips) {
  struct Case {
    const char* clip; // SQL value of audioClip
    double fraction;
    double start;      // expected playback position, when it plays
    std::string error; // expected error, when it does not
  };
  // 32000 bytes are 8000 samples or 0.5 s, so the latest start is 0.45 s. Fractions 1 and 2 both
  // land there, as 2 is clamped to 1, while -1 is clamped to 0. A fraction of 0.5 gives 0.25 s,
  // below the cap.
  const Case cases[] = {
      {"zeroblob(32000)", 1, 0.45, ""},
      {"zeroblob(32000)", 2, 0.45, ""},
      {"zeroblob(32000)", -1, 0, ""},
      {"zeroblob(32000)", 0.5, 0.25, ""},
      {"zeroblob(1920)", 0.5, 0, ""}, // 0.03 s: its cap is 0
      {"zeroblob(6)", 0, 0, "clip bytes not 4-byte aligned: 6 bytes"},
      {"x''", 0, 0, "clip is empty"},
      {"NULL", 0, 0, "voice reference has no audio clip"},
  };
  std::uint64_t token = 1;
  for (const Case& c : cases) {
    store_clip(c.clip);
    // The token rises with each case, so no start is refused as superseded by the one before it.
    auto played = play_reference(token++, c.fraction);
    if (!c.error.empty()) {
      ASSERT_FALSE(played) << c.clip;
      EXPECT_EQ(played.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(played) << c.clip << ": " << played.error().message;
    EXPECT_NEAR((*played)["playbackPosition"].get<double>(), c.start, 1e-9) << c.clip;
    EXPECT_EQ((*played)["sourceKind"], "voiceReference");
    EXPECT_TRUE((*played)["playing"].get<bool>());
  }
  // Slot 2 has no row, and the answer is the same as for a row whose clip is NULL.
  auto no_row = play_reference(token, 0, 2);
  ASSERT_FALSE(no_row);
  EXPECT_EQ(no_row.error().message, "voice reference has no audio clip");
}

TEST_F(PlaybackCommands, ControlsAnswerAndAnnounceTheirSnapshot) {
  // One second of sound, so the seeks to 0.5 and 0.75 below fall inside it.
  store_clip("zeroblob(64000)");
  ASSERT_TRUE(play_reference(3, 0));
  // The stale token 2 leaves session 3 loaded, and the answer describes that session. This call
  // counts as one of the six controls at the end.
  auto stale = control("audio_playback_stop", audio_playback_stop_command, 2);
  ASSERT_TRUE(stale);
  EXPECT_TRUE((*stale)["loaded"].get<bool>());
  EXPECT_EQ((*stale)["token"], 3);

  auto paused = control("audio_playback_pause", audio_playback_pause_command, 3);
  ASSERT_TRUE(paused);
  EXPECT_FALSE((*paused)["playing"].get<bool>());
  auto sought = call("audio_playback_seek", Json{{"token", 3}, {"playbackSeconds", 0.5}},
                     audio_playback_seek_command);
  ASSERT_TRUE(sought);
  EXPECT_DOUBLE_EQ((*sought)["playbackPosition"].get<double>(), 0.5);
  // A clip has no gaps, so meeting time and playback time agree and 0.75 stays 0.75.
  auto by_meeting =
      call("audio_playback_seek_meeting_time", Json{{"token", 3}, {"meetingSeconds", 0.75}},
           audio_playback_seek_meeting_time_command);
  ASSERT_TRUE(by_meeting);
  EXPECT_DOUBLE_EQ((*by_meeting)["playbackPosition"].get<double>(), 0.75);
  auto played = control("audio_playback_play", audio_playback_play_command, 3);
  ASSERT_TRUE(played);
  EXPECT_TRUE((*played)["playing"].get<bool>());
  auto stopped = control("audio_playback_stop", audio_playback_stop_command, 3);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE((*stopped)["loaded"].get<bool>());

  // One start and six controls, each announced with the snapshot it answered.
  const auto emitted = shell_.emitted();
  ASSERT_EQ(emitted.size(), 7u);
  for (const auto& e : emitted)
    EXPECT_EQ(e.event, "playback:state");
  // Comparing the dumped text checks the complete snapshot, not just a few fields.
  EXPECT_EQ(emitted.back().payload.dump(), stopped->dump());
}

TEST_F(PlaybackCommands, RefusedArgumentsAndStartsAnnounceNothing) {
  // Token 0 is a valid argument, and with nothing loaded the command still succeeds. It sends the
  // one event counted at the end.
  auto negative = control("audio_playback_play", audio_playback_play_command, 0);
  ASSERT_TRUE(negative);
  // The token is read as an unsigned number, so -1 is turned down while the arguments are parsed,
  // before anything reaches the executor.
  auto wrong = call("audio_playback_play", Json{{"token", -1}}, audio_playback_play_command);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message.rfind("invalid args `token`", 0), 0u) << wrong.error().message;
  auto missing = call("audio_playback_seek", Json{{"token", 1}}, audio_playback_seek_command);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("playbackSeconds"), std::string::npos);

  // The ids are one with a path in it, one that has a database row but no audio, and one shaped
  // like a UUID; each gives the same answer. The token can be reused because none of these loads
  // gets as far as a start.
  for (const char* id : {"../m1", "m1", "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c"}) {
    auto loaded = call("audio_playback_load_meeting", Json{{"token", 9}, {"meetingId", id}},
                       audio_playback_load_meeting_command);
    ASSERT_FALSE(loaded) << id;
    EXPECT_EQ(loaded.error().message, "missing") << id;
  }
  EXPECT_EQ(shell_.emitted().size(), 1u); // the play with token 0 only
}

TEST_F(PlaybackCommands, CandidateLinesWithoutAudioAreNotAvailable) {
  // g1 is an ordinary line whose meeting has no audio, and g2 is the same line marked redacted;
  // the third id in the loop has no row.
  exec("INSERT INTO segment (id, meetingId, source, startTime, endTime, createdAt, redacted) "
       "VALUES ('g1', 'm1', 'system', 1, 3, 1, 0), ('g2', 'm1', 'system', 1, 3, 1, 1)");
  for (const char* line : {"g1", "g2", "no-such-line"}) {
    auto played = call("audio_playback_play_candidate",
                       Json{{"token", 1}, {"segmentId", line}, {"startFraction", 0}},
                       audio_playback_play_candidate_command);
    ASSERT_FALSE(played) << line;
    // The three causes share one text, so the answer does not reveal whether a line was redacted
    // or never existed.
    EXPECT_EQ(played.error().message, "candidate clip audio is not available") << line;
  }
}

} // namespace
} // namespace vorma::app::audio_playback
