// Stand-ins for the voice's outside: a synthesizer that turns each chunk into
// a few blocks of samples (and lets a test act before any block), an output
// that records what it takes and can be told how much was heard, and a task
// starter whose threads are joined at the end of the test.
//
//   auto synthesizer = std::make_shared<FakeSynthesizer>();
//   auto device = std::make_shared<FakeDevice>();
//   auto runtime = fake_runtime(synthesizer, device);   // the recogniser hears nothing
//   synthesizer->before_block = [&](const std::string& text, std::size_t block) { ... };
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/agent_window/voice/output.h"
#include "app/agent_window/voice/runtime.h"
#include "vorma-inference/tts/speech_synthesizer.h"
#include "vorma-inference/tts/testing/pack_fixture.h"
#include "vorma-inference/tts/text_chunker.h"

namespace vorma::app::agent_window::testing {

inline constexpr std::chrono::seconds kVoicePatience{60};

class FakeSynthesizer final : public inference::tts::SpeechSynthesizer {
public:
  std::size_t blocks_per_chunk = 3;
  std::size_t block_size = 100;
  // Runs before each block of a chunk is handed to the sink.
  std::function<void(const std::string& text, std::size_t block)> before_block;
  // Texts whose synthesis fails after the first block.
  std::set<std::string> failing;

  std::uint32_t sample_rate() const override { return 24000; }
  std::unique_ptr<inference::tts::TextChunker> new_chunker() const override {
    return inference::tts::make_text_chunker();
  }
  std::vector<std::string> chunk_text(std::string_view text) const override {
    return inference::tts::chunk_whole_text(text);
  }
  inference::tts::SynthesisJob bind_voice(std::string_view name) override {
    {
      std::lock_guard lock(mutex_);
      voices_.emplace_back(name);
    }
    // Only a pack's synthesizer makes jobs: the fixture pack's, never run.
    return job_maker().bind_voice("ash");
  }
  Status start_synthesis(inference::tts::SynthesisJob, std::string_view text,
                         const inference::tts::FrameSink& sink) override {
    const std::string said(text);
    {
      std::lock_guard lock(mutex_);
      texts_.push_back(said);
    }
    const std::vector<float> block(block_size, 0.25f);
    for (std::size_t i = 0; i < blocks_per_chunk; ++i) {
      if (before_block) before_block(said, i);
      if (i == 1 && failing.count(said)) return fail("decoder failed");
      if (sink(block)) return {};
    }
    return {};
  }

  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  std::vector<std::string> voices() const {
    std::lock_guard lock(mutex_);
    return voices_;
  }

private:
  static inference::tts::SpeechSynthesizer& job_maker() {
    static const std::shared_ptr<inference::tts::SpeechSynthesizer> maker = [] {
      auto built =
          inference::tts::build_speech_synthesizer(inference::tts::testing::fixture_pack_dir());
      if (!built) throw std::runtime_error(built.error().message);
      return *built;
    }();
    return *maker;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  std::vector<std::string> voices_;
};

// What the fake outputs of a test took; `heard` (none: everything pushed)
// tells how many samples the listener heard when a speech is cut.
class FakeDevice {
public:
  std::optional<std::uint64_t> heard;
  // Whether the next block is taken (none: every block).
  std::function<bool()> accept;
  // The opener's refusal, when set.
  std::optional<std::string> refuse;

  void pushed(std::size_t samples) {
    {
      std::lock_guard lock(mutex_);
      pushed_ += samples;
    }
    changed_.notify_all();
  }
  void ended(bool halted) {
    {
      std::lock_guard lock(mutex_);
      (halted ? halted_ : finished_)++;
    }
    changed_.notify_all();
  }
  void opened() {
    std::lock_guard lock(mutex_);
    ++opened_;
  }
  std::uint64_t samples() const {
    std::lock_guard lock(mutex_);
    return pushed_;
  }
  int opened_count() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  int finished_count() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  int halted_count() const {
    std::lock_guard lock(mutex_);
    return halted_;
  }
  // Waits until at least `count` samples were pushed.
  bool wait_for_samples(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kVoicePatience, [&] { return pushed_ >= count; });
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t pushed_ = 0;
  int opened_ = 0;
  int finished_ = 0;
  int halted_ = 0;
};

class FakeOutput final : public VoiceOutput {
public:
  FakeOutput(std::shared_ptr<FakeDevice> device, CancelFlag stop)
      : device_(std::move(device)), stop_(std::move(stop)) {}

  bool say_text(std::span<const float> samples, bool finish) override {
    if (done_) return false;
    if (finish) {
      done_ = true;
      device_->ended(/*halted=*/false);
      return true;
    }
    if (device_->accept && !device_->accept()) return false;
    pushed_ += samples.size();
    device_->pushed(samples.size());
    return true;
  }
  void stop() override {
    if (done_) return;
    done_ = true;
    device_->ended(/*halted=*/true);
  }
  bool is_stopped() const override { return stop_->load(); }
  std::pair<std::uint64_t, std::uint64_t> heard() const override {
    return {device_->heard.value_or(pushed_), pushed_};
  }

private:
  std::shared_ptr<FakeDevice> device_;
  CancelFlag stop_;
  std::uint64_t pushed_ = 0;
  bool done_ = false;
};

inline VoiceOpener fake_opener(std::shared_ptr<FakeDevice> device) {
  return [device](std::uint32_t, CancelFlag stop) -> Result<std::unique_ptr<VoiceOutput>> {
    if (device->refuse) return fail(*device->refuse);
    device->opened();
    return std::make_unique<FakeOutput>(device, std::move(stop));
  };
}

// A runtime over the fakes, with a pack found and a recogniser that hears
// nothing unless `hearing` is set.
inline std::shared_ptr<VoiceRuntime>
fake_runtime(std::shared_ptr<FakeSynthesizer> synthesizer, std::shared_ptr<FakeDevice> device,
             std::shared_ptr<std::atomic<bool>> hearing = nullptr) {
  auto runtime = std::make_shared<VoiceRuntime>(
      [synthesizer]() -> Result<std::shared_ptr<inference::tts::SpeechSynthesizer>> {
        return synthesizer;
      },
      fake_opener(std::move(device)));
  runtime->set_pack_finder([] { return std::filesystem::path("pack"); });
  runtime->heard_check().set([hearing] { return hearing && hearing->load(); });
  return runtime;
}

// Runs each task on a thread of its own; joins them all.
class TaskThreads {
public:
  ~TaskThreads() { join(); }
  std::function<bool(std::function<void()>)> starter() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      threads_.emplace_back(std::move(task));
      return true;
    };
  }
  void join() {
    for (;;) {
      std::vector<std::thread> threads;
      {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
      }
      if (threads.empty()) return;
      for (auto& thread : threads)
        thread.join();
    }
  }

private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

} // namespace vorma::app::agent_window::testing
