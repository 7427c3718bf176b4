// An opener for tests: records every folder and file it is asked to show or
// open and every address, and fails on demand. Safe to use from several threads.
//
//   auto opener = std::make_shared<FakeOpener>();
//   app.manage<shell::Opener>(opener);
//   opener->fail_with("No application is registered");
//   EXPECT_EQ(opener->calls(), (std::vector<std::string>{"reveal_file /tmp/notes.md"}));
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/opener.h"

namespace vorma::shell::testing {

class FakeOpener final : public Opener {
public:
  Status reveal_folder(const std::filesystem::path& folder) override {
    return record("reveal_folder " + folder.string());
  }
  Status reveal_file(const std::filesystem::path& file) override {
    return record("reveal_file " + file.string());
  }
  Status open_file(const std::filesystem::path& file) override {
    return record("open_file " + file.string());
  }
  Status open_url(const std::string& url) override { return record("open_url " + url); }
  Status open_privacy_settings() override { return record("open_privacy_settings"); }
  bool has_desktop() const override {
    std::lock_guard lock(mutex_);
    return desktop_;
  }

  // Plays a session without a display (false) or with one (true, the start).
  void set_desktop(bool desktop) {
    std::lock_guard lock(mutex_);
    desktop_ = desktop;
  }

  // From now on every call fails with `message` (and is still recorded).
  void fail_with(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
  }
  // Every call as "<operation> <argument>", in order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

private:
  Status record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (failure_) return fail(*failure_);
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::optional<std::string> failure_;
  bool desktop_ = true;
};

} // namespace vorma::shell::testing
