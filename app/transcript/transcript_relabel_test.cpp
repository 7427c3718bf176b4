/*
 * Checks that a relabelled segment reaches the database with the right text and timings, and that
 * a refused update is reported. The `relabel` helper wraps the call in its own transaction, since
 * the function under test leaves the commit to its caller. The table-driven cases then read the
 * row back.
 */
#include "app/transcript/transcript_relabel.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::transcript {
namespace {

constexpr const char* kCubeControl = R"([{"word":"the","startTime":1.0,"endTime":1.2},)"
                                     R"({"word":"cube","startTime":1.3,"endTime":1.6},)"
                                     R"({"word":"control","startTime":1.7,"endTime":2.1}])";

class TranscriptRelabel : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt) VALUES ('m1', 1)");
    // The row has no `wordTimings`: the old JSON is passed to the function as an argument and not
    // read from the table.
    exec("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
         "VALUES ('g1', 'm1', 'mic', 'the cube control', 1, 2.1, 1)");
  }

  Result<RelabeledSegment> relabel(std::string_view text, const std::optional<std::string>& old) {
    auto writer = pool().lock_writer();
    EXPECT_TRUE(writer);
    auto tx = writer->connection().begin();
    EXPECT_TRUE(tx);
    auto done = relabel_segment_text(tx->connection(), "g1", text, old);
    // Commits even when the relabel failed. RAISE(ABORT) undoes only the failing statement and
    // leaves the transaction open, so this holds in the error test too.
    EXPECT_TRUE(database::commit_transaction(*tx));
    return done;
  }
};

struct StoreCase {
  const char* name;
  const char* new_text;
  std::optional<std::string> old_json;
  const char* stored; // "text|wordTimings"
};

class TranscriptRelabelStore : public TranscriptRelabel,
                               public ::testing::WithParamInterface<StoreCase> {};

TEST_P(TranscriptRelabelStore, WritesTextAndTimings) {
  const auto& c = GetParam();
  auto done = relabel(c.new_text, c.old_json);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->segment_id, "g1");
  EXPECT_EQ(done->text, c.new_text);
  EXPECT_EQ(rows("SELECT text, wordTimings FROM segment WHERE id = 'g1'"), c.stored);
}

// In the merged case "cube" (1.3 to 1.6) and "control" (1.7 to 2.1) become one word, which takes
// the start of the first and the end of the last: 1.3 to 2.1. A blank text or an empty old list
// gives an empty array, not NULL.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptRelabelStore,
    ::testing::Values(StoreCase{"merged_term", "the Kubectl", kCubeControl,
                                R"(the Kubectl|[{"word":"the","startTime":1.0,"endTime":1.2},)"
                                R"({"word":"Kubectl","startTime":1.3,"endTime":2.1}])"},
                      StoreCase{"null_stays_null", "the Kubectl", std::nullopt, "the Kubectl|NULL"},
                      StoreCase{"unreadable_kept", "the Kubectl", "not json",
                                "the Kubectl|not json"},
                      StoreCase{"white_space_text", " \t ", kCubeControl, " \t |[]"},
                      StoreCase{"empty_old_list", "the Kubectl", "[]", "the Kubectl|[]"}),
    [](const auto& info) { return std::string(info.param.name); });

// The trigger's own message must come through after the segment id, and the row must keep its old
// text.
TEST_F(TranscriptRelabel, ReportsTheDatabaseError) {
  exec("CREATE TRIGGER no_edit BEFORE UPDATE ON segment BEGIN SELECT RAISE(ABORT, 'locked'); END");
  auto done = relabel("the Kubectl", kCubeControl);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Failed to update segment g1: locked");
  EXPECT_EQ(rows("SELECT text FROM segment WHERE id = 'g1'"), "the cube control");
}

} // namespace
} // namespace vorma::app::transcript
