// This desktop's sync secret: the age X25519 identity and the Ed25519 signing
// seed, kept only in the credential store (service `sync_service_name()`,
// account "device") as the JSON text
//   {"v":1,"ed25519_seed":"<64 hex>","age":"AGE-SECRET-KEY-1…"}
// Every copy of the text and of the key bytes made here is zeroed before it
// is freed.
//
//   auto secret = parse_desktop_secret(store);   // none: sync was never turned on
//   if (!secret) return secret.error();           // "sync: stored device key unreadable: …"
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/error.h"

namespace vorma::credentials {
class CredentialStore;
}

namespace vorma::app::sync {

struct SyncIdentity;

// Overwrites the text's characters with zeros and empties it.
void wipe_text(std::string& text);

// A text holding key material, wiped when it goes.
struct SecretText {
  std::string value;

  explicit SecretText(std::string text = {}) : value(std::move(text)) {}
  SecretText(SecretText&& other) noexcept : value(std::move(other.value)) {
    wipe_text(other.value);
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe_text(value); }
};

struct DesktopSecret {
  vorma::sync::Key32 age_secret{};   // the X25519 scalar of the age identity
  vorma::sync::Key32 ed25519_seed{}; // the signing key's seed

  DesktopSecret() = default;
  DesktopSecret(const DesktopSecret&) = default;
  DesktopSecret& operator=(const DesktopSecret&) = default;
  ~DesktopSecret();
};

// The stored JSON text, keys in the order v, ed25519_seed, age, no blanks.
SecretText encode_desktop_secret(const DesktopSecret& secret);

// Reads the object form (any key order, unknown keys ignored, a key repeated
// or missing refused) or the array form [v, age, ed25519_seed]. Reasons:
// Codec ("codec error"), BadVersion ("unsupported version") for a `v` other
// than 1, BadHex / BadLength for the seed.
vorma::sync::SyncResult<DesktopSecret> decode_desktop_secret(std::string_view text);

// Fresh keys from the system's random source ("sync: generate device key: …").
std::expected<DesktopSecret, std::string> generate_desktop_secret();

// The keys in memory: the signing pair of the seed, and the identity's public
// key taken through its age recipient form (Codec when that fails).
vorma::sync::SyncResult<std::shared_ptr<const SyncIdentity>>
identity_of(const DesktopSecret& secret);

// The stored secret; none when the store has no entry. Errors: "sync: read
// device key: " + the store's text, "sync: stored device key unreadable: " +
// the reason. An unreadable entry is left as it is.
std::expected<std::optional<DesktopSecret>, std::string>
parse_desktop_secret(credentials::CredentialStore& store);

// Writes the secret's text to the store ("sync: write device key: " + the store's text).
std::expected<void, std::string> store_desktop_secret(credentials::CredentialStore& store,
                                                      const DesktopSecret& secret);

inline constexpr std::string_view kDeviceSecretAccount = "device";

// How the failures of the credential store itself begin (reading, writing or
// deleting the secret), as opposed to a stored secret that cannot be read.
inline constexpr std::string_view kReadDeviceKeyFailed = "sync: read device key: ";
inline constexpr std::string_view kWriteDeviceKeyFailed = "sync: write device key: ";
inline constexpr std::string_view kDeleteDeviceKeyFailed = "sync: delete device key: ";

// Whether `error` is the credential store failing to read, write or delete
// the device secret (the keyring is missing, locked or not answering).
bool is_keyring_failure(std::string_view error);

// What the user reads when the keyring that holds the device secret fails.
inline constexpr std::string_view kKeyringUnreachableText =
    "Sync can't reach this computer's keyring, which holds its sync key. Make sure the "
    "keyring is running and unlocked, then try again.";

} // namespace vorma::app::sync
