/*
 * Runs the command on a fixture library and compares its JSON answer with the participant rows,
 * the removals and the captured log. Follow-up failures come from a trigger that refuses updates
 * of lines, so the tag itself, which goes to other tables, still succeeds. A meeting without a
 * line to update passes its follow-up in spite of the trigger, which lets one call show a failure
 * and a success side by side.
 */
#include "app/speaker/store/add_to_meetings.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/speaker/testing/participant_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::store {
namespace {

using testing::participants::kOther;
using testing::rematch::kMeeting;

class AddToMeetings : public testing::participants::ParticipantLibrary {
protected:
  // Takes raw arguments, so a test can leave out a key or send a wrong type; the overload below
  // builds a well-formed pair.
  CommandResult add(Json args) {
    return call("db_add_speaker_to_meetings", std::move(args), db_add_speaker_to_meetings_command);
  }
  CommandResult add(std::string_view speaker, std::vector<std::string> meetings) {
    return add(Json{{"speakerId", speaker}, {"meetingIds", meetings}});
  }
  // Every re-match of `kMeeting` fails when it writes a line.
  void refuse_line_writes() {
    // Fires per updated row only: lines can still be inserted, and a re-match that changes no line
    // still succeeds.
    exec("CREATE TRIGGER refuse_lines BEFORE UPDATE ON segment "
         "BEGIN SELECT RAISE(ABORT, 'lines refused'); END");
  }
  // Meeting ids in id order, joined by ';', or an empty string when there are none.
  std::string participants_of(std::string_view speaker) {
    return rows(fmt::format(
        "SELECT meetingId FROM meeting_participant WHERE speakerId = '{}' ORDER BY meetingId",
        speaker));
  }
  std::string removals_of(std::string_view speaker) {
    return rows(fmt::format("SELECT meetingId FROM meeting_removed_speaker WHERE speakerId = "
                            "'{}' ORDER BY meetingId",
                            speaker));
  }
};

TEST_F(AddToMeetings, AnEmptyListTouchesNothing) {
  auto answer = add("ana", {});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(), R"({"meetingsUpdated":0,"segmentsAssigned":0,"failedMeetingIds":[]})");
  EXPECT_EQ(participants_of("ana"), "");
  // No event either, so an empty call makes no window reload.
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(AddToMeetings, CountsNewParticipantsAndTheirAssignedLines) {
  voice_ref("ana");
  line_near("s1", "ana");
  line_near("s2", "ana", 20);
  // The speaker already takes part in `kOther`, so of the two meetings only `kMeeting` counts as
  // updated, while both nearby lines count as assigned.
  participant(kOther, "ana");
  auto answer = add("ana", {std::string(kMeeting), std::string(kOther)});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(), R"({"meetingsUpdated":1,"segmentsAssigned":2,"failedMeetingIds":[]})")
      << "the meeting it already took part in adds nothing";
  EXPECT_EQ(stored("s1"), "ana|0|matched|flat");
  // The rows are sorted by id, so `kOther` comes first although it was passed last.
  EXPECT_EQ(participants_of("ana"), fmt::format("{};{}", kOther, kMeeting));
}

TEST_F(AddToMeetings, ARepeatedMeetingIsFollowedUpAgainWithoutCounting) {
  voice_ref("ana");
  line_near("s1", "ana");
  auto answer = add("ana", {std::string(kMeeting), std::string(kMeeting)});
  ASSERT_TRUE(answer) << answer.error().message;
  // The second round finds the participant row in place and the line already assigned, so it adds
  // 0 to both counts: 1 + 0 and 1 + 0.
  EXPECT_EQ(answer->dump(), R"({"meetingsUpdated":1,"segmentsAssigned":1,"failedMeetingIds":[]})");
  // The second follow-up changes no line and so announces nothing.
  EXPECT_EQ(events("speaker:batch_assigned").size(), 1u);
}

TEST_F(AddToMeetings, AFailedTagIsListedAndTheRestGoesOn) {
  vorma::testing::LogCapture logs;
  // No meeting is called "nowhere", so the foreign key refuses its tag; `kOther` comes after it to
  // show that the loop continues.
  auto answer = add("ana", {"nowhere", std::string(kOther)});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(),
            R"({"meetingsUpdated":1,"segmentsAssigned":0,"failedMeetingIds":["nowhere"]})");
  EXPECT_TRUE(logs.contains("add_speaker_to_meetings: tag failed for nowhere: Failed to add "
                            "meeting participant (nowhere, ana): FOREIGN KEY constraint failed"));
  EXPECT_EQ(participants_of("ana"), kOther);
}

TEST_F(AddToMeetings, AFailedFollowUpPutsTheMeetingBackAsItWas) {
  voice_ref("ana");
  line_near("s1", "ana");
  // Both meetings start with a removal that the tag lifts; only the one whose follow-up fails may
  // get it back.
  removed(kMeeting, "ana");
  removed(kOther, "ana");
  refuse_line_writes();
  vorma::testing::LogCapture logs;
  auto answer = add("ana", {std::string(kMeeting), std::string(kOther)});
  ASSERT_TRUE(answer) << answer.error().message;
  // `kOther` has no line for the trigger to refuse, so it makes up the 1 in the count.
  EXPECT_EQ(answer->dump(),
            fmt::format(R"({{"meetingsUpdated":1,"segmentsAssigned":0,"failedMeetingIds":["{}"]}})",
                        kMeeting));
  EXPECT_TRUE(
      logs.contains(fmt::format("add_speaker_to_meetings: rematch failed for {}: ", kMeeting)));
  EXPECT_FALSE(logs.contains("rollback failed"));
  EXPECT_EQ(participants_of("ana"), kOther);
  EXPECT_EQ(removals_of("ana"), kMeeting) << "the lifted removal is written again";
  // The refused update leaves the line without a speaker, kind or rule.
  EXPECT_EQ(stored("s1"), "NULL|0|NULL|NULL");
}

TEST_F(AddToMeetings, TheLiveMeetingKeepsItsTagWhenTheFollowUpFails) {
  voice_ref("ana");
  line_near("s1", "ana");
  removed(kMeeting, "ana");
  refuse_line_writes();
  // With the meeting live, the same failure as in the test above takes the branch that keeps the
  // tag.
  go_live(kMeeting);
  vorma::testing::LogCapture logs;
  auto answer = add("ana", {std::string(kMeeting)});
  ASSERT_TRUE(answer) << answer.error().message;
  // Counted as updated and not listed as failed, although no line was assigned.
  EXPECT_EQ(answer->dump(), R"({"meetingsUpdated":1,"segmentsAssigned":0,"failedMeetingIds":[]})");
  EXPECT_TRUE(logs.contains(fmt::format("add_speaker_to_meetings: rematch failed for active "
                                        "meeting {}, keeping tag to avoid in-memory drift: ",
                                        kMeeting)));
  EXPECT_EQ(participants_of("ana"), kMeeting);
  // No rollback ran, so the removal stays lifted.
  EXPECT_EQ(removals_of("ana"), "");
}

TEST_F(AddToMeetings, BadArgumentsAreTheOnlyErrors) {
  auto missing = add(Json{{"speakerId", "ana"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "command db_add_speaker_to_meetings missing required key meetingIds");
  // A plain string where a list is expected is reported as an invalid argument, unlike the absent
  // key above.
  auto malformed = add(Json{{"speakerId", "ana"}, {"meetingIds", "m"}});
  ASSERT_FALSE(malformed);
  EXPECT_TRUE(malformed.error().message.starts_with(
      "invalid args `meetingIds` for command `db_add_speaker_to_meetings`: "))
      << malformed.error().message;
}

} // namespace
} // namespace vorma::app::speaker::store
