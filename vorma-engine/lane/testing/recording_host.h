// A host table for tests: records every utterance, event and live cut, and
// answers the lane's locked speaker and tentative questions from a script.
// Thread-safe, since workers call it from their own threads.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vorma-engine/lane/tentative_tracking.h"

namespace vorma::engine::testing {

class RecordingHost : public TentativeHost {
public:
  struct Note {
    Lane lane;
    std::string id;
    std::uint64_t ms;
    std::size_t delivered_before; // utterances delivered before the note
  };

  void deliver_utterance(CommittedUtterance utterance) override {
    std::lock_guard lock(mutex_);
    delivered.push_back(std::move(utterance));
  }
  void emit_event(EngineEvent event) override {
    std::lock_guard lock(mutex_);
    events.push_back(std::move(event));
  }
  std::optional<SpeakerMatch> locked_speaker(Lane) override {
    std::lock_guard lock(mutex_);
    return locked;
  }
  TentativeAnswer tentative_speaker(std::span<const float>, Lane,
                                    std::optional<std::string_view> shown) override {
    std::lock_guard lock(mutex_);
    shown_asked.push_back(shown ? std::string(*shown) : "-");
    if (answers.empty()) return NoAnswer{};
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void note_live_split(Lane lane, std::string_view id, std::uint64_t ms) override {
    std::lock_guard lock(mutex_);
    notes.push_back({lane, std::string(id), ms, delivered.size()});
  }

  // Copies taken under the lock, for reading while workers still run.
  std::vector<CommittedUtterance> delivered_now() const {
    std::lock_guard lock(mutex_);
    return delivered;
  }
  std::vector<EngineEvent> events_now() const {
    std::lock_guard lock(mutex_);
    return events;
  }

  // Scripted answers and what was recorded; touch them directly only while
  // no worker runs.
  std::optional<SpeakerMatch> locked;
  std::deque<TentativeAnswer> answers;
  std::vector<CommittedUtterance> delivered;
  std::vector<EngineEvent> events;
  std::vector<std::string> shown_asked;
  std::vector<Note> notes;

private:
  mutable std::mutex mutex_;
};

} // namespace vorma::engine::testing
