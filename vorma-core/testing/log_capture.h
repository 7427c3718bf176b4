// Captures log events for a test and restores the previous sink afterwards.
//
//   vorma::testing::LogCapture logs;
//   run();
//   EXPECT_TRUE(logs.contains("[PERF] src=native mark=main"));
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "vorma-core/log.h"

namespace vorma::testing {

class LogCapture {
public:
  struct Line {
    log::Level level;
    std::string target;
    std::string message;
  };

  explicit LogCapture(log::Level max_level = log::Level::Trace)
      : sink_(std::make_shared<Sink>()), previous_(log::current_sink()),
        previous_level_(log::internal::g_max_level.load()) {
    log::install_sink(sink_, max_level);
  }
  ~LogCapture() { log::install_sink(previous_, previous_level_); }

  std::vector<Line> lines() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->lines;
  }
  bool contains(std::string_view text) const {
    for (const auto& line : lines())
      if (line.message.find(text) != std::string::npos) return true;
    return false;
  }
  void clear() {
    std::lock_guard lock(sink_->mutex);
    sink_->lines.clear();
  }

private:
  struct Sink final : log::Sink {
    mutable std::mutex mutex;
    std::vector<Line> lines;
    bool enabled(log::Level, std::string_view) const override { return true; }
    void write(const log::Record& record) override {
      std::lock_guard lock(mutex);
      lines.push_back({record.level, std::string(record.target), std::string(record.message)});
    }
  };
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<log::Sink> previous_;
  log::Level previous_level_;
};

} // namespace vorma::testing
