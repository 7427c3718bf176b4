// The import session over real files through the file decoder: admission,
// then the session, as the batch runner calls them.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/engine/import/session.h"
#include "app/engine/import/testing/session_rig.h"
#include "vorma-core/ids.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;

// 16 kHz files of voiced bursts, which the fixture speech packs transcribe (a
// resampler's ringing at the bursts' edges would spell no token).
class ImportSessionFiles : public testing::ImportSessionRig {
protected:
  fs::path spoken(const std::string& name) { return wav(name, testing::spoken_bursts(2)); }
};

TEST_F(ImportSessionFiles, AnAdmittedFileBecomesAMeetingOfSystemLines) {
  const auto path = spoken("planning.wav");
  auto admitted = decode_import_file(
      app_, ImportRequest{.path = path, .companion = std::nullopt, .replaces = {}});
  ASSERT_TRUE(admitted) << admit_error_text(admitted.error());
  EXPECT_TRUE(is_uuid_v4(admitted->meeting_id));
  EXPECT_EQ(admitted->tier, "v2");
  EXPECT_TRUE(session_held());

  const std::string id = admitted->meeting_id;
  const auto outcome = run_import_session(app_, std::move(*admitted), std::nullopt, {});
  settle(id);
  ASSERT_EQ(outcome, ImportOutcome::Finished);
  EXPECT_EQ(meeting(id, "state, contentKind, title"), "ended|import|planning");
  EXPECT_EQ(rows("SELECT DISTINCT source FROM segment WHERE meetingId = '" + id + "'"), "system");
  EXPECT_TRUE(fs::exists(folder(id) / "audio.mp3"));
  EXPECT_FALSE(session_held());
}

TEST_F(ImportSessionFiles, AdmissionIsRefusedWhileTheSessionIsHeldAndUsesTheCompanionsId) {
  const auto path = spoken("a.wav");
  claim(new_uuid_v4());
  auto busy = decode_import_file(
      app_, ImportRequest{.path = path, .companion = std::nullopt, .replaces = {}});
  ASSERT_FALSE(busy);
  EXPECT_EQ(admit_error_text(busy.error()), admit_error_text(AdmitError::busy()));

  session::reset_session(*state_->session);
  const CompanionImport phone{.meeting_id = "6b1f2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
                              .file_name = "Voice 3.m4a",
                              .recorded_start = 1'700'000'000.0,
                              .watch = false};
  auto admitted =
      decode_import_file(app_, ImportRequest{.path = path, .companion = phone, .replaces = {}});
  ASSERT_TRUE(admitted) << admit_error_text(admitted.error());
  EXPECT_EQ(admitted->meeting_id, phone.meeting_id);
  auto staged = state_->session->lock_session()->starting_slot;
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->source, "imported");
  EXPECT_EQ(staged->meeting_id, phone.meeting_id);
}

// A phone recording is filed under the phone's meeting id: its scheduled row
// is recorded into, any other row refuses the import before it is announced.
TEST_F(ImportSessionFiles, APhoneRecordingReusesItsScheduledRowAndNeverAddsASecond) {
  const auto path = spoken("b.wav");
  struct Case {
    const char* name;
    const char* existing; // the row's state, nullptr for none
    bool admitted;
    std::uint64_t kind;
  };
  const Case cases[] = {
      {"no row", nullptr, true, 0},
      {"scheduled row", "scheduled", true, 1},
      {"ended row", "ended", false, 0},
      {"recording row", "recording", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session::reset_session(*state_->session);
    const std::string id = new_uuid_v4();
    if (c.existing)
      exec("INSERT INTO meeting (id, startedAt, state) VALUES ('" + id + "', 10, '" + c.existing +
           "')");
    const CompanionImport phone{
        .meeting_id = id, .file_name = "Voice.m4a", .recorded_start = 1'700'000'000.0};
    auto admitted =
        decode_import_file(app_, ImportRequest{.path = path, .companion = phone, .replaces = {}});
    ASSERT_EQ(admitted.has_value(), c.admitted);
    if (!c.admitted) {
      EXPECT_EQ(admitted.error().kind, AdmitError::Kind::Rejected);
      EXPECT_FALSE(session_held());
      continue;
    }
    auto staged = state_->session->lock_session()->starting_slot;
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->kind, c.kind);
    EXPECT_EQ(staged->source, "imported");
  }

  // The scheduled row goes all the way through the import as the only row.
  session::reset_session(*state_->session);
  const std::string id = new_uuid_v4();
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('" + id + "', 10, 'scheduled')");
  const CompanionImport phone{
      .meeting_id = id, .file_name = "Voice.m4a", .recorded_start = 1'700'000'000.0};
  auto admitted =
      decode_import_file(app_, ImportRequest{.path = path, .companion = phone, .replaces = {}});
  ASSERT_TRUE(admitted) << admit_error_text(admitted.error());
  const std::string before = rows("SELECT count(*) FROM meeting");
  const auto outcome = run_import_session(app_, std::move(*admitted), std::nullopt, {});
  settle(id);
  ASSERT_EQ(outcome, ImportOutcome::Finished);
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), before);
  EXPECT_EQ(meeting(id, "state, contentKind, recordedOn"), "ended|meeting|phone");
}

} // namespace
} // namespace vorma::app::engine
