// A meeting an in-app restart left 'restarting': its working folder's audio
// reaches the meeting's folder before the resume goes live, or before the
// meeting ends when the models never load or another recording took the
// session first (whose own folder stays its own). Older such meetings end at
// the next start.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/audio/session_tag.h"
#include "app/engine/in_process/testing/engine_rig.h"
#include "app/engine/persistence/left_audio.h"
#include "app/engine/persistence/manual_start.h"
#include "app/engine/persistence/recording_control.h"
#include "app/engine/persistence/rescue.h"
#include "app/engine/persistence/testing/discard_fixture.h"
#include "app/engine/persistence/testing/start_rig.h"
#include "app/meetings/recovery.h"
#include "app/session/session.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::discard::kMeeting;
using testing::discard::kOther;
using Names = std::set<std::string>;

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// `seconds` of a 440 Hz tone as 32-bit float little-endian mono samples at 16 kHz.
void write_raw(const fs::path& path, double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / 16000.0));
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

Names names_in(const fs::path& folder) {
  Names names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.insert(entry.path().filename().string());
  return names;
}

// What a live session's working folder holds when the program restarts.
void leave_streamed(const fs::path& working) {
  write_text(working / "audio.mp3", std::string(16000, 'n'));
  write_text(working / "audio.mic.mp3", "mic track");
  write_text(working / "audio.system.mp3", "system track");
  write_text(working / "audio.data", "voice");
}
void leave_old_raws(const fs::path& working) {
  write_raw(working / "mic.raw", 3);
  write_raw(working / "system.raw", 3);
}

struct LeftAudio {
  const char* name;
  void (*leave)(const fs::path& working);
  Names folder;    // the meeting's folder once rescued
  Names voicerefs; // the voice-reference folder once rescued
};

const LeftAudio kLeftAudio[] = {
    {"streamed files", leave_streamed,
     Names{"audio.data", "audio.mic.mp3", "audio.mp3", "audio.system.mp3"}, Names{}},
    {"old raw files", leave_old_raws, Names{"audio.mp3"},
     Names{fmt::format("{}.mic.data", kMeeting), fmt::format("{}.system.data", kMeeting)}},
};

// What the session start saw of the staged claim and of the folders.
struct StartView {
  std::optional<session::StartRequest> staged;
  std::optional<session::StartProvenance> provenance;
  Names folder;
  Names voicerefs;
  bool working_left = true;
};

class ResumeEngine : public testing::StartEngine {
public:
  Status start_session(SessionStartRequest request) override {
    StartView view;
    {
      auto s = session->lock_session();
      view.staged = s->starting_slot;
      view.provenance = s->start_provenance;
    }
    view.folder = names_in(audio_dir / std::string(kMeeting));
    view.voicerefs = names_in(voicerefs_dir);
    view.working_left = fs::exists(audio_dir / ".active_session");
    seen = std::move(view);
    return StartEngine::start_session(std::move(request));
  }
  fs::path audio_dir;
  fs::path voicerefs_dir;
  std::optional<StartView> seen;
};

class RestartResume : public testing::StartRig {
protected:
  RestartResume() { engine = resume_engine; }
  void SetUp() override {
    StartRig::SetUp();
    state->audio_dir = dir_.path() / "audio";
    state->voicerefs_dir = dir_.path() / "voicerefs";
    fs::create_directories(state->audio_dir);
    resume_engine->audio_dir = state->audio_dir;
    resume_engine->voicerefs_dir = state->voicerefs_dir;
  }
  fs::path working() const { return state->audio_dir / ".active_session"; }

  std::shared_ptr<ResumeEngine> resume_engine = std::make_shared<ResumeEngine>();
};

TEST_F(RestartResume, TheWorkingFolderIsRescuedBeforeTheResumeBegins) {
  for (const LeftAudio& c : kLeftAudio) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM meeting");
    fs::remove_all(state->audio_dir);
    fs::remove_all(state->voicerefs_dir);
    resume_engine->seen.reset();
    add_meeting(kMeeting, "restarting");
    c.leave(working());
    ASSERT_TRUE(session::stage_restart_recovery(*state->session, std::string(kMeeting)));
    vorma::testing::LogCapture logs;

    // The engine's models-ready path: the parked start leaves the slot and is promoted.
    auto parked = state->session->pending().take_pending_start();
    ASSERT_TRUE(parked);
    promote_parked_start(app, std::move(*parked));

    ASSERT_TRUE(resume_engine->seen) << "the resume never began";
    const StartView& seen = *resume_engine->seen;
    ASSERT_TRUE(seen.staged);
    EXPECT_EQ(start_kind(*seen.staged), StartKind::Resume);
    EXPECT_EQ(seen.staged->meeting_id, kMeeting);
    ASSERT_TRUE(seen.provenance);
    EXPECT_EQ(origin_of_kind(seen.provenance->kind), StartOrigin::Recovery);
    EXPECT_TRUE(logs.contains(
        fmt::format("Starting recording session on meeting {} origin=Recovery", kMeeting)));
    EXPECT_EQ(seen.folder, c.folder);
    EXPECT_EQ(seen.voicerefs, c.voicerefs);
    EXPECT_FALSE(seen.working_left);
    EXPECT_EQ(live_meeting(), kMeeting);
    session::reset_session(*state->session);
  }
}

// The quit meeting's working folder as a start moves it aside for its own.
fs::path set_aside_quit_audio(const fs::path& audio_dir, std::string_view stamp) {
  const fs::path folder = audio_dir / fmt::format(".orphaned-{}", stamp);
  leave_streamed(folder);
  EXPECT_TRUE(audio::write_session_tag(folder, kMeeting));
  return folder;
}

// The new recording's working folder: its own audio, tagged once it went live.
void leave_new_recording(const fs::path& working, bool tagged) {
  write_text(working / "audio.mp3", "new recording");
  write_text(working / "audio.data", "new voice");
  if (tagged) {
    ASSERT_TRUE(audio::write_session_tag(working, kOther));
  }
}

const Names kQuitAudio{"audio.data", "audio.mic.mp3", "audio.mp3", "audio.system.mp3"};

// Started in the seconds before the parked resume runs, a recording has the
// session and the working folder: the resume leaves both, and the quit
// meeting ends with its own audio from the folder the start set aside.
TEST_F(RestartResume, ARecordingThatStartedFirstKeepsItsFolderAndTheQuitMeetingEnds) {
  struct Case {
    const char* what;
    bool live;   // else still starting
    bool tagged; // the working folder names its meeting (from go-live on)
  };
  for (const Case& c :
       {Case{"live", true, true}, Case{"live, its tag not written yet", true, false},
        Case{"starting", false, false}}) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM meeting");
    fs::remove_all(state->audio_dir);
    session::reset_session(*state->session);
    add_meeting(kMeeting, "restarting");
    add_meeting(kOther, "recording");
    const fs::path set_aside = set_aside_quit_audio(state->audio_dir, "1700000000");
    leave_new_recording(working(), c.tagged);
    // Staged and taken live as the user's start and its go-live do it.
    ASSERT_TRUE(session::begin_session_if_idle(
        *state->session,
        session::StartRequest{.meeting_id = std::string(kOther), .source = "manual"},
        to_provenance(CallLink::none(StartOrigin::User))));
    if (c.live) {
      session::GoLive live;
      live.meeting_id = kOther;
      live.live_mark = 1700000000.0;
      auto s = state->session->lock_session();
      session::go_live(*s, std::move(live));
    }
    ASSERT_TRUE(session::stage_restart_recovery(*state->session, std::string(kMeeting)));
    forget_events();

    auto parked = state->session->pending().take_pending_start();
    ASSERT_TRUE(parked);
    promote_parked_start(app, std::move(*parked));

    EXPECT_EQ(names_in(working()), c.tagged ? (Names{".meeting", "audio.data", "audio.mp3"})
                                            : (Names{"audio.data", "audio.mp3"}));
    EXPECT_EQ(names_in(state->audio_dir / std::string(kMeeting)), kQuitAudio);
    EXPECT_FALSE(fs::exists(set_aside));
    EXPECT_FALSE(fs::exists(state->audio_dir / std::string(kOther)));
    EXPECT_EQ(meeting_state(kMeeting), "ended");
    EXPECT_EQ(meeting_state(kOther), "recording");
    EXPECT_FALSE(resume_engine->seen) << "the resume took the session";
    EXPECT_TRUE(emitted(fmt::format(
        "recording:pending-cleared {{\"meetingId\":\"{}\",\"reaped\":false}}", kMeeting)));
    EXPECT_FALSE(state->session->pending().has_pending_start());
  }
}

// An import records into its own meeting's folder: the working folder is
// still the quit meeting's, and goes with it when the resume cannot go live.
TEST_F(RestartResume, AnImportInTheWayEndsTheQuitMeetingWithItsWorkingFolder) {
  add_meeting(kMeeting, "restarting");
  leave_streamed(working());
  ASSERT_TRUE(audio::write_session_tag(working(), kMeeting));
  ASSERT_TRUE(session::begin_session_if_idle(*state->session,
                                             session::StartRequest::for_import(std::string(kOther)),
                                             session::StartProvenance::for_import()));
  ASSERT_TRUE(session::stage_restart_recovery(*state->session, std::string(kMeeting)));

  auto parked = state->session->pending().take_pending_start();
  ASSERT_TRUE(parked);
  promote_parked_start(app, std::move(*parked));

  EXPECT_EQ(names_in(state->audio_dir / std::string(kMeeting)), kQuitAudio);
  EXPECT_FALSE(fs::exists(working()));
  EXPECT_EQ(meeting_state(kMeeting), "ended");
  EXPECT_FALSE(resume_engine->seen);
}

// With nothing live the resume rescues what is its own before it goes live:
// a working folder untagged or tagged with it, and a folder a recording that
// has since stopped set aside. A working folder another meeting's tag names
// is not its own.
TEST_F(RestartResume, TheResumeTakesOnlyAudioThatIsItsOwn) {
  struct Case {
    const char* what;
    std::optional<std::string_view> working_tag; // absent: no working folder
    bool set_aside;
    Names folder;      // the meeting's folder when the resume begins
    bool working_left; // the working folder is still there, as it was
  };
  for (const Case& c : {
           Case{"a working folder tagged with it", kMeeting, false, kQuitAudio, false},
           Case{"a folder set aside for another recording", std::nullopt, true, kQuitAudio, false},
           Case{"a working folder of another meeting", kOther, false, Names{}, true},
       }) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM meeting");
    fs::remove_all(state->audio_dir);
    session::reset_session(*state->session);
    resume_engine->seen.reset();
    add_meeting(kMeeting, "restarting");
    if (c.working_tag) {
      leave_streamed(working());
      ASSERT_TRUE(audio::write_session_tag(working(), *c.working_tag));
    }
    if (c.set_aside) set_aside_quit_audio(state->audio_dir, "1700000000");
    ASSERT_TRUE(session::stage_restart_recovery(*state->session, std::string(kMeeting)));

    auto parked = state->session->pending().take_pending_start();
    ASSERT_TRUE(parked);
    promote_parked_start(app, std::move(*parked));

    ASSERT_TRUE(resume_engine->seen) << "the resume never began";
    EXPECT_EQ(resume_engine->seen->folder, c.folder);
    EXPECT_EQ(resume_engine->seen->working_left, c.working_left);
    if (c.working_left) {
      EXPECT_EQ(audio::read_session_tag(working()), std::optional<std::string>(*c.working_tag));
    }
    EXPECT_EQ(live_meeting(), kMeeting);
  }
}

// Relaunches whose resumes never went live left older 'restarting' meetings
// with their audio set aside: the start ends each with that audio, and only
// the latest relaunch's meeting waits for its resume.
TEST_F(RestartResume, OlderRestartingMeetingsEndWithTheirAudioAtStartUp) {
  const double now = 1700000000.0;
  exec(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state) VALUES "
                   "('{}', 10, {}, 'restarting'), ('{}', 10, {}, 'restarting')",
                   kMeeting, now - 5, kOther, now - 600));
  const fs::path older = state->audio_dir / ".orphaned-1699999400";
  leave_streamed(older);
  ASSERT_TRUE(audio::write_session_tag(older, kOther));
  leave_streamed(working());
  ASSERT_TRUE(audio::write_session_tag(working(), kMeeting));

  auto resumed = meetings::finalize_expired_restart(*state->db, now);
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(*resumed, std::optional<std::string>(kMeeting));
  rescue_left_audio(app, false);

  EXPECT_EQ(meeting_state(kOther), "ended");
  EXPECT_EQ(names_in(state->audio_dir / std::string(kOther)), kQuitAudio);
  EXPECT_FALSE(fs::exists(older));
  // The latest one's audio waits in the working folder for its resume.
  EXPECT_EQ(meeting_state(kMeeting), "restarting");
  EXPECT_EQ(audio::read_session_tag(working()), std::optional<std::string>(kMeeting));
}

// A rescue cut short leaves the working folder's audio set aside: named for
// the meeting it was being rescued into, also when it had no tag.
class RescueCutShort : public testing::discard::DiscardTest {};

TEST_F(RescueCutShort, TheSetAsideWorkingFolderNamesTheMeeting) {
  exec(fmt::format("INSERT INTO meeting (id, state, startedAt) VALUES ('{}', 'restarting', 1)",
                   kMeeting));
  const fs::path working = state->audio_dir / ".active_session";
  write_text(working / "audio.data", "voice");
  speakers->throws_for = kMeeting;

  rescue_orphans(kMeeting, app);

  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(state->audio_dir))
    if (entry.path().filename().string().starts_with(".unrescued-")) left.push_back(entry.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(audio::read_session_tag(left[0]), std::optional<std::string>(kMeeting));
  EXPECT_FALSE(fs::exists(working));
  EXPECT_FALSE(state->recording->post_stop.post_stop_in_flight(kMeeting));
}

// The engine host whose models fail to load, over the real recording control.
class RestartWithoutModels : public testing::EngineRig {
protected:
  void SetUp() override {
    app_.manage<RecordingControl>(std::make_shared<AppRecordingControl>(app_));
    EngineRig::SetUp();
    state_->audio_dir = dir_.path() / "audio";
    state_->voicerefs_dir = dir_.path() / "voicerefs";
    fs::create_directories(state_->audio_dir);
  }
};

TEST_F(RestartWithoutModels, TheRestartingMeetingIsRescuedAndEnded) {
  exec(fmt::format(
      "INSERT INTO meeting (id, startedAt, state, title) VALUES ('{}', 1, 'restarting', 'x')",
      kMeeting));
  const fs::path working = state_->audio_dir / ".active_session";
  leave_streamed(working);
  ASSERT_TRUE(session::stage_restart_recovery(*session_, std::string(kMeeting)));

  fail_load();
  // The error goes out first; the rescue and the row's end follow on the loader's thread.
  const std::string state_sql = fmt::format("SELECT state FROM meeting WHERE id = '{}'", kMeeting);
  for (int i = 0; i < 500 && rows(state_sql) != "ended"; ++i)
    std::this_thread::sleep_for(10ms);

  EXPECT_EQ(count_events("error modelLoad fatal: InProcessEngine: "), 1u);
  EXPECT_EQ(rows(state_sql), "ended");
  EXPECT_EQ(names_in(state_->audio_dir / std::string(kMeeting)),
            (Names{"audio.data", "audio.mic.mp3", "audio.mp3", "audio.system.mp3"}));
  EXPECT_FALSE(fs::exists(working));
  EXPECT_FALSE(session_->pending().has_pending_start());
  EXPECT_FALSE(session::active_meeting_id(*session_));
  EXPECT_EQ(count_events("sessionStarted"), 0u);
}

} // namespace
} // namespace vorma::app::engine
