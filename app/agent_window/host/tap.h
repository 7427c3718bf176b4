// The working copy of one running turn, shared by the run (progress), the
// voice (how far the spoken part is said) and the drive (start and finish).
// Every change is published whole; nothing changes once it is finished.
// Dropping the last holder writes the turn's timing log.
//
//   auto tap = std::make_shared<TurnTap>(record, publisher);
//   run(..., *tap);                       // a ProgressSink
//   AgentTurn done = tap->stamp_turn_elapsed();
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/agent_window/turn/progress_sink.h"
#include "app/agent_window/turn/record.h"

namespace vorma::app::agent_window {

// Where a tap publishes: the turn changed; the ear's look may have changed.
class TapPublisher {
public:
  virtual ~TapPublisher() = default;
  virtual void turn_changed(const AgentTurn& turn) = 0;
  virtual void refresh() = 0;
};

class TurnVoice;

// The turn driver's side of the turn's voice, as the tap reaches it.
class TapVoiceHooks {
public:
  virtual ~TapVoiceHooks() = default;
  // A held spoken part can be voiced now.
  virtual void voice_due() = 0;
  // The turn was stopped before it settled: `record` takes what the voice
  // said so far, is published with `publish` and takes later voice reports.
  virtual void close(AgentTurn record, const std::function<void(const AgentTurn&)>& publish) = 0;
};

class TurnTap final : public ProgressSink {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  TurnTap(AgentTurn record, std::shared_ptr<TapPublisher> publisher, Clock clock = {});
  ~TurnTap() override; // the timing log

  // ProgressSink.
  void set_heard(std::size_t lines) override;
  void set_meeting_off() override;
  void tool_event(const llm::cli_agent::ToolEvent& event, bool library) override;
  void tool_finished(const llm::cli_agent::ToolUse& use,
                     const llm::cli_agent::ToolResult& result) override;
  void tool_denied(const llm::cli_agent::PermissionDenial& denial) override;
  void voice_spoken_piece(std::string_view text) override;
  void voice_spoken_closed() override;
  void voice_spoken_restart() override;
  void begin() override;
  void turn_mark(TimingMark mark) override;

  // The turn's voice, before the run: the spoken part goes to it as it
  // streams, and `hooks` hear when a held part is due.
  void attach_voice(std::shared_ptr<TurnVoice> voice, std::shared_ptr<TapVoiceHooks> hooks);
  std::shared_ptr<TapVoiceHooks> voice_hooks() const;

  // Records a mark at a given instant (hold-to-talk times).
  void mark_at(TimingMark mark, std::chrono::steady_clock::time_point at);
  // A quiet turn becomes shown.
  void reveal();
  // Derives `doing` again with the time now (while the answer is written, a
  // tool still in use shows for its first 2 seconds); publishes and
  // refreshes the look when it changed. For the host's look refresh.
  bool rederive_doing();
  // Hand-over from the voice: how far the spoken part is said.
  void voicing_update(std::optional<TurnVoicing> voicing, std::optional<std::string> said);
  // Finishes the record and gives a copy (`millis` set, progress fields cleared).
  AgentTurn stamp_turn_elapsed();
  // A copy of the record as it stands.
  AgentTurn snapshot() const;
  bool finished() const;
  std::chrono::steady_clock::time_point started() const { return started_; }
  // The spoken text received so far (since the last restart).
  std::string spoken_so_far() const;

private:
  // Whole seconds since the writing phase began; 0 without a start.
  std::uint64_t seconds_in_phase() const;
  void publish_locked();
  void publish();
  void refresh();
  std::shared_ptr<TurnVoice> voice() const;

  Clock clock_;
  std::chrono::steady_clock::time_point started_;
  std::shared_ptr<TapPublisher> publisher_;
  mutable std::mutex mutex_;
  AgentTurn record_;
  bool finished_ = false;
  std::optional<std::chrono::steady_clock::time_point> phase_started_;
  std::string spoken_;
  std::shared_ptr<TurnVoice> voice_;
  std::shared_ptr<TapVoiceHooks> voice_hooks_;
  mutable std::mutex marks_mutex_;
  std::vector<std::pair<TimingMark, std::chrono::steady_clock::time_point>> marks_;
};

} // namespace vorma::app::agent_window
