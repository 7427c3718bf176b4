#include "app/audio/split.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <system_error>
#include <vector>

#include "app/audio/codec.h"
#include "app/audio/meeting_folder.h"
#include "app/speaker/voiceref_migration.h"
#include "vorma-core/atomic_file.h"
#include "vorma-core/log.h"

namespace vorma::app::audio {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio";
namespace fs = std::filesystem;

fs::path split_tmp(const fs::path& path) { return path.string() + std::string(kSplitTmpSuffix); }

// The sample index of a time in a 16 kHz stream, halves away from zero.
std::int64_t sample_at(double seconds) { return std::llround(seconds * kSampleRate); }

// Writes `samples` over `target` through its `.split-tmp` neighbour, so a
// failure leaves the target whole. Errors name the step; the second is
// "rename {tmp} → {target}: {}", after `rename_prefix`.
Status rewrite_through_tmp(const fs::path& target, std::span<const float> samples,
                           std::string_view rename_prefix) {
  const fs::path tmp = split_tmp(target);
  std::error_code ec;
  if (auto written = write_mp3_file(tmp, samples); !written) {
    fs::remove(tmp, ec);
    return written;
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    const std::string reason = ec.message();
    fs::remove(tmp, ec);
    return fail("{}rename {} → {}: {}", rename_prefix, tmp.string(), target.string(), reason);
  }
  return {};
}

Status ensure_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("create new dir {}: {}", folder.string(), ec.message());
  return {};
}

class Split {
public:
  Split(fs::path source, fs::path target, double cut)
      : source_(std::move(source)), target_(std::move(target)), cut_(cut) {}

  // A meeting recorded in one stretch: its one file is cut in two.
  Status single_file(const std::string& file) {
    VORMA_ASSIGN_OR_RETURN(const auto samples, decode_audio_path(source_ / file));
    const std::int64_t k = sample_at(cut_);
    if (k <= 0 || k >= static_cast<std::int64_t>(samples.size()))
      return fail("split_audio: cut {}s out of decoded range ({}/{} samples)", cut_, k,
                  samples.size());
    const auto head = std::span(samples).first(static_cast<std::size_t>(k));
    const auto tail = std::span(samples).subspan(static_cast<std::size_t>(k));
    VORMA_TRY(ensure_folder(target_));
    VORMA_TRY(write_mp3_file(target_ / kMixedFile, tail));
    VORMA_TRY(rewrite_through_tmp(source_ / kMixedFile, head, "split_audio: "));
    cut_track_files(source_, target_, kMixedFile, kMixedFile, static_cast<std::size_t>(k));
    log::info(kTarget, "split_audio: single-session {}s split → original {} + new {}", cut_,
              (source_ / kMixedFile).string(), (target_ / kMixedFile).string());
    return {};
  }

  // A meeting of several stretches: each shard stays, moves or is cut. On an
  // error both folders still get the manifests of where the shards now lie.
  Status shards(std::vector<AudioSegment> segments) {
    std::stable_sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) {
      return a.meeting_time_offset < b.meeting_time_offset;
    });
    Status outcome;
    std::size_t i = 0;
    for (; i < segments.size(); ++i) {
      const AudioSegment* next = i + 1 < segments.size() ? &segments[i + 1] : nullptr;
      outcome = place(segments[i], next);
      if (!outcome) break;
    }
    if (!outcome) // the failed shard and those after it are still whole in the source folder
      for (; i < segments.size(); ++i)
        if (is_plain_file_name(segments[i].file) && path_present(source_ / segments[i].file))
          kept_.push_back(segments[i]);

    Status source_manifest = write_folder_manifest(source_, kept_);
    Status new_manifest = write_folder_manifest(target_, moved_);
    if (!outcome) {
      for (const Status* written : {&source_manifest, &new_manifest})
        if (!*written) log::error(kTarget, "split_audio: {}", written->error().message);
      return outcome;
    }
    VORMA_TRY(source_manifest);
    VORMA_TRY(new_manifest);
    log::info(kTarget, "split_audio: multi-shard {}s split → {} shards on original, {} on new",
              cut_, kept_.size(), moved_.size());
    return {};
  }

private:
  Status place(const AudioSegment& segment, const AudioSegment* next) {
    if (!is_plain_file_name(segment.file)) {
      log::warn(kTarget, "{}", non_plain_segment_warning(segment.file));
      return {};
    }
    const fs::path path = source_ / segment.file;
    if (!path_present(path)) {
      log::warn(kTarget, "split_audio: missing shard {}, skipping", segment.file);
      return {};
    }
    if (segment.meeting_time_offset >= cut_) {
      VORMA_TRY(ensure_folder(target_));
      const std::string name = next_name();
      std::error_code ec;
      fs::rename(path, target_ / name, ec);
      if (ec)
        return fail("move shard {} → {}: {}", path.string(), (target_ / name).string(),
                    ec.message());
      move_track_files(source_, segment.file, target_, name);
      moved_.push_back({name, segment.meeting_time_offset - cut_});
      return {};
    }
    if (next && cut_ >= next->meeting_time_offset) {
      kept_.push_back(segment);
      return {};
    }
    VORMA_ASSIGN_OR_RETURN(const auto samples, decode_audio_path(path));
    const double end = segment.meeting_time_offset + double(samples.size()) / kSampleRate;
    if (cut_ >= end) {
      kept_.push_back(segment);
      return {};
    }
    const auto k = static_cast<std::size_t>(std::min<std::int64_t>(
        sample_at(cut_ - segment.meeting_time_offset), static_cast<std::int64_t>(samples.size())));
    VORMA_TRY(ensure_folder(target_));
    const std::string name = next_name();
    VORMA_TRY(write_mp3_file(target_ / name, std::span(samples).subspan(k)));
    moved_.push_back({name, 0.0});
    VORMA_TRY(rewrite_through_tmp(path, std::span(samples).first(k), ""));
    cut_track_files(source_, target_, segment.file, name, k);
    kept_.push_back(segment);
    return {};
  }

  std::string next_name() { return fmt::format("audio_{}.mp3", counter_++); }

  fs::path source_;
  fs::path target_;
  double cut_;
  unsigned counter_ = 0;
  std::vector<AudioSegment> kept_;
  std::vector<AudioSegment> moved_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

Status split_audio(const fs::path& audio_dir, const fs::path& voicerefs_dir,
                   std::string_view source_id, std::string_view new_id, double cut_seconds) {
  if (!(cut_seconds > 0.0))
    return fail("split_audio: cut_time must be positive, got {}", cut_seconds);
  const auto source = meeting_audio_folder(audio_dir, source_id);
  if (!source) return fail("split_audio: unsafe meeting id {}", source_id);
  const auto target = meeting_audio_folder(audio_dir, new_id);
  if (!target) return fail("split_audio: unsafe meeting id {}", new_id);

  if (const std::size_t copied = speaker::migrate_voiceref_shards(voicerefs_dir, source_id, new_id,
                                                                  -cut_seconds, /*move=*/false))
    log::info(kTarget, "split_audio: copied {} voiceref shard(s) {} → {}", copied, source_id,
              new_id);

  std::error_code ec;
  if (!fs::is_directory(*source, ec)) {
    log::info(kTarget, "split_audio: no audio dir for {}, nothing to do", source_id);
    return {};
  }
  const auto started = std::chrono::steady_clock::now();
  Split split(*source, *target, cut_seconds);

  const fs::path manifest = *source / kManifestFile;
  if (!path_present(manifest)) {
    const auto file = find_legacy_audio(*source);
    if (!file) {
      log::info(kTarget, "split_audio: no playable audio in {}, nothing to do", source_id);
      return {};
    }
    if (!file->ends_with(".mp3")) {
      log::warn(kTarget,
                "split_audio: source {} is not MP3 — leaving audio on original, new meeting "
                "will have no audio",
                *file);
    } else {
      VORMA_TRY(split.single_file(*file));
    }
  } else {
    VORMA_ASSIGN_OR_RETURN(auto segments, load_segment_manifest(manifest));
    const auto foreign = std::find_if(segments.begin(), segments.end(),
                                      [](const auto& s) { return !s.file.ends_with(".mp3"); });
    if (foreign != segments.end()) {
      log::warn(kTarget,
                "split_audio: manifest contains non-MP3 shard {} — leaving audio on original",
                foreign->file);
    } else {
      VORMA_TRY(split.shards(std::move(segments)));
    }
  }
  log::info(kTarget, "split_audio: completed {} → {} at {:.1f}s in {:.2f}s", source_id, new_id,
            cut_seconds, seconds_since(started));
  return {};
}

Status write_folder_manifest(const fs::path& folder, std::span<const AudioSegment> segments) {
  const fs::path manifest = folder / kManifestFile;
  std::error_code ec;
  if (segments.empty()) {
    fs::remove(manifest, ec);
    return {};
  }
  if (segments.size() == 1) {
    // A folder without manifest starts at meeting time 0: the offset goes.
    const std::string& file = segments.front().file;
    if (file != kMixedFile) {
      if (!is_plain_file_name(file)) {
        log::warn(kTarget, "{}", non_plain_segment_warning(file));
      } else if (path_present(folder / file)) {
        fs::rename(folder / file, folder / kMixedFile, ec);
        if (ec)
          return fail("rename {} → {}: {}", (folder / file).string(),
                      (folder / kMixedFile).string(), ec.message());
        move_track_files(folder, file, folder, kMixedFile);
      }
    }
    fs::remove(manifest, ec);
    return {};
  }
  auto text = serialize_segment_manifest(segments);
  if (!text) return fail("serialise manifest: {}", text.error().message);
  return write_file_atomically(manifest, *text); // "write {path}: {cause}"
}

void cut_track_files(const fs::path& source_folder, const fs::path& new_folder,
                     std::string_view source_name, std::string_view new_name,
                     std::size_t cut_sample) {
  const auto [source_mic, source_system] = track_file_names(source_name);
  const auto [new_mic, new_system] = track_file_names(new_name);
  for (const auto& [from, to] : {std::pair{source_mic, new_mic}, {source_system, new_system}}) {
    const fs::path source = source_folder / from;
    if (!path_present(source)) continue;
    const fs::path target = new_folder / to;
    Status cut = [&]() -> Status {
      VORMA_ASSIGN_OR_RETURN(const auto samples, decode_audio_path(source));
      const std::size_t m = std::min(cut_sample, samples.size());
      VORMA_TRY(write_mp3_file(target, std::span(samples).subspan(m)));
      return rewrite_through_tmp(source, std::span(samples).first(m), "");
    }();
    if (!cut) {
      log::error(kTarget, "split_audio: track {} not cut: {}", from, cut.error().message);
      std::error_code ec;
      fs::remove(target, ec);
      fs::remove(split_tmp(source), ec);
    }
  }
}

} // namespace vorma::app::audio
