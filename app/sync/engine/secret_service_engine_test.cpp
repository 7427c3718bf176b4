// The device secret through the desktop's real Secret Service (the test
// keyring of tests/services/start-keyring.sh): it lands in the keyring, and
// no file of the data directory holds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/database/testing/library_fixture.h"
#include "app/sync/engine/desktop_secret.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/engine/testing/unused_mailbox.h"
#include "platform/credentials/credentials.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-sync-core/age/keys.h"
#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {
namespace {

// Binary mode keeps the bytes as they are on disk, since the test also searches for raw key bytes.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SecretServiceEngineTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    // Only a private session bus of the test services: a user's own bus could
    // start a keyring that prompts.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || *bus == '\0')
      VORMA_SKIP_MISSING("no session bus (tests/services/start-keyring.sh starts one)");
    // This asks whether the store answers at all: an absent entry is still a successful read, so
    // the probe needs no entry of its own.
    if (!store->get("vorma-test-probe", "probe"))
      VORMA_SKIP_MISSING("no Secret Service on the session bus");
    // An entry left by an earlier run would be reopened instead of a new secret being made.
    ASSERT_TRUE(store->remove(sync_service_name(), kDeviceSecretAccount));
    // Set once the store has been reached; TearDown also runs after a skipped SetUp and must then
    // leave the keyring alone.
    cleanup = true;
    LibraryTest::SetUp();
  }
  void TearDown() override {
    if (cleanup) (void)store->remove(sync_service_name(), kDeviceSecretAccount);
  }

  EngineSetup setup() {
    return {.data_dir = dir_.path(),
            .db = pool_,
            .credentials = store,
            .endpoint = {},
            .make_mailbox = []() -> std::expected<std::shared_ptr<Mailbox>, std::string> {
              // Opening needs a mailbox client but this test exchanges nothing, so a stub keeps
              // the network out.
              return std::make_shared<testing::UnusedMailbox>();
            }};
  }

  std::shared_ptr<credentials::CredentialStore> store = credentials::make_secret_service_store();
  bool cleanup = false;
};

// Opens an engine with a new secret, takes that secret back out of the keyring, and searches the
// regular files under the data directory for it.
TEST_F(SecretServiceEngineTest, TheSecretLivesInTheKeyringOnly) {
  EngineSlot slot(setup());
  auto engine = slot.open(true);
  ASSERT_TRUE(engine) << engine.error();
  ASSERT_NE(*engine, nullptr);

  auto stored = store->get(sync_service_name(), kDeviceSecretAccount);
  ASSERT_TRUE(stored) << stored.error().message;
  ASSERT_TRUE(stored->has_value());
  auto secret = decode_desktop_secret(**stored);
  ASSERT_TRUE(secret) << secret.error().text();

  // The secret is searched for in four spellings: the seed as hex, the age identity as text, and
  // both keys as raw bytes. The iterator constructors keep zero bytes, so the raw forms are
  // compared at full length.
  const std::string seed_hex = vorma::sync::to_hex(secret->ed25519_seed);
  const std::string identity = vorma::sync::age::identity_text(secret->age_secret);
  const std::string seed_bytes(secret->ed25519_seed.begin(), secret->ed25519_seed.end());
  const std::string age_bytes(secret->age_secret.begin(), secret->age_secret.end());
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = file_text(entry.path());
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(text.find(seed_hex), std::string::npos);
    EXPECT_EQ(text.find(identity), std::string::npos);
    EXPECT_EQ(text.find(seed_bytes), std::string::npos);
    EXPECT_EQ(text.find(age_bytes), std::string::npos);
  }
  // With no file found, the loop above would pass without having checked anything.
  EXPECT_GT(files, 0); // at least the library database

  EXPECT_EQ((*engine)->device_id, identity_of(*secret).value()->keys.id());

  // Another run opens as the same device from the keyring's entry.
  EngineSlot later(setup());
  // `create` is false and this slot has no engine cached, so the same id can only come from the
  // stored entry.
  auto reopened = later.open(false);
  ASSERT_TRUE(reopened) << reopened.error();
  ASSERT_NE(*reopened, nullptr);
  EXPECT_EQ((*reopened)->device_id, (*engine)->device_id);
}

} // namespace
} // namespace vorma::app::sync
