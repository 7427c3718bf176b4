/*
 * Runs the participant commands on a fixture library and compares the answer, the stored rows and
 * the events, often in their exact order. Each test first stores participants, voices and lines,
 * makes the meeting live where that matters, and then calls one command. Work that a command
 * leaves to the background is drained before its events are read. In the text from `stored`, the
 * first field is the line's speaker and the third is how it was assigned.
 */
#include "app/speaker/store/participant_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/frame/testing/runtime_drain.h"
#include "app/speaker/app_live_speaker_services.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/testing/participant_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::store {
namespace {

using testing::participants::kOther;
using testing::rematch::kMeeting;

class ParticipantCommands : public testing::participants::ParticipantLibrary {
protected:
  // `channel` is a Json value so that a test can pass either a channel's name or null, which asks
  // for the pin to be removed.
  CommandResult set_channel(std::string_view meeting, std::string_view speaker, Json channel) {
    return call("db_set_meeting_participant_channel",
                Json{{"meetingId", meeting}, {"speakerId", speaker}, {"channel", channel}},
                db_set_meeting_participant_channel_command);
  }
  CommandResult set_lock(std::string_view meeting, std::string_view channel, bool locked) {
    return call("db_set_meeting_channel_locked",
                Json{{"meetingId", meeting}, {"channel", channel}, {"locked", locked}},
                db_set_meeting_channel_locked_command);
  }
  // The payloads of `db:invalidated` from the `from`-th emitted event on.
  std::vector<std::string> invalidations_from(std::size_t from) const {
    std::vector<std::string> out;
    const auto all = shell_.emitted();
    // `from` counts events of every name, not just invalidations, so it has to be taken from the
    // full list's size before the step under test.
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].event == "db:invalidated") out.push_back(all[i].payload.dump());
    return out;
  }
  // Each `speaker:batch_assigned` payload with its keys sorted.
  std::vector<std::string> batches() const {
    // Parsing and dumping again sorts the keys. `batch_of` does the same to its text, so the
    // comparison depends on the values and not on the order in which they were written.
    std::vector<std::string> out;
    for (const std::string& payload : events("speaker:batch_assigned"))
      out.push_back(Json::parse(payload).dump());
    return out;
  }
  // The payload for a batch of one line and no unassignments. The label is made from the id:
  // `batch_of("s1", "ana", 4, "matched")` expects "L-ana" with color 4. `confidence` goes in
  // without quotes, so it can be null or a number.
  std::string batch_of(std::string_view segment, std::string_view speaker, int color,
                       std::string_view kind, std::string_view confidence = "null") const {
    return Json::parse(
               fmt::format(
                   R"({{"assignments":[{{"segmentId":"{}","speakerId":"{}","speakerLabel":"L-{}",)"
                   R"("speakerColor":{},"assignmentKind":"{}","confidence":{},"runnerUp":null,)"
                   R"("manualAssignment":false}}],"unassignments":[]}})",
                   segment, speaker, speaker, color, kind, confidence))
        .dump();
  }
};

// The domains invalidated along with an announced batch. Seeing them means that lines changed; the
// pin and the lock have domains of their own.
constexpr std::string_view kBatchDomains = R"({"domains":["meetings","speakers","transcript"]})";

TEST_F(ParticipantCommands, ListsInTheStoresOrderWithNulls) {
  // The labels test the sort: ignoring case, "dee" comes before "L-ana", while a plain byte
  // comparison would put the capital L first. cy has no label and must come last.
  exec("INSERT INTO speaker (id, label, notes, color) VALUES ('cy', NULL, 'n', 2), "
       "('dee', 'dee', NULL, 9)");
  participant(kMeeting, "cy");
  participant(kMeeting, "dee", "mic");
  participant(kMeeting, "ana", "system");
  // Belongs to the other meeting, so it must be missing from the first list and alone in the
  // second.
  participant(kOther, "bo");
  auto speakers = call("db_list_meeting_participants", Json{{"meetingId", kMeeting}},
                       db_list_meeting_participants_command);
  ASSERT_TRUE(speakers) << speakers.error().message;
  EXPECT_EQ(speakers->dump(), R"([{"id":"dee","label":"dee","notes":null,"color":9},)"
                              R"({"id":"ana","label":"L-ana","notes":null,"color":4},)"
                              R"({"id":"cy","label":null,"notes":"n","color":2}])");
  auto channels = call("db_list_meeting_participant_channels", Json{{"meetingId", kOther}},
                       db_list_meeting_participant_channels_command);
  ASSERT_TRUE(channels) << channels.error().message;
  EXPECT_EQ(channels->dump(), R"([{"speakerId":"bo","channel":null}])");
  // An unknown meeting is an empty list and not an error.
  auto none = call("db_list_meeting_participant_channels", Json{{"meetingId", "nowhere"}},
                   db_list_meeting_participant_channels_command);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(none->dump(), "[]");
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(ParticipantCommands, ANewParticipantIsRematchedAndAnnounced) {
  // The re-match needs both: a reference that puts ana into the matcher and an unassigned line
  // close to that voice. The removal mark below must not hold back an addition made by the user.
  voice_ref("ana");
  line_near("s1", "ana");
  removed(kMeeting, "ana");
  auto assigned = add_meeting_participant(app_, kMeeting, "ana");
  ASSERT_TRUE(assigned) << assigned.error().message;
  EXPECT_EQ(*assigned, 1u);
  EXPECT_EQ(stored("s1"), "ana|0|matched|flat");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_removed_speaker"), "0");
  // One line near ana gives one batch with one assignment, followed by one invalidation.
  EXPECT_EQ(batches(), std::vector<std::string>{batch_of("s1", "ana", 4, "matched")});
  EXPECT_EQ(events("db:invalidated"), std::vector<std::string>{std::string(kBatchDomains)});
  EXPECT_TRUE(events("speaker:candidate_dismissed").empty());
  EXPECT_FALSE(matcher_has_speaker(*state_->active_matcher, "ana")) << "not a live meeting";
}

TEST_F(ParticipantCommands, AnExistingParticipantIsNotRematched) {
  voice_ref("ana");
  line_near("s1", "ana");
  participant(kMeeting, "ana", "system");
  removed(kMeeting, "ana"); // a stray mark: still lifted
  // Planted to show that a repeated addition leaves pending suggestions alone, since only a newly
  // inserted participant drops them.
  state_->received_candidates->lock()->pending[std::string(kMeeting)] = {maybe("ana")};

  auto assigned = add_meeting_participant(app_, kMeeting, "ana");
  ASSERT_TRUE(assigned) << assigned.error().message;
  // The voice and the line would match, as in the test above; the count is 0 because the row was
  // already there and the re-match is skipped.
  EXPECT_EQ(*assigned, 0u);
  EXPECT_EQ(stored("s1"), "NULL|0|NULL|NULL");
  // The ignored insert leaves the old row whole, including its pin.
  EXPECT_EQ(rows("SELECT channel FROM meeting_participant WHERE speakerId = 'ana'"), "system");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_removed_speaker"), "0");
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_EQ(state_->received_candidates->lock()->pending.at(std::string(kMeeting)).size(), 1u);
}

TEST_F(ParticipantCommands, AddingToAnEndedMeetingDropsItsReceivedSuggestion) {
  // No voice reference is stored, so the addition matches no lines and the dismissal is the only
  // thing left to announce.
  state_->received_candidates->lock()->pending[std::string(kMeeting)] = {maybe("ana"), maybe("bo")};
  auto assigned = add_meeting_participant(app_, kMeeting, "ana");
  ASSERT_TRUE(assigned) << assigned.error().message;
  EXPECT_EQ(*assigned, 0u) << "no voice to match";
  // The exact list also shows that an empty batch sends no "speaker:batch_assigned".
  EXPECT_EQ(names(), (std::vector<std::string>{"speaker:candidate_dismissed", "db:invalidated"}));
  EXPECT_EQ(
      events("speaker:candidate_dismissed"),
      std::vector<std::string>{fmt::format(R"({{"meetingId":"{}","speakerId":"ana"}})", kMeeting)});
  EXPECT_EQ(events("db:invalidated"), std::vector<std::string>{R"({"domains":["rowMaybes"]})"});
  const auto pending = state_->received_candidates->lock()->pending.at(std::string(kMeeting));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].speaker_id, "bo");
}

TEST_F(ParticipantCommands, AddingToTheLiveMeetingConfirmsTheRostersSuggestion) {
  voice_ref("ana");
  line_near("s1", "ana");
  go_live(kMeeting);
  suggest_on_roster("ana", "system");
  // The same speaker is suggested in both places, so the test can tell which one a live addition
  // uses up.
  state_->received_candidates->lock()->pending[std::string(kMeeting)] = {maybe("ana")};

  auto assigned = add_meeting_participant(app_, kMeeting, "ana");
  ASSERT_TRUE(assigned) << assigned.error().message;
  EXPECT_EQ(*assigned, 1u);
  // Confirming keeps the roster's entry and changes its kind; the entry is not removed.
  EXPECT_EQ(state_->live_roster->lock()->entries.at("ana").kind, RosterKind::Asserted);
  EXPECT_TRUE(matcher_has_speaker(*state_->active_matcher, "ana"))
      << "the recording's own matcher learns the participant";
  // The dismissal comes first because the roster is settled before the re-match runs.
  EXPECT_EQ(names(), (std::vector<std::string>{"speaker:candidate_dismissed",
                                               "speaker:batch_assigned", "db:invalidated"}));
  EXPECT_EQ(state_->received_candidates->lock()->pending.at(std::string(kMeeting)).size(), 1u)
      << "the received suggestions are for meetings not being recorded";
}

TEST_F(ParticipantCommands, AddingToTheLiveMeetingRechecksItsLockProposal) {
  app_.manage<LiveSpeakerServices>(std::make_shared<AppLiveSpeakerServices>(app_));
  participant(kMeeting, "ana", "system");
  participant(kMeeting, "bo"); // already there, unpinned: heard on "system" too
  go_live(kMeeting);
  {
    // The block ends this lock before the participant is added; the follow-up changes the same
    // roster's proposal.
    auto roster = state_->live_roster->lock();
    roster->proposal.state = ProposalSlot::State::Pending;
    roster->proposal.pending =
        session::LockProposal{std::string(kMeeting), "soloSystem", {{"system", "ana", "L-ana", 4}}};
  }
  auto assigned = add_meeting_participant(app_, kMeeting, "bo");
  ASSERT_TRUE(assigned) << assigned.error().message;
  // bo was already a participant, so no line is assigned, yet the proposal is checked again: that
  // step does not depend on an insertion.
  EXPECT_EQ(*assigned, 0u);
  EXPECT_EQ(events("meeting:lock_proposal_dismissed"),
            std::vector<std::string>{fmt::format(R"({{"meetingId":"{}"}})", kMeeting)})
      << "ana no longer has the system channel to herself";
  EXPECT_EQ(state_->live_roster->lock()->proposal.state, ProposalSlot::State::Open);
}

TEST_F(ParticipantCommands, AFailedRematchKeepsTheParticipant) {
  voice_ref("ana");
  line_near("s1", "ana");
  // Makes every update of a line fail while the participant's insert, in another table, still
  // succeeds. That separates the stored addition from the re-match after it.
  exec("CREATE TRIGGER refuse_lines BEFORE UPDATE ON segment "
       "BEGIN SELECT RAISE(ABORT, 'lines refused'); END");
  auto assigned = add_meeting_participant(app_, kMeeting, "ana");
  ASSERT_FALSE(assigned);
  EXPECT_NE(assigned.error().message.find("lines refused"), std::string::npos)
      << assigned.error().message;
  // The addition was committed in its own transaction before the re-match began, so the later
  // error does not undo it.
  EXPECT_EQ(rows("SELECT speakerId FROM meeting_participant"), "ana");
  EXPECT_TRUE(events("speaker:batch_assigned").empty());
}

// No lookup comes before the insert: the foreign key refuses the unknown id. SQLite's OR IGNORE
// does not cover foreign key failures, so this is an error and not a silent skip.
TEST_F(ParticipantCommands, AnUnknownSpeakerIsTheStoresError) {
  auto assigned = add_meeting_participant(app_, kMeeting, "nobody");
  ASSERT_FALSE(assigned);
  EXPECT_EQ(assigned.error().message,
            fmt::format("Failed to add meeting participant ({}, nobody): FOREIGN KEY constraint "
                        "failed",
                        kMeeting));
}

TEST_F(ParticipantCommands, ALockThatAlreadyHasTheValueAnswersNullAndEmitsNothing) {
  participant(kMeeting, "ana", "system");
  lock_channel("systemLocked");
  struct Case {
    const char* channel;
    bool locked;
  };
  // One case per direction: system is already locked and mic is already unlocked. Nobody is on
  // mic, which does not matter because the equal value returns before the roster is looked at.
  for (const Case& c : {Case{"system", true}, Case{"mic", false}}) {
    SCOPED_TRACE(c.channel);
    auto answer = set_lock(kMeeting, c.channel, c.locked);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
  }
  // A background job started by mistake would emit late; draining first keeps the empty check from
  // passing too early.
  app::testing::drain(runtime_);
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_EQ(
      rows(fmt::format("SELECT micLocked, systemLocked FROM meeting WHERE id = '{}'", kMeeting)),
      "0|1");
}

TEST_F(ParticipantCommands, LockingAChannelNobodyIsOnIsRefused) {
  // ana is on the other channel, so the meeting has a participant but mic's own roster is empty.
  participant(kMeeting, "ana", "system");
  auto answer = set_lock(kMeeting, "mic", true);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Cannot lock a channel with no participants.");
  EXPECT_EQ(rows(fmt::format("SELECT micLocked FROM meeting WHERE id = '{}'", kMeeting)), "0");
  EXPECT_TRUE(shell_.emitted().empty());

  // A channel name that does not exist gets an error about the name, not the one about an empty
  // roster.
  auto unknown = set_lock(kMeeting, "speaker", true);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Invalid channel 'speaker': expected 'mic' or 'system'");
}

TEST_F(ParticipantCommands, LockingAnEndedMeetingsChannelSweepsItAndEnrols) {
  participant(kMeeting, "ana", "system");
  line_near("s1", "ana");
  // Just as close to ana's voice as the first line, but from the microphone. Locking system must
  // not touch it.
  line_near("m1", "ana", 20, "microphone");
  auto answer = set_lock(kMeeting, "system", true);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  // ana has no voice reference here: the line is hers because she is on the locked channel, hence
  // "locked" and not "matched".
  EXPECT_EQ(stored("s1"), "ana|0|locked|NULL");
  EXPECT_EQ(stored("m1"), "NULL|0|NULL|NULL") << "the other channel is left alone";
  EXPECT_EQ(rows(fmt::format("SELECT systemLocked FROM meeting WHERE id = '{}'", kMeeting)), "1");
  // The enrolment runs after the command has answered, so its event, the third one below, is
  // certain to be there only after the drain.
  app::testing::drain(runtime_);
  EXPECT_EQ(events("db:invalidated"),
            (std::vector<std::string>{R"({"domains":["meetingChrome"]})",
                                      std::string(kBatchDomains), R"({"domains":["speakers"]})"}))
      << "chrome, the batch, then the enrolment's outcome";
  EXPECT_EQ(batches(), std::vector<std::string>{batch_of("s1", "ana", 4, "locked")});
}

TEST_F(ParticipantCommands, LockingDuringTheRecordingWithdrawsThatChannelsSuggestions) {
  // Somebody has to be on mic, or the lock would be refused before any suggestion is looked at.
  participant(kMeeting, "ana", "mic");
  go_live(kMeeting);
  // The roster says "microphone" where the command says "mic". bo's dismissal shows that the two
  // are matched up, and cy on system shows that the other channel is spared.
  suggest_on_roster("bo", "microphone");
  suggest_on_roster("cy", "system");
  auto answer = set_lock(kMeeting, "mic", true);
  ASSERT_TRUE(answer) << answer.error().message;
  app::testing::drain(runtime_);
  EXPECT_EQ(
      events("speaker:candidate_dismissed"),
      std::vector<std::string>{fmt::format(R"({{"meetingId":"{}","speakerId":"bo"}})", kMeeting)});
  EXPECT_EQ(events("db:invalidated"), std::vector<std::string>{R"({"domains":["meetingChrome"]})"})
      << "no lines changed, and no enrolment while recording";
  EXPECT_TRUE(state_->live_roster->lock()->entries.contains("cy"));
}

TEST_F(ParticipantCommands, UnlockingReturnsTheChannelToVoiceMatching) {
  participant(kMeeting, "ana", "system");
  lock_channel("systemLocked");
  // Stored as the lock would have left it. With the reference below, unlocking matches the line to
  // the same speaker again, so only the kind goes from "locked" to "matched".
  store_line({.id = "s1", .speaker = "ana", .voice = space_.axis("ana"), .kind = "locked"});
  voice_ref("ana");
  auto answer = set_lock(kMeeting, "system", false);
  ASSERT_TRUE(answer) << answer.error().message;
  app::testing::drain(runtime_);
  EXPECT_EQ(rows(fmt::format("SELECT systemLocked FROM meeting WHERE id = '{}'", kMeeting)), "0");
  EXPECT_EQ(stored("s1"), "ana|0|matched|flat");
  EXPECT_EQ(events("db:invalidated"), (std::vector<std::string>{R"({"domains":["meetingChrome"]})",
                                                                std::string(kBatchDomains)}))
      << "no enrolment after an unlock";
}

// Which pins tell the windows that the participants changed.
TEST_F(ParticipantCommands, APinInvalidatesOnlyWhatChanged) {
  struct Case {
    const char* name;
    std::optional<const char*> before; // the participant's pin; nothing: not a participant
    Json channel;
    bool system_locked;
    std::vector<std::string> invalidated;
  };
  const std::string participants = R"({"domains":["meetings","upcoming","participants"]})";
  // In `before`, nullptr is a participant without a pin, while `std::nullopt` is no participant at
  // all. The last case moves ana off locked system, where she was alone, so the lock's loss adds
  // "meetingChrome". With no lines stored, the follow-up sends no invalidations that could blur
  // the comparison.
  const Case cases[] = {
      {"same pin", "mic", "mic", false, {}},
      {"both unpinned", nullptr, nullptr, false, {}},
      {"new pin", "mic", "system", false, {participants}},
      {"pin removed", "mic", nullptr, false, {participants}},
      {"new participant", std::nullopt, "mic", false, {participants}},
      {"the locked channel loses its last speaker",
       "system",
       "mic",
       true,
       {R"({"domains":["meetings","upcoming","participants","meetingChrome"]})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one library, so each starts without participants and with both channels
    // unlocked.
    exec("DELETE FROM meeting_participant; UPDATE meeting SET micLocked = 0, systemLocked = 0");
    if (c.before) {
      if (*c.before)
        participant(kMeeting, "ana", *c.before);
      else
        participant(kMeeting, "ana");
    }
    if (c.system_locked) lock_channel("systemLocked");
    // Events pile up over the cases; the count taken after the set-up limits the comparison to
    // this case's command.
    const std::size_t from = shell_.emitted().size();
    auto answer = set_channel(kMeeting, "ana", c.channel);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(invalidations_from(from), c.invalidated);
    // The pin is checked in every case, including those that send no event.
    EXPECT_EQ(rows("SELECT channel FROM meeting_participant WHERE speakerId = 'ana'"),
              c.channel.is_null() ? "NULL" : c.channel.get<std::string>());
  }
}

TEST_F(ParticipantCommands, PinningANewSpeakerAddsItAsAParticipant) {
  voice_ref("bo");
  line_near("s1", "bo");
  removed(kMeeting, "bo");
  auto answer = set_channel(kMeeting, "bo", "system");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(rows("SELECT speakerId, channel FROM meeting_participant"), "bo|system");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_removed_speaker"), "0");
  EXPECT_EQ(stored("s1"), "bo|0|matched|flat") << "re-matched as an addition";
  // The first invalidation reports the pin. The batch from the re-match follows, with its own
  // invalidation.
  EXPECT_EQ(names(), (std::vector<std::string>{"db:invalidated", "speaker:batch_assigned",
                                               "db:invalidated"}));
}

TEST_F(ParticipantCommands, AChannelOutsideTheTwoIsRefusedByTheSchema) {
  participant(kMeeting, "ana", "mic");
  auto answer = set_channel(kMeeting, "ana", "speaker");
  ASSERT_FALSE(answer);
  // The command passes the channel on as it came and the table's constraint refuses it. The failed
  // write leaves the old pin, and no event is sent because the error returns first.
  EXPECT_NE(answer.error().message.find("CHECK constraint failed"), std::string::npos)
      << answer.error().message;
  EXPECT_EQ(rows("SELECT channel FROM meeting_participant"), "mic");
  EXPECT_TRUE(shell_.emitted().empty());
}

} // namespace
} // namespace vorma::app::speaker::store
