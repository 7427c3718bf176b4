/*
 * Turns a meeting folder or a clip into a PlaybackSource and maps between its two timelines. A
 * meeting is taken from its manifest if that lists anything playable, otherwise from a single
 * older file. Joining probes the files in order and lays them end to end, which fills the time map
 * that meeting_time_at() and playback_time_at() search. An empty map makes both timelines the
 * same.
 */
#include "app/audio_playback/source.h"

#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "app/audio/codec.h"
#include "app/audio/meeting_folder.h"
#include "app/audio/segment_manifest.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_playback {
namespace {

namespace fs = std::filesystem;

// JSON has no NaN or infinity, so these become null.
OrderedJson number_or_null(double value) {
  return std::isfinite(value) ? OrderedJson(value) : OrderedJson(nullptr);
}

// The manifest's playable entries; nothing for any kind of unreadable manifest.
std::vector<std::pair<fs::path, double>> manifest_entries(const fs::path& folder) {
  const fs::path manifest = folder / audio::kManifestFile;
  if (!audio::path_present(manifest)) return {};
  auto segments = audio::load_segment_manifest(manifest);
  if (!segments) return {};
  return manifest_shard_paths(folder, *segments);
}

// Each file starts where the measured lengths before it end, so gaps in meeting time vanish: 10 s
// at offset 0 and 5 s at offset 60 give {0, 0, 10} and {10, 60, 5}, 15 s in all.
Result<PlaybackSource> join_shards(const std::vector<std::pair<fs::path, double>>& shards) {
  PlaybackSource source;
  std::vector<fs::path> files;
  std::vector<audio::AudioFormat> formats;
  double position = 0;
  for (const auto& [path, offset] : shards) {
    auto format = audio::probe_audio_file(path);
    if (!format) return fail("segment {}: {}", path.filename().string(), format.error().message);
    source.time_map.push_back({position, offset, format->duration});
    files.push_back(path);
    formats.push_back(*format);
    position += format->duration;
  }
  // Runs after every file was probed, so an unreadable file is reported before a mismatch.
  for (std::size_t i = 1; i < formats.size(); ++i) {
    if (formats[i].sample_rate != formats[0].sample_rate)
      return fail("segment {} sample rate {} differs from segment 0 ({}) — refusing to chain "
                  "mixed-rate segments",
                  i, formats[i].sample_rate, formats[0].sample_rate);
    if (formats[i].channels != formats[0].channels)
      return fail("segment {} channel count {} differs from segment 0 ({}) — refusing to chain "
                  "mixed-channel segments",
                  i, formats[i].channels, formats[0].channels);
  }
  source.audio = std::move(files);
  source.duration = position;
  return source;
}

} // namespace

void to_json(OrderedJson& json, const TimeMapEntry& entry) {
  json = OrderedJson::object();
  json["playbackStart"] = number_or_null(entry.playback_start);
  json["meetingTimeStart"] = number_or_null(entry.meeting_time_start);
  json["duration"] = number_or_null(entry.duration);
}

std::string_view source_kind_name(SourceKind kind) {
  return kind == SourceKind::Meeting ? "meeting" : "voiceReference";
}

PlaybackSource samples_source(std::vector<float> samples, std::uint32_t sample_rate) {
  PlaybackSource source;
  // Must come before the move below, which takes the samples away. 8000 samples at 16000 Hz are
  // 0.5 s; a rate of 0 gives 0 instead of a division by zero.
  source.duration = sample_rate == 0 ? 0.0 : static_cast<double>(samples.size()) / sample_rate;
  source.audio =
      ClipSamples{std::make_shared<const std::vector<float>>(std::move(samples)), sample_rate};
  source.kind = SourceKind::VoiceReference;
  return source;
}

Result<PlaybackSource> build_playback_source(const fs::path& audio_dir,
                                             std::string_view meeting_id) {
  auto folder = audio::meeting_audio_folder(audio_dir, meeting_id);
  if (!folder || !audio::path_present(*folder)) return fail("missing");
  // Checked before anything playable is looked for, so raw capture files win over a finished
  // manifest.
  if (audio::has_raw_capture_files(*folder)) return fail("processing");

  // Once one entry is playable the manifest decides: if joining fails, that error is returned and
  // the older file is not tried.
  if (auto shards = manifest_entries(*folder); !shards.empty()) return join_shards(shards);

  auto legacy = audio::find_legacy_audio(*folder);
  if (!legacy) return fail("missing");
  const fs::path path = *folder / *legacy;
  VORMA_ASSIGN_OR_RETURN(auto format, audio::probe_audio_file(path));
  PlaybackSource source;
  source.audio = std::vector<fs::path>{path};
  source.duration = format.duration;
  return source;
}

std::vector<std::pair<fs::path, double>>
manifest_shard_paths(const fs::path& folder, std::span<const audio::AudioSegment> segments) {
  std::vector<std::pair<fs::path, double>> kept;
  for (const audio::AudioSegment& segment : segments) {
    if (!audio::is_plain_file_name(segment.file)) {
      // The name is logged as quoted JSON; the replace handler keeps bytes that are not UTF-8 from
      // throwing.
      log::warn(kPlaybackTarget, "ignoring non-plain segment filename: {}",
                Json(segment.file).dump(-1, ' ', false, Json::error_handler_t::replace));
      continue;
    }
    fs::path path = folder / segment.file;
    if (!audio::path_present(path)) continue;
    kept.emplace_back(std::move(path), segment.meeting_time_offset);
  }
  return kept;
}

double meeting_time_at(const PlaybackSource& source, double p) {
  const auto& map = source.time_map;
  if (map.empty()) return p;
  // Ranges exclude their end, so a position on a border belongs to the next stretch: with the map
  // above, 10 gives 60 and not 10.
  for (const TimeMapEntry& e : map)
    if (e.playback_start <= p && p < e.playback_start + e.duration)
      return p - e.playback_start + e.meeting_time_start;
  return map.back().meeting_time_start + map.back().duration;
}

double playback_time_at(const PlaybackSource& source, double m) {
  // NaN fails every comparison below and would otherwise land at the end of playback.
  if (std::isnan(m) || m < 0) m = 0;
  const auto& map = source.time_map;
  if (map.empty()) return m;
  for (const TimeMapEntry& e : map)
    if (e.meeting_time_start <= m && m < e.meeting_time_start + e.duration)
      return e.playback_start + (m - e.meeting_time_start);
  // In the gap, 30 matches no stretch and snaps to the one starting at 60, playback 10; 70 finds
  // none later and gives the end, 15.
  for (const TimeMapEntry& e : map)
    if (e.meeting_time_start > m) return e.playback_start;
  return map.back().playback_start + map.back().duration;
}

} // namespace vorma::app::audio_playback
