/*
 * Turns a playback source into sound queued on a player, and keeps an output stream open to play
 * it. A source made of files becomes a sound that decodes them one after another, while a clip
 * becomes a sound read from memory. In both cases the start time is turned into a place to begin
 * before anything is appended, so a refused source leaves the player's queue as it was. When there
 * is no stream, or its error callback has set the shared flag, a new stream is opened and the
 * session is queued again from the position it had reached.
 */
#include "app/audio_playback/chain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include "app/audio/codec.h"
#include "app/audio_playback/controller.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_playback {
namespace {

namespace fs = std::filesystem;

// A meeting's files one after the other: the first decoder is open already,
// the rest are opened on the audio thread when the chain reaches them.
class ChainSound final : public Sound {
public:
  ChainSound(std::unique_ptr<audio::MediaDecoder> first, std::vector<fs::path> rest)
      : format_(first->format()), decoder_(std::move(first)), rest_(std::move(rest)) {}

  // The format reported for the chain is the first file's copy, so it can still be read after
  // decoder_ has become null at the end.
  std::uint32_t sample_rate() const override { return format_.sample_rate; }
  std::uint16_t channels() const override { return format_.channels; }

  // A file that yields no more frames is replaced within the same call, so a return of 0 means the
  // whole chain is over and never just the end of one file.
  std::size_t read(std::span<float> interleaved) override {
    while (decoder_) {
      if (std::size_t frames = decoder_->read(interleaved); frames > 0) return frames;
      // Assigning here destroys the finished decoder. A null result ends the loop, and later reads
      // return 0 at once.
      decoder_ = open_next();
    }
    return 0;
  }

private:
  // The next file that opens; a file that does not is skipped.
  std::unique_ptr<audio::MediaDecoder> open_next() {
    while (next_ < rest_.size()) {
      // The index moves on before the open is tried, so a file that fails is passed over once and
      // cannot hold the loop.
      const fs::path& path = rest_[next_++];
      auto decoder = audio::open_media_decoder(path);
      if (decoder) return std::move(*decoder);
      log::warn(kPlaybackTarget, "audio_playback: {} path={} error={}",
                decoder.error().stage == audio::MediaOpenError::Stage::Open
                    ? "open segment failed mid-play"
                    : "decoder construction failed mid-play",
                path.string(), decoder.error().text);
    }
    return nullptr;
  }

  // Must stay declared before decoder_: members are initialised in declaration order, and the
  // constructor reads the format from `first` before moving it away.
  audio::AudioFormat format_;
  std::unique_ptr<audio::MediaDecoder> decoder_;
  std::vector<fs::path> rest_;
  // Index in rest_ of the next file to try; it only grows.
  std::size_t next_ = 0;
};

// Mono samples at one rate, played once.
class SamplesSound final : public Sound {
public:
  SamplesSound(std::vector<float> samples, std::uint32_t rate)
      : samples_(std::move(samples)), rate_(rate) {}

  std::uint32_t sample_rate() const override { return rate_; }
  std::uint16_t channels() const override { return 1; }

  std::size_t read(std::span<float> interleaved) override {
    // at_ never passes the size, so the subtraction cannot wrap. With 10 samples and at_ at 8, a
    // span of 4 gets 2, and the next read gets 0, which ends the sound.
    const std::size_t n = std::min(interleaved.size(), samples_.size() - at_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(at_), n, interleaved.begin());
    at_ += n;
    // With one channel, the sample count is also the frame count.
    return n;
  }

private:
  std::vector<float> samples_;
  std::uint32_t rate_;
  std::size_t at_ = 0;
};

// Rounded half away from zero; negative and NaN give 0, too large saturates.
std::uint64_t start_sample(double seconds, std::uint32_t rate) {
  const double product = std::round(seconds * rate);
  // Comparisons with NaN are false, so the negated form catches it; `product <= 0` would let it
  // reach the cast.
  if (!(product > 0)) return 0;
  // The bound is 2 to the 64th, the first value that does not fit; casting it or anything larger
  // would be undefined.
  if (product >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(product);
}

// Entry i of the time map is taken to describe file i. With stretches of 1 s and 2 s, a start of
// 1.5 picks index 1 and offset 0.5. Without a map the chain begins in the first file, with the
// start itself as offset.
Status open_file_chain(Player& player, const PlaybackSource& source,
                       const std::vector<fs::path>& files, double start) {
  if (files.empty()) return fail("no segments to play");
  if (!(start >= 0)) start = 0;

  std::size_t index = 0;
  double offset = start;
  const auto& map = source.time_map;
  if (!map.empty()) {
    auto entry = std::find_if(map.begin(), map.end(), [start](const TimeMapEntry& e) {
      // The end is exclusive, so a start exactly on a boundary goes to the next stretch at offset
      // 0. Taking the first match relies on the map being in playback order.
      return start < e.playback_start + e.duration;
    });
    if (entry == map.end()) {
      // A start at or past the end still opens a chain: the last file, sought to its end.
      index = map.size() - 1;
      offset = map.back().duration;
    } else {
      index = static_cast<std::size_t>(entry - map.begin());
      offset = start - entry->playback_start;
    }
    // Guards against a map longer than the file list. The list is known not to be empty here, so
    // the subtraction cannot wrap.
    index = std::min(index, files.size() - 1);
  }
  // A start that falls before the chosen entry gives a negative offset, which becomes the start of
  // that file.
  offset = std::max(offset, 0.0);

  const fs::path& path = files[index];
  auto decoder = audio::open_media_decoder(path);
  if (!decoder)
    return fail("{} segment {}: {}",
                decoder.error().stage == audio::MediaOpenError::Stage::Open ? "open" : "decode",
                path.string(), decoder.error().text);
  if (offset > 0) {
    // A failed seek is not a failure of the chain: it is logged and the file plays from wherever
    // the decoder stands.
    if (auto sought = (*decoder)->seek(offset); !sought)
      log::warn(kPlaybackTarget,
                "audio_playback: in-segment seek failed; restarting at segment start "
                "first_path={} error={}",
                path.string(), sought.error().message);
  }
  // Files before the index are left out and never opened. When the index is the last one, this
  // range is empty.
  std::vector<fs::path> rest(files.begin() + static_cast<std::ptrdiff_t>(index) + 1, files.end());
  player.append(std::make_unique<ChainSound>(std::move(*decoder), std::move(rest)));
  return {};
}

Status open_samples_chain(Player& player, const ClipSamples& clip, double start) {
  if (clip.sample_rate == 0) return fail("voice ref has zero sample rate");
  static const std::vector<float> kNone;
  const std::vector<float>& all = clip.samples ? *clip.samples : kNone;
  // Capping at the size makes a late start an empty sound and not an error: 2 s at 16000 Hz is
  // sample 32000, cut to 16000 in a clip of 1 s.
  const std::uint64_t first =
      std::min<std::uint64_t>(start_sample(start, clip.sample_rate), all.size());
  // The sound gets its own copy of the remaining samples, so it does not depend on the clip
  // staying alive.
  player.append(std::make_unique<SamplesSound>(
      std::vector<float>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end()),
      clip.sample_rate));
  return {};
}

} // namespace

Status open_playback_chain(Player& player, const PlaybackSource& source, double start_seconds) {
  if (const auto* files = std::get_if<std::vector<fs::path>>(&source.audio))
    return open_file_chain(player, source, *files, start_seconds);
  return open_samples_chain(player, std::get<ClipSamples>(source.audio), start_seconds);
}

// Touches no controller state but the atomic flag, so it needs no lock; the rebuild waits for the
// next ensure_sink_alive.
void on_stream_error(std::atomic<bool>& stream_failed, const std::string& error) {
  log::error(kPlaybackTarget, "audio_playback: output stream failed; playback ends here error={}",
             error);
  stream_failed.store(true);
}

Status ensure_sink_alive(PlaybackController& controller, PlaybackLocked& locked) {
  const bool was_failed = controller.stream_failed.load();
  if (!was_failed && locked.device_sink) return {};

  auto device = controller.output().default_device();
  // The lookup can fail, or succeed without finding a device; both end in the same error to the
  // caller.
  if (!device || !*device) {
    log::warn(kPlaybackTarget, "audio_playback: enumerate default device failed error={}",
              device ? std::string("no default output device") : device.error().message);
    return fail(std::string(kOutputUnavailable));
  }
  // The callback keeps a reference to the controller's flag, so the controller must outlive the
  // stream. Opening comes before any change to `locked`, which is why a failure leaves the session
  // as it was.
  auto sink = controller.output().open_stream(
      **device, [&failed = controller.stream_failed](const std::string& error) {
        on_stream_error(failed, error);
      });
  if (!sink) {
    log::warn(kPlaybackTarget, "audio_playback: open default stream failed error={}",
              sink.error().message);
    return fail(std::string(kOutputUnavailable));
  }

  if (locked.session) {
    PlaybackSession& session = *locked.session;
    // The player counts from where its sound began, so the base is added: base 12 and player 3
    // give 15. This, the paused state and the queue must be read before the old player is
    // destroyed.
    double position = session.base_position + session.player->position();
    if (!std::isnan(session.source->duration))
      position = std::min(position, session.source->duration);
    const bool paused = session.player->is_paused();
    const bool had_sound = session.player->queued() > 0;
    // The old player goes while its sink still exists; the sink itself is replaced further down.
    session.player.reset();
    session.player = (*sink)->connect_player(locked.volume);
    session.base_position = position;
    bool dropped = false;
    // A session whose sound had already run out gets a new player but no new sound.
    if (had_sound) {
      if (auto chained = open_playback_chain(*session.player, *session.source, position);
          !chained) {
        log::warn(kPlaybackTarget,
                  "audio_playback: re-append after sink rebuild failed; dropping session error={}",
                  chained.error().message);
        // From here the `session` reference dangles, so `dropped` keeps the code below from using
        // the session. The function still succeeds, because the sink itself is fine.
        locked.session.reset();
        dropped = true;
      }
    }
    if (!dropped && !paused) locked.session->player->resume();
  }

  locked.device_sink = std::move(*sink);
  controller.stream_failed.store(false);
  if (was_failed)
    log::info(kPlaybackTarget, "audio_playback: device sink rebuilt after stream failure");
  else
    log::debug(kPlaybackTarget, "audio_playback: device sink opened");
  return {};
}

} // namespace vorma::app::audio_playback
