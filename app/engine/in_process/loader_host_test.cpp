#include "app/engine/in_process/loader_host.h"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "app/engine/dictation_driver_host.h"
#include "app/engine/in_process/testing/engine_rig.h"

namespace vorma::app::engine {
namespace {

// Records what a model load hands to dictation and keeps the driver.
class RecordingDriverHost final : public DictationDriverHost {
public:
  void run_dictation_driver(AppHandle&,
                            channel::Receiver<vorma::engine::DictationCommandPtr> commands,
                            vorma::engine::DictationModels models) override {
    note("run " + std::string(inference::asr_variant_text(models.tier)));
    while (commands.recv())
      note("command");
  }
  void install_dictation_driver(AppHandle&, vorma::engine::DictationDriver driver) override {
    note("install");
    std::lock_guard lock(mutex_);
    driver_.emplace(std::move(driver));
  }
  void ensure_dictation_window(AppHandle&) override { note("window"); }

  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_.size() >= n; });
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool send() {
    std::lock_guard lock(mutex_);
    return driver_ &&
           driver_->commands.offer(std::make_unique<vorma::engine::DictationCommand>()) ==
               channel::Offer::Accepted;
  }
  void drop() {
    std::optional<vorma::engine::DictationDriver> gone;
    std::lock_guard lock(mutex_);
    gone.swap(driver_);
  }

private:
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::optional<vorma::engine::DictationDriver> driver_;
};

class LoaderHostDictation : public testing::EngineRig {};

TEST_F(LoaderHostDictation, AModelLoadHandsTheDriverToTheRegisteredHost) {
  auto host = std::make_shared<RecordingDriverHost>();
  app_.manage<DictationDriverHost>(host);
  load_ready();
  ASSERT_TRUE(host->wait_for(3));
  auto calls = host->calls();
  // The driver thread's start races the hand-over; both reach the host.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"install", "run v2", "window"}));
  ASSERT_TRUE(host->send());
  EXPECT_TRUE(host->wait_for(4));
  host->drop(); // the driver ends with its channel
}

} // namespace
} // namespace vorma::app::engine
