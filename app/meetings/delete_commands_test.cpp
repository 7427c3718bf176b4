#include "app/meetings/delete_commands.h"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "app/audio/session_tag.h"
#include "app/commands/command_context.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/ids.h"

namespace vorma::app::meetings {
namespace {
namespace fs = std::filesystem;
using shell::testing::FakeShell;

// Records each clean-up call with how many events the windows had got by then.
class Hooks final : public MeetingRosterHook, public RowMaybeCacheHook, public UnlinkStashHook {
public:
  explicit Hooks(const FakeShell& shell) : shell_(shell) {}
  void forget_meeting_roster(std::string_view id) override { note("roster", id); }
  void forget_meeting(std::string_view id) override { note("rowMaybes", id); }
  void drop_unlink_stash(std::string_view id) override { note("unlink", id); }
  std::vector<std::string> calls;

private:
  void note(const char* what, std::string_view id) {
    calls.push_back(fmt::format("{} {} after {} events", what, id, shell_.emitted().size()));
  }
  const FakeShell& shell_;
};

class DeleteCommand : public database::testing::LibraryTest {
protected:
  DeleteCommand() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    state_->db = pool_;
    state_->data_dir = dir_.path();
    state_->audio_dir = dir_.path() / "audio";
    state_->media_dir = dir_.path() / "media";
    state_->voicerefs_dir = dir_.path() / "voicerefs";
    state_->session = std::make_shared<session::SessionRegistry>();
    app_.register_state(state_);
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 1, 'ended')", id_));
  }

  CommandResult call(const std::string& id) {
    CommandContext context("db_delete_meeting", Json{{"id", id}}, "main", app_);
    return db_delete_meeting_command(context);
  }

  std::vector<std::string> events() const { return shell_.emitted_text(); }

  static void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }

  FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::string id_ = new_uuid_v4();
};

TEST_F(DeleteCommand, RemovesFilesThenRowThenTellsTheWindows) {
  auto hooks = std::make_shared<Hooks>(shell_);
  app_.manage<MeetingRosterHook>(hooks);
  app_.manage<RowMaybeCacheHook>(hooks);
  app_.manage<UnlinkStashHook>(hooks);
  const std::string shot1 = new_uuid_v4(), shot2 = new_uuid_v4();
  exec(fmt::format("INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) "
                   "VALUES ('{}', '{}', 1, 1, 1, 1), ('{}', '{}', 2, 1, 1, 1)",
                   shot1, id_, shot2, id_));
  for (const auto& s : {shot1, shot2})
    touch(state_->media_dir / (s + ".png"));
  touch(state_->voicerefs_dir / (id_ + ".0.mixed.data"));
  touch(state_->voicerefs_dir / (id_ + ".system.data"));
  touch(state_->audio_dir / id_ / "mic.wav");

  auto answer = call(id_);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
  EXPECT_FALSE(fs::exists(state_->media_dir / (shot1 + ".png")));
  EXPECT_FALSE(fs::exists(state_->media_dir / (shot2 + ".png")));
  EXPECT_FALSE(fs::exists(state_->voicerefs_dir / (id_ + ".0.mixed.data")));
  EXPECT_FALSE(fs::exists(state_->voicerefs_dir / (id_ + ".system.data")));
  EXPECT_FALSE(fs::exists(state_->audio_dir / id_));
  EXPECT_EQ(hooks->calls, (std::vector<std::string>{"roster " + id_ + " after 0 events",
                                                    "rowMaybes " + id_ + " after 0 events",
                                                    "unlink " + id_ + " after 0 events"}));
  EXPECT_EQ(
      events(),
      (std::vector<std::string>{
          R"(db:invalidated {"domains":["meetings","imports","upcoming","insights","summary"]})",
          "meeting:gone \"" + id_ + "\""}));
}

// Audio of the meeting a later recording set aside must not come back at
// the next start as a recording of its own.
TEST_F(DeleteCommand, MarksTheMeetingsLeftAudioAsDeleted) {
  const fs::path own = state_->audio_dir / ".orphaned-1700000000";
  const fs::path others = state_->audio_dir / ".unrescued-1700000001";
  touch(own / "audio.mp3");
  ASSERT_TRUE(audio::write_session_tag(own, id_));
  touch(others / "audio.mp3");
  ASSERT_TRUE(audio::write_session_tag(others, new_uuid_v4()));

  auto answer = call(id_);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(audio::marked_deleted(own, id_));
  EXPECT_FALSE(fs::exists(others / ".deleted"));
  EXPECT_TRUE(fs::exists(own / "audio.mp3")); // the next start removes it
}

TEST_F(DeleteCommand, AudioFolderAlreadyGoneSucceeds) {
  auto answer = call(id_);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(DeleteCommand, LiveStartingOrParkedMeetingIsRefusedAndKept) {
  touch(state_->audio_dir / id_ / "mic.wav");
  auto& registry = *state_->session;
  const std::string other = new_uuid_v4();

  registry.lock_session()->meeting_id = id_;
  auto live = call(id_);
  ASSERT_FALSE(live);
  EXPECT_EQ(live.error().message,
            "Cannot delete a meeting while it is being recorded. Stop the recording first.");
  registry.lock_session()->meeting_id = other;

  registry.lock_session()->starting_slot = session::StartRequest::for_import(id_);
  auto starting = call(id_);
  ASSERT_FALSE(starting);
  EXPECT_EQ(starting.error().message, "Cannot delete a meeting while its recording is starting.");
  registry.lock_session()->starting_slot.reset();

  ASSERT_TRUE(session::stage_restart_recovery(registry, id_));
  auto parked = call(id_);
  ASSERT_FALSE(parked);
  EXPECT_EQ(parked.error().message, "Cannot delete a meeting that is waiting to start recording.");

  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "1");
  EXPECT_TRUE(fs::exists(state_->audio_dir / id_ / "mic.wav"));
  EXPECT_TRUE(events().empty());

  // Another meeting being recorded does not stand in the way.
  exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 1, 'ended')", other));
  (void)registry.pending().take_pending_start();
  registry.lock_session()->meeting_id = id_;
  EXPECT_TRUE(call(other));
}

TEST_F(DeleteCommand, UnsafeIdIsRefusedBeforeTheRowGoes) {
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('../x', 1, 'ended')");
  auto answer = call("../x");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Refusing to delete audio for unsafe id ../x");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting WHERE id = '../x'"), "1");
  EXPECT_TRUE(events().empty());
}

TEST_F(DeleteCommand, RowFailureAfterTheFilesSendsNothing) {
  touch(state_->audio_dir / id_ / "mic.wav");
  exec("CREATE TEMP TRIGGER keep BEFORE DELETE ON meeting BEGIN SELECT RAISE(ABORT, 'busy'); END;");
  auto answer = call(id_);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Failed to delete meeting " + id_ + ": busy");
  EXPECT_FALSE(fs::exists(state_->audio_dir / id_));
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "1");
  EXPECT_TRUE(events().empty());
}

TEST_F(DeleteCommand, MissingIdArgument) {
  CommandContext context("db_delete_meeting", Json::object(), "main", app_);
  auto answer = db_delete_meeting_command(context);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "command db_delete_meeting missing required key id");
}

} // namespace
} // namespace vorma::app::meetings
