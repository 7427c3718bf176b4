// A meeting an in-app restart left 'restarting': its working folder's audio
// reaches the meeting's folder before the resume goes live, or before the
// meeting ends when the models never load.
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

#include "app/engine/in_process/testing/engine_rig.h"
#include "app/engine/persistence/manual_start.h"
#include "app/engine/persistence/recording_control.h"
#include "app/engine/persistence/testing/discard_fixture.h"
#include "app/engine/persistence/testing/start_rig.h"
#include "app/session/session.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::discard::kMeeting;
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
