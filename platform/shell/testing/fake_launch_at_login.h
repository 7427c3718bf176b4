// A start-at-login entry for tests: a flag with failures on demand, and the
// calls made to it.
//
//   auto login = std::make_shared<FakeLaunchAtLogin>();
//   app.manage<shell::LaunchAtLogin>(login);
//   login->set_enabled(true);
//   login->fail_enable("read-only file system");
//   EXPECT_EQ(login->calls(), (std::vector<std::string>{"is_enabled", "enable"}));
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/autostart.h"

namespace vorma::shell::testing {

class FakeLaunchAtLogin final : public LaunchAtLogin {
public:
  Result<bool> is_enabled() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("is_enabled");
    if (read_failure_) return fail(*read_failure_);
    return enabled_;
  }
  Status enable() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("enable");
    if (enable_failure_) return fail(*enable_failure_);
    enabled_ = true;
    return {};
  }
  Status disable() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("disable");
    if (disable_failure_) return fail(*disable_failure_);
    enabled_ = false;
    return {};
  }

  void set_enabled(bool on) {
    std::lock_guard lock(mutex_);
    enabled_ = on;
  }
  bool enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
  }
  void fail_reads(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    read_failure_ = std::move(message);
  }
  void fail_enable(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    enable_failure_ = std::move(message);
  }
  void fail_disable(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    disable_failure_ = std::move(message);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::optional<std::string> read_failure_;
  std::optional<std::string> enable_failure_;
  std::optional<std::string> disable_failure_;
  std::vector<std::string> calls_;
};

} // namespace vorma::shell::testing
