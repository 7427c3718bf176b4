/*
 * Refuses each registration with the reason given to the factory. Since no shortcut can ever be
 * registered, unregistering one reports just that, naming the shortcut instead of the reason.
 */
#include "platform/input/global_shortcuts.h"

namespace vorma::input {

namespace {

class UnavailableShortcuts final : public GlobalShortcuts {
public:
  explicit UnavailableShortcuts(std::string reason) : reason_(std::move(reason)) {}

  Status register_shortcut(const Shortcut&, ShortcutHandler) override {
    return fail("Global shortcuts are not available: {}", reason_);
  }
  Status unregister_shortcut(const Shortcut& shortcut) override {
    return fail("{} is not registered", shortcut.text());
  }

private:
  std::string reason_;
};

} // namespace

std::shared_ptr<GlobalShortcuts> unavailable_shortcuts(std::string reason) {
  return std::make_shared<UnavailableShortcuts>(std::move(reason));
}

} // namespace vorma::input
