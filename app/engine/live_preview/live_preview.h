// The lines of the running recording that are still being spoken, for
// readers outside the front end (the MCP transcript wait): a list under one
// lock, a change signal readers can wait on, and the count of committed lines.
//
//   preview.replace_lines([&](auto& lines) { ... });    // segment dispatch
//   auto lines = live_preview_snapshot(preview);         // sorted by start time
//   preview.wait_changed_since(version, std::chrono::seconds(5));
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorma::app::engine {

struct LivePreviewLine {
  std::string utterance_id;
  std::string source; // "microphone" or "system"
  std::string text;
  std::optional<std::string> speaker_label;
  double start_time = 0; // seconds on the meeting's time line
  double end_time = 0;   // never before the start
  bool pending = false;
  bool operator==(const LivePreviewLine&) const = default;
};

class LivePreview {
public:
  // The list under the preview's lock; the change signal follows separately.
  class Guard {
  public:
    std::vector<LivePreviewLine>& operator*() const { return *lines_; }
    std::vector<LivePreviewLine>* operator->() const { return lines_; }

  private:
    friend class LivePreview;
    Guard(std::mutex& mutex, std::vector<LivePreviewLine>& lines) : lock_(mutex), lines_(&lines) {}
    std::unique_lock<std::mutex> lock_;
    std::vector<LivePreviewLine>* lines_;
  };

  Guard lock() { return Guard(lines_mutex_, lines_); }

  // Bumps the version and wakes every waiter.
  void signal_changed();
  std::uint64_t version() const;
  // Waits until the version differs from `seen` or the timeout passes;
  // answers the version then.
  std::uint64_t wait_changed_since(std::uint64_t seen, std::chrono::milliseconds timeout);

  std::atomic<std::uint64_t> committed_lines{0};

private:
  std::mutex lines_mutex_;
  std::vector<LivePreviewLine> lines_;
  mutable std::mutex signal_mutex_;
  std::condition_variable changed_;
  std::uint64_t version_ = 0;
};

// Every line, sorted by start time (stable; floats in their total order).
std::vector<LivePreviewLine> live_preview_snapshot(LivePreview& preview);
// Empties the list and signals a change; the committed count stays.
void clear_live_preview(LivePreview& preview);

} // namespace vorma::app::engine
