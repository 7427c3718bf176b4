// The live-pick store: speakers the user picked on lines of the running
// recording that the engine host has not settled yet, the recent live lines of
// each source, the meeting times of lines whose speaker is still tentative,
// the palette taps, and the picks deferred to the end of the recording. One
// mutex; every hold is short and never spans a database call or an emission.
// The recording's stop empties it.
//
//   auto held = state->live_picks->lock();
//   held->picks[segment_id] = LivePick{.pickable = false, .speaker_id = id};
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vorma::app::speaker {

// A speaker picked for a live line.
struct LivePick {
  bool pickable = false; // the pick follows a moment on the meeting's time line
  double at = 0;         // meeting seconds of the pick, or of the tap before it
  std::string speaker_id;
  bool operator==(const LivePick&) const = default;
};

// A live line of one source, newest last.
struct RecentLine {
  std::string segment_id;
  double start_time = 0; // meeting seconds
  bool pickable = false; // still being spoken
  bool operator==(const RecentLine&) const = default;
};

// A pickable pick whose line had no partner yet: waits for a later line, and
// is applied to its own line when the recording stops first.
struct DeferredPick {
  bool pickable = false;
  double at = 0;
  std::string speaker_id;
  std::string segment_id; // the line the pick was made on
  double line_start = 0;
  bool operator==(const DeferredPick&) const = default;
};

struct LivePickData {
  std::map<std::string, LivePick, std::less<>> picks;                      // by segment id
  std::map<std::string, std::deque<RecentLine>, std::less<>> recent_lines; // by source, at most 8
  std::map<std::string, double, std::less<>> tentative_times;              // by segment id
  std::map<std::string, double, std::less<>> taps;                         // by segment id
  std::map<std::string, DeferredPick, std::less<>> deferred_picks;         // by source

  void clear() {
    picks.clear();
    recent_lines.clear();
    tentative_times.clear();
    taps.clear();
    deferred_picks.clear();
  }
};

class LivePickState {
public:
  class Guard {
  public:
    LivePickData& operator*() const { return *data_; }
    LivePickData* operator->() const { return data_; }

  private:
    friend class LivePickState;
    Guard(std::mutex& mutex, LivePickData& data) : lock_(mutex), data_(&data) {}
    std::unique_lock<std::mutex> lock_;
    LivePickData* data_;
  };

  Guard lock() { return Guard(mutex_, data_); }

private:
  std::mutex mutex_;
  LivePickData data_;
};

} // namespace vorma::app::speaker
