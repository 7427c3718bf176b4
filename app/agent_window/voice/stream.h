// A turn's voice while its answer streams: the voice record (which part of
// the spoken text is held back, streamed, said), and the voice stream, a task
// that cuts the growing spoken text into chunks as soon as the chunker can
// and says each one, so the voice starts before the answer is complete. A
// restart of the spoken part opens a new generation; the running task notices
// at its end and goes on with the new one.
//
//   auto voice = std::make_shared<TurnVoice>(VoiceMode::Stream, runtime, driver, starter);
//   voice->spoken_piece("It is three.");   // the first piece starts the stream
//   voice->spoken_closed();                // the spoken part is complete
//   voice->wait_quiet();                   // the stream has ended
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent_window/host/handover.h"
#include "app/agent_window/turn/progress_sink.h"
#include "app/agent_window/turn/record.h"
#include "app/agent_window/voice/refusal.h"
#include "app/agent_window/voice/runtime.h"
#include "vorma-core/channel.h"

namespace vorma::app::agent_window {

// How a turn's spoken part is voiced: not at all; said while it streams (the
// asker waits for a spoken reply); or held back until it is complete, when it
// is said unless a recording would hear it.
enum class VoiceMode : std::uint8_t { Off, Stream, Hold };

// How a voicing ended: the said texts joined, whether something was said with
// the cancel flag clear, and why it said nothing (or stopped).
struct StreamEnd {
  std::optional<std::string> said;
  bool completed = false;
  std::optional<SpeechRefusal> refusal;
};

// What a voice stream asks of and tells its turn (the turn driver's side).
// Called from the stream's task, never under the voice lock.
class StreamDriver {
public:
  virtual ~StreamDriver() = default;
  // Whether this stream may speak now.
  virtual bool may_speak() = 0;
  virtual std::string voice_name() = 0;
  // How far the voice has come and what it said so far.
  virtual void progress(const TurnVoicing& voicing, const std::optional<std::string>& said) = 0;
  // The stream serves a generation the spoken part has left.
  virtual void stale() {}
  virtual void ended(const StreamEnd& end) = 0;
  virtual void mark(TimingMark mark, std::chrono::steady_clock::time_point at) = 0;
};

// One message from the turn to its stream.
struct StreamMessage {
  std::optional<std::string> text; // none: the spoken part is complete
  std::uint64_t generation = 0;
};

// How long the stream task waits for more text before it looks again at its
// cancel flag and its queue.
inline constexpr std::chrono::milliseconds kStreamReceiveWait{40};

class TurnVoice : public std::enable_shared_from_this<TurnVoice> {
  struct Stream;

public:
  // Runs a stream's task on another thread, never on the caller's; false when
  // it refused (the program is shutting down) and destroyed the task unrun.
  using TaskStarter = std::function<bool(std::function<void()>)>;

  TurnVoice(VoiceMode mode, std::shared_ptr<VoiceRuntime> runtime,
            std::shared_ptr<StreamDriver> driver, TaskStarter start_task);

  // A stream made under the voice lock and started once the caller holds no
  // lock: its task, and its end when the starter refuses it, take the voice
  // lock and reach the turn driver, whose locks the caller may hold.
  class PendingStream {
  public:
    PendingStream() = default;
    explicit operator bool() const { return stream_ != nullptr; }
    // Starts the task; a stream the starter refuses ends at once, having said
    // nothing.
    void start() &&;

  private:
    friend class TurnVoice;
    PendingStream(std::shared_ptr<TurnVoice> voice, std::shared_ptr<Stream> stream)
        : voice_(std::move(voice)), stream_(std::move(stream)) {}
    std::shared_ptr<TurnVoice> voice_;
    std::shared_ptr<Stream> stream_;
  };

  // The turn's progress, after the turn took the piece into its own text.
  struct Change {
    bool turn_changed = false;
    bool voice_due = false; // a held spoken part can be voiced now
  };
  Change spoken_piece(std::string_view piece);
  Change spoken_closed();
  Change spoken_restart();

  // Says the held spoken part (complete, not refused, not stopped) in a new
  // stream; false when there is nothing to say. `release`: the turn driver's
  // own release, recorded as "released".
  bool voice_held_text(bool release);
  // As `voice_held_text`, for a caller that holds a lock: the stream is made
  // now and started by the caller once it has let go (empty: nothing to say).
  [[nodiscard]] PendingStream take_held_text(bool release);
  // A recording would hear the voice: refused for the turn (logged once).
  // False when the voice was already stopped, refused or streamed.
  bool refuse();
  // Stops the voice for the turn: false when it was already stopped or
  // refused; otherwise whether there was something to stop (a stream, whose
  // cancel flag is set, or a held part that could have been voiced).
  bool stop();

  VoiceMode mode() const { return mode_; }
  bool has_voiceable_text() const;
  bool streaming() const;
  // A stream was started for the turn (it may have ended since).
  bool streamed() const;
  bool stopped() const;
  bool refused() const;
  // A stream runs and has not yet taken its first sample.
  bool preparing() const;
  // The said texts of every ended generation, joined with single spaces.
  std::optional<std::string> drain_voice_text() const;
  // Blocks until no stream task runs.
  void wait_quiet() const;
  // Where the stream stands, for the hand-over of the settled turn.
  StreamStanding standing() const;

private:
  enum class StreamState : std::uint8_t { None, Streaming, Finished };

  bool can_voice_held_locked() const;
  bool voiceable_locked() const;
  // Makes a stream over `initial` (the record becomes streaming), to be
  // started once the voice lock is released.
  PendingStream make_stream_locked(std::string initial, bool complete, bool release);
  void run_stream(std::shared_ptr<Stream> stream);
  // The starter refused the stream: it ends with nothing said.
  void end_unstarted();
  // Serves one generation; true when the record moved to a newer one meanwhile.
  bool serve_generation(Stream& stream);
  void report_progress(std::uint64_t generation, std::size_t end,
                       const std::optional<std::string>& said_part);

  const VoiceMode mode_;
  const std::shared_ptr<VoiceRuntime> runtime_;
  const std::shared_ptr<StreamDriver> driver_;
  const TaskStarter start_task_;

  mutable std::mutex mutex_; // the voice lock
  mutable std::condition_variable quiet_;
  StreamState state_ = StreamState::None;
  std::uint64_t generation_ = 0;
  std::optional<channel::Sender<StreamMessage>> sender_;
  CancelFlag cancel_ = fresh_cancel_flag();
  bool spoken_open_ = false;     // pieces may still arrive for the live stream
  bool spoken_complete_ = false; // (no stream yet) the spoken part closed
  std::string held_;
  std::string spoken_; // this generation's spoken text, which voicing offsets refer to
  std::vector<std::string> said_parts_;
  std::vector<std::string> said_texts_;
  std::optional<TurnVoicing> voicing_;
  bool refused_ = false;
  bool stopped_ = false;
  bool ever_streamed_ = false;
  bool task_running_ = false;
  bool first_sample_ = false;
  bool heard_to_end_ = false; // the last stream said something, uncancelled
};

} // namespace vorma::app::agent_window
