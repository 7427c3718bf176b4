// An in-memory credential store for tests: entries in a map, the same error
// texts as the real store, and failures that a test can switch on per
// operation and account.
//
//   auto store = std::make_shared<MemoryCredentialStore>();
//   store->fail_get("vorma-webhook-auth");      // every get of that account fails
//   store->fail_all = true;                     // the store is unreachable
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/credentials/credentials.h"

namespace vorma::credentials::testing {

// The three overrides share one order: check the names, take the lock, record the call, test the
// failure switches, then touch the map. A call refused for its names therefore leaves no record,
// while one that fails through a switch does.
class MemoryCredentialStore final : public CredentialStore {
public:
  struct Call {
    std::string op; // "get", "set" or "remove"
    std::string service;
    std::string account;
    bool operator==(const Call&) const = default;
  };

  // Every operation fails as an unreachable store does.
  bool fail_all = false;

  // Marks add up, and nothing in the class takes one back. A mark goes by account alone, so it
  // hits that account under whichever service is asked for.
  void fail_get(std::string account) {
    locked([&] { failing_get_.insert(std::move(account)); });
  }
  void fail_set(std::string account) {
    locked([&] { failing_set_.insert(std::move(account)); });
  }
  void fail_remove(std::string account) {
    locked([&] { failing_remove_.insert(std::move(account)); });
  }

  // Direct access to the entries, bypassing failures and the call record.
  void put(std::string service, std::string account, std::string secret) {
    // Overwrites an entry already under the pair. The name check is skipped as well, so an entry
    // whose names get() refuses can still be stored here and read with peek().
    locked([&] { entries_[{std::move(service), std::move(account)}] = std::move(secret); });
  }
  std::optional<std::string> peek(const std::string& service, const std::string& account) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find({service, account});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  // Returns a copy made under the lock, so a test can walk it while other threads go on using the
  // store.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  Result<std::optional<std::string>> get(std::string_view service,
                                         std::string_view account) override {
    if (auto cause = invalid_entry_cause(service, account))
      return fail("Keyring entry init failed for {}: {}", account, *cause);
    std::lock_guard lock(mutex_);
    calls_.push_back({"get", std::string(service), std::string(account)});
    // The call is on record by now, so a test can count attempts that were made to fail.
    if (fail_all || failing_get_.contains(std::string(account)))
      return fail("Keyring read failed for {}: {}", account, kCause);
    auto it = entries_.find({std::string(service), std::string(account)});
    // A missing entry is a success holding an empty optional; an error means that the store itself
    // failed.
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }

  Status set(std::string_view service, std::string_view account, std::string_view secret) override {
    if (auto cause = invalid_entry_cause(service, account))
      return fail("Keyring entry init failed for {}: {}", account, *cause);
    std::lock_guard lock(mutex_);
    calls_.push_back({"set", std::string(service), std::string(account)});
    if (fail_all || failing_set_.contains(std::string(account)))
      return fail("Keyring write failed for {}: {}", account, kCause);
    entries_[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
  }

  Status remove(std::string_view service, std::string_view account) override {
    if (auto cause = invalid_entry_cause(service, account))
      return fail("Keyring entry init failed for {}: {}", account, *cause);
    std::lock_guard lock(mutex_);
    calls_.push_back({"remove", std::string(service), std::string(account)});
    if (fail_all || failing_remove_.contains(std::string(account)))
      return fail("Keyring delete failed for {}: {}", account, kCause);
    // Erasing a pair that is not there does nothing, so removing a missing entry succeeds too.
    entries_.erase({std::string(service), std::string(account)});
    return {};
  }

  // Ends each switched-on failure: a failing get of account "a" reads "Keyring read failed for a:
  // the credential store is not available".
  static constexpr std::string_view kCause = "the credential store is not available";

private:
  // Runs `f` with the mutex held. std::mutex is not recursive, so `f` must not call a method that
  // locks again.
  template <class F> void locked(F&& f) {
    std::lock_guard lock(mutex_);
    f();
  }

  mutable std::mutex mutex_;
  // Keyed by service, then account: the same account under two services is two entries.
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::set<std::string> failing_get_, failing_set_, failing_remove_;
  std::vector<Call> calls_;
};

} // namespace vorma::credentials::testing
