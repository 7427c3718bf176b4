// The operating system's credential store: secrets kept outside every file of
// the program, each addressed by a service name and an account name.
//
//   auto store = vorma::credentials::make_secret_service_store();
//   auto key = (*store)->get("Vorma", "vorma-llm-" + profile_id);
//   if (key && *key) use(**key);  // a missing entry is not an error
//
// Every operation blocks until the store answers and may be called from any
// thread. Errors carry the sentence callers pass on:
//   "Keyring entry init failed for {account}: {cause}"  (the entry cannot be addressed)
//   "Keyring read failed for {account}: {cause}"
//   "Keyring write failed for {account}: {cause}"
//   "Keyring delete failed for {account}: {cause}"
// Secrets never appear in an error text or a log line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::credentials {

class CredentialStore {
public:
  virtual ~CredentialStore() = default;

  // The stored secret; nothing when the store holds no such entry.
  virtual Result<std::optional<std::string>> get(std::string_view service,
                                                 std::string_view account) = 0;
  // Stores `secret`, replacing an earlier one under the same names.
  virtual Status set(std::string_view service, std::string_view account,
                     std::string_view secret) = 0;
  // Removes the entry; removing one that does not exist succeeds.
  virtual Status remove(std::string_view service, std::string_view account) = 0;
};

// The Secret Service of the desktop session (gnome-keyring, KeePassXC, ...)
// over D-Bus, through libsecret. Entries go to the default collection. It
// never falls back to a file: without a reachable Secret Service every
// operation fails. Opening does not connect; the first operation does.
std::shared_ptr<CredentialStore> make_secret_service_store();

// Checks that an entry can be addressed: both names non-empty, without NUL
// characters, valid UTF-8. Gives the cause of the "entry init" failure.
std::optional<std::string> invalid_entry_cause(std::string_view service, std::string_view account);

} // namespace vorma::credentials
