// The front end's channel into the native log: its errors and debug lines, within a fixed budget of
// lines per process so a page in a loop cannot flood the log.
//
//   RendererLog log;
//   log.record("main", "error", "boom", std::nullopt, std::nullopt);
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command_context.h"

namespace vorma::app {

// "Sidebar < App" from a component stack's "at Name (...)" lines, cut to 300 bytes.
std::string component_names(std::string_view component_stack);

// Makes page text safe for a one-line log record: control characters escaped
// and the text capped, so a page cannot forge or flood log lines.
std::string sanitize_page_text(std::string_view text, std::size_t max_bytes);

class RendererLog {
public:
  static constexpr int kDebugBudget = 5;
  static constexpr int kOtherBudget = 20;

  // Writes one renderer line from window `label`, or the one suppression line
  // once its budget is spent, or nothing after that.
  void record(std::string_view label, std::string_view level, std::string_view message,
              const std::optional<std::string>& source,
              const std::optional<std::string>& component_stack);

private:
  std::atomic<int> debug_lines_{0};
  std::atomic<int> other_lines_{0};
};

// The process's budgets.
RendererLog& renderer_log();

CommandResult app_log_renderer_error_command(CommandContext& call);

} // namespace vorma::app
