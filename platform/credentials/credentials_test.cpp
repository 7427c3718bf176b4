/*
 * Checks the credential store against a live Secret Service, against an unreachable one, and with
 * names that cannot be addressed. The fixture tests store, read and remove entries under a service
 * name made up for each test, and are skipped when no Secret Service is running. The other two
 * tests need no service: one sets up a broken environment in a child process, the other expects
 * the real and the in-memory store to give identical messages.
 */
#include "platform/credentials/credentials.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::credentials {
namespace {

// Whether a Secret Service already runs on the session bus. Asking for one
// that does not run would let D-Bus start a locked keyring that prompts.
bool secret_service_running() {
  // With no address set, GIO may look for a session bus elsewhere or launch one, so that counts as
  // not running.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // The bus itself answers NameHasOwner, so asking does not start the service. A call that fails
  // or exceeds 2000 ms gives no reply and leaves the result false.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  bool running = false;
  if (reply != nullptr) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    running = owned;
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  // GIO shares one session connection across the process; this drops only the reference taken
  // here.
  g_object_unref(bus);
  return running;
}

class SecretServiceStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!secret_service_running())
      VORMA_SKIP_MISSING(
          "no Secret Service on a session bus (tests/services/start-keyring.sh starts one)");
    std::random_device random;
    // The process id and a random number keep parallel runs, and entries left by a killed run,
    // from meeting under one name.
    service = "vorma-test-" + std::to_string(::getpid()) + "-" + std::to_string(random());
  }
  void TearDown() override {
    // The name is still empty if SetUp stopped before assigning it, and then nothing was stored. A
    // test that uses another account name must add it to this list, or its entry stays in the
    // keyring.
    if (!service.empty())
      for (const char* account : {"a", "b", "unicode"})
        (void)store->remove(service, account);
  }

  std::shared_ptr<CredentialStore> store = make_secret_service_store();
  std::string service;
};

TEST_F(SecretServiceStoreTest, StoresReplacesReadsAndRemovesAnEntry) {
  auto missing = store->get(service, "a");
  ASSERT_TRUE(missing) << missing.error().message;
  // Two layers are checked: the call succeeded, and the optional inside it is empty.
  EXPECT_FALSE(*missing);

  ASSERT_TRUE(store->set(service, "a", "first"));
  ASSERT_TRUE(store->set(service, "a", "second"));
  auto read = store->get(service, "a");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->value_or(""), "second");

  ASSERT_TRUE(store->remove(service, "a"));
  EXPECT_FALSE(store->get(service, "a").value());
  // Removing what is not there succeeds.
  EXPECT_TRUE(store->remove(service, "a"));
}

TEST_F(SecretServiceStoreTest, EntriesAreKeptApartByServiceAndAccount) {
  // This name is only read, never stored under, so TearDown need not clean it.
  const std::string other = service + "-other";
  ASSERT_TRUE(store->set(service, "a", "one"));
  ASSERT_TRUE(store->set(service, "b", "two"));
  EXPECT_FALSE(store->get(other, "a").value());
  ASSERT_TRUE(store->remove(service, "b"));
  EXPECT_EQ(store->get(service, "a").value().value_or(""), "one");
}

TEST_F(SecretServiceStoreTest, SecretsComeBackByteForByte) {
  // Mixes two-byte and four-byte UTF-8 sequences with quotes, a newline and braces, so escaping or
  // re-encoding on the way would show.
  const std::string secret = "Bearer sk-\xC3\xA9\xF0\x9F\x94\x91 \"quoted\"\n{}";
  ASSERT_TRUE(store->set(service, "unicode", secret));
  EXPECT_EQ(store->get(service, "unicode").value().value_or(""), secret);
}

// The store never stands in for a missing Secret Service with a file, not
// even when libsecret is told to prefer its file backend.
TEST(SecretServiceStoreWithoutService, FailsInsteadOfWritingAFile) {
  // The threadsafe style runs the test binary afresh for the child, so no GLib state from earlier
  // tests survives to bypass the environment set there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const vorma::testing::TempFolder home_folder("vorma-cred");
  const auto& home = home_folder.path();
  // The exit code tells which step went wrong: 1 when the write succeeded, 2 when its message had
  // the wrong start, 3 when the read succeeded. The environment changes stay in the child.
  EXPECT_EXIT(
      {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("SECRET_BACKEND", "file", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorma-bus", 1);
        ::unsetenv("DISPLAY");
        auto store = make_secret_service_store();
        auto written = store->set("Vorma", "vorma-llm-x", "secret");
        if (written) std::_Exit(1);
        if (!written.error().message.starts_with("Keyring write failed for vorma-llm-x: "))
          std::_Exit(2);
        auto read = store->get("Vorma", "vorma-llm-x");
        if (read) std::_Exit(3);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  bool any_file = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
    any_file = any_file || entry.is_regular_file();
  EXPECT_FALSE(any_file);
}

// Names the store cannot address fail before any call, in both stores alike.
TEST(CredentialStoreNames, BadNamesFailAsEntryInit) {
  // Works without a Secret Service, because names are checked before the store connects.
  auto real = make_secret_service_store();
  auto fake = std::make_shared<testing::MemoryCredentialStore>();
  struct Case {
    std::string service, account, message;
  };
  // The name with a NUL is built with an explicit length of 3, since conversion from a plain
  // literal would stop after "a". The expected message adds its NUL as a single character for the
  // same reason.
  const std::vector<Case> cases = {
      {"", "acct", "Keyring entry init failed for acct: service name is empty"},
      {"Vorma", "", "Keyring entry init failed for : account name is empty"},
      {"Vorma", std::string("a\0b", 3),
       std::string("Keyring entry init failed for a") + '\0' +
           "b: account name contains a NUL character"},
      {"Vorma", "\xFF", "Keyring entry init failed for \xFF: account name is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    for (CredentialStore* store : {real.get(), static_cast<CredentialStore*>(fake.get())}) {
      auto got = store->get(c.service, c.account);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.message);
      auto set = store->set(c.service, c.account, "x");
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error().message, c.message);
      auto removed = store->remove(c.service, c.account);
      ASSERT_FALSE(removed);
      EXPECT_EQ(removed.error().message, c.message);
    }
  }
  // Refused names must leave no trace in the in-memory store's calls either.
  EXPECT_TRUE(fake->calls().empty());
}

} // namespace
} // namespace vorma::credentials
