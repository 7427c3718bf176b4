/*
 * Converts the desktop's secret to and from its JSON text, keeps that text in the credential
 * store, makes new secrets and derives the keys used in memory. Storing goes through the encoder.
 * Reading goes through the decoder, which finds the three fields, checks the version and then
 * converts each key. Key material passes through holders that wipe themselves (SecretText,
 * WipedJson, DesktopSecret) or through buffers wiped by hand, so an early return must not skip a
 * manual wipe. Store failures start with fixed prefixes, by which is_keyring_failure later
 * recognises them.
 */
#include "app/sync/engine/desktop_secret.h"

#include <sodium.h>

#include "app/sync/engine/sync_engine.h"
#include "platform/credentials/credentials.h"
#include "vorma-core/strict_json.h"
#include "vorma-sync-core/age/bech32.h"
#include "vorma-sync-core/age/keys.h"
#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::Key32;
using vorma::sync::sync_fail;
using vorma::sync::SyncErrorKind;

// The final dash belongs to the prefix: in "AGE-SECRET-KEY-1…" the 1 is bech32's separator.
constexpr std::string_view kIdentityHrp = "age-secret-key-";

// Uses sodium_memzero because a plain memset on memory that is not read again may be optimised
// away. The container keeps its length.
template <class Container> void wipe_bytes(Container& bytes) {
  sodium_memzero(bytes.data(), bytes.size() * sizeof(bytes[0]));
}

// Zeroes every string inside a parsed value, so that its copies of the keys go too.
void wipe_json(Json& value) {
  if (value.is_string()) {
    wipe_text(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    // Iterating an object visits its values, not its keys, so key names stay as they are.
    for (auto& item : value)
      wipe_json(item);
  }
}

// A parsed value that wipes its strings when it goes.
struct WipedJson {
  Json value;
  // Being a destructor, this also runs when decoding stops early with an error.
  ~WipedJson() { wipe_json(value); }
};

// Points into the parsed value instead of copying its strings, so the value must outlive it.
struct Fields {
  const Json* version = nullptr;
  const Json* age = nullptr;
  const Json* seed = nullptr;
};

vorma::sync::SyncResult<Fields> fields_of(const Json& value) {
  if (value.is_array()) {
    // The array form has no names, so position decides: version, age, seed.
    if (value.size() != 3) return sync_fail(SyncErrorKind::Codec);
    return Fields{&value[0], &value[1], &value[2]};
  }
  if (!value.is_object()) return sync_fail(SyncErrorKind::Codec);
  Fields fields;
  // Unknown keys are passed over. A repeated key has to be refused by the strict parser, since
  // this loop could not tell.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "v") fields.version = &it.value();
    if (it.key() == "age") fields.age = &it.value();
    if (it.key() == "ed25519_seed") fields.seed = &it.value();
  }
  if (!fields.version || !fields.age || !fields.seed) return sync_fail(SyncErrorKind::Codec);
  return fields;
}

vorma::sync::SyncStatus check_version(const Json& version) {
  if (!version.is_number_integer()) return sync_fail(SyncErrorKind::Codec);
  // The number is compared in the type it was parsed as. A value such as 1.0 is a float and has
  // already failed as Codec, while 0, 2 or -1 gives BadVersion.
  if (version.is_number_unsigned() ? version.get<std::uint64_t>() != 1
                                   : version.get<std::int64_t>() != 1)
    return sync_fail(SyncErrorKind::BadVersion);
  return {};
}

vorma::sync::SyncResult<Key32> age_secret_of(const Json& age) {
  if (!age.is_string()) return sync_fail(SyncErrorKind::Codec);
  auto decoded = vorma::sync::age::bech32_decode(age.get_ref<const std::string&>());
  if (!decoded) return sync_fail(SyncErrorKind::Codec);
  // bech32_decode gives the human-readable part in lower case.
  const bool usable = decoded->hrp == kIdentityHrp && decoded->data.size() == 32;
  Key32 secret{};
  if (usable) secret = vorma::sync::take_array<32>(decoded->data);
  // Wiped before the result is judged, so that data with the wrong prefix or length is cleared
  // too.
  wipe_bytes(decoded->data);
  if (!usable) return sync_fail(SyncErrorKind::Codec);
  return secret;
}

// Reports two kinds of bad text: 63 digits fail in parse_hex as BadHex, while 62 digits are valid
// hex for 31 bytes and give BadLength.
vorma::sync::SyncResult<Key32> seed_of(const Json& seed) {
  if (!seed.is_string()) return sync_fail(SyncErrorKind::Codec);
  VORMA_ASSIGN_OR_RETURN(auto bytes, vorma::sync::parse_hex(seed.get_ref<const std::string&>()));
  const bool whole = bytes.size() == 32;
  Key32 out{};
  if (whole) out = vorma::sync::take_array<32>(bytes);
  wipe_bytes(bytes);
  if (!whole) return sync_fail(SyncErrorKind::BadLength);
  return out;
}

} // namespace

void wipe_text(std::string& text) {
  // Must come before clear(), after which the size is 0 and nothing would be overwritten.
  sodium_memzero(text.data(), text.size());
  text.clear();
}

// The struct can be copied, and each copy wipes its own bytes here.
DesktopSecret::~DesktopSecret() {
  wipe_bytes(age_secret);
  wipe_bytes(ed25519_seed);
}

SecretText encode_desktop_secret(const DesktopSecret& secret) {
  SecretText seed(vorma::sync::to_hex(secret.ed25519_seed));
  SecretText age(vorma::sync::age::identity_text(secret.age_secret));
  // Reserved up front so that growing the text leaves no copies behind.
  SecretText text;
  // The fixed parts take 23 + 9 + 2 = 34 characters, so the 64 allowed for them is enough. If they
  // outgrow it, the text could move to a new buffer and leave key characters in the old one.
  text.value.reserve(64 + seed.value.size() + age.value.size());
  text.value += R"({"v":1,"ed25519_seed":")";
  text.value += seed.value;
  text.value += R"(","age":")";
  text.value += age.value;
  text.value += R"("})";
  return text;
}

vorma::sync::SyncResult<DesktopSecret> decode_desktop_secret(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return sync_fail(SyncErrorKind::Codec);
  // Has to stay alive until both keys are read, because the fields point into it.
  WipedJson json{std::move(*parsed)};
  VORMA_ASSIGN_OR_RETURN(auto fields, fields_of(json.value));
  // Checked before the keys, so a text of another version is reported as BadVersion even when its
  // seed is malformed too.
  VORMA_TRY(check_version(*fields.version));
  DesktopSecret secret;
  VORMA_ASSIGN_OR_RETURN(auto age, age_secret_of(*fields.age));
  secret.age_secret = age;
  // The key now sits in `secret`, which wipes itself, so the loose copy is cleared at once. If the
  // seed then fails, the destructor clears the age key.
  wipe_bytes(age);
  VORMA_ASSIGN_OR_RETURN(auto seed, seed_of(*fields.seed));
  secret.ed25519_seed = seed;
  wipe_bytes(seed);
  return secret;
}

std::expected<DesktopSecret, std::string> generate_desktop_secret() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0)
    return std::unexpected(std::string("sync: generate device key: no random source"));
  DesktopSecret secret;
  randombytes_buf(secret.age_secret.data(), secret.age_secret.size());
  randombytes_buf(secret.ed25519_seed.data(), secret.ed25519_seed.size());
  return secret;
}

vorma::sync::SyncResult<std::shared_ptr<const SyncIdentity>>
identity_of(const DesktopSecret& secret) {
  auto identity = std::make_shared<SyncIdentity>();
  identity->age_secret = secret.age_secret;
  identity->keys.signing = vorma::sync::ed25519_key_pair_from_seed(secret.ed25519_seed);
  const std::string recipient =
      vorma::sync::age::recipient_text(vorma::sync::age::public_key_of(secret.age_secret));
  auto public_key = vorma::sync::age::parse_recipient(recipient);
  if (!public_key) return sync_fail(SyncErrorKind::Codec);
  identity->keys.x25519 = *public_key;
  return std::shared_ptr<const SyncIdentity>(std::move(identity));
}

std::expected<std::optional<DesktopSecret>, std::string>
parse_desktop_secret(credentials::CredentialStore& store) {
  // The result has two layers: an error when the store fails, and an empty optional when it holds
  // no entry.
  auto stored = store.get(sync_service_name(), kDeviceSecretAccount);
  if (!stored) return std::unexpected(std::string(kReadDeviceKeyFailed) + stored.error().message);
  if (!*stored) return std::optional<DesktopSecret>();
  SecretText text(std::move(**stored));
  wipe_text(**stored); // the moved-from value may still hold a short text
  auto secret = decode_desktop_secret(text.value);
  // This text begins with none of the keyring prefixes, so is_keyring_failure returns false for a
  // stored secret that is merely unreadable.
  if (!secret)
    return std::unexpected("sync: stored device key unreadable: " + secret.error().text());
  return std::optional<DesktopSecret>(*secret);
}

std::expected<void, std::string> store_desktop_secret(credentials::CredentialStore& store,
                                                      const DesktopSecret& secret) {
  SecretText text = encode_desktop_secret(secret);
  auto stored = store.set(sync_service_name(), kDeviceSecretAccount, text.value);
  if (!stored) return std::unexpected(std::string(kWriteDeviceKeyFailed) + stored.error().message);
  return {};
}

bool is_keyring_failure(std::string_view error) {
  // Only the start of the text counts, so the functions above must put their prefix first.
  return error.starts_with(kReadDeviceKeyFailed) || error.starts_with(kWriteDeviceKeyFailed) ||
         error.starts_with(kDeleteDeviceKeyFailed);
}

} // namespace vorma::app::sync
