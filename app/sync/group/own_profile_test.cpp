/*
 * Tests how a desktop's own profile is stamped, stored and queued for other desktops, and how
 * messages without meetings or dictations enter the outbox. The profile tests go through a fixture
 * helper that holds the engine lock and a write transaction, then compare the clock, the stored
 * rows and the queued payload. The plain message tests open their own transaction and call the
 * queue directly, once with an accepted payload and once with one over the limit.
 */
#include "app/sync/group/own_profile.h"

#include <gtest/gtest.h>

#include "app/sync/engine/limits.h"
#include "app/sync/exchange/testing/pair_join.h"
#include "app/sync/group/testing/group_fixture.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using testing::desk_a;
using testing::desk_b;

// Wraps the call under test in the locks and the transaction it expects from its caller, so that a
// test sees either a committed result or none.
class PublishProfile : public testing::GroupDesktop {
protected:
  // publish_profile in a transaction that commits only when it succeeded.
  std::expected<void, std::string> publish(const ProfileInput& input, std::uint64_t now) {
    // The engine lock is taken before the writer. It is held for the whole call because the
    // engine's clock is passed by reference and changed in place.
    auto lock = engine->lock();
    auto writer = db->lock_writer();
    EXPECT_TRUE(writer);
    auto tx = writer->connection().begin();
    EXPECT_TRUE(tx);
    auto done = publish_profile(*engine, writer->connection(), engine->clock, input, now);
    // On a failure the transaction goes out of scope uncommitted, which drops whatever was written
    // before the error.
    if (done) EXPECT_TRUE(database::commit_transaction(*tx));
    return done;
  }
};

TEST_F(PublishProfile, TicksTheClockStoresItAndTheProfileAndQueuesItToTheOtherDesktops) {
  // A, B and B's phone: only B, the other desktop, hears of A's profile.
  store_roster(testing::pair_roster());
  // `wall` and `counter` are the clock before the call, `now` is the time passed in, and the two
  // `_after` fields are the clock expected afterwards.
  struct Case {
    const char* name;
    std::uint64_t wall;
    std::uint32_t counter;
    std::uint64_t now;
    std::uint64_t wall_after;
    std::uint32_t counter_after;
  };
  // A later `now` replaces the wall time and resets the counter: 1000/5 at 2000 gives 2000/0.
  // Otherwise the wall time stays and the counter rises, so 4000/7 at 900 gives 4000/8. A full
  // counter moves the wall time on by one instead, 5000 to 5001, so the stamp still grows.
  const Case cases[] = {
      {"the wall clock moved on", 1'000, 5, 2'000, 2'000, 0},
      {"same millisecond", 3'000, 5, 3'000, 3'000, 6},
      {"the wall clock went back", 4'000, 7, 900, 4'000, 8},
      {"the counter is full", 5'000, vs::kHlcMaxCounter, 900, 5'001, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database. Without this the outbox would still hold the previous case's
    // message and the count of one below would fail.
    exec("DELETE FROM sync_outbox; DELETE FROM sync_state WHERE k = 'profile:" + hex(desk_a()) +
         "'");
    engine->clock.wall_ms = c.wall;
    engine->clock.counter = c.counter;
    ASSERT_TRUE(publish({.name = "Desk A", .kind = "linux"}, c.now));

    EXPECT_EQ(engine->clock.wall_ms, c.wall_after);
    EXPECT_EQ(engine->clock.counter, c.counter_after);
    EXPECT_EQ(engine->clock.node, desk_a().record.id);
    // Formatted after the call, so it is the ticked clock. The stored clock, the stored profile
    // and the queued message must all carry this same stamp.
    const std::string stamp = vs::format_hlc(engine->clock);
    EXPECT_EQ(state("hlc"), stamp);
    const vs::Profile expected{.name = "Desk A", .kind = "linux", .hlc = stamp};
    EXPECT_EQ(state("profile:" + hex(desk_a())), vs::write_profile(expected));

    auto queued = outbox();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].kind, 4);
    EXPECT_EQ(queued[0].recipients, "[\"" + hex(desk_b()) + "\"]");
    auto message = vs::read_profile_message(queued[0].payload);
    ASSERT_TRUE(message) << message.error().text();
    EXPECT_EQ(message->device, hex(desk_a()));
    EXPECT_EQ(message->profile, expected);
  }
}

TEST_F(PublishProfile, WithoutARosterFailsAndTheCallersRollbackKeepsNothing) {
  // A stamp older than the publish time of 10000, so a tick that reached the database would show
  // as a changed row.
  exec("INSERT INTO sync_state (k, v) VALUES ('hlc', '" + hlc_text(desk_a(), 7) + "')");
  auto done = publish({.name = "Desk A", .kind = "linux"}, 10'000);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "sync: no roster");
  EXPECT_EQ(state("hlc"), hlc_text(desk_a(), 7));
  EXPECT_EQ(state("profile:" + hex(desk_a())), std::nullopt);
  EXPECT_TRUE(outbox().empty());
}

TEST_F(PublishProfile, AProfileMessageReadsBackAsItsOwnersProfile) {
  // The name holds quotes and a non-ASCII letter, which must survive being written as JSON and
  // read back.
  const vs::Profile profile =
      make_profile({.name = "Ana's \"desk\" \u00e9", .kind = "linux"}, hlc_text(desk_b(), 42, 3));
  EXPECT_EQ(profile.kind, "linux");
  auto text = profile_message(desk_b().record.id, profile);
  ASSERT_TRUE(text) << text.error();
  // Checks the raw text too, because the round trip below would not notice a changed key order.
  EXPECT_TRUE(text->starts_with("{\"device\":\"" + hex(desk_b()) + "\",\"profile\":{\"name\":"))
      << *text;
  auto back = vs::read_profile_message(*text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->device, hex(desk_b()));
  EXPECT_EQ(back->profile, profile);
}

TEST_F(PublishProfile, APlainMessageIsQueuedWithoutMeetingsOrDictations) {
  auto writer = db->lock_writer();
  ASSERT_TRUE(writer);
  auto tx = writer->connection().begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(queue_plain_message(writer->connection(), SyncMessageKind::Roster, "payload",
                                  {desk_b().record.id}, 5'000));
  ASSERT_TRUE(database::commit_transaction(*tx));
  // The time goes in as 5000 milliseconds and is stored as 5.0 seconds. Kind 3 is the roster
  // message, and the two lists are empty JSON arrays rather than nulls.
  EXPECT_EQ(database::testing::rows_text(
                writer->connection(),
                "SELECT kind, recipients, meetings, dictations, state, created_at FROM sync_outbox"),
            "3|[\"" + hex(desk_b()) + "\"]|[]|[]|queued|5.0");
}

TEST_F(PublishProfile, APlainMessageTheOutboxRefusesForItsSizeIsAFailure) {
  // One byte over the limit, the smallest payload that must be refused.
  const std::string too_large(kMaxQueuedPayload + 1, 'x');
  auto writer = db->lock_writer();
  ASSERT_TRUE(writer);
  auto tx = writer->connection().begin();
  ASSERT_TRUE(tx);
  auto queued = queue_plain_message(writer->connection(), SyncMessageKind::Roster, too_large,
                                    {desk_b().record.id}, 5'000);
  ASSERT_FALSE(queued);
  EXPECT_EQ(queued.error(), "sync: queue outbox entry refused: over the size limit");
  // Read inside the still open transaction, so a count of zero shows that no row was inserted, not
  // that a rollback removed it.
  EXPECT_EQ(database::testing::rows_text(writer->connection(), "SELECT count(*) FROM sync_outbox"),
            "0");
}

} // namespace
} // namespace vorma::app::sync
