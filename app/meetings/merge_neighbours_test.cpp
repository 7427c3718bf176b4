/*
 * Checks which two meetings a merge picks and in which order it hands them over. The fixture fills
 * a library with meetings at known start times. Its callback notes each pair as
 * "primary<-secondary" and answers with a status the test can set, so no rows are merged and the
 * selection is tested alone. Refused merges must leave that record empty.
 */
#include "app/meetings/merge_neighbours.h"

#include <vector>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::meetings {
namespace {

class MergeNeighbours : public database::testing::LibraryTest {
protected:
  // This override replaces the base SetUp, so the base is called by hand before exec needs the
  // library.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    // In time order: a, imp (import), rec (recording), b, c.
    exec("INSERT INTO meeting (id, startedAt, state, contentKind) VALUES "
         "('a', 100, 'ended', 'meeting'), ('imp', 150, 'ended', 'import'), "
         "('rec', 160, 'recording', 'meeting'), ('b', 200, 'ended', 'meeting'), "
         "('c', 300, 'ended', 'meeting'), ('sch', 400, 'scheduled', 'meeting');");
  }

  // The callback reads absorb_result when it is called, not when it is made. It holds `this`, so
  // it must not outlive the fixture.
  AbsorbMeeting recorder() {
    return
        [this](database::DbPool&, std::string_view primary, std::string_view secondary) -> Status {
          absorbed.emplace_back(std::string(primary) + "<-" + std::string(secondary));
          return absorb_result;
        };
  }

  std::vector<std::string> absorbed;
  Status absorb_result;
};

// From a at 100, the import at 150 and the recording at 160 are closer, yet b at 200 is chosen.
TEST_F(MergeNeighbours, WithNextKeepsTheGivenMeetingAndSkipsNonEndedAndImports) {
  auto pair = run_merge_with_next(pool(), "a", recorder());
  ASSERT_TRUE(pair) << pair.error().message;
  EXPECT_EQ(*pair, (MergePair{"a", "b", 100, 200}));
  EXPECT_EQ(absorbed, std::vector<std::string>{"a<-b"});
}

TEST_F(MergeNeighbours, IntoPreviousKeepsThePreviousMeeting) {
  auto pair = run_merge_into_previous(pool(), "b", recorder());
  ASSERT_TRUE(pair) << pair.error().message;
  EXPECT_EQ(*pair, (MergePair{"a", "b", 100, 200}));
  EXPECT_EQ(absorbed, std::vector<std::string>{"a<-b"});
}

// The name becomes part of the generated test's name, so it may hold only letters, digits and
// underscores and must differ between cases.
struct Refusal {
  const char* name;
  bool next;
  const char* id;
  const char* error;
};

class MergeRefusals : public MergeNeighbours, public ::testing::WithParamInterface<Refusal> {};

TEST_P(MergeRefusals, NothingIsAbsorbed) {
  const Refusal& r = GetParam();
  auto pair = r.next ? run_merge_with_next(pool(), r.id, recorder())
                     : run_merge_into_previous(pool(), r.id, recorder());
  ASSERT_FALSE(pair);
  EXPECT_EQ(pair.error().message, r.error);
  EXPECT_TRUE(absorbed.empty());
}

// Meeting c at 300 does have sch after it at 400, but that one is scheduled, so c still has no
// next.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeRefusals,
    ::testing::Values(
        Refusal{"Missing", true, "zz", "Meeting zz not found"},
        Refusal{"Recording", true, "rec",
                "Cannot merge a meeting in state 'recording' \u2014 only ended meetings can be "
                "merged"},
        Refusal{"Scheduled", false, "sch",
                "Cannot merge a meeting in state 'scheduled' \u2014 only ended meetings can be "
                "merged"},
        Refusal{"LastHasNoNext", true, "c", "No later ended meeting to merge with"},
        Refusal{"FirstHasNoPrevious", false, "a", "No earlier ended meeting to merge with"}),
    [](const auto& info) { return info.param.name; });

TEST_F(MergeNeighbours, AbsorbFailurePassesThroughUnchanged) {
  absorb_result = fail("Cannot merge a meeting into itself");
  auto pair = run_merge_with_next(pool(), "b", recorder());
  ASSERT_FALSE(pair);
  EXPECT_EQ(pair.error().message, "Cannot merge a meeting into itself");
  // The pair is on record although the merge failed, which shows that the error came from the
  // callback and not from an earlier check.
  EXPECT_EQ(absorbed, std::vector<std::string>{"b<-c"});
}

TEST_F(MergeNeighbours, EqualStartIsNeverANeighbour) {
  // Both c and twin start at 300 and neither sees the other: c finds nothing later, and twin
  // passes over c to reach b at 200.
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('twin', 300, 'ended')");
  auto writer = pool().lock_writer();
  auto next = find_next_ended_meeting(writer->connection(), "c");
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->has_value());
  auto previous = find_previous_ended_meeting(writer->connection(), "twin");
  ASSERT_TRUE(previous);
  ASSERT_TRUE(previous->has_value());
  EXPECT_EQ((*previous)->id, "b");
  auto missing = find_next_ended_meeting(writer->connection(), "zz");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

} // namespace
} // namespace vorma::app::meetings
