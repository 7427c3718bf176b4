// The stream worker of one dictation: a thread of its own that takes the
// session's audio blocks off a bounded channel, feeds the recogniser
// (streaming preview, voice activity, regions for correction), merges the
// corrections coming back and keeps the panel's "partial" text current, so
// that the session's loop never waits on recognition.
//
//   auto [audio_tx, audio_rx] = channel::make_bounded<WorkerMessage>(kWorkerChannelCapacity);
//   std::thread worker([&] { run_stream_worker(parts); });
//   audio_tx.offer(WorkerMessage::audio(block));
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/dictation/dictation_events.h"
#include "vorma-core/channel.h"
#include "vorma-engine/dictation/dictation_bundle.h"

namespace vorma::app::dictation {

using vorma::engine::dictation::RegionResult;

inline constexpr std::size_t kWorkerChannelCapacity = 512;

struct WorkerMessage {
  enum class Kind : std::uint8_t { Audio, Flush, Refresh };
  Kind kind = Kind::Audio;
  std::vector<float> samples; // Audio: mono 16 kHz

  static WorkerMessage audio(std::vector<float> samples) {
    return {Kind::Audio, std::move(samples)};
  }
  static WorkerMessage flush() { return {Kind::Flush, {}}; }
  static WorkerMessage refresh() { return {Kind::Refresh, {}}; }
};

// What the worker and the session share about the text so far.
struct DictationProgress {
  std::mutex mutex;
  std::size_t words = 0; // committed plus preview
  bool paused = false;   // a discard is pending: no "partial"
};

// The once-only timing marks of one dictation, measured from its start.
struct TimingMarks {
  enum class Mark : std::uint8_t { CaptureLive, FirstMicSamples, SpeechDetected, FirstPreview };
  std::mutex mutex;
  Clock::time_point start;
  bool done[4] = {false, false, false, false};

  bool is_set(Mark mark);
  // Sets the mark; true the first time (the caller then logs it).
  bool set_once(Mark mark);
};
// Sets a mark and logs "[dictation][timing] <name> +Nms" the first time.
void mark_timing(TimingMarks& marks, TimingMarks::Mark mark, Clock::time_point now);

// The recognition the worker drives; the session reads it again after the
// worker has ended.
class DictationRecognizer {
public:
  virtual ~DictationRecognizer() = default;
  // Feeds a block; the new full text when it changed.
  virtual std::optional<std::string> push(std::span<const float> samples) = 0;
  // Closes the current utterance; its region is queued for correction.
  virtual void flush() = 0;
  virtual void merge(RegionResult result) = 0;
  // Regions still waiting for their correction.
  virtual bool pending() const = 0;
  // Committed text followed by the previews of the regions still waiting.
  virtual std::string settled() const = 0;
  // The preview of the utterance being spoken.
  virtual std::string live() const = 0;
  // The committed text followed by every remaining region.
  virtual std::string final_text() = 0;
};

// The number of maximal runs of non-whitespace characters.
std::size_t word_count(std::string_view text);

struct StreamWorkerParts {
  channel::Receiver<WorkerMessage> audio;
  std::shared_ptr<std::atomic<bool>> stop;
  DictationRecognizer& recognizer;
  channel::Receiver<RegionResult>& results;
  DictationProgress& progress;
  TimingMarks& marks;
  std::function<Clock::time_point()> now;
  // Emits through the generation check of this dictation.
  std::function<void(const DictationEvent&)> emit_current;
};

// Runs until the audio channel closes or the stop flag is seen.
void run_stream_worker(StreamWorkerParts parts);

} // namespace vorma::app::dictation
