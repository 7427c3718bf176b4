/*
 * Checks that change sets can be parsed ahead of the applier without altering what it applies.
 * Payloads reach ChangesetReadAhead either from the inbox, read on workers, or from
 * CollectedChangesets, which hands over reads made during collection; changeset_from then decides
 * whether such a parse may stand in for reading the payload. The tests tell parses apart by the
 * primary key of their single row.
 */
#include "app/sync/engine/applier/changeset_read_ahead.h"

#include <gtest/gtest.h>

#include "app/sync/engine/applier/collected_changesets.h"
#include "app/sync/engine/applier/testing/applier_fixture.h"
#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::sync {
namespace {

using namespace testing;

std::string changeset_with_pk(std::string pk) {
  vorma::sync::Changeset changeset;
  changeset.rows.push_back({.tbl = "tag", .pk = std::move(pk), .fields = {}, .present = {}});
  return vorma::sync::write_changeset(changeset);
}

class ChangesetReadAheadTest : public ApplierTest {
protected:
  // The read ahead looks only at the id and the kind; the sender just fills the struct.
  InboxRow row(std::string id, std::uint8_t kind) {
    return {.message_id = std::move(id), .sender = device_c(), .kind = kind, .hold_reason = {}};
  }
};

TEST_F(ChangesetReadAheadTest, ReadsChangeSetsOnlyAndInTheirOrder) {
  put_inbox("m1", device_c(), 1, changeset_with_pk("one"), 1);
  put_inbox("m2", device_c(), 4, "{}", 2);
  put_inbox("m3", device_c(), 2, changeset_with_pk("three"), 3);
  put_inbox("m4", device_c(), 1, "not json", 4);
  const std::vector<InboxRow> rows = {row("m1", 1), row("m2", 4), row("m3", 2), row("m4", 1),
                                      row("gone", 1)};
  // With a depth of 1, take(0) starts m1 and goes on to the next change set: m2 is passed without
  // being counted, m3 counts as the one ahead, and m4 waits until take(2).
  ChangesetReadAhead ahead(pool_, rows, nullptr, 1);

  auto first = ahead.take(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text(), changeset_with_pk("one"));
  ASSERT_TRUE(first->changeset);
  EXPECT_EQ(first->changeset->rows.at(0).pk, "one");
  EXPECT_FALSE(ahead.take(1)) << "a profile message is not a change set";
  auto third = ahead.take(2);
  ASSERT_TRUE(third && third->changeset);
  EXPECT_EQ(third->changeset->rows.at(0).pk, "three");
  auto fourth = ahead.take(3);
  // A result is present although the parse failed: "nothing was read" and "read and refused" are
  // different answers.
  ASSERT_TRUE(fourth);
  EXPECT_FALSE(fourth->changeset) << "the reader's refusal travels with the payload";
  EXPECT_FALSE(ahead.take(4)) << "a message no longer in the inbox is left to the applier";
  // There are five rows, so index 5 is past the end and gives nothing.
  EXPECT_FALSE(ahead.take(5));
}

TEST_F(ChangesetReadAheadTest, SkippedRowsDoNotStopLaterReads) {
  put_inbox("m1", device_c(), 1, changeset_with_pk("one"), 1);
  put_inbox("m2", device_c(), 1, changeset_with_pk("two"), 2);
  const std::vector<InboxRow> rows = {row("m1", 1), row("m2", 1)};
  ChangesetReadAhead ahead(pool_, rows);
  // Row 0 was never asked for, but its read is started on the way to row 1. Nobody takes that
  // result; the destructor waits for its worker if it is still running.
  auto second = ahead.take(1);
  ASSERT_TRUE(second && second->changeset);
  EXPECT_EQ(second->changeset->rows.at(0).pk, "two");
}

std::shared_ptr<const vorma::sync::Bytes> bytes_of(const std::string& text) {
  return std::make_shared<const vorma::sync::Bytes>(text.begin(), text.end());
}

TEST(CollectedChangesets, TheReadAheadTakesWhatCollectionHandedOverOnce) {
  CollectedChangesets collected;
  collected.offer("m1", bytes_of(changeset_with_pk("one")));
  const std::vector<InboxRow> rows = {
      {.message_id = "m1", .sender = device_c(), .kind = 2, .hold_reason = {}}};
  // Without a library the read ahead has nowhere else to find it.
  ChangesetReadAhead ahead(nullptr, rows, &collected);
  // With a null pool no worker can be started, so a result here can only have come from
  // `collected`.
  auto first = ahead.take(0);
  ASSERT_TRUE(first && first->changeset);
  EXPECT_EQ(first->text(), changeset_with_pk("one"));
  EXPECT_EQ(first->changeset->rows.at(0).pk, "one");
  EXPECT_FALSE(collected.take("m1")) << "a handed-over read is taken once";
}

TEST(CollectedChangesets, AFewAreHeldAndWhatIsLeftIsDropped) {
  CollectedChangesets collected;
  for (const char* id : {"m1", "m2", "m3"})
    collected.offer(id, bytes_of(changeset_with_pk(id)));
  // m1 and m2 already fill the two places, so the offer of m3 was not kept, and it does not push
  // out an older one.
  EXPECT_FALSE(collected.take("m3")) << "only the first two are held";
  // Reads are found by id and not by order: m2 can be taken while m1 is still held.
  auto second = collected.take("m2");
  ASSERT_TRUE(second);
  auto read = second->get();
  ASSERT_TRUE(read && read->changeset);
  EXPECT_EQ(read->changeset->rows.at(0).pk, "m2");
  collected.clear();
  // m1 was held and never taken, so it is clear() that removed it.
  EXPECT_FALSE(collected.take("m1"));
}

TEST(ChangesetFrom, UsesTheReadAheadOnlyForTheSameBytes) {
  const std::string one = changeset_with_pk("one");
  const std::string two = changeset_with_pk("two");
  struct Case {
    std::string name;
    std::string read_ahead_payload;
    std::string payload;
    std::string expected_pk;
  };
  const std::vector<Case> cases = {
      {"same bytes: the worker's parse", one, one, "worker"},
      {"payload changed since: parsed again", one, two, "two"},
  };
  for (const auto& c : cases) {
    // The worker's parse is told apart by a key the payload does not hold.
    auto worker = vorma::sync::read_changeset(changeset_with_pk("worker"));
    ASSERT_TRUE(worker);
    std::optional<ReadChangeset> ahead =
        ReadChangeset{.payload = bytes_of(c.read_ahead_payload), .changeset = std::move(worker)};
    // In the first case the bytes match and the planted parse is moved out, giving "worker". In
    // the second the payload is "two" while the read was made of "one", so the parse is left alone
    // and the payload is read again.
    auto read = changeset_from(c.payload, &ahead);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->rows.at(0).pk, c.expected_pk) << c.name;
  }
  // Without a read ahead the payload is simply parsed on the spot.
  auto without = changeset_from(one, nullptr);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->rows.at(0).pk, "one");
}

} // namespace
} // namespace vorma::app::sync
