// The credential store over the desktop's Secret Service (libsecret).
//
// It talks to the service through the SecretService D-Bus API itself, not the
// simple password functions: those may pick libsecret's file backend (in a
// sandbox, or when SECRET_BACKEND says so), and secrets must never land in a
// file of ours.
#include <libsecret/secret.h>

#include <mutex>

#include <fmt/core.h>

#include "platform/credentials/credentials.h"
#include "vorma-core/log.h"

namespace vorma::credentials {

namespace {

constexpr std::string_view kTarget = "vorma_platform::credentials";

// One schema for every entry: the two names the program addresses it by.
const SecretSchema* schema() {
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = "app.vorma.desktop.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

struct GErrorOwner {
  GError* error = nullptr;
  ~GErrorOwner() {
    if (error != nullptr) g_error_free(error);
  }
  std::string message() const {
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
  }
};

struct Attributes {
  GHashTable* table;
  Attributes(const std::string& service, const std::string& account)
      : table(secret_attributes_build(schema(), "service", service.c_str(), "account",
                                      account.c_str(), nullptr)) {}
  ~Attributes() {
    if (table != nullptr) g_hash_table_unref(table);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

struct ServiceRef {
  SecretService* service = nullptr;
  ~ServiceRef() {
    if (service != nullptr) g_object_unref(service);
  }
};

class SecretServiceStore final : public CredentialStore {
public:
  Result<std::optional<std::string>> get(std::string_view service,
                                         std::string_view account) override {
    if (auto cause = invalid_entry_cause(service, account))
      return fail("Keyring entry init failed for {}: {}", account, *cause);
    std::lock_guard lock(mutex_);
    ServiceRef connection;
    if (auto error = connect(connection))
      return fail("Keyring read failed for {}: {}", account, *error);
    Attributes attributes{std::string(service), std::string(account)};
    GErrorOwner error;
    SecretValue* value = secret_service_lookup_sync(connection.service, schema(), attributes.table,
                                                    nullptr, &error.error);
    if (error.error != nullptr) {
      if (value != nullptr) secret_value_unref(value);
      return fail("Keyring read failed for {}: {}", account, error.message());
    }
    if (value == nullptr) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> secret(std::in_place, bytes, length);
    secret_value_unref(value);
    return secret;
  }

  Status set(std::string_view service, std::string_view account, std::string_view secret) override {
    if (auto cause = invalid_entry_cause(service, account))
      return fail("Keyring entry init failed for {}: {}", account, *cause);
    std::lock_guard lock(mutex_);
    ServiceRef connection;
    if (auto error = connect(connection))
      return fail("Keyring write failed for {}: {}", account, *error);
    Attributes attributes{std::string(service), std::string(account)};
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const std::string label = fmt::format("{} ({})", account, service);
    GErrorOwner error;
    const gboolean stored = secret_service_store_sync(connection.service, schema(),
                                                      attributes.table, SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), value, nullptr, &error.error);
    secret_value_unref(value);
    if (!stored || error.error != nullptr)
      return fail("Keyring write failed for {}: {}", account, error.message());
    return {};
  }

  Status remove(std::string_view service, std::string_view account) override {
    if (auto cause = invalid_entry_cause(service, account))
      return fail("Keyring entry init failed for {}: {}", account, *cause);
    std::lock_guard lock(mutex_);
    ServiceRef connection;
    if (auto error = connect(connection))
      return fail("Keyring delete failed for {}: {}", account, *error);
    Attributes attributes{std::string(service), std::string(account)};
    GErrorOwner error;
    // False without an error means nothing matched, which counts as removed.
    (void)secret_service_clear_sync(connection.service, schema(), attributes.table, nullptr,
                                    &error.error);
    if (error.error != nullptr)
      return fail("Keyring delete failed for {}: {}", account, error.message());
    return {};
  }

private:
  // The process's connection to the Secret Service (libsecret keeps one and
  // hands out references); the cause when the service cannot be reached.
  std::optional<std::string> connect(ServiceRef& connection) {
    GErrorOwner error;
    connection.service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error);
    if (connection.service != nullptr && error.error == nullptr) return std::nullopt;
    std::string cause = error.message();
    if (!warned_unreachable_) {
      warned_unreachable_ = true;
      log::warn(kTarget, "Secret Service unreachable: {}", cause);
    }
    return cause;
  }

  // Calls are rare and short; one at a time keeps libsecret's shared proxy simple.
  std::mutex mutex_;
  bool warned_unreachable_ = false;
};

} // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() {
  return std::make_shared<SecretServiceStore>();
}

} // namespace vorma::credentials
