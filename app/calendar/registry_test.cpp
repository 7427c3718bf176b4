/*
 * Checks how the calendar registry is loaded from the calendar_connection table, how its map of
 * entries behaves, and how its locks are keyed. The load tests insert rows, run
 * load_calendar_registry with either the scripted kinds or the default lookup, and then look at
 * the entries, the build order and the captured log. The map and lock tests build a
 * ProviderRegistry directly with a null credential store and need no database. Where a lock must
 * be shown as held, a second thread tries it, because a thread may not call try_lock on a
 * std::mutex it already owns.
 */
#include "app/calendar/registry.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/calendar/provider_kind.h"
#include "app/calendar/testing/registry_entries.h"
#include "app/database/testing/library_fixture.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar {
namespace {

using testing::entry_of;
using testing::ScriptedProvider;

// Kinds whose providers the test makes, recording the order they are asked in.
class TestKinds {
public:
  // Ids are added before the failure check, so a connection whose provider fails to build is
  // recorded here as well.
  std::vector<std::string> instantiated;
  std::set<std::string> failing; // connection ids whose provider cannot be built

  // The lookup captures this and returns pointers to the two members, so this object has to
  // outlive the lookup and whatever still uses a kind. Names match exactly; for others the null
  // answer means the kind is not served.
  ProviderKindLookup lookup() {
    return [this](std::string_view name) -> const ProviderKind* {
      if (name == "google") return &google_;
      if (name == "microsoft") return &microsoft_;
      return nullptr;
    };
  }

private:
  ProviderKind make(std::string_view name) {
    ProviderKind kind;
    kind.name = name;
    // The callback keeps this, so a copied TestKinds would go on recording into the object it was
    // copied from.
    kind.instantiate = [this](const std::string& id, std::shared_ptr<credentials::CredentialStore>)
        -> Result<std::shared_ptr<CalendarProvider>> {
      instantiated.push_back(id);
      if (failing.contains(id)) return fail("Failed to build HTTP client: no TLS");
      return std::make_shared<ScriptedProvider>();
    };
    return kind;
  }
  // make only stores this in the callback; the lists above are first touched when a provider is
  // built.
  ProviderKind google_ = make("google");
  ProviderKind microsoft_ = make("microsoft");
};

class RegistryLoad : public database::testing::LibraryTest {
protected:
  void store(std::string_view id, std::string_view kind, std::string_view created_at,
             std::string_view status = "connected", std::string_view last_synced = "NULL") {
    exec(fmt::format("INSERT INTO calendar_connection (id, providerKind, accountId, accountLabel, "
                     "status, createdAt, updatedAt, lastSyncedAt) VALUES ('{0}', '{1}', 'acc-{0}', "
                     "'{0}@example.com', '{2}', {3}, {3}, {4})",
                     id, kind, status, created_at, last_synced));
  }
  // Tests that call load_calendar_registry with two arguments bypass kinds_ and get the default
  // lookup.
  std::shared_ptr<ProviderRegistry> load() {
    return load_calendar_registry(pool(), credentials_, kinds_.lookup());
  }

  std::shared_ptr<credentials::testing::MemoryCredentialStore> credentials_ =
      std::make_shared<credentials::testing::MemoryCredentialStore>();
  TestKinds kinds_;
  vorma::testing::LogCapture logs_;
};

TEST_F(RegistryLoad, EmptyTableGivesAnEmptyRegistry) {
  auto registry = load_calendar_registry(pool(), credentials_);
  EXPECT_EQ(registry->provider_count(), 0u);
  EXPECT_TRUE(registry->list_providers().empty());
  EXPECT_EQ(registry->cached_permission(), CalendarPermission::Unavailable);
  EXPECT_EQ(calendar_status_json(registry->status_snapshot()).dump(),
            R"({"polling":false,"lastSyncedAt":null,"lastError":null})");
  EXPECT_EQ(registry->credential_store(), credentials_);
}

TEST_F(RegistryLoad, RowsAreRegisteredOldestFirstWithTheirStoredFields) {
  // The rows go in as 300, 100, 200, so neither insertion order (late, early, middle) nor id order
  // (early, late, middle) can pass for the expected order by createdAt.
  store("late", "microsoft", "300", "tokenExpired", "250.5");
  store("early", "google", "100");
  store("middle", "google", "200", "paused");

  auto registry = load();
  EXPECT_EQ(kinds_.instantiated, (std::vector<std::string>{"early", "middle", "late"}));
  ASSERT_EQ(registry->provider_count(), 3u);

  auto late = registry->find_provider("late");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->provider_kind, "microsoft");
  EXPECT_EQ(late->account_label, "late@example.com");
  EXPECT_EQ(late->status->status.state, ConnectionState::TokenExpired);
  EXPECT_EQ(late->status->status.last_synced_at, 250.5);
  EXPECT_FALSE(late->status->status.last_error);
  EXPECT_FALSE(late->status->status.replaced);
  // A status outside the seven names reads as connected.
  EXPECT_EQ(registry->find_provider("middle")->status->status.state, ConnectionState::Connected);
}

TEST_F(RegistryLoad, KindsThisBuildDoesNotServeAreSkippedWithAnInfoLine) {
  store("k", "eventKit", "1");
  // The capital G is deliberate input: this spelling finds no provider either, and the log repeats
  // the kind as it was stored.
  store("g", "Google", "2");

  auto registry = load_calendar_registry(pool(), credentials_);
  EXPECT_EQ(registry->provider_count(), 0u);
  EXPECT_FALSE(registry->eventkit_provider());
  EXPECT_TRUE(logs_.contains("Calendar: skipping connection k (eventKit) — no runtime provider on "
                             "this build"));
  EXPECT_TRUE(logs_.contains("Calendar: skipping connection g (Google) — no runtime provider on "
                             "this build"));
  // The rows themselves stay.
  EXPECT_EQ(rows("SELECT count(*) FROM calendar_connection"), "2");
}

TEST_F(RegistryLoad, ProviderThatCannotBeBuiltLeavesOnlyItsConnectionOut) {
  store("bad", "google", "1");
  store("good", "google", "2");
  // The set is read while a provider is being built, so the id must be in it before load() runs.
  kinds_.failing.insert("bad");

  auto registry = load();
  EXPECT_FALSE(registry->find_provider("bad"));
  EXPECT_TRUE(registry->find_provider("good"));
  EXPECT_TRUE(logs_.contains("Calendar: failed to instantiate google provider for bad: Failed to "
                             "build HTTP client: no TLS"));
}

TEST_F(RegistryLoad, UnreadableTableLeavesTheRegistryEmpty) {
  store("c1", "google", "1");
  // The insert succeeds, but 'soon' cannot be read back as a time. One such row drops the whole
  // load: c1 is valid and still does not appear in the registry.
  exec("INSERT INTO calendar_connection (id, providerKind, createdAt, updatedAt) "
       "VALUES ('c2', 'google', 'soon', 1)");

  auto registry = load();
  EXPECT_EQ(registry->provider_count(), 0u);
  EXPECT_TRUE(logs_.contains("Calendar: failed to load connections from DB: Failed to read "
                             "calendar connection row: "));
}

TEST(ProviderRegistryMap, RegisterReplacesAndGivesBackTheOldEntry) {
  ProviderRegistry registry(nullptr);
  // Registering under a free id gives back nothing; only a replacement returns an entry.
  EXPECT_FALSE(registry.register_provider(entry_of("c1", "google")));
  // The entry is copied, because the vector from list_providers is a temporary that ends with this
  // statement.
  const ProviderEntry snapshot = registry.list_providers().at(0);

  // Each entry_of call makes its own provider and status, so comparing pointers tells the old
  // entry from the new one although id and kind are equal.
  auto replaced = registry.register_provider(entry_of("c1", "google"));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->provider, snapshot.provider);
  EXPECT_EQ(registry.provider_count(), 1u);
  // A snapshot taken before keeps its provider and status.
  EXPECT_NE(registry.find_provider("c1")->provider, snapshot.provider);
  EXPECT_NE(registry.find_provider("c1")->status, snapshot.status);

  EXPECT_TRUE(registry.remove_provider("c1"));
  // The second removal finds nothing, which shows that the first one really took the entry out.
  EXPECT_FALSE(registry.remove_provider("c1"));
  EXPECT_EQ(registry.provider_count(), 0u);
}

TEST(ProviderRegistryMap, ListsByIdAndFindsOnlyAnExactEventKitEntry) {
  ProviderRegistry registry(nullptr);
  registry.register_provider(entry_of("b", "google"));
  // Registered after "b" but listed before it, so the list follows the ids and not the order of
  // registration.
  registry.register_provider(entry_of("a", "microsoft"));
  std::vector<std::string> ids;
  for (const ProviderEntry& entry : registry.list_providers())
    ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(registry.eventkit_provider());

  // The lower-case spelling must not count as the EventKit entry; only "eventKit", registered as
  // "d" below, does.
  registry.register_provider(entry_of("c", "eventkit"));
  EXPECT_FALSE(registry.eventkit_provider());
  auto local = entry_of("d", "eventKit");
  registry.register_provider(local);
  EXPECT_EQ(registry.eventkit_provider(), local.provider);
}

TEST(ProviderRegistryLocks, OneMutexPerConnectionHeldByTheGuard) {
  ProviderRegistry registry(nullptr);
  std::mutex* first = nullptr;
  {
    auto held = registry.lock_connection("c1");
    // The plain pointer is kept past the guard's scope so that the lock taken later can be
    // compared with it.
    first = held.mutex();
    // Held: nobody else gets it meanwhile; another connection's lock is free.
    bool taken = true;
    // join makes the thread's write to taken visible before it is checked. taken starts as true,
    // so the check passes only if try_lock really reported failure. If the thread did get the
    // mutex, it must unlock it itself, since only the owner may.
    std::thread([&] {
      taken = first->try_lock();
      if (taken) first->unlock();
    }).join();
    EXPECT_FALSE(taken);
    auto other = registry.lock_connection("c2");
    EXPECT_NE(other.mutex(), first);
  }
  // Released with the guard; the same connection gets the same lock again.
  auto again = registry.lock_connection("c1");
  EXPECT_EQ(again.mutex(), first);
}

TEST(ProviderRegistryLocks, AnAccountsLockIsItsOwn) {
  ProviderRegistry registry(nullptr);
  // This guard and the three below are held by one thread at the same time, so two keys that
  // shared a mutex would already break at the lock call, before the comparisons are reached.
  auto held = registry.lock_account("google", "sub-1");
  // Another kind with the same subject, and a connection named like the
  // account, are other locks: taking them here does not wait.
  auto other_kind = registry.lock_account("microsoft", "sub-1");
  auto other_account = registry.lock_account("google", "sub-2");
  auto connection = registry.lock_connection("sub-1");
  EXPECT_NE(other_kind.mutex(), held.mutex());
  EXPECT_NE(other_account.mutex(), held.mutex());
  EXPECT_NE(connection.mutex(), held.mutex());
  bool taken = true;
  // Probed from another thread while held is still locked here, which shows that the account's
  // guard really owns its mutex.
  std::thread([&] {
    taken = held.mutex()->try_lock();
    if (taken) held.mutex()->unlock();
  }).join();
  EXPECT_FALSE(taken);
}

} // namespace
} // namespace vorma::app::calendar
