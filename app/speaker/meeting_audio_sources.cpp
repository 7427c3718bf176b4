/*
 * Builds one function that answers audio requests for a meeting by asking several sources in turn
 * and returning the first clip found. Shards are opened once, while the extractor is being built;
 * legacy files are decoded by the first request that reaches them. Copies of the extractor share
 * one legacy cache through a shared pointer, and a mutex covers both loading it and cutting from
 * it.
 */
#include "app/speaker/meeting_audio_sources.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/audio/codec.h"
#include "app/speaker/voiceref_shards.h"
#include "vorma-core/file_bytes.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "vorma_app::voiceref_audio";

// Negative and NaN to 0, too large to the largest value.
std::size_t saturating(double value) {
  // The negated comparison also catches NaN. Casting a negative, NaN or too large double to an
  // unsigned integer is undefined, so both bounds are tested before the cast.
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

// Asks `first`, and `second` with the same arguments only when `first` has nothing.
ClipExtractor chain(ClipExtractor first, ClipExtractor second) {
  return [first = std::move(first), second = std::move(second)](
             std::string_view source, double start, double end) -> std::optional<Clip> {
    if (auto clip = first(source, start, end)) return clip;
    return second(source, start, end);
  };
}

// One legacy per-source file, decoded whole on first use.
struct LegacyTrack {
  // kFailed is kept apart from kEmpty so that a missing or broken file is not read again on each
  // request.
  enum class State { kEmpty, kLoaded, kFailed };
  fs::path path;
  State state = State::kEmpty;
  // Seconds on the meeting's timeline at which sample 0 lies.
  double offset = 0;
  std::vector<float> samples;
};

// The meeting's two legacy files ("{meeting}.mic.data", "{meeting}.system.data"),
// each tried at most once; one lock around both caches.
class LegacyTrackSource {
public:
  LegacyTrackSource(const fs::path& voicerefs, std::string_view meeting_id)
      : meeting_id_(meeting_id) {
    mic_.path = legacy_voiceref_path(voicerefs, meeting_id, 0);
    system_.path = legacy_voiceref_path(voicerefs, meeting_id, 1);
  }

  std::optional<Clip> window(std::string_view source, double start, double end) {
    // Held through the decoding too, so two first requests cannot load the same track twice; a
    // request for the other source waits as well.
    std::lock_guard lock(mutex_);
    LegacyTrack* track = source == "system" ? &system_ : source == "microphone" ? &mic_ : nullptr;
    if (!track) {
      log::warn(kTarget, "voiceref: unknown source '{}' \u2014 no audio", source);
      return std::nullopt;
    }
    if (track->state == LegacyTrack::State::kEmpty) load(*track);
    if (track->state != LegacyTrack::State::kLoaded) return std::nullopt;

    // A start before the file is refused, not moved forward, whereas an end past the file is
    // shortened below. Written negated so that a NaN start is refused too.
    if (!(start >= track->offset)) return std::nullopt;
    const double s = start - track->offset;
    const double e = end - track->offset;
    if (!(s < e)) return std::nullopt;
    // With offset 1.0, a request for 3.0 to 3.5 becomes 2.0 to 2.5 seconds into the file, which at
    // 16000 samples per second is samples 32000 up to 40000.
    const std::size_t first = saturating(std::floor(s * audio::kSampleRate));
    const std::size_t last =
        std::min(saturating(std::floor(e * audio::kSampleRate)), track->samples.size());
    // Covers a start past the last sample and a track without samples, and keeps the subtraction
    // below from wrapping around.
    if (first >= last) return std::nullopt;
    return clip_from_samples(std::span<const float>(track->samples).subspan(first, last - first));
  }

private:
  void load(LegacyTrack& track) {
    if (auto loaded = decode(track); !loaded) {
      log::debug(kTarget, "voiceref: cannot load {}: {}", track.path.string(),
                 loaded.error().message);
      track.state = LegacyTrack::State::kFailed;
      return;
    }
    track.state = LegacyTrack::State::kLoaded;
  }

  // May set the offset and still fail; window() checks the state before it uses either field.
  Status decode(LegacyTrack& track) const {
    auto read = vorma::read_file_bytes(track.path);
    if (!read) return fail("read {}: {}", track.path.string(), read.error().message);
    std::vector<std::uint8_t> bytes(read->begin(), read->end());
    if (bytes.size() < kShardHeaderBytes)
      return fail("voiceref file too short for {}-byte header ({} bytes total)", kShardHeaderBytes,
                  bytes.size());
    // Runs over the whole buffer, header included, and must come before the offset and the MP3
    // data are taken from it.
    scramble_voiceref_bytes(bytes, meeting_id_, 0);
    track.offset = voiceref_header_offset(std::span(bytes).first<kShardHeaderBytes>());
    // A file of the header alone holds no audio, which is no decoding error.
    if (bytes.size() == kShardHeaderBytes) return {};
    VORMA_ASSIGN_OR_RETURN(track.samples, audio::decode_audio_file(
                                              std::span(bytes).subspan(kShardHeaderBytes), "mp3"));
    return {};
  }

  std::string meeting_id_;
  std::mutex mutex_;
  LegacyTrack mic_;
  LegacyTrack system_;
};

} // namespace

ClipExtractor meeting_audio_sources(std::optional<ClipExtractor> primary, const fs::path& voicerefs,
                                    std::string_view meeting_id) {
  // The end of the chain, so that the caller gets a callable extractor even when the id is refused
  // below.
  ClipExtractor meeting = [](std::string_view, double, double) -> std::optional<Clip> {
    return std::nullopt;
  };
  if (is_voiceref_meeting_id(meeting_id)) {
    // The source holds a mutex and cannot be copied; the shared pointer lets copies of the lambda
    // use the same cache.
    auto legacy = std::make_shared<LegacyTrackSource>(voicerefs, meeting_id);
    meeting = [legacy](std::string_view source, double start, double end) {
      return legacy->window(source, start, end);
    };
    // The id is copied into the lambda because the view may not outlive the extractor.
    if (auto shards = open_shard_set(voicerefs, meeting_id); !shards.empty())
      meeting =
          chain([shards = std::move(shards), id = std::string(meeting_id)](
                    std::string_view source, double start,
                    double end) { return read_shard_set_window(shards, id, source, start, end); },
                std::move(meeting));
  }
  // The optional can hold an extractor that is itself empty, so both are tested. A primary is used
  // even when the meeting id was refused.
  if (primary && *primary) return chain(std::move(*primary), std::move(meeting));
  return meeting;
}

} // namespace vorma::app::speaker
