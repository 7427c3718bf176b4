// An in-memory global-shortcut facility for tests: records every call,
// refuses shortcuts it was told another program holds, and lets a test press
// and release a registered shortcut. Safe to use from several threads.
//
//   FakeShortcuts shortcuts;
//   shortcuts.hold_elsewhere("Control+Alt+R");   // refused: "... by another program"
//   shortcuts.press("Control+Shift+K");          // its handler hears Pressed
//   EXPECT_EQ(shortcuts.calls(), (std::vector<std::string>{"register Control+Shift+K"}));
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/input/global_shortcuts.h"

namespace vorma::input::testing {

class FakeShortcuts final : public GlobalShortcuts {
public:
  Status register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override {
    std::lock_guard lock(mutex_);
    const std::string text = shortcut.text();
    calls_.push_back("register " + text);
    if (registered_.contains(text)) return fail("{} is already registered", text);
    if (elsewhere_.contains(text)) return fail("{} is already registered by another program", text);
    if (auto refusal = refusals_.find(text); refusal != refusals_.end())
      return fail("{}", refusal->second);
    registered_.emplace(text, std::move(handler));
    return {};
  }

  Status unregister_shortcut(const Shortcut& shortcut) override {
    std::lock_guard lock(mutex_);
    const std::string text = shortcut.text();
    calls_.push_back("unregister " + text);
    if (registered_.erase(text) == 0) return fail("{} is not registered", text);
    return {};
  }

  // Another program holds the shortcut (as parse_accelerator spells it in
  // Shortcut::text()), until `release_elsewhere`.
  void hold_elsewhere(const std::string& text) {
    std::lock_guard lock(mutex_);
    elsewhere_.insert(canonical(text));
  }
  void release_elsewhere(const std::string& text) {
    std::lock_guard lock(mutex_);
    elsewhere_.erase(canonical(text));
  }
  // Registering the shortcut fails with `error`.
  void refuse(const std::string& text, std::string error) {
    std::lock_guard lock(mutex_);
    refusals_[canonical(text)] = std::move(error);
  }

  // Calls the handler of a registered shortcut; false when none is registered.
  bool press(const std::string& text) { return deliver(text, KeyState::Pressed); }
  bool release(const std::string& text) { return deliver(text, KeyState::Released); }

  std::vector<std::string> registered() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [text, handler] : registered_)
      out.push_back(text);
    return out;
  }
  // "register <text>" and "unregister <text>" in call order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

private:
  static std::string canonical(const std::string& text) {
    auto parsed = parse_accelerator(text);
    return parsed ? parsed->text() : text;
  }

  bool deliver(const std::string& text, KeyState state) {
    ShortcutHandler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = registered_.find(canonical(text));
      if (it == registered_.end()) return false;
      handler = it->second;
    }
    handler(state);
    return true;
  }

  mutable std::mutex mutex_;
  std::map<std::string, ShortcutHandler> registered_;
  std::set<std::string> elsewhere_;
  std::map<std::string, std::string> refusals_;
  std::vector<std::string> calls_;
};

} // namespace vorma::input::testing
