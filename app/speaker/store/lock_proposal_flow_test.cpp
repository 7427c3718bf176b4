// A live meeting whose microphone carries only the user's voice and whose far
// side carries only Ann's: the recording's own attribution proposes locking
// both channels, the page reads that proposal, and accepting it locks both
// channels of the stored meeting and closes the offer.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/engine/persistence/live_attribution.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "app/speaker/app_live_speaker_services.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/store/lock_proposals.h"
#include "app/speaker/testing/store_fixture.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::speaker::store {
namespace {

constexpr double kLines = 5;

class LockProposalFlow : public testing::store::StoreLibraryTest {
protected:
  LockProposalFlow() : runtime_(2, 2), app_(shell_, runtime_) {}

  void SetUp() override {
    StoreLibraryTest::SetUp();
    meeting("m1", 1000, "recording");
    speaker("ann", "Ann", 3);
    participant("m1", "me", "mic");
    participant("m1", "ann", "system");
    // Five flat voice matches of three seconds or more on each channel.
    for (int i = 0; i < kLines; ++i) {
      matched_line("mic" + std::to_string(i), "me", "microphone", i * 10.0);
      matched_line("sys" + std::to_string(i), "ann", "system", i * 10.0 + 5);
    }
    state_->db = pool_;
    state_->session = std::make_shared<session::SessionRegistry>();
    state_->session->lock_session()->meeting_id = "m1";
    state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                                 settings::Settings{});
    app_.register_state(state_);
    app_.manage<LiveSpeakerServices>(std::make_shared<AppLiveSpeakerServices>(app_));
    // Going live binds the roster to the meeting with an open proposal slot.
    reset_live_roster(*state_->live_roster, "m1");
  }
  void TearDown() override { runtime_.shutdown(); }

  void matched_line(const std::string& id, const std::string& speaker_id, const std::string& source,
                    double start) {
    line(id, "m1", speaker_id, source, start, start + 4);
    exec("UPDATE segment SET assignmentKind = 'matched', matchRule = 'flat', confidence = 0.9, "
         "embedding = X'0000803F' WHERE id = '" +
         id + "'");
  }

  // What the recording's attribution hands over after storing the line.
  engine::StoredAttribution stored(const std::string& id, const std::string& speaker_id,
                                   const std::string& source) {
    engine::StoredAttribution s;
    s.meeting_id = "m1";
    s.segment_id = id;
    s.speaker_id = speaker_id;
    s.kind = "matched";
    s.confidence = 0.9f;
    s.source = source;
    s.start_time = 0;
    s.duration = 4;
    s.match_rule = "flat";
    return s;
  }

  CommandResult call(const char* name, CommandResult (*body)(CommandContext&)) {
    CommandContext context(name, Json{{"meetingId", "m1"}}, "main", app_);
    return body(context);
  }
  std::vector<std::string> events(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      if (e.event == name) out.push_back(e.payload.dump());
    return out;
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

TEST_F(LockProposalFlow, TheLiveProposalIsReadAndAcceptingLocksBothChannels) {
  engine::attribute_stored_segment(app_, stored("sys0", "ann", "system"));
  // The proposal waits for lines spread over minutes: the first was long ago.
  *state_->session->lock_session()->lock_first_qualifying_ms -= 600'000;
  for (int i = 1; i < kLines; ++i)
    engine::attribute_stored_segment(app_, stored("sys" + std::to_string(i), "ann", "system"));

  const std::string proposal =
      R"({"meetingId":"m1","kind":"oneOnOne","locks":[)"
      R"({"channel":"mic","speakerId":"me","label":"Me","color":5},)"
      R"({"channel":"system","speakerId":"ann","label":"Ann","color":3}]})";
  ASSERT_EQ(events("meeting:lock_proposal_suggested"), std::vector<std::string>{proposal});
  auto pending = call("db_get_lock_proposal", db_get_lock_proposal_command);
  ASSERT_TRUE(pending) << pending.error().message;
  EXPECT_EQ(pending->dump(), proposal);

  auto accepted = call("db_accept_lock_proposal", db_accept_lock_proposal_command);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_TRUE(accepted->is_null());
  EXPECT_EQ(rows("SELECT micLocked, systemLocked FROM meeting WHERE id = 'm1'"), "1|1");
  EXPECT_EQ(rows("SELECT DISTINCT source, speakerId, assignmentKind FROM segment ORDER BY source"),
            "microphone|me|locked;system|ann|locked");
  EXPECT_EQ(events("meeting:lock_proposal_dismissed"),
            std::vector<std::string>{R"({"meetingId":"m1"})"});
  EXPECT_EQ(state_->live_roster->lock()->proposal.state, ProposalSlot::State::Closed);

  auto after = call("db_get_lock_proposal", db_get_lock_proposal_command);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_TRUE(after->is_null());
}

} // namespace
} // namespace vorma::app::speaker::store
