// Seeded mutations of valid change sets, read and applied as received: no
// crash, only refusal texts, and a refused or held change set leaves every
// library table as it was.
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "app/sync/apply/apply_changeset.h"
#include "app/sync/apply/testing/apply_fixture.h"
#include "vorma-sync-core/exchange/changeset_parts.h"

namespace vorma::app::sync {
namespace {

using namespace testing;

std::string mutate(std::string text, std::mt19937& rng) {
  static constexpr std::string_view kBytes = "{}[]\":,|-0123456789abcdef\\ eE.+\x00\xff";
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const std::size_t at_pos = rng() % text.size();
    switch (rng() % 5) {
    case 0: text[at_pos] = kBytes[rng() % kBytes.size()]; break;
    case 1: text.insert(at_pos, 1, kBytes[rng() % kBytes.size()]); break;
    case 2: text.erase(at_pos, 1 + rng() % 8); break;
    case 3: text.insert(at_pos, text.substr(rng() % text.size(), 1 + rng() % 40)); break;
    default: text[at_pos] = static_cast<char>(text[at_pos] ^ (1u << (rng() % 8))); break;
    }
  }
  return text;
}

// Pieces of two, the last first: the order the work runs in must not matter.
void in_twos(std::size_t n, const std::function<void(std::size_t, std::size_t)>& work) {
  for (std::size_t end = n; end > 0;) {
    const std::size_t begin = end >= 2 ? end - 2 : 0;
    work(begin, end);
    end = begin;
  }
}

class ApplyMutationTest : public ApplyTest {
protected:
  void SetUp() override {
    ApplyTest::SetUp();
    // Something here for the merges to meet: a meeting and tag received before, a live meeting.
    ASSERT_EQ(applied(changeset_of(
                  {full_row("meeting", kMeeting2, at(500)), full_row("tag", "t0", at(500))})),
              "applied");
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('" + std::string(kMeeting3) +
         "', 1, 'recording')");
  }
  std::vector<std::string> seeds() {
    const std::string m(kMeeting1);
    auto full = changeset_of(
        {full_row("meeting", kMeeting1, at(1000)),
         full_row("segment", "s1", at(1000), {{"meetingId", m}}),
         full_row("note", "n1", at(1000), {{"meetingId", m}, {"segmentId", "s1"}}),
         full_row("meeting_tag", m + "|t1", at(1000)), full_row("dictation", "d1", at(1000)),
         some_fields("meeting", kMeeting2, at(2000), {{"title", "Edited"}, {"sourceLocks", 3}})},
        {full_row("tag", "t1", at(1000), {{"name", "Home"}})});
    auto live = changeset_of(
        {full_row("segment", "s9", at(1000), {{"meetingId", std::string(kMeeting3)}})});
    return {vorma::sync::write_changeset(full), vorma::sync::write_changeset(live)};
  }
};

TEST_F(ApplyMutationTest, MutatedChangesetsGiveOnlyRefusalsAndRefusalsChangeNothing) {
  std::mt19937 rng(49);
  const auto before = snapshot();
  int read = 0, refused = 0;
  for (const auto& seed : seeds()) {
    for (int i = 0; i < 1500; ++i) {
      const std::string text = mutate(seed, rng);
      auto changeset = vorma::sync::read_changeset(text);
      // The reader that splits a large message must answer as the whole-text one does.
      const auto in_parts = vorma::sync::read_changeset_in_parts(text, in_twos);
      ASSERT_EQ(in_parts.has_value(), changeset.has_value()) << text;
      if (!changeset) {
        ASSERT_EQ(in_parts.error().text(), changeset.error().text()) << text;
        continue;
      }
      ASSERT_EQ(*in_parts, *changeset) << text;
      ++read;
      auto writer = pool().lock_writer();
      auto& conn = writer->connection();
      auto tx = conn.begin();
      ASSERT_TRUE(tx);
      auto moved = clock;
      const auto outcome =
          apply_changeset(conn, moved, *changeset, {.sender = device(0xaa), .now_ms = kApplyNowMs});
      const std::string result = outcome_text(outcome);
      if (std::holds_alternative<ChangesetFailed>(outcome)) {
        ASSERT_TRUE(result.starts_with("sync: ")) << result << "\n" << text;
        if (result.starts_with("sync: refused ")) {
          ++refused;
          ASSERT_EQ(library_snapshot(conn), before) << result << "\n" << text;
        }
      } else if (std::holds_alternative<ChangesetHeld>(outcome)) {
        ASSERT_EQ(library_snapshot(conn), before) << result << "\n" << text;
      }
      // Dropped: rolled back, as the applier does with anything it does not commit here.
    }
  }
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ApplyMutationTest, MutatedParkedRowsAreReplayedOrDroppedWithoutHarm) {
  std::mt19937 rng(4901);
  const std::string parked = vorma::sync::write_row_change(
      full_row("segment", "p1", at(1000), {{"meetingId", std::string(kMeeting2)}}));
  {
    auto writer = pool().lock_writer();
    for (int i = 0; i < 300; ++i) {
      auto done = database::run_statement(writer->connection(),
                                          "INSERT INTO sync_pending_row (sender, tbl, pk, "
                                          "row_json, parked_at) VALUES (?1, 'segment', ?2, ?3, ?4)",
                                          device_hex(0xaa), "p" + std::to_string(i),
                                          mutate(parked, rng), kApplyNowMs / 1000.0);
      ASSERT_TRUE(done) << done.error().message;
    }
  }
  EXPECT_EQ(applied(changeset_of({full_row("tag", "t5", at(1000), {{"name", "Other"}})})),
            "applied");
  // Whatever stayed still waits for a parent that is missing.
  EXPECT_EQ(rows("SELECT count(*) FROM sync_pending_row WHERE json_extract(row_json, "
                 "'$.fields.meetingId.v') = '" +
                 std::string(kMeeting2) + "'"),
            "0");
}

} // namespace
} // namespace vorma::app::sync
