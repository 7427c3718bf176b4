// What playback plays: a meeting's stretch files joined into one gapless
// timeline with a two-way map to meeting time, or a clip held as samples.
//
//   auto source = build_playback_source(state.audio_dir, meeting_id);  // "missing", ...
//   double meeting = meeting_time_at(*source, 12.0);  // playback 12 s in meeting time
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::audio {
struct AudioSegment;
}

namespace vorma::app::audio_playback {

inline constexpr std::string_view kPlaybackTarget = "vorma_app::audio_playback";

// One stretch file's place on both timelines, in seconds.
struct TimeMapEntry {
  double playback_start = 0;
  double meeting_time_start = 0;
  double duration = 0;
  bool operator==(const TimeMapEntry&) const = default;
};
// {"playbackStart", "meetingTimeStart", "duration"}; non-finite numbers as null.
void to_json(OrderedJson& json, const TimeMapEntry& entry);

enum class SourceKind { Meeting, VoiceReference };
// "meeting" or "voiceReference".
std::string_view source_kind_name(SourceKind kind);

// Mono float samples shared between the source and the sounds cut from it.
struct ClipSamples {
  std::shared_ptr<const std::vector<float>> samples;
  std::uint32_t sample_rate = 0;
};

// Immutable once built; shared by the session, the chain and the snapshots.
struct PlaybackSource {
  // One entry per file of a multi-stretch meeting, in playback order; empty
  // for a single older file or samples (playback time is meeting time).
  std::vector<TimeMapEntry> time_map;
  std::variant<std::vector<std::filesystem::path>, ClipSamples> audio;
  double duration = 0; // seconds of playback
  SourceKind kind = SourceKind::Meeting;
};

// A "voiceReference" source over mono samples at `sample_rate`.
PlaybackSource samples_source(std::vector<float> samples, std::uint32_t sample_rate);

// The meeting's source from `<audio_dir>/<meeting_id>`, opening each file's
// metadata only. Errors: "missing" (no folder, not a meeting id, nothing
// playable), "processing" (raw capture files present), the probe's text for a
// single older file, "segment {name}: {probe text}" for a listed stretch, and
// the mixed-rate and mixed-channel refusals.
Result<PlaybackSource> build_playback_source(const std::filesystem::path& audio_dir,
                                             std::string_view meeting_id);

// The manifest entries that may be played: (full path, meeting-time offset),
// in manifest order. A name that is not one plain file name is skipped with
// a warning; a file that is gone is skipped silently.
std::vector<std::pair<std::filesystem::path, double>>
manifest_shard_paths(const std::filesystem::path& folder,
                     std::span<const audio::AudioSegment> segments);

// Meeting seconds at playback position `playback_seconds`; past the end, the
// meeting time at which the recording ends.
double meeting_time_at(const PlaybackSource& source, double playback_seconds);

// Playback seconds at meeting time `meeting_seconds` (negative or NaN: 0); a
// time between or before stretches snaps forward to the next stretch, a time
// after the last to the end of playback.
double playback_time_at(const PlaybackSource& source, double meeting_seconds);

} // namespace vorma::app::audio_playback
