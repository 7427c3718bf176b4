#include "app/engine/persistence/left_audio.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/audio/codec.h"
#include "app/audio/segment_manifest.h"
#include "app/audio/session_tag.h"
#include "app/audio_capture/mp3_encoder/tail_journal.h"
#include "app/engine/persistence/discard.h"
#include "app/engine/persistence/rescue.h"
#include "app/engine/persistence/testing/discard_fixture.h"
#include "app/meetings/recovery.h"
#include "app/speaker/voiceref_shards.h"
#include "vorma-core/file_bytes.h"
#include "vorma-core/testing/log_capture.h"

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

// When the recording a left folder holds was made (seconds since the epoch).
constexpr double kRecorded = 1700000000;

void set_write_time(const fs::path& path, double seconds) {
  const auto at =
      std::chrono::sys_time<std::chrono::duration<double>>(std::chrono::duration<double>(seconds));
  fs::last_write_time(path,
                      std::chrono::file_clock::from_sys(
                          std::chrono::time_point_cast<std::chrono::system_clock::duration>(at)));
}

// The files a killed run leaves, set up by hand as the kill leaves them.
class LeftAudio : public testing::discard::DiscardTest {
protected:
  fs::path working() const { return state->audio_dir / ".active_session"; }
  // Each case of a table starts from no meetings and an empty audio folder.
  void empty_library_and_audio() {
    exec("DELETE FROM meeting");
    fs::remove_all(state->audio_dir);
    fs::create_directories(state->audio_dir);
  }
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
    if (owner) {
      ASSERT_TRUE(audio::write_session_tag(at, *owner));
    }
  }
  // `session_files` as a recording made at `at`: tagged then, its 2 s of
  // audio written until 3 s later.
  void recorded_at(const fs::path& at_folder, double at) {
    if (fs::exists(at_folder / ".meeting")) set_write_time(at_folder / ".meeting", at);
    for (const char* name : {"audio.mp3", "audio.data"})
      set_write_time(at_folder / name, at + 3);
  }
  // The ids of the meetings other than those named, earliest first.
  std::vector<std::string> new_meetings(std::initializer_list<std::string_view> known = {kMeeting,
                                                                                         kOther}) {
    std::vector<std::string> ids;
    const std::string all = rows("SELECT id FROM meeting ORDER BY startedAt, id");
    for (std::size_t at = 0; at < all.size();) {
      const auto end = std::min(all.find(';', at), all.size());
      const std::string id = all.substr(at, end - at);
      if (std::find(known.begin(), known.end(), id) == known.end()) ids.push_back(id);
      at = end + 1;
    }
    return ids;
  }
  // Start-up recovery ended `id` from 'recording' and noted it for the rescue.
  void left_by_kill(std::string_view id) {
    exec(fmt::format("INSERT INTO sync_state (k, v) VALUES ('killed_recording:{}', '1')", id));
  }
  std::string meeting_row(std::string_view id) {
    return rows(fmt::format(
        "SELECT state, stopCause, source, startedAt, endedAt FROM meeting WHERE id = '{}'", id));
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
  rescue_left_audio(app, false);
  EXPECT_EQ(read(folder() / "audio.mp3"), std::string(16000, 'n'));
  EXPECT_EQ(read(folder() / "audio.data"), "voice");
  EXPECT_FALSE(fs::exists(working())); // the tag went with the folder
  EXPECT_EQ(archived(), Lines{archive_line(kMeeting)});
  // The stop's end of the row stands: it is later than the audio's.
  EXPECT_EQ(rows(fmt::format("SELECT endedAt FROM meeting WHERE id = '{}'", kMeeting)), "1600.0");
  EXPECT_FALSE(state->recording->post_stop.post_stop_in_flight(kMeeting));
}

// A restart's resume rescues its own working folder.
TEST_F(LeftAudio, TheWorkingFolderWaitsWhenItsMeetingIsNotEnded) {
  exec(fmt::format("INSERT INTO meeting (id, state, startedAt) VALUES ('{}', 'restarting', 1000)",
                   kMeeting));
  session_files(working(), kMeeting);
  // The other meeting is not the folder's, whatever recovery says.
  left_by_kill(kOther);
  rescue_left_audio(app, false);
  EXPECT_EQ(read(working() / "audio.data"), "voice");
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(fs::exists(folder(kOther)));
  EXPECT_EQ(new_meetings(), std::vector<std::string>{});
}

// Journal damage can lose the frames that held a new recording's row, and a
// damaged tag names no meeting at all: the audio is still the user's.
TEST_F(LeftAudio, AWorkingFolderWhoseTagNamesNoMeetingIsRescued) {
  // kMeeting with one hex digit changed.
  const std::string wrong_digit = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2d";
  const std::string lost_row = "0c9d8e7f-6a5b-4c3d-9e2f-1a0b9c8d7e6f";
  struct Case {
    const char* what;
    std::string tag;
    bool killed;         // start-up recovery ended kMeeting from 'recording'
    double killed_start; // when kMeeting started
    bool killed_has_audio;
    bool into_killed; // the audio goes to kMeeting, else to a new meeting
  };
  for (const Case& c : {
           Case{"a wrong digit, the killed recording's times match", wrong_digit, true,
                kRecorded + 1, false, true},
           Case{"a lost row, the killed recording's times match", lost_row, true, kRecorded - 2,
                false, true},
           Case{"the killed recording started at another time", wrong_digit, true, kRecorded - 3600,
                false, false},
           Case{"the killed recording has audio of its own", wrong_digit, true, kRecorded + 1, true,
                false},
           Case{"no killed recording", lost_row, false, kRecorded + 1, false, false},
       }) {
    SCOPED_TRACE(c.what);
    empty_library_and_audio();
    // Recovery ended it where it started: it had no lines.
    exec(fmt::format("INSERT INTO meeting (id, state, startedAt, endedAt) "
                     "VALUES ('{}', 'ended', {}, {})",
                     kMeeting, c.killed_start, c.killed_start));
    if (c.killed_has_audio) write_text(folder() / "audio.mp3", "its own");
    session_files(working(), c.tag);
    recorded_at(working(), kRecorded);

    if (c.killed) left_by_kill(kMeeting);
    rescue_left_audio(app, false);

    EXPECT_FALSE(fs::exists(working()));
    const auto made = new_meetings();
    if (c.into_killed) {
      EXPECT_EQ(made, std::vector<std::string>{});
      EXPECT_EQ(read(folder() / "audio.mp3"), std::string(16000, 'n'));
      EXPECT_EQ(read(folder() / "audio.data"), "voice");
      EXPECT_EQ(rows(fmt::format("SELECT endedAt FROM meeting WHERE id = '{}'", kMeeting)),
                fmt::format("{:.1f}", c.killed_start + 2));
      continue;
    }
    ASSERT_EQ(made.size(), 1u);
    const std::string& id = made[0];
    EXPECT_NE(id, c.tag); // a tag that names no row is no id to revive
    EXPECT_EQ(meeting_row(id), "ended|recovered|manual|1700000000.0|1700000002.0");
    EXPECT_EQ(read(folder(id) / "audio.mp3"), std::string(16000, 'n'));
    EXPECT_EQ(read(folder(id) / "audio.data"), "voice");
    EXPECT_EQ(archived().back(), archive_line(id));
    // It syncs as any new meeting does.
    EXPECT_EQ(rows(fmt::format("SELECT kind FROM sync_unsent WHERE id = '{}'", id)), "meeting");
    EXPECT_EQ(read(folder() / "audio.mp3"), c.killed_has_audio ? "its own" : "<missing>");
  }
}

// A start killed after its recovery ended the recording and before its
// rescue ran (or after the rescue's touch of "audio.data", which moves that
// file's time to the start's): the next start's recovery finds nothing
// recording, and the audio still goes to the recording, not to a new meeting,
// however late the starts come.
TEST_F(LeftAudio, TheKilledRecordingOutlastsAStartKilledBeforeItsRescue) {
  // kMeeting with one hex digit changed.
  const std::string wrong_digit = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2d";
  constexpr double kStarted = kRecorded + 1; // the row; the capture began a second before
  struct Case {
    const char* what;
    std::optional<std::string> tag;
    double seconds;                      // of audio: the kill came that long after the start
    std::optional<double> damaged;       // the tag rewritten that long after the kill
    std::optional<double> touched;       // the first start's touch, that long after the kill
    std::optional<double> journal_start; // the session start the tail journals hold
  };
  for (const Case& c : {
           Case{"a wrong digit", wrong_digit, 2, {}, {}, {}},
           Case{"a wrong digit, killed after the touch", wrong_digit, 2, {}, 598, {}},
           Case{"no tag", std::nullopt, 2, {}, {}, {}},
           Case{"no tag, killed after the touch", std::nullopt, 2, {}, 598, {}},
           Case{"a wrong digit written after the kill, 45 s of audio, the touch 40 s later",
                wrong_digit, 45, 10, 40, kRecorded},
           Case{"a damaged journal start is not taken", wrong_digit, 2, {}, 598, kRecorded - 86400},
       }) {
    SCOPED_TRACE(c.what);
    empty_library_and_audio();
    exec(fmt::format("INSERT INTO meeting (id, state, startedAt, stopCause) "
                     "VALUES ('{}', 'recording', {}, 'user')",
                     kMeeting, kStarted));
    const std::string mix(static_cast<std::size_t>(c.seconds * 8000), 'n'); // 64 kbit/s
    write_text(working() / "audio.mp3", mix);
    write_text(working() / "audio.data", "voice");
    if (c.tag) {
      ASSERT_TRUE(audio::write_session_tag(working(), *c.tag));
    }
    if (c.journal_start)
      for (const auto name : {audio_capture::mp3_encoder::kMicTailFile,
                              audio_capture::mp3_encoder::kSystemTailFile}) {
        auto journal =
            audio_capture::mp3_encoder::TailJournal::create(working() / name, *c.journal_start);
        ASSERT_TRUE(journal);
        ASSERT_TRUE(journal->flush());
      }
    const double killed = kStarted + c.seconds;
    for (const auto& entry : fs::directory_iterator(working()))
      set_write_time(entry.path(), killed);
    if (c.tag) set_write_time(working() / ".meeting", c.damaged ? killed + *c.damaged : kRecorded);

    // The first start: its recovery, maybe the touch, then the kill.
    const double first_start = killed + c.touched.value_or(597);
    ASSERT_TRUE(meetings::recover_unfinished_meetings(pool(), first_start));
    if (c.touched) set_write_time(working() / "audio.data", first_start);

    // The next start.
    ASSERT_TRUE(meetings::recover_unfinished_meetings(pool(), first_start + 300));
    rescue_left_audio(app, false);

    EXPECT_FALSE(fs::exists(working()));
    EXPECT_EQ(new_meetings(), std::vector<std::string>{});
    EXPECT_TRUE(read(folder() / "audio.mp3") == mix); // not printed: a long text
    EXPECT_EQ(read(folder() / "audio.data"), "voice");
    // Its state and stop cause as recovery set them; it lasts as long as its audio.
    EXPECT_EQ(meeting_row(kMeeting), fmt::format("ended|user|auto-detected|{:.1f}|{:.1f}", kStarted,
                                                 kStarted + c.seconds));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM sync_state WHERE k GLOB 'killed_recording:*'"), "0");
  }
}

// A rescue cut short right after its files moved (its enrolment throws there,
// where a kill fell): the meeting already lasts as long as its audio, and the
// next start loses nothing and files nothing anew.
TEST_F(LeftAudio, ARescueCutShortAfterItsMoveLeavesTheMeetingAsLongAsItsAudio) {
  // Ended by recovery at its last line, 9.95 s in; 11.75 s of audio.
  exec(fmt::format("INSERT INTO meeting (id, state, startedAt, endedAt) "
                   "VALUES ('{}', 'ended', 1000, 1009.95)",
                   kMeeting));
  const std::string mix(94000, 'n');
  write_text(working() / "audio.mp3", mix);
  write_text(working() / "audio.data", "voice");
  left_by_kill(kMeeting);
  speakers->throws_for = kMeeting;

  rescue_left_audio(app, false);

  EXPECT_TRUE(read(folder() / "audio.mp3") == mix);
  EXPECT_EQ(read(folder() / "audio.data"), "voice");
  EXPECT_EQ(rows(fmt::format("SELECT endedAt FROM meeting WHERE id = '{}'", kMeeting)), "1011.75");

  // The next start, with the hand-over a kill would have kept.
  speakers->throws_for.clear();
  left_by_kill(kMeeting);
  rescue_left_audio(app, false);

  EXPECT_EQ(new_meetings(), std::vector<std::string>{});
  EXPECT_TRUE(read(folder() / "audio.mp3") == mix);
  EXPECT_EQ(archived(), Lines{archive_line(kMeeting)}); // its cut-short post-stop work
  EXPECT_EQ(rows(fmt::format("SELECT endedAt FROM meeting WHERE id = '{}'", kMeeting)), "1011.75");
  for (const auto& entry : fs::directory_iterator(state->audio_dir))
    if (entry.path().filename().string().starts_with(".")) {
      EXPECT_TRUE(holds_only_bookkeeping(entry.path())) << entry.path();
    }
}

// A side file of the tail recovery that cannot be read (a folder in its
// place, or a journal whose head is damaged) costs only its own lane: the
// rest goes to the meeting, and what is left is set aside once, marked, and
// left alone by later starts.
TEST_F(LeftAudio, AnUnreadableTailJournalCostsOnlyItsLane) {
  namespace mp3 = audio_capture::mp3_encoder;
  const auto write_journal = [](const fs::path& path) {
    auto journal = mp3::TailJournal::create(path, kRecorded);
    ASSERT_TRUE(journal);
    journal->append(0, std::vector<float>(16000, 0.25f));
    ASSERT_TRUE(journal->flush());
  };
  struct Case {
    const char* what;
    bool folder_in_place; // else the journal's magic damaged
  };
  for (const Case& c : {Case{"a folder in its place", true}, Case{"a damaged head", false}}) {
    SCOPED_TRACE(c.what);
    empty_library_and_audio();
    ended_meeting(kMeeting);
    session_files(working(), kMeeting);
    write_journal(working() / "system.tail");
    const fs::path mic = working() / "mic.tail";
    std::string damaged;
    if (c.folder_in_place) {
      fs::create_directory(mic);
    } else {
      write_journal(mic);
      damaged = read(mic);
      damaged[0] ^= 0x01;
      ASSERT_TRUE(vorma::write_file_bytes(mic, damaged));
    }

    vorma::testing::LogCapture logs;
    const auto told = [&] {
      std::size_t n = 0;
      for (const auto& line : logs.lines())
        n += line.message.find("unreadable tail") != std::string::npos ? 1 : 0;
      return n;
    };
    rescue_left_audio(app, false);

    EXPECT_FALSE(fs::exists(working()));
    // The files as the other lane completed them (the fake MP3's bytes hold no frame).
    auto mix = audio::probe_audio_file(folder() / "audio.mp3");
    ASSERT_TRUE(mix) << mix.error().message;
    EXPECT_NEAR(mix->duration, 1.0, 0.01);
    EXPECT_TRUE(fs::exists(folder() / "audio.data"));
    std::vector<fs::path> set_aside;
    for (const auto& entry : fs::directory_iterator(state->audio_dir))
      if (entry.path().filename().string().starts_with(".unrescued-"))
        set_aside.push_back(entry.path());
    ASSERT_EQ(set_aside.size(), 1u);
    if (c.folder_in_place) {
      EXPECT_TRUE(fs::is_directory(set_aside[0] / "mic.tail"));
    } else {
      EXPECT_TRUE(read(set_aside[0] / "mic.tail") == damaged);
    }
    EXPECT_EQ(read(set_aside[0] / ".rescue-failed"), "mic.tail could not be read");
    EXPECT_EQ(told(), 1u);

    rescue_left_audio(app, false);
    EXPECT_EQ(told(), 1u);
    EXPECT_TRUE(fs::exists(set_aside[0] / "mic.tail"));
    EXPECT_EQ(new_meetings(), std::vector<std::string>{});
  }
}

// A stop that ended the row and was killed before the files moved leaves a
// folder its meeting's times cover; a tag naming an earlier meeting does not
// give that meeting a recording made after it.
TEST_F(LeftAudio, AWorkingFolderGoesOnlyToAnEndedMeetingItCanBe) {
  struct Case {
    const char* what;
    double started, ended; // kOther's times
    bool adopted;
  };
  for (const Case& c : {
           Case{"times that cover the folder's audio", kRecorded - 5, kRecorded + 4, true},
           Case{"an earlier meeting", kRecorded - 7200, kRecorded - 3600, false},
       }) {
    SCOPED_TRACE(c.what);
    empty_library_and_audio();
    exec(fmt::format("INSERT INTO meeting (id, state, startedAt, endedAt) "
                     "VALUES ('{}', 'ended', {}, {})",
                     kOther, c.started, c.ended));
    write_text(folder(kOther) / "audio.mp3", "its own");
    // kOther is not the last recording.
    exec(fmt::format("INSERT INTO meeting (id, state, startedAt, endedAt) "
                     "VALUES ('{}', 'ended', {}, {})",
                     kMeeting, kRecorded + 600, kRecorded + 900));
    session_files(working(), kOther);
    recorded_at(working(), kRecorded);

    rescue_left_audio(app, false);

    EXPECT_FALSE(fs::exists(working()));
    const auto made = new_meetings();
    if (c.adopted) {
      EXPECT_EQ(made, std::vector<std::string>{});
      EXPECT_EQ(read(folder(kOther) / "audio_0.mp3"), "its own");
      EXPECT_EQ(read(folder(kOther) / "audio.mp3"), std::string(16000, 'n'));
      continue;
    }
    EXPECT_EQ(read(folder(kOther) / "audio.mp3"), "its own");
    EXPECT_FALSE(fs::exists(folder(kOther) / "audio_0.mp3"));
    EXPECT_FALSE(fs::exists(folder(kOther) / "audio.data"));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(meeting_row(made[0]), "ended|recovered|manual|1700000000.0|1700000002.0");
    EXPECT_EQ(read(folder(made[0]) / "audio.mp3"), std::string(16000, 'n'));
  }
}

// A discarded recording's audio that did not leave the working folder, and a
// set-aside folder of a meeting deleted later, go as the deletion meant.
TEST_F(LeftAudio, AMeetingDeletedOnPurposeIsNotBroughtBack) {
  ended_meeting(kMeeting);
  session_files(working(), kMeeting);
  EXPECT_EQ(discard_meeting(pool(), kMeeting, app, /*claimed=*/true), DiscardOutcome::Deleted);
  const fs::path set_aside = state->audio_dir / ".orphaned-1700000000";
  session_files(set_aside, kOther);
  ASSERT_TRUE(vorma::write_file_bytes(set_aside / ".deleted", std::string(kOther)));

  rescue_left_audio(app, false);

  EXPECT_FALSE(fs::exists(working()));
  EXPECT_FALSE(fs::exists(set_aside));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting"), "0");
  EXPECT_FALSE(fs::exists(folder()));
}

// A deletion mark counts only while the deletion stands.
TEST_F(LeftAudio, AMarkOfADeletionThatFailedIsIgnored) {
  ended_meeting(kMeeting);
  session_files(working(), kMeeting);
  ASSERT_TRUE(vorma::write_file_bytes(working() / ".deleted", std::string(kMeeting)));
  rescue_left_audio(app, false);
  EXPECT_EQ(read(folder() / "audio.mp3"), std::string(16000, 'n'));
  EXPECT_FALSE(fs::exists(working()));
}

TEST_F(LeftAudio, AnUntaggedWorkingFolderGoesToTheKilledRecordingOnly) {
  exec(fmt::format("INSERT INTO meeting (id, state, startedAt, endedAt) "
                   "VALUES ('{}', 'ended', 1000, 1000)",
                   kMeeting));
  session_files(working(), std::nullopt);
  rescue_left_audio(app, false);
  EXPECT_TRUE(fs::exists(working() / "audio.mp3"));
  // A restart's resume rescues the working folder itself.
  left_by_kill(kMeeting);
  rescue_left_audio(app, true);
  EXPECT_TRUE(fs::exists(working() / "audio.mp3"));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM sync_state"), "0"); // looked at, forgotten

  left_by_kill(kMeeting);
  rescue_left_audio(app, false);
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
  rescue_left_audio(app, false);
  EXPECT_EQ(read(folder() / "audio_0.mp3"), "first stretch");
  EXPECT_EQ(rows(fmt::format("SELECT endedAt FROM meeting WHERE id = '{}'", kMeeting)), "1042.0");
}

TEST_F(LeftAudio, AWorkingFolderWithoutAudioIsRemoved) {
  ended_meeting(kMeeting);
  write_text(working() / "audio.mp3", "");
  ASSERT_TRUE(audio::write_session_tag(working(), kMeeting));
  rescue_left_audio(app, false);
  EXPECT_FALSE(fs::exists(working()));
  EXPECT_FALSE(fs::exists(folder()));
}

// Set-aside folders hold whole recordings: each that no meeting adopts is
// rescued into one of its own.
TEST_F(LeftAudio, ASetAsideFolderIsAdoptedOnlyByAnEndedMeetingWithoutAudio) {
  ended_meeting(kMeeting);
  ended_meeting(kOther);
  write_text(folder(kOther) / "audio.mp3", "its own");
  const std::string resuming = "0c9d8e7f-6a5b-4c3d-9e2f-1a0b9c8d7e6f";
  exec(fmt::format("INSERT INTO meeting (id, state, startedAt, endedAt) "
                   "VALUES ('{}', 'restarting', 1000, 1100)",
                   resuming));
  const fs::path adopted = state->audio_dir / ".orphaned-1700000000";
  const fs::path has_audio = state->audio_dir / ".orphaned-1700000001";
  const fs::path untagged = state->audio_dir / ".orphaned-1700000002";
  const fs::path no_row = state->audio_dir / ".unrescued-1700000003";
  const fs::path to_resume = state->audio_dir / ".orphaned-1700000004";
  session_files(adopted, kMeeting);
  session_files(has_audio, kOther);
  session_files(untagged, std::nullopt);
  session_files(no_row, "5e4d3c2b-1a09-4f8e-a7d6-c5b4a3928170");
  session_files(to_resume, resuming);
  recorded_at(has_audio, kRecorded);
  recorded_at(untagged, kRecorded + 100);
  recorded_at(no_row, kRecorded + 200);

  vorma::testing::LogCapture logs;
  rescue_left_audio(app, false);
  for (const auto& line : logs.lines())
    EXPECT_NE(line.level, log::Level::Error) << line.message;

  EXPECT_FALSE(fs::exists(adopted));
  EXPECT_EQ(read(folder() / "audio.mp3"), std::string(16000, 'n'));
  EXPECT_EQ(read(folder() / "audio.data"), "voice");
  EXPECT_EQ(read(folder(kOther) / "audio.mp3"), "its own");
  EXPECT_FALSE(fs::exists(folder(kOther) / "audio_0.mp3"));
  // The resume rescues its own.
  EXPECT_EQ(read(to_resume / "audio.mp3"), std::string(16000, 'n'));

  const auto made = new_meetings({kMeeting, kOther, resuming});
  ASSERT_EQ(made.size(), 3u);
  // Each starts where its folder was first written: an untagged one its
  // audio's length before its end.
  const double starts[] = {kRecorded, kRecorded + 101, kRecorded + 200};
  Lines expected{archive_line(kMeeting)}; // once: the adoption did the post-stop
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(meeting_row(made[i]),
              fmt::format("ended|recovered|manual|{:.1f}|{:.1f}", starts[i], starts[i] + 2));
    EXPECT_EQ(read(folder(made[i]) / "audio.mp3"), std::string(16000, 'n'));
    EXPECT_EQ(read(folder(made[i]) / "audio.data"), "voice");
    expected.push_back(archive_line(made[i]));
  }
  for (const auto& gone : {has_audio, untagged, no_row})
    EXPECT_FALSE(fs::exists(gone)) << gone;
  auto calls = archived();
  std::ranges::sort(calls);
  std::ranges::sort(expected);
  EXPECT_EQ(calls, expected);
}

// A rescue killed after it moved a set-aside folder's audio leaves that folder
// emptied: the next start removes it. One marked failed, one set aside as
// unrescued and one holding what is no file stay as they are.
TEST_F(LeftAudio, AnEmptiedSetAsideFolderIsRemovedAtTheNextStart) {
  ended_meeting(kMeeting);
  const fs::path tag_only = state->audio_dir / ".orphaned-1700000000";
  const fs::path empty_files = state->audio_dir / ".orphaned-1700000001";
  const fs::path marked = state->audio_dir / ".orphaned-1700000002";
  const fs::path unrescued = state->audio_dir / ".unrescued-1700000003";
  const fs::path not_a_file = state->audio_dir / ".orphaned-1700000004";
  for (const auto& folder : {tag_only, empty_files, unrescued, not_a_file}) {
    fs::create_directories(folder);
    ASSERT_TRUE(audio::write_session_tag(folder, kMeeting));
  }
  write_text(empty_files / "audio.mp3", "");
  write_text(empty_files / "audio.data", "");
  write_text(marked / ".rescue-failed", "mic.tail could not be read");
  fs::create_directory(not_a_file / "mic.tail");

  rescue_left_audio(app, false);
  rescue_left_audio(app, false);

  EXPECT_FALSE(fs::exists(tag_only));
  EXPECT_FALSE(fs::exists(empty_files));
  for (const auto& stays : {marked, unrescued, not_a_file})
    EXPECT_TRUE(fs::exists(stays)) << stays;
  EXPECT_TRUE(fs::is_directory(not_a_file / "mic.tail"));
  EXPECT_EQ(new_meetings(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(folder()));
}

// A set-aside folder whose rescue fails again stays as it is, and says so once.
TEST_F(LeftAudio, ASetAsideFolderWhoseRescueFailsStaysAndIsReportedOnce) {
  ended_meeting(kMeeting);
  write_text(folder(), "a file where the meeting folder should be");
  const fs::path set_aside = state->audio_dir / ".unrescued-1700000000";
  session_files(set_aside, kMeeting);

  vorma::testing::LogCapture logs;
  const auto failures = [&] {
    std::size_t n = 0;
    for (const auto& line : logs.lines())
      if (line.message.find("failed") != std::string::npos &&
          line.message.find(set_aside.string()) != std::string::npos)
        ++n;
    return n;
  };
  rescue_left_audio(app, false);
  EXPECT_EQ(failures(), 1u);
  rescue_left_audio(app, false);
  rescue_left_audio(app, false);
  EXPECT_EQ(failures(), 1u);

  EXPECT_EQ(read(set_aside / "audio.mp3"), std::string(16000, 'n'));
  EXPECT_EQ(read(set_aside / "audio.data"), "voice");
  std::size_t folders = 0;
  for (const auto& entry : fs::directory_iterator(state->audio_dir))
    folders += entry.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 1u); // not set aside again
  EXPECT_EQ(new_meetings(), std::vector<std::string>{});
}

// A rescue that fails neither stops the start nor meets it again at the
// next: its folder is set aside, what it moved stays, the rest goes on.
TEST_F(LeftAudio, AFolderWhoseRescueFailsIsSetAsideAndTheRestGoesOn) {
  ended_meeting(kMeeting);
  ended_meeting(kOther);
  session_files(working(), kMeeting);
  session_files(state->audio_dir / ".orphaned-1700000000", kOther);
  speakers->throws_for = kMeeting;

  rescue_left_audio(app, false);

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
  rescue_left_audio(app, false);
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

  rescue_left_audio(app, false);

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

// A cut-short finish that fails works on the meeting's own folder: that is
// never set aside like a working folder, so its audio stays where it plays.
TEST_F(LeftAudio, AFailedFinishOfCutShortWorkLeavesTheMeetingsFolderInPlace) {
  ended_meeting(kMeeting);
  write_text(folder() / "audio.mp3", "mix");
  write_text(folder() / "audio.data", "voice");
  speakers->throws_for = kMeeting;

  EXPECT_FALSE(finish_cut_short_post_stop(kMeeting, app));

  EXPECT_EQ(read(folder() / "audio.mp3"), "mix");
  for (const auto& entry : fs::directory_iterator(state->audio_dir))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".unrescued-")) << entry.path();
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
