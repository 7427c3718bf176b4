// The live picture of a lane: one `PreviewItem` (the growing live line, whose
// id becomes the committed segment's id) and a `TentativeTracker` that changes
// the line's speaker hint only after two agreeing answers in a row. Fed every
// `LaneOutput` of the lane in order, on the lane's worker thread.
//
//   PreviewItem item; TentativeTracker tracker;
//   for (auto& output : outputs)
//     track_tentative(std::move(output), lane, commit, item, tracker, host);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorma-engine/lane/engine_event.h"
#include "vorma-engine/lane/lane_output.h"
#include "vorma-engine/lane/utterance.h"

namespace vorma::engine {

// Lane 0 is the microphone, lane 1 the system audio.
using Lane = std::uint8_t;

// "microphone" for lane 0, "system" otherwise.
std::string_view lane_source_name(Lane lane);

// The live line of a lane. No item exists before the first one begins.
struct PreviewItem {
  std::optional<std::string> id; // lowercase UUID v4
  std::string text;
  std::optional<SpeakerMatch> speaker;
  std::uint64_t utterance_id = 0;
  std::uint64_t start_ms = 0;

  bool exists() const { return id.has_value(); }
};

struct TentativeTracker {
  // Speaker id of the last answer, waiting for confirmation; none also stands
  // for the answer "no candidate".
  std::optional<std::string> pending;
  // Speaker id of the hint now shown.
  std::optional<std::string> shown;
  // Answers in a row that matched pending.
  std::uint64_t streak = 0;
};

// The host's answers to a tentative-speaker question.
struct NoAnswer {};
struct NoCandidate {};
struct TentativeCandidate {
  SpeakerMatch speaker;
  std::optional<float> distance;
  std::string tier; // the host's rule that chose the candidate
};
using TentativeAnswer = std::variant<NoAnswer, NoCandidate, TentativeCandidate>;

// The engine host's table of operations that the engine's workers call:
// utterances of every state, the other engine events, the lane's locked
// speaker, tentative-speaker questions and the live cuts of the shown line.
// Safe to call from several threads at once; the host serialises what it needs.
class TentativeHost {
public:
  virtual ~TentativeHost() = default;
  virtual void deliver_utterance(CommittedUtterance utterance) = 0;
  virtual void emit_event(EngineEvent event) = 0;
  virtual std::optional<SpeakerMatch> locked_speaker(Lane lane) = 0;
  virtual TentativeAnswer tentative_speaker(std::span<const float> embedding, Lane lane,
                                            std::optional<std::string_view> shown) = 0;
  // Records, for the live line `preview_item_id`, the time of a live cut:
  // the session's time base plus split_ms.
  virtual void note_live_split(Lane lane, std::string_view preview_item_id,
                               std::uint64_t split_ms) = 0;
};

// Where finished segments go: the lane's commit queue. The implementation
// blocks while the queue is full, counts the time blocked and reports a commit
// worker that is gone.
class CommitHandoff {
public:
  virtual ~CommitHandoff() = default;
  virtual void hand_off(FinishedUtterance utterance) = 0;
};

// Handles one output: live line events to the host, speaker hints, and the
// hand-off of finished segments.
void track_tentative(LaneOutput output, Lane lane, CommitHandoff& commit, PreviewItem& item,
                     TentativeTracker& tracker, TentativeHost& host);

// A new live line with a fresh id; returns a copy of the id.
std::string begin_preview_item(PreviewItem& item, std::uint64_t utterance_id,
                               std::uint64_t start_ms);

// Keeps the item when it belongs to utterance_id, else begins a new one.
void ensure_preview_item(PreviewItem& item, std::uint64_t utterance_id, std::uint64_t start_ms);

void set_preview_speaker(PreviewItem& item, std::optional<SpeakerMatch> speaker);

// Starts the hint from the lane's locked speaker, or from nothing.
void seed_locked_speaker(Lane lane, TentativeTracker& tracker, PreviewItem& item,
                         TentativeHost& host);

void reset_tentative_tracker(TentativeTracker& tracker);

// A partial utterance event; end time absent.
CommittedUtterance partial_utterance_event(std::string id, Lane lane, std::string text,
                                           std::uint64_t start_ms,
                                           std::optional<SpeakerMatch> speaker,
                                           std::optional<std::vector<WordTiming>> word_timings);

// Word times (ms) moved to seconds from the session start: (base + t) / 1000,
// with t cut to maximum_ms when clamp is set. An empty list gives none.
std::optional<std::vector<WordTiming>> offset_word_timings(std::span<const WordTimingMs> timings,
                                                           std::uint64_t base_ms, bool clamp,
                                                           std::uint64_t maximum_ms);

} // namespace vorma::engine
