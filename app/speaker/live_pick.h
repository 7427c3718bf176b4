// The live-pick table: speakers the user picked on lines that are still being
// spoken (no segment row exists yet), the recent live lines of each source,
// where each live line starts on the meeting's time line, and the picks that
// wait for a later line. One mutex; every hold is short and never spans a
// database call or an emission.
//
//   auto table = state->live_picks->lock();
//   table->picks[utterance_id] = LivePick{.anchored = false, .speaker_id = id};
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vorma::app::speaker {

// A speaker picked for a live line.
struct LivePick {
  bool anchored = false; // the pick follows a time on the meeting's time line
  double pick_time = 0;  // seconds on the meeting's time line
  std::string speaker_id;
  bool operator==(const LivePick&) const = default;
};

// A live line of one source, newest last.
struct RecentLine {
  std::string utterance_id;
  double start_time = 0; // seconds on the meeting's time line
  bool partial = false;
  bool operator==(const RecentLine&) const = default;
};

// An anchored pick whose line had no partner; waits for a later line.
struct ParkedPick {
  bool anchored = false;
  double pick_time = 0;
  std::string speaker_id;
  std::string utterance_id; // the line the pick was made on
  double line_start = 0;
  bool operator==(const ParkedPick&) const = default;
};

struct LivePickData {
  std::map<std::string, LivePick, std::less<>> picks;              // by utterance id
  std::map<std::string, std::deque<RecentLine>, std::less<>> recent; // by source, at most 8
  std::map<std::string, double, std::less<>> line_times;           // by utterance id
  std::map<std::string, double, std::less<>> segment_taps;         // by utterance id
  std::map<std::string, ParkedPick, std::less<>> parked;           // by source
};

class LivePickTable {
public:
  class Guard {
  public:
    LivePickData& operator*() const { return *data_; }
    LivePickData* operator->() const { return data_; }

  private:
    friend class LivePickTable;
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
