/*
 * Tests the owner matching on its own and the writing of action points against a test database.
 * The fixture gives every database test an ended meeting `m1`, one participant "Anna Design" and a
 * claimed summary slot, whose token `write` passes on. Results are read back in three ways: as
 * rows of the table, as captured log messages and as the text emitted to the shell. Tests that
 * need a lost slot or a failing store change that setup first and then call the same `write`.
 */
#include "app/llm/action_points.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/llm/summarization_queue.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Sets only the two fields that matching reads; the rest of the speaker keeps its defaults.
speaker::store::Speaker person(std::string id, std::optional<std::string> label) {
  speaker::store::Speaker speaker;
  speaker.id = std::move(id);
  speaker.label = std::move(label);
  return speaker;
}

TEST(MatchAssignee, TheFirstParticipantWhoseLabelOrOneOfItsWordsIsTheName) {
  // In label order, as the participants are read; the unnamed one is skipped.
  const std::vector<speaker::store::Speaker> participants = {
      person("anna", "Anna Design"),    person("eva", "ÉVA Kovács"),
      person("jean", "Jean\u3000Luc"), // an ideographic space
      person("rob-sales", "Rob Sales"), person("rob", "Rob"),
      person("nobody", std::nullopt),
  };
  struct Case {
    const char* name;
    std::optional<std::string> owner;
  };
  // "Anna D." and "Rob Sales Team" fail because a name of several words can equal only a whole
  // label, while "  ROB  " is trimmed and lower-cased, then stops at "Rob Sales", which stands
  // before "Rob".
  const Case cases[] = {
      {"anna", "anna"},
      {"Anna Design", "anna"},
      {"Anna D.", std::nullopt},
      {"  ROB  ", "rob-sales"},
      {"Rob Sales Team", std::nullopt},
      {"éva", "eva"},
      {"KOVÁCS", "eva"},
      {"luc", "jean"},
      {"", std::nullopt},
      {" \u00a0", std::nullopt},
      {"Kofi", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(match_assignee(c.name, participants), c.owner) << c.name;
  // With two equal labels the order of the list decides, so the first id wins.
  EXPECT_EQ(match_assignee("Anna", {person("a", "Anna"), person("b", "Anna")}), "a");
}

class ActionPointsTest : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 1000, 'ended');"
         "INSERT INTO speaker (id, label, color) VALUES ('anna', 'Anna Design', 1);"
         "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES "
         "('m1', 'anna', 1)");
    // Claiming the slot makes this the current run for `m1`, so its token passes the check made
    // before the insert.
    token_ = *claim_summarize_slot(*state_->summary_queue, "m1", false, SummaryTrigger::Manual);
  }

  void write(std::optional<std::vector<ParsedActionPoint>> items) {
    write_action_points(app_, "m1", token_, items);
  }
  // The rows come back as one string, with `|` between columns and `;` between rows, in the order
  // they were inserted.
  std::string points() {
    return rows("SELECT description, status, createdBy, assigneeSpeakerId, assigneeNameRaw "
                "FROM action_point WHERE sourceMeetingId = 'm1' ORDER BY rowid");
  }
  // Keeps the lines of one log target only, so messages from the fixture or the store do not
  // disturb the exact comparisons.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& line : logs_.lines())
      if (line.target == "vorma_app::llm::action_points") out.push_back(line.message);
    return out;
  }

  // Covers the three owner cases: a name that matches a participant, no name at all, and a name
  // nobody has.
  const std::vector<ParsedActionPoint> items_ = {
      {"Send the deck", "anna"}, {"Book the room", std::nullopt}, {"Call legal", "Kofi"}};
  vorma::testing::LogCapture logs_;
  std::uint64_t token_ = 0;
};

TEST_F(ActionPointsTest, AMeetingGetsTheModelsPointsOnceUntilTheyAreAllDeleted) {
  write(items_);
  const std::string first = "Send the deck|suggested|llm|anna|anna;"
                            "Book the room|suggested|llm|NULL|NULL;"
                            "Call legal|suggested|llm|NULL|Kofi";
  EXPECT_EQ(points(), first);
  EXPECT_THAT(shell_.emitted_text(), ElementsAre(R"(db:invalidated {"domains":["actionPoints"]})"));
  EXPECT_THAT(messages(),
              ElementsAre("Action points parsed for meeting m1 (3): anna → Send the deck | — → "
                          "Book the room | Kofi → Call legal",
                          "Persisted 3 action point(s) for meeting m1"));

  // The second list differs from the first, so unchanged rows prove that it was refused and not
  // merely written again.
  write(std::vector<ParsedActionPoint>{{"Something else", std::nullopt}});
  EXPECT_EQ(points(), first);
  EXPECT_THAT(messages(),
              Contains("LLM-generated action points already exist for meeting m1; keeping prior "
                       "set"));

  // The gate looks at the rows present now, so once the model's points are gone the same run may
  // write a new set.
  exec("DELETE FROM action_point WHERE createdBy = 'llm'");
  write(std::vector<ParsedActionPoint>{{"Something else", std::nullopt}});
  EXPECT_EQ(points(), "Something else|suggested|llm|NULL|NULL");
}

// The gate counts the model's points alone: a row created by `user` is already there, and all
// three items are still stored.
TEST_F(ActionPointsTest, PointsTheUserAddedDoNotCloseTheGate) {
  exec("INSERT INTO action_point (id, sourceMeetingId, description, status, createdBy, "
       "createdAt, updatedAt) VALUES ('u1', 'm1', 'Mine', 'open', 'user', 1, 1)");
  write(items_);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM action_point WHERE createdBy = 'llm'"), "3");
}

TEST_F(ActionPointsTest, UnreadableParticipantsLeaveThePointsWithoutOwners) {
  // Without the table the participant read fails. That costs only the speaker ids, while the raw
  // name "anna" is still stored.
  exec("DROP TABLE meeting_participant");
  write(items_);
  EXPECT_EQ(points(), "Send the deck|suggested|llm|NULL|anna;"
                      "Book the room|suggested|llm|NULL|NULL;"
                      "Call legal|suggested|llm|NULL|Kofi");
  EXPECT_THAT(messages(), Contains(HasSubstr(
                              "Failed to fetch participants for action-point resolution on m1: ")));
}

TEST_F(ActionPointsTest, WritesNothingForARunThatLostTheSlotOrAFailedInsert) {
  {
    auto slot = state_->summary_queue->lock_slot();
    // Puts a new run record for the same meeting in the slot, so `token_` now belongs to a
    // displaced run. The inner block ends the hold on the slot before `write` checks it.
    slot->running = state_->summary_queue->new_run_record("m1", false, SummaryTrigger::Manual);
  }
  write(items_);
  EXPECT_THAT(messages(), Contains("Skipping action-point insert for m1 — displaced before write"));
  EXPECT_EQ(points(), "");

  // Takes over the token of the new run, so the next write gets past the slot check and reaches
  // the insert.
  token_ = state_->summary_queue->lock_slot()->running->run_token;
  // The trigger aborts the insert into the link table `action_point_meeting`, which makes the
  // store call fail partway through.
  exec("CREATE TRIGGER no_points BEFORE INSERT ON action_point_meeting "
       "BEGIN SELECT RAISE(ABORT, 'links are frozen'); END");
  write(items_);
  EXPECT_THAT(messages(), Contains(HasSubstr("Failed to persist action points for m1: ")));
  EXPECT_EQ(points(), ""); // one transaction: the rows before the failing link go too
  EXPECT_THAT(shell_.emitted_text(), IsEmpty());
}

TEST_F(ActionPointsTest, NoPointsIsOnlyADebugLine) {
  write(std::nullopt);
  EXPECT_THAT(messages(),
              ElementsAre("No action points parsed from structured output for meeting m1"));
  // The level is checked on the last captured line of any target, so this message must also be the
  // last thing logged.
  EXPECT_EQ(logs_.lines().back().level, log::Level::Debug);
  EXPECT_EQ(points(), "");
}

} // namespace
} // namespace vorma::app::llm
