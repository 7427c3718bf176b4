// The audio path of a lane: each audio block is gathered into 4160-sample
// chunks, run through the voice activity gate, opens, grows and closes
// utterances, drives the streaming preview over the open utterance and ticks
// the live split; the results come back as `LaneOutput`s, whose times the
// `CaptureTimeline` moves onto the capture clock before they are delivered.
//
//   start_capture_timeline(timeline, anchor);                    // SessionStarted
//   std::vector<LaneOutput> outputs;
//   if (auto ok = process_audio_block(pipeline, timeline, block.samples, block.frame_time,
//   outputs))
//     deliver_lane_outputs(timeline, std::move(outputs), lane, commit, item, tracker, host, notes);
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-engine/lane/lane_output.h"
#include "vorma-engine/lane/pipeline.h"
#include "vorma-engine/lane/tentative_tracking.h"

namespace vorma::engine {

// Anchors kept by a timeline, and the late-block run that adds one.
inline constexpr std::size_t kMaxTimelineAnchors = 4096;
inline constexpr std::uint64_t kLateGapMs = 51;
inline constexpr std::uint32_t kLateRunBlocks = 50;

// Maps audio time (ms from the samples received) onto the capture clock (ms
// since the session anchor), re-anchoring when blocks keep arriving late. State
// of the lane's worker thread.
struct CaptureTimeline {
  bool enabled = false;
  std::uint64_t anchor = 0; // frame_time clock, 100 ns units
  bool gap_run = false;
  std::uint64_t gap_min = 0;
  std::uint32_t gap_count = 0;
  // (audio ms, capture ms), oldest first.
  std::deque<std::pair<std::uint64_t, std::uint64_t>> anchors;
  std::uint64_t samples_received = 0;
};

// A fresh timeline for a session; enabled only with an anchor.
void start_capture_timeline(CaptureTimeline& timeline, std::optional<std::uint64_t> anchor);

// Accounts one block of n samples stamped frame_time (nothing when disabled).
void note_capture_block(CaptureTimeline& timeline, std::uint64_t n, std::uint64_t frame_time);

// Audio ms → capture ms through the newest anchor at or before t (or the
// oldest, clamped at 0); t itself when disabled or without anchors.
std::uint64_t to_capture_ms(const CaptureTimeline& timeline, std::uint64_t t);

// Replaces every ms field of the output by its capture time.
void map_output_times(const CaptureTimeline& timeline, LaneOutput& output);

// One preview-step split check: `live_split_step` on the open utterance, then
// the split embedder refresh (at once after a cut, else once per 16000 new
// samples from 32000 on, or sooner once the utterance was cut).
vorma::Result<void> live_split_tick(Pipeline& pipeline, std::vector<LaneOutput>& outputs);

// Handles one audio block. The outputs are appended only when the whole block
// succeeded; a failing recogniser call returns its error and drops the
// block's outputs (samples still in the accumulator stay).
vorma::Result<void> process_audio_block(Pipeline& pipeline, CaptureTimeline& timeline,
                                        std::span<const float> samples, std::uint64_t frame_time,
                                        std::vector<LaneOutput>& outputs);

// Moves the outputs onto the capture clock, tells the host of the first cut
// while the item being cut still exists, then tracks each output in order.
void deliver_lane_outputs(const CaptureTimeline& timeline, std::vector<LaneOutput> outputs,
                          Lane lane, CommitHandoff& commit, PreviewItem& item,
                          TentativeTracker& tracker, TentativeHost& host);

} // namespace vorma::engine
