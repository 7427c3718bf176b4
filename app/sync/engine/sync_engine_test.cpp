/*
 * Drives `EngineSlot::open` over a test library, an in-memory credential store and a stub mailbox
 * factory, and checks what an open reads, stores, caches, removes and reports. Slots built from
 * the same fixture share its store, library and folder, so a second slot stands for a later run of
 * the program. The store's call log shows when the keyring was asked, and the fixture's counter
 * and error text track and steer the making of mailboxes. The remaining tests cover the daily
 * check for marks without a group, and the name and time helpers.
 */
#include "app/sync/engine/sync_engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/database/testing/library_fixture.h"
#include "app/sync/backup/presync_backup.h"
#include "app/sync/engine/desktop_secret.h"
#include "app/sync/engine/marks_check.h"
#include "app/sync/engine/testing/unused_mailbox.h"
#include "app/sync/store/stored_roster.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-sync-core/age/keys.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync {
namespace {

using vorma::credentials::testing::MemoryCredentialStore;
using Call = MemoryCredentialStore::Call;

// Spelled out instead of calling `sync_service_name()`, so that a changed name, under which
// secrets already stored would no longer be found, fails these tests.
const std::string kService = "vorma-production-sync";

// Turns an open into one comparable text. "opened" also covers a successful open that found no
// engine, so tests that care check the pointer as well.
std::string opened_error(const std::expected<std::shared_ptr<SyncEngine>, std::string>& opened) {
  return opened ? std::string("opened") : opened.error();
}

class EngineSlotTest : public database::testing::LibraryTest {
protected:
  EngineSetup setup() {
    // The factory captures the fixture and reads `mailbox_error` when it is called, so a test can
    // change the outcome after the slot was built.
    return {.data_dir = dir_.path(),
            .db = pool_,
            .credentials = store,
            .endpoint = {},
            .make_mailbox = [this]() -> std::expected<std::shared_ptr<Mailbox>, std::string> {
              // Counted before the error is looked at, so failed attempts count too.
              ++mailboxes_made;
              if (!mailbox_error.empty()) return std::unexpected(mailbox_error);
              return std::make_shared<testing::UnusedMailbox>();
            }};
  }

  // Returns null both for a failed open and for one without an engine; a failure is also recorded
  // by the EXPECT. ASSERT cannot be used here, as the function returns a value.
  std::shared_ptr<SyncEngine> open_ok(EngineSlot& slot, bool create) {
    auto opened = slot.open(create);
    EXPECT_TRUE(opened) << opened.error();
    return opened ? *opened : nullptr;
  }

  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  int mailboxes_made = 0;
  std::string mailbox_error;
};

TEST_F(EngineSlotTest, WithoutASecretThereIsNoEngineUntilCreate) {
  EngineSlot slot(setup());
  // This open asks the store, finds nothing and sets the slot's `no_secret_` flag; the next one
  // returns on that flag.
  EXPECT_EQ(open_ok(slot, false), nullptr);
  EXPECT_EQ(open_ok(slot, false), nullptr);
  // The second open answered without asking the store again.
  EXPECT_EQ(store->calls(), (std::vector<Call>{{"get", kService, "device"}}));
  EXPECT_EQ(slot.current(), nullptr);

  // `create` clears the flag, so the store is read once more before a secret is made and written:
  // get, get, set.
  auto engine = open_ok(slot, true);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(store->calls(), (std::vector<Call>{{"get", kService, "device"},
                                               {"get", kService, "device"},
                                               {"set", kService, "device"}}));
  auto stored = decode_desktop_secret(store->peek(kService, "device").value());
  ASSERT_TRUE(stored);
  EXPECT_EQ(engine->device_id, identity_of(*stored).value()->keys.id());
  EXPECT_EQ(engine->identity->age_secret, stored->age_secret);
  EXPECT_EQ(slot.current(), engine);
  // The cached engine is returned even though `create` is false, before the flag or the store is
  // looked at.
  EXPECT_EQ(open_ok(slot, false), engine);
  EXPECT_EQ(store->size(), 1u);
}

TEST_F(EngineSlotTest, ASecretIsMadeOnceAndReopensAsTheSameDevice) {
  vorma::sync::DeviceId first;
  {
    EngineSlot slot(setup());
    auto engine = open_ok(slot, true);
    ASSERT_NE(engine, nullptr);
    first = engine->device_id;
    // `forget` drops just the cached engine. The secret stays in the store, so the open below
    // reads it back instead of making another, although `create` is true.
    slot.forget();
    EXPECT_EQ(slot.current(), nullptr);
    auto again = open_ok(slot, true);
    ASSERT_NE(again, nullptr);
    // `engine` still holds the old object, so the new one cannot have been given the same address.
    EXPECT_NE(again, engine);
    EXPECT_EQ(again->device_id, first);
  }
  EngineSlot later(setup());
  auto engine = open_ok(later, false);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->device_id, first);
  EXPECT_EQ(engine->keys().id(), first);
  int sets = 0;
  for (const auto& call : store->calls())
    sets += call.op == "set";
  // One write across both slots and three openings: a stored secret is never written again.
  EXPECT_EQ(sets, 1);
}

// An entry that exists but cannot be decoded must not count as absent: with `create` a new secret
// would then replace it, and the device would lose its identity.
TEST_F(EngineSlotTest, UnreadableSecretsFailEveryOpenAndStayStored) {
  const std::string seed(64, 'a');
  vorma::sync::Key32 age_secret;
  age_secret.fill(7);
  const std::string age = vorma::sync::age::identity_text(age_secret);
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  const std::string unreadable = "sync: stored device key unreadable: ";
  // A seed is 32 bytes, 64 hex digits. Cut to 63 the digits no longer pair up, which is "invalid
  // hex"; cut to 62 they decode to 31 bytes, which is "invalid length".
  const std::vector<Case> cases = {
      {"version 2", R"({"v":2,"ed25519_seed":")" + seed + R"(","age":")" + age + R"("})",
       unreadable + "unsupported version"},
      {"seed of 63", R"({"v":1,"ed25519_seed":")" + seed.substr(1) + R"(","age":")" + age + R"("})",
       unreadable + "invalid hex"},
      {"seed of 62", R"({"v":1,"ed25519_seed":")" + seed.substr(2) + R"(","age":")" + age + R"("})",
       unreadable + "invalid length"},
      {"not JSON", "secret", unreadable + "codec error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store->put(kService, "device", c.text);
    EngineSlot slot(setup());
    // No group is stored here, yet a plain open still reports the error: the rule that treats sync
    // as off covers a keyring that fails, not an entry that is damaged. The third open shows that
    // neither earlier failure was remembered as "no secret".
    EXPECT_EQ(opened_error(slot.open(false)), c.error);
    EXPECT_EQ(opened_error(slot.open(true)), c.error);
    EXPECT_EQ(opened_error(slot.open(false)), c.error);
    EXPECT_EQ(store->peek(kService, "device"), c.text);
  }
  for (const auto& call : store->calls())
    EXPECT_EQ(call.op, "get");
}

TEST_F(EngineSlotTest, TheArrayFormOpensLikeTheObjectForm) {
  EngineSlot maker(setup());
  auto made = open_ok(maker, true);
  ASSERT_NE(made, nullptr);
  auto secret = decode_desktop_secret(store->peek(kService, "device").value()).value();
  // The array goes by position: version, age identity, then seed.
  store->put(kService, "device",
             R"([1,")" + vorma::sync::age::identity_text(secret.age_secret) + R"(",")" +
                 vorma::sync::to_hex(secret.ed25519_seed) + R"("])");
  EngineSlot slot(setup());
  auto engine = open_ok(slot, false);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->device_id, made->device_id);
}

TEST_F(EngineSlotTest, StoreFailuresAreReportedAndNothingIsKept) {
  {
    store->fail_set("device");
    EngineSlot slot(setup());
    // The secret is written before the mailbox or the engine is made, so a failed write ends the
    // open with nothing cached.
    EXPECT_EQ(opened_error(slot.open(true)),
              "sync: write device key: Keyring write failed for device: " +
                  std::string(MemoryCredentialStore::kCause));
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(slot.current(), nullptr);
    // The failed create left the device without a secret, which a plain open finds.
    EXPECT_EQ(open_ok(slot, false), nullptr);
  }
}

// With the keyring failing, a plain open looks in the library for the keys 'group' and 'roster'.
// If either is there the failure is reported; if neither is, sync counts as off.
TEST_F(EngineSlotTest, AKeyringOutOfReachIsAnErrorOnlyWhereSyncWasOn) {
  const std::string failure = "sync: read device key: Keyring read failed for device: " +
                              std::string(MemoryCredentialStore::kCause);
  store->fail_get("device");
  // 'hlc' and 'group_gone' do not point to a stored group, whereas 'group' without 'roster' is
  // already enough for the error.
  const struct {
    std::string name;
    std::vector<std::string> keys; // of sync_state
    bool off;
  } cases[] = {
      {"sync never turned on", {}, true},
      {"other sync state only", {"hlc", "group_gone"}, true},
      {"a stored group", {"group", "roster"}, false},
      {"half a stored group", {"group"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM sync_state");
    for (const std::string& key : c.keys)
      exec("INSERT INTO sync_state (k, v) VALUES ('" + key + "', 'x')");
    const std::size_t reads_before = store->calls().size();
    vorma::testing::LogCapture logs;
    EngineSlot slot(setup());
    // When off, the first poll sets `no_secret_` and the other two return on it, which makes one
    // read. When on, the error is returned without setting the flag, which makes three.
    for (int poll = 0; poll < 3; ++poll) {
      auto opened = slot.open(false);
      if (c.off) {
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, nullptr);
      } else {
        EXPECT_EQ(opened_error(opened), failure);
      }
    }
    // Off: the keyring is asked and the failure logged once; on: every poll asks again.
    EXPECT_EQ(store->calls().size() - reads_before, c.off ? 1u : 3u);
    std::vector<std::string> lines;
    for (const auto& line : logs.lines())
      lines.push_back(line.message);
    // The log is checked in both cases: a failure handed to the caller is not logged by the open
    // as well.
    EXPECT_EQ(lines, c.off ? std::vector<std::string>{"sync: keyring_unavailable err=" + failure}
                           : std::vector<std::string>{});
    // Turning sync on still needs the keyring, and says so.
    EXPECT_EQ(opened_error(slot.open(true)), failure);
    // An open with `create` skips the "sync is off" answer, so the failure comes back even where
    // the polls before it found sync off.
    EXPECT_EQ(slot.current(), nullptr);
  }
}

TEST_F(EngineSlotTest, TheStoredClockGivesWallAndCounter) {
  const std::string other_node = "ffeeddccbbaa99887766554433221100";
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    std::string error;
    std::pair<std::uint64_t, std::uint32_t> clock;
  };
  // A clock text has 53 characters: 13 digits of wall time, 6 of counter and 32 of node, with two
  // '-' between them. The 52 and 54 character cases have one digit too few or too many in the wall
  // time; the last three keep the length and break the shape.
  const std::vector<Case> cases = {
      {"no clock stored", std::nullopt, "", {0, 0}},
      {"another node's clock", "1767110400123-000042-" + other_node, "", {1767110400123, 42}},
      {"largest counter", "0000000000001-999999-" + other_node, "", {1, 999999}},
      {"52 characters",
       "767110400123-000042-" + other_node,
       "sync: bad stored hlc: codec error",
       {}},
      {"54 characters",
       "01767110400123-000042-" + other_node,
       "sync: bad stored hlc: codec error",
       {}},
      {"upper-case node",
       "1767110400123-000042-FFEEDDCCBBAA99887766554433221100",
       "sync: bad stored hlc: codec error",
       {}},
      {"sign in the counter",
       "1767110400123-+00042-" + other_node,
       "sync: bad stored hlc: codec error",
       {}},
      {"other separator",
       "1767110400123_000042-" + other_node,
       "sync: bad stored hlc: codec error",
       {}},
  };
  // Stores a secret first; without one the opens below would return no engine before they reach
  // the clock.
  EngineSlot maker(setup());
  ASSERT_NE(open_ok(maker, true), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM sync_state");
    if (c.stored) exec("INSERT INTO sync_state (k, v) VALUES ('hlc', '" + *c.stored + "')");
    EngineSlot slot(setup());
    auto opened = slot.open(false);
    if (!c.error.empty()) {
      EXPECT_EQ(opened_error(opened), c.error);
      // The engine is cached as the last step of an open, so a failure on the way leaves the slot
      // empty.
      EXPECT_EQ(slot.current(), nullptr);
      continue;
    }
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ((*opened)->clock.wall_ms, c.clock.first);
    EXPECT_EQ((*opened)->clock.counter, c.clock.second);
    // The stored texts name another node, so equality here proves that the open replaced it.
    EXPECT_EQ((*opened)->clock.node, (*opened)->device_id) << "the node is this device's";
  }
}

TEST_F(EngineSlotTest, OpeningMakesOnlyTheOutgoingFolder) {
  EngineSlot slot(setup());
  auto engine = open_ok(slot, true);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->outgoing_dir, dir_.path() / "sync" / "outgoing");
  EXPECT_EQ(engine->backups_dir, dir_.path() / "sync" / "backups");
  EXPECT_EQ(engine->incoming_dir, dir_.path() / "sync" / "incoming");
  EXPECT_EQ(incoming_dir(dir_.path()), engine->incoming_dir);
  EXPECT_TRUE(std::filesystem::is_directory(engine->outgoing_dir));
  // Opening lists and prunes the backups even when their folder is absent, and must not make it as
  // a side effect.
  EXPECT_FALSE(std::filesystem::exists(engine->backups_dir));
  EXPECT_FALSE(std::filesystem::exists(engine->incoming_dir));
}

// Three files lie in the outgoing folder and one outbox row names one of them. The sweep on
// opening must keep that file and remove both the complete file without a row and the partial one.
TEST_F(EngineSlotTest, OpeningRemovesEnvelopeFilesNoEntryNames) {
  const auto outgoing = dir_.path() / "sync" / "outgoing";
  std::filesystem::create_directories(outgoing);
  const auto named = outgoing / "0123456789abcdef0123456789abcdef";
  const auto orphan = outgoing / "fedcba9876543210fedcba9876543210";
  const auto partial = outgoing / "00112233445566778899aabbccddeeff.partial";
  for (const auto& file : {named, orphan, partial})
    std::ofstream(file) << "envelope";
  // `envelope_path` holds the full path of the file, which is what ties the row to it.
  exec("INSERT INTO sync_outbox (kind, payload, recipients, envelope_path, message_id, state, "
       "created_at) VALUES (1, x'0100', '[]', '" +
       named.string() + "', '0123456789abcdef0123456789abcdef', 'queued', 1)");

  EngineSlot slot(setup());
  ASSERT_NE(open_ok(slot, true), nullptr);
  EXPECT_TRUE(std::filesystem::exists(named));
  EXPECT_FALSE(std::filesystem::exists(orphan));
  EXPECT_FALSE(std::filesystem::exists(partial));
}

TEST_F(EngineSlotTest, OpeningKeepsOnlyTheNewestPresyncBackup) {
  const auto backups = dir_.path() / "sync" / "backups";
  std::filesystem::create_directories(backups);
  const std::string older = "vorma-presync-1767000000.sqlite";
  const std::string newer = "vorma-presync-1767100000.sqlite";
  // The larger number in the name marks the newer backup. "notes.txt" is no backup name, so
  // pruning has to leave it alone.
  for (const auto& name : {older, newer, std::string("notes.txt")})
    std::ofstream(backups / name) << "x";
  // If the names were not recognised as backups, pruning would pass them over and the checks below
  // would test something else.
  ASSERT_TRUE(presync_backup_number(older)) << "the test's names must be backup names";

  EngineSlot slot(setup());
  ASSERT_NE(open_ok(slot, true), nullptr);
  EXPECT_FALSE(std::filesystem::exists(backups / older));
  EXPECT_TRUE(std::filesystem::exists(backups / newer));
  EXPECT_TRUE(std::filesystem::exists(backups / "notes.txt"));
}

TEST_F(EngineSlotTest, AnOutgoingFolderThatCannotBeMadeFailsTheOpen) {
  // A plain file called "sync" takes the place of the folder, so "sync/outgoing" cannot be created
  // beneath it.
  vorma::testing::TempFolder other{"vorma-engine"};
  { std::ofstream blocker(other.path() / "sync"); }
  EngineSetup blocked = setup();
  blocked.data_dir = other.path();
  EngineSlot slot(std::move(blocked));
  // The rest of the text is the system's own message, so only the prefix is compared.
  EXPECT_TRUE(opened_error(slot.open(true)).starts_with("sync: create outgoing dir failed: "));
  EXPECT_EQ(slot.current(), nullptr);
}

TEST_F(EngineSlotTest, TheMailboxIsMadeOnceAndItsFailureFailsTheOpen) {
  mailbox_error = "sync network error: no route";
  EngineSlot slot(setup());
  EXPECT_EQ(opened_error(slot.open(true)), "sync network error: no route");
  // The secret written before stays, so the next open uses it.
  ASSERT_TRUE(store->peek(kService, "device"));
  mailbox_error.clear();
  // `create` can be false here because the first open stored the secret before it asked for the
  // mailbox.
  auto engine = open_ok(slot, false);
  ASSERT_NE(engine, nullptr);
  slot.forget();
  ASSERT_NE(open_ok(slot, false), nullptr);
  // One failed attempt and one success. A failure is not cached, but a client once made belongs to
  // the slot and outlives `forget`, so the reopening and the direct call below add nothing.
  EXPECT_EQ(mailboxes_made, 2);
  EXPECT_TRUE(slot.mailbox());
  EXPECT_EQ(mailboxes_made, 2);
}

TEST_F(EngineSlotTest, ConcurrentOpensShareOneEngine) {
  EngineSlot slot(setup());
  std::vector<std::shared_ptr<SyncEngine>> engines(4);
  std::vector<std::thread> threads;
  // Each thread writes its own element, and the results are read after the joins. A failed open
  // becomes null, which the comparisons below catch because the first engine must not be null.
  for (std::size_t i = 0; i < engines.size(); ++i)
    threads.emplace_back([&, i] { engines[i] = slot.open(true).value_or(nullptr); });
  for (auto& thread : threads)
    thread.join();
  ASSERT_NE(engines[0], nullptr);
  for (const auto& engine : engines)
    EXPECT_EQ(engine, engines[0]);
  EXPECT_EQ(store->size(), 1u);
}

// Adds queued marks and a stored group to the engine fixture, for the check that drops marks when
// no group exists to send them to.
class MarksCheckTest : public EngineSlotTest {
protected:
  void mark(std::string_view id) {
    exec("INSERT INTO sync_dirty (kind, id) VALUES ('meeting', '" + std::string(id) + "')");
  }
  std::string marks() { return rows("SELECT id FROM sync_dirty ORDER BY id"); }
  void store_group() {
    const auto roster = vorma::sync::testing::group_of_three();
    // The writer lock ends with this function; the open that follows takes it itself to read the
    // clock.
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(init_roster(writer->connection(), roster.group_id, roster.records));
  }
};

TEST_F(MarksCheckTest, OpeningWithoutAGroupDropsTheMarks) {
  mark("m1");
  mark("m2");
  EngineSlot slot(setup());
  ASSERT_NE(open_ok(slot, true), nullptr);
  EXPECT_EQ(marks(), "");
}

TEST_F(MarksCheckTest, OpeningInAGroupKeepsTheMarks) {
  store_group();
  mark("m1");
  EngineSlot slot(setup());
  ASSERT_NE(open_ok(slot, true), nullptr);
  EXPECT_EQ(marks(), "m1");
}

TEST_F(MarksCheckTest, AnUnreadableRosterFailsTheOpen) {
  // The group id is well formed, so the failure comes from the roster: '!' is symbol 33 and stands
  // at offset 3, counted from zero.
  exec("INSERT INTO sync_state (k, v) VALUES ('group', '000102030405060708090a0b0c0d0e0f'), "
       "('roster', 'AAA!')");
  mark("m1");
  EngineSlot slot(setup());
  EXPECT_EQ(opened_error(slot.open(true)),
            "sync: stored roster not base64: invalid symbol 33, offset 3");
  // The marks check runs before the engine is cached, so its failure leaves no engine, and the
  // marks stay as they were.
  EXPECT_EQ(slot.current(), nullptr);
  EXPECT_EQ(marks(), "m1");
}

TEST_F(MarksCheckTest, TheCheckRunsAtMostOnceADay) {
  EngineSlot slot(setup());
  auto engine = open_ok(slot, true);
  ASSERT_NE(engine, nullptr);
  // The opening has already run the check once, and the steps below count from that time.
  const std::uint64_t opened_at = engine->marks_checked_at.value();

  struct Step {
    std::string name;
    std::uint64_t at;
    bool cleared;
  };
  // The steps share one engine, so a check that runs moves the time the next one counts from,
  // while a skipped one does not. The interval is due at exactly one day, not a millisecond
  // before. After the check at one day, an hour more is too early and the two-day step is due
  // again. An earlier clock must count as not due, where a plain unsigned difference would wrap to
  // a huge value.
  const std::vector<Step> steps = {
      {"an hour later", opened_at + 3'600'000, false},
      {"just under a day later", opened_at + kMarksCheckIntervalMs - 1, false},
      {"a clock that went back", opened_at - 5'000, false},
      {"a day later", opened_at + kMarksCheckIntervalMs, true},
      {"a day and an hour later", opened_at + kMarksCheckIntervalMs + 3'600'000, false},
      {"two days later", opened_at + 2 * kMarksCheckIntervalMs, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    mark("m1");
    ASSERT_TRUE(clear_marks_without_group(*engine, step.at));
    EXPECT_EQ(marks(), step.cleared ? "" : "m1");
    // Clears a mark that was kept, so that the next step starts with just its own.
    exec("DELETE FROM sync_dirty");
  }
  // Once cleared, the check runs at once.
  engine->marks_checked_at.reset();
  mark("m1");
  // This is one millisecond after the last check, so it would be skipped had the stored time not
  // been reset.
  ASSERT_TRUE(clear_marks_without_group(*engine, opened_at + 2 * kMarksCheckIntervalMs + 1));
  EXPECT_EQ(marks(), "");
}

TEST(SyncNamesTest, ServiceAndJoinedNames) {
  EXPECT_EQ(sync_service_name(), "vorma-production-sync");
  EXPECT_EQ(dash_join("production", std::nullopt), "production");
  EXPECT_EQ(dash_join("production", "dev"), "production-dev");
  // An empty suffix is still a suffix, so the dash is added; only `nullopt` leaves the base
  // unchanged.
  EXPECT_EQ(dash_join("production", ""), "production-");
}

TEST(SyncClockTest, UnixMillisecondsAndTimesBefore1970) {
  EXPECT_EQ(unix_ms(0, 0), 0u);
  // The nanoseconds are cut, not rounded: 123'999'999 gives 123 ms, added to 1767110400 * 1000.
  EXPECT_EQ(unix_ms(1767110400, 123'999'999), 1767110400123u);
  // One nanosecond before the epoch still gives 0: the sign of the seconds decides, and the
  // nanoseconds are not added.
  EXPECT_EQ(unix_ms(-1, 999'999'999), 0u);
  EXPECT_EQ(unix_ms(-86400, 0), 0u);
  // A plain sanity check of the real clock: after 2026-01-01.
  EXPECT_GT(now_ms(), 1767225600000u);
}

TEST_F(EngineSlotTest, ForgettingTheSecretDropsTheEngineAndLaterOpensFindNone) {
  EngineSlot slot(setup());
  auto first = open_ok(slot, true);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(slot.forget_secret());
  EXPECT_EQ(slot.current(), nullptr);
  EXPECT_FALSE(store->peek(kService, "device"));
  // Taken after the removal, so that a further call can only come from the open below. It makes
  // none, because `forget_secret` has set the `no_secret_` flag.
  const auto calls = store->calls().size();
  EXPECT_EQ(open_ok(slot, false), nullptr);
  EXPECT_EQ(store->calls().size(), calls) << "no second look at the store";
  auto again = open_ok(slot, true);
  ASSERT_NE(again, nullptr);
  // The id comes from the keys, and with the old secret deleted the open had to generate new ones.
  EXPECT_NE(again->device_id, first->device_id) << "turning on again is a new device";
}

} // namespace
} // namespace vorma::app::sync
