#include "app/engine/persistence/left_audio.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/audio/segment_manifest.h"
#include "app/audio/session_tag.h"
#include "app/engine/persistence/rescue.h"
#include "app/engine/persistence/testing/discard_fixture.h"
#include "app/speaker/voiceref_shards.h"
#include "vorma-core/file_bytes.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;
using testing::discard::kMeeting;
using testing::discard::kOther;
using testing::discard::Lines;

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The files a killed run leaves, set up by hand as the kill leaves them.
class LeftAudio : public testing::discard::DiscardTest {
protected:
  fs::path working() const { return state->audio_dir / ".active_session"; }
  fs::path folder(std::string_view id = kMeeting) const {
    return state->audio_dir / std::string(id);
  }
  std::string read(const fs::path& path) {
    auto bytes = vorma::read_file_bytes(path);
    return bytes ? *bytes : "<missing>";
  }
  // A session's streamed files (2 s of 64 kbit/s mix), tagged with its meeting.
  void session_files(const fs::path& at, std::optional<std::string_view> owner) {
    write_text(at / "audio.mp3", std::string(16000, 'n'));
    write_text(at / "audio.data", "voice");
    if (owner) ASSERT_TRUE(audio::write_session_tag(at, *owner));
  }
  Lines archived() const { return speakers->calls.lines(); }
  std::string archive_line(std::string_view id, double offset = 0) const {
    return fmt::format("archive {} audio.data {}", id, offset);
  }
};

// The stop ended the row and was killed before the audio left the working folder.
TEST_F(LeftAudio, AWorkingFolderGoesToTheEndedMeetingItsTagNames) {
  ended_meeting(kMeeting);
  session_files(working(), kMeeting);
  rescue_left_audio(app, std::nullopt);
  EXPECT_EQ(read(folder() / "audio.mp3"), std::string(16000, 'n'));
  EXPECT_EQ(read(folder() / "audio.data"), "voice");
  EXPECT_FALSE(fs::exists(working())); // the tag went with the folder
  EXPECT_EQ(archived(), Lines{archive_line(kMeeting)});
  // The stop's end of the row stands: it is later than the audio's.
  EXPECT_EQ(rows(fmt::format("SELECT endedAt FROM meeting WHERE id = '{}'", kMeeting)), "1600.0");
  EXPECT_FALSE(state->recording->post_stop.post_stop_in_flight(kMeeting));
}

TEST_F(LeftAudio, TheWorkingFolderWaitsWhenItsMeetingIsNotEnded) {
  struct Case {
    const char* what;
    const char* insert; // the tagged meeting's row, if any
  };
  for (const Case& c :
       {Case{"a restart to resume", "INSERT INTO meeting (id, state, startedAt) VALUES ('{}', "
                                    "'restarting', 1000)"},
        Case{"no row", nullptr}}) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM meeting");
    if (c.insert) exec(fmt::format(fmt::runtime(c.insert), kMeeting));
    session_files(working(), kMeeting);
    // The other meeting is not the folder's, whatever recovery says.
    rescue_left_audio(app, std::string(kOther));
    EXPECT_EQ(read(working() / "audio.data"), "voice");
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_FALSE(fs::exists(folder(kOther)));
  }
}

TEST_F(LeftAudio, AnUntaggedWorkingFolderGoesToTheKilledRecordingOnly) {
  exec(fmt::format("INSERT INTO meeting (id, state, startedAt, endedAt) "
                   "VALUES ('{}', 'ended', 1000, 1000)",
                   kMeeting));
  session_files(working(), std::nullopt);
  rescue_left_audio(app, std::nullopt);
  EXPECT_TRUE(fs::exists(working() / "audio.mp3"));

  rescue_left_audio(app, std::string(kMeeting));
  EXPECT_EQ(read(folder() / "audio.mp3"), std::string(16000, 'n'));
  EXPECT_FALSE(fs::exists(working()));
  // Killed before its first line, it lasts as long as its audio.
  EXPECT_EQ(rows(fmt::format("SELECT endedAt FROM meeting WHERE id = '{}'", kMeeting)), "1002.0");
  EXPECT_FALSE(session::active_meeting_id(*state->session)); // not resumed
}

// A resumed stretch's length counts from where it starts on the meeting's timeline.
TEST_F(LeftAudio, AResumedStretchEndsTheMeetingAtItsOffsetPlusItsLength) {
  exec(fmt::format("INSERT INTO meeting (id, state, startedAt, endedAt) "
                   "VALUES ('{}', 'ended', 1000, 1030)",
                   kMeeting));
  write_text(folder() / "audio.mp3", "first stretch");
  audio::write_pending_offset(folder(), 40);
  session_files(working(), kMeeting);
  rescue_left_audio(app, std::nullopt);
  EXPECT_EQ(read(folder() / "audio_0.mp3"), "first stretch");
  EXPECT_EQ(rows(fmt::format("SELECT endedAt FROM meeting WHERE id = '{}'", kMeeting)), "1042.0");
}

TEST_F(LeftAudio, AWorkingFolderWithoutAudioIsRemoved) {
  ended_meeting(kMeeting);
  write_text(working() / "audio.mp3", "");
  ASSERT_TRUE(audio::write_session_tag(working(), kMeeting));
  rescue_left_audio(app, std::nullopt);
  EXPECT_FALSE(fs::exists(working()));
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(LeftAudio, ASetAsideFolderIsAdoptedOnlyByAnEndedMeetingWithoutAudio) {
  ended_meeting(kMeeting);
  ended_meeting(kOther);
  write_text(folder(kOther) / "audio.mp3", "its own");
  const fs::path adopted = state->audio_dir / ".orphaned-1700000000";
  const fs::path has_audio = state->audio_dir / ".orphaned-1700000001";
  const fs::path untagged = state->audio_dir / ".orphaned-1700000002";
  session_files(adopted, kMeeting);
  session_files(has_audio, kOther);
  session_files(untagged, std::nullopt);

  rescue_left_audio(app, std::nullopt);

  EXPECT_FALSE(fs::exists(adopted));
  EXPECT_EQ(read(folder() / "audio.mp3"), std::string(16000, 'n'));
  EXPECT_EQ(read(folder() / "audio.data"), "voice");
  EXPECT_EQ(read(folder(kOther) / "audio.mp3"), "its own");
  EXPECT_TRUE(fs::exists(has_audio / "audio.mp3"));
  EXPECT_TRUE(fs::exists(untagged / "audio.mp3"));
  EXPECT_EQ(archived(), Lines{archive_line(kMeeting)}); // once: the adoption did the post-stop
}

// A rescue that fails neither stops the start nor meets it again at the
// next: its folder is set aside, what it moved stays, the rest goes on.
TEST_F(LeftAudio, AFolderWhoseRescueFailsIsSetAsideAndTheRestGoesOn) {
  ended_meeting(kMeeting);
  ended_meeting(kOther);
  session_files(working(), kMeeting);
  session_files(state->audio_dir / ".orphaned-1700000000", kOther);
  speakers->throws_for = kMeeting;

  rescue_left_audio(app, std::nullopt);

  EXPECT_FALSE(fs::exists(working()));
  std::vector<fs::path> set_aside;
  for (const auto& entry : fs::directory_iterator(state->audio_dir))
    if (entry.path().filename().string().starts_with(".unrescued-"))
      set_aside.push_back(entry.path());
  ASSERT_EQ(set_aside.size(), 1u);
  EXPECT_EQ(audio::read_session_tag(set_aside[0]), std::optional<std::string>(kMeeting));
  EXPECT_EQ(read(folder() / "audio.mp3"), std::string(16000, 'n'));
  EXPECT_FALSE(state->recording->post_stop.post_stop_in_flight(kMeeting));
  EXPECT_EQ(read(folder(kOther) / "audio.mp3"), std::string(16000, 'n'));
  EXPECT_EQ(archived(), Lines{archive_line(kOther)});

  // The next start leaves the set-aside folder alone.
  speakers->throws_for.clear();
  rescue_left_audio(app, std::nullopt);
  EXPECT_TRUE(fs::exists(set_aside[0]));
}

// Killed during post-stop work: the meeting folder still holds the stretch's
// voice data and, for a resumed stretch, its pending offset.
TEST_F(LeftAudio, CutShortPostStopWorkIsFinishedForEndedMeetings) {
  ended_meeting(kMeeting);
  write_text(folder() / "audio.mp3", "mix");
  write_text(folder() / "audio_0.mp3", "first");
  write_text(folder() / "audio.data", "voice");
  audio::write_pending_offset(folder(), 62.5);
  exec(fmt::format("INSERT INTO meeting (id, state, startedAt) VALUES ('{}', 'restarting', 1)",
                   kOther));
  write_text(folder(kOther) / "audio.data", "voice");

  rescue_left_audio(app, std::nullopt);

  const auto enrolments = speakers->enrolments();
  ASSERT_EQ(enrolments.size(), 1u);
  EXPECT_EQ(enrolments[0].meeting_id, kMeeting);
  EXPECT_EQ(enrolments[0].offset, 62.5);
  EXPECT_EQ(archived(), Lines{archive_line(kMeeting, 62.5)});
  auto manifest = audio::load_segment_manifest(folder() / "segments.json");
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->back(), (audio::AudioSegment{"audio.mp3", 62.5}));
  EXPECT_FALSE(audio::read_pending_offset(folder()));
  EXPECT_FALSE(state->recording->post_stop.post_stop_in_flight(kMeeting));
}

// The archive copies "audio.data" into a shard and then removes it; a kill
// between those, or during the copy, must not leave two copies or a torn one.
TEST_F(LeftAudio, AnArchiveTheKilledRunLeftIsNotMadeTwice) {
  const std::string voice(20000, 'v');
  struct Case {
    const char* what;
    std::string shard; // the shard the killed run left, at `shard_offset`
    double shard_offset;
    bool archives;    // the copy is made again
    bool shard_stays; // the left shard is still there after
  };
  for (const Case& c : {
           Case{"a whole copy", voice, 0.0, false, true},
           Case{"a copy cut short", voice.substr(0, 8192), 0.0, true, false},
           Case{"another stretch's shard", voice, 30.0, true, true},
           Case{"other bytes at this offset", std::string(20000, 'x'), 0.0, true, true},
       }) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM meeting");
    fs::remove_all(state->voicerefs_dir);
    fs::remove_all(folder());
    const std::size_t earlier = archived().size();
    ended_meeting(kMeeting);
    write_text(folder() / "audio.mp3", "mix");
    write_text(folder() / "audio.data", voice);
    const fs::path shard = speaker::shard_path(state->voicerefs_dir, kMeeting, 0);
    const std::vector<std::uint8_t> bytes(c.shard.begin(), c.shard.end());
    ASSERT_TRUE(speaker::write_voiceref_file(shard, kMeeting, c.shard_offset, bytes));

    EXPECT_TRUE(finish_cut_short_post_stop(kMeeting, app));

    const Lines calls = archived();
    EXPECT_EQ(Lines(calls.begin() + static_cast<std::ptrdiff_t>(earlier), calls.end()),
              c.archives ? Lines{archive_line(kMeeting)} : Lines{});
    EXPECT_EQ(fs::exists(shard), c.shard_stays);
    // The fake archive leaves the source; a whole copy already made removes it.
    EXPECT_EQ(fs::exists(folder() / "audio.data"), c.archives);
  }
}

} // namespace
} // namespace vorma::app::engine
