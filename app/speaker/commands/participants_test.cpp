/*
 * Calls the add-participant command against the fixture's library and checks its answer, the
 * participant and segment rows, and the emitted events. Answers and errors are folded into one
 * string, so a single comparison covers both outcomes.
 */
#include "app/speaker/commands/participants.h"

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/speaker/testing/participant_fixture.h"

namespace vorma::app::speaker::commands {
namespace {

using speaker::testing::rematch::kMeeting;

class AddParticipantCommand : public speaker::testing::participants::ParticipantLibrary {
protected:
  // The answer's JSON text, or "error: " and its message.
  std::string add(Json args) {
    auto done =
        call("db_add_meeting_participant", std::move(args), db_add_meeting_participant_command);
    return done ? done->dump() : "error: " + done.error().message;
  }
  std::string add(std::string_view meeting, std::string_view speaker) {
    return add(Json{{"meetingId", meeting}, {"speakerId", speaker}});
  }
};

TEST_F(AddParticipantCommand, ANewParticipantIsRematchedAndAnsweredWithNull) {
  // Ana has a voice reference and s1 lies near it, so adding her lets the re-match assign the
  // line: matched, not manual.
  voice_ref("ana");
  line_near("s1", "ana");
  EXPECT_EQ(add(kMeeting, "ana"), "null");
  EXPECT_EQ(rows("SELECT meetingId, speakerId FROM meeting_participant"),
            fmt::format("{}|ana", kMeeting));
  EXPECT_EQ(stored("s1"), "ana|0|matched|flat");
  EXPECT_EQ(names(), (std::vector<std::string>{"speaker:batch_assigned", "db:invalidated"}));

  // Already there: the row stays as it is and nothing is re-matched.
  line_near("s2", "ana", 30);
  EXPECT_EQ(add(kMeeting, "ana"), "null");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_participant"), "1");
  EXPECT_EQ(stored("s2"), "NULL|0|NULL|NULL");
  EXPECT_EQ(names().size(), 2u);
}

TEST_F(AddParticipantCommand, TheStoresRefusalIsTheCommandsError) {
  // The unknown speaker is caught by the database's foreign key, while the missing key fails
  // before the store is called. Neither leaves a row or an event.
  EXPECT_EQ(add(kMeeting, "nobody"),
            fmt::format("error: Failed to add meeting participant ({}, nobody): FOREIGN KEY "
                        "constraint failed",
                        kMeeting));
  EXPECT_EQ(add(Json{{"meetingId", kMeeting}}),
            "error: command db_add_meeting_participant missing required key speakerId");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_participant"), "0");
  EXPECT_TRUE(shell_.emitted().empty());
}

} // namespace
} // namespace vorma::app::speaker::commands
