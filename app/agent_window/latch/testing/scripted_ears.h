// A latch listener that plays a script: heard lines, speech starting and
// stopping, the session's end, the channel closing, or a step of the test's
// own, each at a moment after the latch opened. The latch's clock moves only
// when the latch waits, straight to the next cue due within the wait (or by
// the whole wait), so a 60-second span plays out at once and every moment is
// exact.
//
//   auto ears = std::make_shared<ScriptedEars>();
//   ears->script({speech(1000, true), heard(1500, "What did Ana say?"), speech(2000, false)});
//   LatchParts parts = ears->parts();   // ears, clock, wait and a close notice
//   ... start the latch ...
//   ASSERT_TRUE(ears->wait_closed(1));
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/agent_window/latch/run.h"

namespace vorma::app::agent_window::testing {

inline constexpr std::chrono::seconds kLatchPatience{60};

struct Cue {
  enum class Kind { Heard, Speech, SessionEnd, Close, Act };
  std::uint64_t at_ms = 0; // after the latch opened
  Kind kind = Kind::Heard;
  std::string text{};
  bool speaking = false;
  std::function<void()> act{};
};

inline Cue heard(std::uint64_t at, std::string text) {
  return {.at_ms = at, .kind = Cue::Kind::Heard, .text = std::move(text)};
}
inline Cue speech(std::uint64_t at, bool on) {
  return {.at_ms = at, .kind = Cue::Kind::Speech, .speaking = on};
}
inline Cue session_end(std::uint64_t at) { return {.at_ms = at, .kind = Cue::Kind::SessionEnd}; }
inline Cue channel_closes(std::uint64_t at) { return {.at_ms = at, .kind = Cue::Kind::Close}; }
inline Cue act(std::uint64_t at, std::function<void()> step) {
  return {.at_ms = at, .kind = Cue::Kind::Act, .act = std::move(step)};
}

class ScriptedEars final : public AgentEars, public std::enable_shared_from_this<ScriptedEars> {
public:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Opened {
    std::chrono::seconds span;
    std::string meeting_id;
  };

  // The cues of the next latch, in time order.
  void script(std::vector<Cue> cues) {
    std::lock_guard lock(mutex_);
    cues_.assign(cues.begin(), cues.end());
  }
  // The listener's refusal for the next opens (none: it opens).
  void refuse_with(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(text);
  }

  Result<channel::Receiver<LatchMessage>>
  open_latch_listener(AppHandle&, std::chrono::seconds span, std::string_view meeting_id) override {
    std::lock_guard lock(mutex_);
    if (refusal_) return fail(*refusal_);
    opened_.push_back({span, std::string(meeting_id)});
    auto [sender, receiver] = channel::make_unbounded<LatchMessage>();
    sender_ = std::move(sender);
    opened_at_ = now_;
    return std::move(receiver);
  }
  // From now on an end also closes the channel, as a listener may.
  void close_on_end(bool close) {
    std::lock_guard lock(mutex_);
    close_on_end_ = close;
  }
  void end_latch_listener(bool end) override {
    std::lock_guard lock(mutex_);
    ends_.push_back(end);
    if (close_on_end_) sender_ = {};
  }

  // The latch's parts: these ears, the script's clock and wait, and a notice
  // of each close.
  LatchParts parts() {
    auto self = shared_from_this();
    LatchParts parts;
    parts.ears = self;
    parts.clock = [self] { return self->now(); };
    parts.wait = [self](channel::Receiver<LatchMessage>& heard, std::chrono::milliseconds timeout) {
      return self->wait(heard, timeout);
    };
    parts.closed = [self] { self->note_closed(); };
    return parts;
  }

  TimePoint now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Milliseconds since the last open.
  std::uint64_t elapsed_ms() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now_ - opened_at_).count());
  }
  bool wait_closed(int count) {
    std::unique_lock lock(mutex_);
    return closed_changed_.wait_for(lock, kLatchPatience, [&] { return closed_ >= count; });
  }
  std::vector<Opened> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<bool> ends() const {
    std::lock_guard lock(mutex_);
    return ends_;
  }

private:
  std::optional<LatchMessage> wait(channel::Receiver<LatchMessage>& heard,
                                   std::chrono::milliseconds timeout) {
    if (auto waiting = heard.try_recv()) return waiting;
    if (heard.disconnected()) return std::nullopt;
    std::optional<Cue> cue;
    {
      std::lock_guard lock(mutex_);
      const TimePoint until = now_ + timeout;
      if (cues_.empty() || opened_at_ + std::chrono::milliseconds(cues_.front().at_ms) > until) {
        now_ = until;
        return std::nullopt;
      }
      cue = std::move(cues_.front());
      cues_.pop_front();
      now_ = std::max(now_, opened_at_ + std::chrono::milliseconds(cue->at_ms));
    }
    play(*cue);
    return heard.try_recv();
  }

  void play(Cue& cue) {
    channel::Sender<LatchMessage> sender;
    {
      std::lock_guard lock(mutex_);
      sender = sender_;
      if (cue.kind == Cue::Kind::Close) sender_ = {};
    }
    switch (cue.kind) {
    case Cue::Kind::Heard: sender.send({LatchMessage::Kind::Heard, cue.text, false}); break;
    case Cue::Kind::Speech: sender.send({LatchMessage::Kind::Speech, "", cue.speaking}); break;
    case Cue::Kind::SessionEnd: sender.send({LatchMessage::Kind::SessionEnd, "", false}); break;
    case Cue::Kind::Close: break; // the copy above is the last sender
    case Cue::Kind::Act: cue.act(); break;
    }
  }

  void note_closed() {
    {
      std::lock_guard lock(mutex_);
      ++closed_;
    }
    closed_changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable closed_changed_;
  TimePoint now_ = TimePoint(std::chrono::hours(1000));
  TimePoint opened_at_ = now_;
  std::deque<Cue> cues_;
  std::optional<std::string> refusal_;
  bool close_on_end_ = false;
  channel::Sender<LatchMessage> sender_;
  std::vector<Opened> opened_;
  std::vector<bool> ends_;
  int closed_ = 0;
};

} // namespace vorma::app::agent_window::testing
