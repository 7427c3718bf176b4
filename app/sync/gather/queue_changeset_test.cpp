/*
 * Checks that a queued message comes back from the outbox with its items, that a refused one
 * leaves an oversize entry instead, and where the size limit of one value falls. The first two
 * tests run queue_changeset on the pool's writer connection through a helper that returns the
 * error text, so an empty string means success. The last test needs no database and calls the
 * gather context functions directly.
 */
#include "app/sync/gather/queue_changeset.h"

#include <gtest/gtest.h>

#include "app/sync/gather/gather_context.h"
#include "app/sync/gather/testing/exchange_library.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::FieldValue;
using vorma::sync::RowChange;

const std::string kClock = "1800000000000-000000-" + std::string(32, 'a');

RowChange row(std::string tbl, std::string pk, nlohmann::json value = "x") {
  RowChange change;
  change.tbl = std::move(tbl);
  change.pk = std::move(pk);
  change.fields.emplace("text", FieldValue{std::move(value), kClock});
  return change;
}

class QueueChangesetTest : public testing::ExchangeLibraryTest {
protected:
  std::string queue(ChangesetMessage message) {
    auto writer = pool().lock_writer();
    auto done = queue_changeset(writer->connection(), std::move(message));
    return done ? std::string() : done.error();
  }
};

TEST_F(QueueChangesetTest, AMessageIsQueuedWithItsItemsAndReadsBack) {
  ChangesetMessage message{
      .kind = SyncMessageKind::Snapshot,
      .rows = {row("meeting", "m1"), row("dictation", "d1"), row("dictation", "d2")},
      .origins = {{"m1", a_hex()}},
      .recipients = {vorma::sync::testing::desktop_c().id},
      .meetings = {"m1"},
      .now_ms = testing::kNowMs};
  // Passed as a copy, because the expectations below still compare against message.rows and
  // message.origins.
  EXPECT_EQ(queue(message), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, 2);
  EXPECT_EQ(sent[0].meetings, "[\"m1\"]");
  // These ids are collected from the dictation rows, in row order; the meeting ids are the ones
  // the caller gave.
  EXPECT_EQ(sent[0].dictations, "[\"d1\",\"d2\"]");
  EXPECT_EQ(sent[0].changeset.schema, 4u);
  EXPECT_EQ(sent[0].changeset.rows, message.rows);
  EXPECT_EQ(sent[0].changeset.origins, message.origins);
  // The size of a row is what it takes in the message.
  EXPECT_NE(sent[0].payload.find(vorma::sync::write_row_change(message.rows[1])),
            std::string::npos);
  EXPECT_EQ(row_json_size(message.rows[1]), vorma::sync::write_row_change(message.rows[1]).size());
}

TEST_F(QueueChangesetTest, AMessageTheOutboxRefusesListsWhatItCarried) {
  // Nine fields that each fit make a message over 64 MiB.
  const std::string big(kMaxFieldJsonBytes - 2, 'x');
  ChangesetMessage message{.kind = SyncMessageKind::Changeset, .now_ms = testing::kNowMs};
  message.rows.push_back(row("dictation", "d1"));
  // With its two quotes each text is exactly 8 MiB of JSON, so nine come to 72 MiB.
  for (int i = 0; i < 9; ++i)
    message.rows.push_back(row("segment", "s" + std::to_string(i), big));
  message.rows.push_back(row("meeting", "m1"));
  EXPECT_EQ(queue(std::move(message)), "");
  EXPECT_TRUE(outbox().empty());
  // Only the dictation and meeting rows are named, not the segments that made the message large.
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'problem:oversize'"),
            R"([{"kind":"dictation","id":"d1","tbl":"dictation","pk":"d1","col":""},)"
            R"({"kind":"meeting","id":"m1","tbl":"meeting","pk":"m1","col":""}])");
}

TEST(ValueFits, TheLimitIsEightMebibytesOfJsonText) {
  // The quotes bring this text to exactly 8 MiB and the next to one byte more.
  EXPECT_TRUE(value_fits(std::string(kMaxFieldJsonBytes - 2, 'x')));
  EXPECT_FALSE(value_fits(std::string(kMaxFieldJsonBytes - 1, 'x')));
  EXPECT_TRUE(value_fits(nullptr));
  // A text that cannot be written as JSON does not fit.
  EXPECT_FALSE(value_fits(std::string("\xff\xfe")));

  vorma::sync::Hlc clock;
  GatherContext context{.clock = clock, .now_ms = 1};
  EXPECT_TRUE(field_value_or_oversize(context, "note", "n1", "text", "short", kClock));
  EXPECT_FALSE(field_value_or_oversize(context, "note", "n1", "text",
                                       std::string(kMaxFieldJsonBytes, 'x'), kClock));
  EXPECT_EQ(context.oversize, (std::vector<OversizeField>{{"note", "n1", "text"}}));
}

} // namespace
} // namespace vorma::app::sync
