/*
 * Checks the read, dismiss and accept commands of the lock offer against a real test database and
 * a fake shell, comparing the answer, the proposal slot's state, the stored locks and the exact
 * events in order. Two plain tests first cover the JSON text and the withdrawal of suggestions on
 * a bare roster. The command tests share one fixture: its roster is bound to "m1" with an open
 * slot, a test puts a proposal in it, may alter the database or the roster to force a branch, then
 * runs the command. Commands and assertions work on the same state object, so what a command does
 * to the slot is seen directly.
 */
#include "app/speaker/store/lock_proposals.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/testing/store_fixture.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::store {
namespace {

using session::LockProposal;
using session::ProposedLock;
using State = ProposalSlot::State;

// Names the same pairs as the participants stored by the fixture's SetUp, so acceptance finds each
// channel's roster to be exactly the proposed speaker unless a test changes it. Ann's label is
// left empty to exercise the null in the JSON.
LockProposal one_on_one(std::string meeting_id = "m1") {
  return LockProposal{std::move(meeting_id),
                      "oneOnOne",
                      {ProposedLock{"mic", "me", "Me", 5}, ProposedLock{"system", "ann", {}, 3}}};
}

// `channel` is the word a line's source uses ("microphone", "system"), not a lock's "mic", because
// withdrawal compares the evidence with the source. Without a channel the entry has no evidence
// and so counts as heard on no source.
RosterEntry suggestion(std::string id, RosterKind kind, std::optional<std::string> channel) {
  RosterEntry entry;
  entry.speaker_id = std::move(id);
  entry.label = "L";
  entry.color = 2;
  entry.kind = kind;
  if (channel) {
    entry.evidence.emplace();
    entry.evidence->channel = *channel;
    entry.evidence->line_ids = {"l1"};
    entry.evidence->count = 1;
  }
  return entry;
}

// Compared as dumped text, so a change in key order fails as well as a wrong value.
TEST(LockProposalJson, KeysInOrderAndAMissingLabelAsNull) {
  EXPECT_EQ(write_lock_proposal_json(one_on_one()).dump(),
            R"({"meetingId":"m1","kind":"oneOnOne","locks":[)"
            R"({"channel":"mic","speakerId":"me","label":"Me","color":5},)"
            R"({"channel":"system","speakerId":"ann","label":null,"color":3}]})");
}

TEST(DismissChannelSuggestions, WithdrawsWhatWasHeardOnTheSourceRemovedFirst) {
  LiveRoster roster;
  reset_live_roster(roster, "m1");
  {
    // The block ends this guard before `dismiss_channel_suggestions` takes the same roster lock.
    auto data = roster.lock();
    // For "system", a-inferred is the first by id but is only cleared, while b-maybe and e-maybe
    // are erased, so the answer is b, e, a. The other three stay as they are: one was heard on the
    // microphone and two have no evidence.
    for (auto entry : {suggestion("a-inferred", RosterKind::Inferred, "system"),
                       suggestion("b-maybe", RosterKind::Maybe, "system"),
                       suggestion("c-mic-maybe", RosterKind::Maybe, "microphone"),
                       suggestion("d-asserted", RosterKind::Asserted, std::nullopt),
                       suggestion("e-maybe", RosterKind::Maybe, "system"),
                       suggestion("f-no-evidence", RosterKind::Maybe, std::nullopt)})
      data->entries.emplace(entry.speaker_id, entry);
  }
  // A copy, so that it still shows the old entries after the calls below change the roster.
  const auto before = roster.lock()->entries;

  EXPECT_TRUE(dismiss_channel_suggestions(roster, "m2", "system").empty());
  EXPECT_EQ(roster.lock()->entries, before) << "another meeting's roster is left alone";

  EXPECT_EQ(dismiss_channel_suggestions(roster, "m1", "system"),
            (std::vector<std::string>{"b-maybe", "e-maybe", "a-inferred"}));
  auto data = roster.lock();
  std::vector<std::string> left;
  for (const auto& [id, entry] : data->entries)
    left.push_back(id);
  EXPECT_EQ(left,
            (std::vector<std::string>{"a-inferred", "c-mic-maybe", "d-asserted", "f-no-evidence"}));
  EXPECT_EQ(data->entries.at("a-inferred").kind, RosterKind::Asserted);
  EXPECT_FALSE(data->entries.at("a-inferred").evidence);
  EXPECT_EQ(data->entries.at("c-mic-maybe"), before.at("c-mic-maybe"));
}

// A live meeting "m1" (the user "me" pinned to the microphone, "ann" to the
// system channel, one unassigned line on each) whose roster is bound, on an
// app handle over a fake shell.
class LockProposalCommands : public testing::store::StoreLibraryTest {
protected:
  LockProposalCommands() : runtime_(1, 1), app_(shell_, runtime_) {}

  // The roster is bound last, which leaves the slot open; `pend` relies on that.
  void SetUp() override {
    StoreLibraryTest::SetUp();
    meeting("m1", 1000, "recording");
    speaker("ann");
    participant("m1", "me", "mic");
    participant("m1", "ann", "system");
    // Both lines start without a speaker, so one found later can only come from the acceptance's
    // sweep.
    line("l-mic", "m1", std::nullopt, "microphone", 0, 4);
    line("l-sys", "m1", std::nullopt, "system", 5, 9);
    state_->db = pool_;
    app_.register_state(state_);
    reset_live_roster(*state_->live_roster, "m1");
  }
  void TearDown() override { runtime_.shutdown(); }

  // The offer succeeds only while the slot takes one, so a test that has closed it must reset the
  // roster first. A failed ASSERT here leaves only this helper, not the calling test.
  void pend(LockProposal proposal = one_on_one()) {
    ASSERT_TRUE(offer_lock_proposal(state_->live_roster->lock()->proposal, std::move(proposal)));
  }
  State slot_state() { return state_->live_roster->lock()->proposal.state; }
  void suggest(RosterEntry entry) {
    state_->live_roster->lock()->entries.emplace(entry.speaker_id, entry);
  }

  // Takes bodies with the context as their only parameter; `accept_lock_proposal` also needs an
  // announcer, so its test builds the context itself.
  CommandResult call(const char* name, CommandResult (*body)(CommandContext&),
                     std::string meeting_id = "m1") {
    CommandContext context(name, Json{{"meetingId", std::move(meeting_id)}}, "main", app_);
    return body(context);
  }
  CommandResult get(std::string meeting_id = "m1") {
    return call("db_get_lock_proposal", db_get_lock_proposal_command, std::move(meeting_id));
  }
  CommandResult dismiss(std::string meeting_id = "m1") {
    return call("db_dismiss_lock_proposal", db_dismiss_lock_proposal_command,
                std::move(meeting_id));
  }
  CommandResult accept(std::string meeting_id = "m1") {
    return call("db_accept_lock_proposal", db_accept_lock_proposal_command, std::move(meeting_id));
  }
  std::vector<std::string> events() const { return shell_.emitted_text(); }
  // The microphone's flag comes first: "1|0" would mean only that channel is locked.
  std::string locks() {
    return rows("SELECT micLocked, systemLocked FROM meeting WHERE id = 'm1'");
  }

  // Declared before `app_`, which is built from both: members are initialised in declaration
  // order.
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

constexpr const char* kDismissed = R"(meeting:lock_proposal_dismissed {"meetingId":"m1"})";

TEST_F(LockProposalCommands, GetAnswersOnlyThePendingProposalOfTheRostersMeeting) {
  auto open = get();
  ASSERT_TRUE(open) << open.error().message;
  EXPECT_TRUE(open->is_null());

  pend();
  auto pending = get();
  ASSERT_TRUE(pending) << pending.error().message;
  EXPECT_EQ(*pending, write_lock_proposal_json(one_on_one()));
  // The roster belongs to "m1", so its pending proposal must not be handed to another meeting.
  auto other = get("m2");
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_TRUE(other->is_null());
  EXPECT_EQ(slot_state(), State::Pending) << "reading changes nothing";
}

TEST_F(LockProposalCommands, DismissingClosesTheSlotAndTellsOnce) {
  pend();
  // The second round finds the slot already closed, so it answers null again but emits nothing.
  for (int i = 0; i < 2; ++i) {
    auto done = dismiss();
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(done->is_null());
  }
  EXPECT_EQ(events(), std::vector<std::string>{kDismissed});
  EXPECT_EQ(slot_state(), State::Closed);
  EXPECT_TRUE(get()->is_null());
  // Closed is final for this binding of the roster: a later offer is refused, unlike after a
  // withdrawal, which goes back to Open.
  EXPECT_FALSE(offer_lock_proposal(state_->live_roster->lock()->proposal, one_on_one()));
}

TEST_F(LockProposalCommands, DismissingWithNothingPendingStillCloses) {
  // A foreign meeting id returns before the slot is touched; the fixture's own meeting closes it
  // even though nothing is pending, and without an event.
  ASSERT_TRUE(dismiss("m2"));
  EXPECT_EQ(slot_state(), State::Open) << "another meeting's dismissal";
  ASSERT_TRUE(dismiss());
  EXPECT_EQ(slot_state(), State::Closed);
  EXPECT_TRUE(events().empty());
}

TEST_F(LockProposalCommands, AcceptingAnotherMeetingsOrNoProposalDoesNothing) {
  pend();
  auto other = accept("m2");
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_TRUE(other->is_null());
  EXPECT_EQ(slot_state(), State::Pending);

  // Binding the roster again drops the pending proposal, so this acceptance has nothing to copy
  // and ends before any database check.
  reset_live_roster(*state_->live_roster, "m1");
  auto none = accept();
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->is_null());
  EXPECT_EQ(slot_state(), State::Open);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(locks(), "0|0");
}

TEST_F(LockProposalCommands, AProposalThatNoLongerHoldsIsWithdrawn) {
  struct Case {
    const char* name;
    const char* change;
    const char* log;
  };
  // The order matters, because the first case inserts into the table that the second one drops.
  // With bob added, the system roster has two speakers instead of one, so the proposal fails the
  // check; without the table the roster read itself fails, which is logged but still answered with
  // null.
  const Case cases[] = {
      {"a second voice on the system channel",
       "INSERT INTO speaker (id, color) VALUES ('bob', 1);"
       "INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
       "VALUES ('m1', 'bob', 2, 'system')",
       "lock_proposal: accept withdrew a proposal that no longer holds"},
      {"an unreadable roster", "DROP TABLE meeting_participant",
       "lock_proposal: accept could not read the roster: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vorma::testing::LogCapture logs;
    reset_live_roster(*state_->live_roster, "m1");
    pend();
    exec(c.change);
    // Events pile up over the cases, so only those after this count are compared: the second case
    // starts with one already there.
    const std::size_t seen = events().size();

    auto done = accept();
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(done->is_null());
    EXPECT_EQ(slot_state(), State::Open) << "the live code may propose again";
    const auto all = events();
    EXPECT_EQ(std::vector<std::string>(all.begin() + seen, all.end()),
              std::vector<std::string>{kDismissed});
    EXPECT_EQ(locks(), "0|0");
    EXPECT_TRUE(logs.contains(c.log));
  }
}

TEST_F(LockProposalCommands, AcceptingLocksOnlyTheChannelsNotLockedMeanwhile) {
  // With the microphone locked beforehand, only the system channel enters the sweep. Hence l-mic
  // stays unassigned and cara, heard on the microphone, stays in the roster, while bob is
  // withdrawn. Bob is only a live suggestion, not a stored participant, so he does not make the
  // proposal fail its check.
  exec("UPDATE meeting SET micLocked = 1 WHERE id = 'm1'");
  suggest(suggestion("bob", RosterKind::Maybe, "system"));
  suggest(suggestion("cara", RosterKind::Maybe, "microphone"));
  pend();

  auto done = accept();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(done->is_null());
  EXPECT_EQ(slot_state(), State::Closed);
  EXPECT_EQ(locks(), "1|1");
  EXPECT_EQ(rows("SELECT id, speakerId, assignmentKind FROM segment ORDER BY id"),
            "l-mic|NULL|NULL;l-sys|ann|locked");
  // The order is part of the contract: the channel's lines first, then its withdrawn suggestion,
  // then the chrome refresh, and the proposal's dismissal last.
  EXPECT_EQ(events(),
            (std::vector<std::string>{
                R"(speaker:batch_assigned {"assignments":[{"assignmentKind":"locked",)"
                R"("confidence":null,"manualAssignment":false,"runnerUp":null,"segmentId":"l-sys",)"
                R"("speakerColor":3,"speakerId":"ann","speakerLabel":null}],"unassignments":[]})",
                R"(db:invalidated {"domains":["meetings","speakers","transcript"]})",
                R"(speaker:candidate_dismissed {"meetingId":"m1","speakerId":"bob"})",
                R"(db:invalidated {"domains":["meetingChrome","participants"]})", kDismissed}));
  EXPECT_TRUE(state_->live_roster->lock()->entries.contains("cara"));
}

TEST_F(LockProposalCommands, AcceptingWhenBothAreLockedWritesNothingButDropsTheProposal) {
  // No channel is left to lock, so the sweep is skipped and no refresh goes out; only the
  // dismissal does.
  exec("UPDATE meeting SET micLocked = 1, systemLocked = 1 WHERE id = 'm1'");
  pend();
  auto done = accept();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(done->is_null());
  EXPECT_EQ(slot_state(), State::Closed);
  EXPECT_EQ(rows("SELECT count(*) FROM segment WHERE speakerId IS NOT NULL"), "0");
  EXPECT_EQ(events(), std::vector<std::string>{kDismissed});
}

TEST_F(LockProposalCommands, AFailedLockStepIsAnsweredAfterTheProposalIsDropped) {
  // RAISE(ABORT) undoes just the refused statement, so the "0|0" below also shows that the sweep
  // keeps no lock on the microphone. The slot was closed before the sweep ran and stays closed.
  exec("CREATE TRIGGER no_locks BEFORE UPDATE OF systemLocked ON meeting "
       "BEGIN SELECT RAISE(ABORT, 'locks refused'); END");
  pend();
  auto done = accept();
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().message.starts_with("Failed to lock channels: "))
      << done.error().message;
  EXPECT_NE(done.error().message.find("locks refused"), std::string::npos);
  EXPECT_EQ(slot_state(), State::Closed);
  EXPECT_EQ(locks(), "0|0");
  EXPECT_EQ(rows("SELECT speakerId, channel FROM meeting_participant ORDER BY speakerId"),
            "ann|system;me|mic")
      << "one transaction";
  EXPECT_EQ(events(), std::vector<std::string>{kDismissed});
}

TEST_F(LockProposalCommands, AFailedAnnouncementStillDropsTheProposalAndShowsTheLocks) {
  suggest(suggestion("cara", RosterKind::Maybe, "microphone"));
  pend();
  std::vector<AssignmentBatch> announced;
  // Records its batch before failing. The channels are announced in the proposal's order, so the
  // one batch seen is the microphone's, and the loop stops before the system channel.
  const BatchAnnouncer failing = [&](AppHandle&, const AssignmentBatch& batch) -> Status {
    announced.push_back(batch);
    return fail("announce refused");
  };
  CommandContext context("db_accept_lock_proposal", Json{{"meetingId", "m1"}}, "main", app_);
  auto done = accept_lock_proposal(context, failing);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "announce refused");
  ASSERT_EQ(announced.size(), 1u) << "the system channel is not announced after the failure";
  ASSERT_EQ(announced[0].assignments.size(), 1u);
  EXPECT_EQ(announced[0].assignments[0].segment_id, "l-mic");
  EXPECT_EQ(locks(), "1|1");
  EXPECT_EQ(slot_state(), State::Closed);
  // The failure leaves the loop before the microphone's suggestions are withdrawn, so cara remains
  // although her channel is now locked.
  EXPECT_TRUE(state_->live_roster->lock()->entries.contains("cara"));
  EXPECT_EQ(events(),
            (std::vector<std::string>{
                R"(db:invalidated {"domains":["meetingChrome","participants"]})", kDismissed}));
}

} // namespace
} // namespace vorma::app::speaker::store
