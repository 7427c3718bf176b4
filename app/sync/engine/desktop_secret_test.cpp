/*
 * Checks the secret's text form, key derivation, wiping and storage, mostly against one fixed
 * secret. The helpers build the expected texts from that secret's own keys, so the tests can vary
 * the layout while the key values stay put. Refusals are compared by their reason text, which also
 * pins the order in which the decoder makes its checks. One test takes an identity from the
 * age-keygen program and is skipped where that is not installed. The wiping tests look at the
 * memory itself after the text is wiped or the holder destroyed.
 */
#include "app/sync/engine/desktop_secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <new>
#include <sstream>

#include "app/sync/engine/sync_engine.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-sync-core/age/keys.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/testing/run_program.h"

namespace vorma::app::sync {
namespace {

using vorma::credentials::testing::MemoryCredentialStore;

// The age key is the bytes 1 to 32 and the seed 0xa0 to 0xbf. The two differ, so a swap would
// show. No byte is zero, so zeros found after a wipe can't be leftovers of the key. Each seed byte
// has a letter in its hex form, which the upper-case test needs.
DesktopSecret known_secret() {
  DesktopSecret secret;
  for (std::size_t i = 0; i < 32; ++i) {
    secret.age_secret[i] = static_cast<std::uint8_t>(i + 1);
    secret.ed25519_seed[i] = static_cast<std::uint8_t>(0xa0 + i);
  }
  return secret;
}

// These use the same conversions as the encoder, so comparisons built on them check the layout
// around the keys, not the hex or bech32 spelling itself.
std::string seed_hex() { return vorma::sync::to_hex(known_secret().ed25519_seed); }
std::string age_text() { return vorma::sync::age::identity_text(known_secret().age_secret); }

std::string decode_error(std::string_view text) {
  auto decoded = decode_desktop_secret(text);
  // Success becomes the word "decoded", so a text accepted by mistake shows up as a plain mismatch
  // with the expected reason.
  return decoded ? std::string("decoded") : decoded.error().text();
}

TEST(DesktopSecretTest, WritesTheFixedObjectThatReadsBack) {
  const SecretText text = encode_desktop_secret(known_secret());
  // An exact comparison, which fixes the key order and the absence of blanks as well as the
  // values.
  EXPECT_EQ(text.value,
            R"({"v":1,"ed25519_seed":")" + seed_hex() + R"(","age":")" + age_text() + R"("})");
  EXPECT_TRUE(age_text().starts_with("AGE-SECRET-KEY-1"));
  auto back = decode_desktop_secret(text.value);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->age_secret, known_secret().age_secret);
  EXPECT_EQ(back->ed25519_seed, known_secret().ed25519_seed);
}

TEST(DesktopSecretTest, ReadsOtherSpellingsOfTheSameSecret) {
  // Bech32 allows a text in all upper or all lower case but not mixed, so the whole identity is
  // lowered, prefix included.
  std::string lower_age = age_text();
  for (char& c : lower_age)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // In order: the keys reversed, blanks with an unknown nested key, the array form with age before
  // the seed, and the lower-case identity.
  const std::vector<std::string> texts = {
      R"({"age":")" + age_text() + R"(","ed25519_seed":")" + seed_hex() + R"(","v":1})",
      R"( { "v" : 1 , "note" : {"x": [1, 2]}, "ed25519_seed" : ")" + seed_hex() +
          R"(", "age" : ")" + age_text() + R"(" } )",
      R"([1,")" + age_text() + R"(",")" + seed_hex() + R"("])",
      R"({"v":1,"ed25519_seed":")" + seed_hex() + R"(","age":")" + lower_age + R"("})",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    auto secret = decode_desktop_secret(text);
    ASSERT_TRUE(secret) << secret.error().text();
    EXPECT_EQ(secret->age_secret, known_secret().age_secret);
    EXPECT_EQ(secret->ed25519_seed, known_secret().ed25519_seed);
  }
}

TEST(DesktopSecretTest, RefusesUnreadableTextsWithTheirReason) {
  const std::string seed = seed_hex();
  const std::string age = age_text();
  std::string upper_seed = seed;
  for (char& c : upper_seed)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A recipient is well-formed bech32 with a sound checksum, so this case reaches the prefix check
  // instead of failing earlier in the decoding.
  const std::string recipient =
      vorma::sync::age::recipient_text(vorma::sync::age::public_key_of(known_secret().age_secret));
  // Values go in as raw JSON, which lets a case pass a number or a quoted text. Strings must
  // therefore go through `quoted` first.
  auto object = [](std::string_view v, std::string_view seed_value, std::string_view age_value) {
    return "{\"v\":" + std::string(v) + ",\"ed25519_seed\":" + std::string(seed_value) +
           ",\"age\":" + std::string(age_value) + "}";
  };
  auto quoted = [](std::string_view text) { return "\"" + std::string(text) + "\""; };
  struct Case {
    std::string name;
    std::string text;
    std::string reason;
  };
  // Several cases differ by one detail. Dropping one seed digit leaves 63, which is not whole
  // bytes, so the hex is invalid; dropping two leaves 62, which is 31 bytes, so the length is.
  // Version 2 with a bad seed must report the version, since that is checked first. The broken
  // checksum keeps the first 70 characters of the identity and replaces its end.
  const std::vector<Case> cases = {
      {"not JSON", "{\"v\":1,", "codec error"},
      {"empty", "", "codec error"},
      {"a string", quoted(age), "codec error"},
      {"version 2", object("2", quoted(seed), quoted(age)), "unsupported version"},
      {"version 0", object("0", quoted(seed), quoted(age)), "unsupported version"},
      {"version as text", object("\"1\"", quoted(seed), quoted(age)), "codec error"},
      {"version 2 with a bad seed", object("2", quoted("zz"), quoted(age)), "unsupported version"},
      {"seed of 63 characters", object("1", quoted(seed.substr(1)), quoted(age)), "invalid hex"},
      {"seed of 62 characters", object("1", quoted(seed.substr(2)), quoted(age)), "invalid length"},
      {"upper-case seed", object("1", quoted(upper_seed), quoted(age)), "invalid hex"},
      {"seed as a number", object("1", "7", quoted(age)), "codec error"},
      {"age recipient in place of the identity", object("1", quoted(seed), quoted(recipient)),
       "codec error"},
      {"age with a broken checksum", object("1", quoted(seed), quoted(age.substr(0, 70) + "QQQQ")),
       "codec error"},
      {"missing age", "{\"v\":1,\"ed25519_seed\":" + quoted(seed) + "}", "codec error"},
      {"missing version", "{\"ed25519_seed\":" + quoted(seed) + ",\"age\":" + quoted(age) + "}",
       "codec error"},
      {"repeated key",
       "{\"v\":1,\"v\":1,\"ed25519_seed\":" + quoted(seed) + ",\"age\":" + quoted(age) + "}",
       "codec error"},
      {"array of two", "[1," + quoted(age) + "]", "codec error"},
      {"array in the object's order", "[1," + quoted(seed) + "," + quoted(age) + "]",
       "codec error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_error(c.text), c.reason);
  }
}

TEST(DesktopSecretTest, AcceptsAnIdentityMadeByAgeKeygen) {
  const std::filesystem::path keygen = "/usr/bin/age-keygen";
  // Leaves the test as skipped, not failed, on a machine without the program.
  if (!vorma::sync::testing::program_installed(keygen))
    VORMA_SKIP_MISSING("age-keygen not installed");
  vorma::testing::TempFolder dir{"vorma-age-keygen"};
  const std::filesystem::path key_file = dir.path() / "key.txt";
  auto ran = vorma::sync::testing::run_program(keygen, {"-o", key_file.string()}, dir.path());
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  std::ifstream in(key_file);
  std::string line, identity, public_key;
  while (std::getline(in, line)) {
    // The label "# public key: " is 14 characters long, so the rest of the line is the recipient.
    if (line.starts_with("# public key: ")) public_key = line.substr(14);
    if (line.starts_with("AGE-SECRET-KEY-1")) identity = line;
  }
  ASSERT_FALSE(identity.empty());
  // The tool makes only the age identity, so the fixed seed fills the other field.
  const std::string text =
      R"({"v":1,"ed25519_seed":")" + seed_hex() + R"(","age":")" + identity + R"("})";
  auto secret = decode_desktop_secret(text);
  ASSERT_TRUE(secret) << secret.error().text();
  auto identity_keys = identity_of(*secret);
  ASSERT_TRUE(identity_keys);
  // The expected value was computed by another program, so this checks the key derivation
  // independently of the library used here.
  EXPECT_EQ(vorma::sync::age::recipient_text((*identity_keys)->keys.x25519), public_key);
}

TEST(DesktopSecretTest, KeysComeFromTheSecret) {
  auto identity = identity_of(known_secret());
  ASSERT_TRUE(identity);
  EXPECT_EQ((*identity)->age_secret, known_secret().age_secret);
  // identity_of takes the public key through its recipient text, so comparing with the directly
  // computed key shows that the detour changes nothing.
  EXPECT_EQ((*identity)->keys.x25519, vorma::sync::age::public_key_of(known_secret().age_secret));
  EXPECT_EQ((*identity)->keys.signing.public_key,
            vorma::sync::ed25519_key_pair_from_seed(known_secret().ed25519_seed).public_key);
}

TEST(DesktopSecretTest, GeneratedSecretsDiffer) {
  auto one = generate_desktop_secret();
  auto two = generate_desktop_secret();
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->age_secret, two->age_secret);
  EXPECT_NE(one->ed25519_seed, two->ed25519_seed);
  // Catches both keys of one secret being filled from the same bytes.
  EXPECT_NE(one->age_secret, one->ed25519_seed);
}

TEST(DesktopSecretTest, WipedTextIsZeroedAndEmpty) {
  // Long enough to live in a heap buffer instead of inside the string object.
  std::string text = "AGE-SECRET-KEY-1 a longer text than any short-string buffer holds";
  // Taken before the wipe, because the emptied string no longer shows its old characters. Checking
  // for emptiness alone would pass even if they were merely dropped.
  const char* data = text.data();
  const std::size_t size = text.size();
  wipe_text(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(std::string(data, size), std::string(size, '\0'));
}

// Whether an object of type T leaves zeros where its key was once it is gone.
template <class T, class Fill, class Key> bool key_zeroed_after_destruction(Fill fill, Key key_of) {
  // The object is built in a local buffer by placement new, so its memory remains to be looked at
  // after the destructor has run.
  alignas(T) unsigned char storage[sizeof(T)];
  T* object = new (storage) T();
  fill(*object);
  const auto* key = reinterpret_cast<const unsigned char*>(key_of(*object));
  // Worked out while the object is alive. The key must lie inside the object itself, since a
  // pointer to the heap would give a meaningless offset.
  const std::size_t offset = static_cast<std::size_t>(key - storage);
  object->~T();
  // Looks at 32 bytes from the key's start, whatever the full size of the field.
  return std::all_of(storage + offset, storage + offset + 32,
                     [](unsigned char b) { return b == 0; });
}

TEST(DesktopSecretTest, KeysAreZeroedWhenTheirHoldersGo) {
  // The first function fills the object and the second points at the key to look for. Each key has
  // a call of its own, so a missing wipe shows which one.
  EXPECT_TRUE((key_zeroed_after_destruction<DesktopSecret>(
      [](DesktopSecret& s) { s = known_secret(); },
      [](DesktopSecret& s) { return s.ed25519_seed.data(); })));
  EXPECT_TRUE((key_zeroed_after_destruction<DesktopSecret>(
      [](DesktopSecret& s) { s = known_secret(); },
      [](DesktopSecret& s) { return s.age_secret.data(); })));
  EXPECT_TRUE((key_zeroed_after_destruction<SyncIdentity>(
      [](SyncIdentity& i) { i.age_secret = known_secret().age_secret; },
      [](SyncIdentity& i) { return i.age_secret.data(); })));
  EXPECT_TRUE((key_zeroed_after_destruction<SyncIdentity>(
      [](SyncIdentity& i) {
        // The signing pair is derived from the seed, so its secret half needs wiping in its own
        // right, apart from the age secret checked above.
        i.keys.signing = vorma::sync::ed25519_key_pair_from_seed(known_secret().ed25519_seed);
      },
      [](SyncIdentity& i) { return i.keys.signing.secret.data(); })));
}

TEST(DesktopSecretTest, StoreEntryIsTheServiceAndDeviceAccount) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store_desktop_secret(store, known_secret()));
  // The service and account are spelled out instead of taken from the code's constants. Changing
  // either would leave existing entries unfound, and this comparison would then fail.
  EXPECT_EQ(store.peek("vorma-production-sync", "device"),
            encode_desktop_secret(known_secret()).value);
  auto read = parse_desktop_secret(store);
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->ed25519_seed, known_secret().ed25519_seed);

  // An array of one fails on its length before its version is read, so the reason is a codec error
  // and not an unsupported version.
  store.put("vorma-production-sync", "device", "[2]");
  auto unreadable = parse_desktop_secret(store);
  ASSERT_FALSE(unreadable);
  // The full text is compared because its beginning is what separates an unreadable entry from a
  // failure of the store.
  EXPECT_EQ(unreadable.error(), "sync: stored device key unreadable: codec error");
}

} // namespace
} // namespace vorma::app::sync
