#include "app/engine/persistence/lock_proposal.h"

#include <gtest/gtest.h>

#include "app/engine/persistence/testing/attribution_fakes.h"
#include "app/speaker/live_roster.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using session::LockProposal;
using session::ProposedLock;
using speaker::MatchedSpeaker;

MatchedSpeaker mic(std::string id) { return {"microphone", id, id + "-label", 1, 3}; }
MatchedSpeaker sys(std::string id) { return {"system", id, std::nullopt, 2, 3}; }

struct BuildCase {
  const char* name;
  std::vector<MatchedSpeaker> rows;
  bool mic_locked = false, system_locked = false;
  std::string kind;               // empty: no proposal
  std::vector<std::string> locks; // "channel:speaker"
};

TEST(BuildLockProposal, ProposesWhereOneVoiceHoldsAChannel) {
  const std::vector<BuildCase> cases = {
      {"one on each side", {sys("b"), mic("a")}, false, false, "oneOnOne", {"mic:a", "system:b"}},
      {"one on each side, mic locked", {mic("a"), sys("b")}, true, false, "oneOnOne", {"system:b"}},
      {"one on each side, both locked", {mic("a"), sys("b")}, true, true, "", {}},
      {"one mic voice, two system voices",
       {mic("a"), sys("b"), sys("c")},
       false,
       false,
       "soloMic",
       {"mic:a"}},
      {"solo mic with mic locked", {mic("a"), sys("b"), sys("c")}, true, false, "", {}},
      {"two mic voices, one system voice",
       {mic("a"), mic("d"), sys("b")},
       false,
       false,
       "soloSystem",
       {"system:b"}},
      {"one mic voice alone", {mic("a")}, false, false, "", {}},
      {"several on both", {mic("a"), mic("d"), sys("b"), sys("c")}, false, false, "", {}},
      {"other sources ignored", {mic("a"), {"screen", "x", {}, 0, 9}}, false, false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto proposal = build_lock_proposal("m1", c.rows, c.mic_locked, c.system_locked);
    if (c.kind.empty()) {
      EXPECT_FALSE(proposal);
      continue;
    }
    ASSERT_TRUE(proposal);
    EXPECT_EQ(proposal->meeting_id, "m1");
    EXPECT_EQ(proposal->kind, c.kind);
    std::vector<std::string> locks;
    for (const auto& lock : proposal->locks)
      locks.push_back(lock.channel + ":" + lock.speaker_id);
    EXPECT_EQ(locks, c.locks);
  }
}

LockProposal one_on_one() {
  return LockProposal{
      "m1", "oneOnOne", {ProposedLock{"mic", "a", "Ann", 1}, ProposedLock{"system", "b", {}, 2}}};
}

class LockProposals : public testing::AttributionTest {
protected:
  void SetUp() override {
    AttributionTest::SetUp();
    speaker::reset_live_roster(*state_->live_roster, "m1");
  }
  void pend(LockProposal proposal) {
    ASSERT_TRUE(
        speaker::offer_lock_proposal(state_->live_roster->lock()->proposal, std::move(proposal)));
  }
  std::optional<LockProposal> pending() {
    return speaker::clone_lock_proposal(state_->live_roster->lock()->proposal);
  }
  speaker::ProposalSlot::State slot_state() { return state_->live_roster->lock()->proposal.state; }
};

TEST_F(LockProposals, HoldsOnlyWhileEachRosterIsTheProposedSpeaker) {
  speakers_->rosters["mic"] = std::vector<std::string>{"a"};
  speakers_->rosters["system"] = std::vector<std::string>{"b"};
  EXPECT_EQ(lock_proposal_holds(*speakers_, one_on_one()), true);
  speakers_->rosters["system"] = std::vector<std::string>{"c"};
  EXPECT_EQ(lock_proposal_holds(*speakers_, one_on_one()), false);
  speakers_->rosters["system"] = std::vector<std::string>{"b", "c"};
  EXPECT_EQ(lock_proposal_holds(*speakers_, one_on_one()), false);
  speakers_->rosters["system"] = fail("no roster");
  EXPECT_FALSE(lock_proposal_holds(*speakers_, one_on_one()).has_value());
}

TEST_F(LockProposals, SuggestedEventIsCompactWithNullLabels) {
  ASSERT_TRUE(emit_lock_proposal_suggested(app_, one_on_one()));
  EXPECT_EQ(
      events("meeting:lock_proposal_suggested"),
      std::vector<std::string>{R"({"meetingId":"m1","kind":"oneOnOne","locks":[)"
                               R"({"channel":"mic","speakerId":"a","label":"Ann","color":1},)"
                               R"({"channel":"system","speakerId":"b","label":null,"color":2}]})"});
}

TEST_F(LockProposals, WithdrawnOnceASecondSpeakerJoinsAChannel) {
  vorma::testing::LogCapture logs;
  speakers_->rosters["mic"] = std::vector<std::string>{"a"};
  speakers_->rosters["system"] = std::vector<std::string>{"b"};
  pend(one_on_one());
  withdraw_contradicted_lock_proposal(app_, "m1");
  EXPECT_TRUE(pending());
  EXPECT_TRUE(events("meeting:lock_proposal_dismissed").empty());

  withdraw_contradicted_lock_proposal(app_, "m2"); // another meeting's: not ours to judge
  speakers_->rosters["system"] = std::vector<std::string>{"b", "c"};
  withdraw_contradicted_lock_proposal(app_, "m1");
  EXPECT_FALSE(pending());
  EXPECT_EQ(slot_state(), speaker::ProposalSlot::State::Open) << "a new one may follow";
  EXPECT_EQ(events("meeting:lock_proposal_dismissed"),
            std::vector<std::string>{R"({"meetingId":"m1"})"});
  EXPECT_TRUE(logs.contains("lock_proposal: withdrew oneOnOne for meeting m1, a channel no "
                            "longer holds only its proposed voice"));
}

TEST_F(LockProposals, AnUnreadableRosterWithdrawsNothing) {
  vorma::testing::LogCapture logs;
  speakers_->rosters["mic"] = fail("roster gone");
  pend(one_on_one());
  withdraw_contradicted_lock_proposal(app_, "m1");
  EXPECT_TRUE(pending());
  EXPECT_TRUE(logs.contains("lock_proposal: channel_roster failed: roster gone"));
}

TEST_F(LockProposals, TheUsersAnswerIsNotWithdrawn) {
  speakers_->rosters["mic"] = std::vector<std::string>{"a"};
  speakers_->rosters["system"] = std::vector<std::string>{"b", "c"};
  pend(one_on_one());
  speaker::close_lock_proposal(state_->live_roster->lock()->proposal);
  withdraw_contradicted_lock_proposal(app_, "m1");
  EXPECT_EQ(slot_state(), speaker::ProposalSlot::State::Closed);
  EXPECT_TRUE(events("meeting:lock_proposal_dismissed").empty());
}

TEST_F(LockProposals, WithdrawalTaskIsWaitedFor) {
  speakers_->rosters["mic"] = std::vector<std::string>{"a"};
  speakers_->set_roster("system", {"b", "c"});
  pend(one_on_one());
  withdraw_lock_proposals(app_, "m1");
  EXPECT_EQ(events("meeting:lock_proposal_dismissed"),
            std::vector<std::string>{R"({"meetingId":"m1"})"});
  EXPECT_FALSE(pending());
}

TEST_F(LockProposals, PinAndSweepPassesTheLockedChannels) {
  speakers_->locked["system"] = true;
  const speaker::ChannelPin pins[] = {{"a", "mic"}};
  ASSERT_TRUE(pin_and_sweep_locked_channels(*speakers_, "m1", pins));
  ASSERT_EQ(speakers_->sweeps.size(), 1u);
  EXPECT_EQ(speakers_->sweeps[0].locked, std::vector<std::string>{"system"});
  EXPECT_EQ(speakers_->sweeps[0].pins[0].speaker_id, "a");

  speakers_->locked["mic"] = fail("lock unreadable");
  auto failed = pin_and_sweep_locked_channels(*speakers_, "m1", pins);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "lock unreadable");
  EXPECT_EQ(speakers_->sweeps.size(), 1u);
}

TEST(TakeParticipantEntry, TakesTheFirstMatchInOrder) {
  std::vector<speaker::store::ParticipantChannel> entries = {
      {"a", "mic"}, {"b", std::nullopt}, {"a", "system"}};
  auto first = take_participant_entry(entries, "a");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->channel, "mic");
  EXPECT_EQ(take_participant_entry(entries, "a")->channel, "system");
  EXPECT_FALSE(take_participant_entry(entries, "a"));
  EXPECT_EQ(entries.size(), 1u);
}

} // namespace
} // namespace vorma::app::engine
