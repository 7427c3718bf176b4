#include "app/audio_capture/mp3_encoder/tail_recovery.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "app/audio_capture/mp3_encoder/info_frame.h"
#include "app/audio_capture/mp3_encoder/mixer.h"
#include "app/audio_capture/mp3_encoder/stream.h"
#include "app/audio_capture/mp3_encoder/tail_journal.h"
#include "vorma-core/file_bytes.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "vorma_app::audio_capture";
constexpr std::uint64_t kFrameSamples = 576; // MPEG-2 Layer III
// The first samples a decoder plays of a LAME stream are its encoder delay
// (576) and the decoder's own (529): a stream of n whole audio frames has
// played the timeline up to n * 576 - 1105.
constexpr std::uint64_t kDecodedDelay = 576 + 529;
// A journal holds a few seconds; more is a file whose writes failed early.
constexpr std::uint64_t kMaxRecoveredSamples = 60 * kSamplesPerSecond;
// How far a sane record can lie past the audio the files hold, or away from
// the other lane's audio: the encoder writes 2 s behind the newest block,
// flushes every half second, and the limiter and LAME hold a little more.
constexpr std::uint64_t kTailReachSamples = 5 * kSamplesPerSecond;
// A capture clock that runs a little fast places blocks ahead of the system
// clock, and the wall clock may have been set a little: what a session can
// have recorded is its journal's span of wall time, a hundredth more, and the
// reach above.
constexpr double kClockSlack = 1.01;

enum class Content { Mixed, Mic, System };
struct SessionFile {
  std::string_view name;
  SinkLayout layout;
  Content content;
};
constexpr SessionFile kSessionFiles[] = {
    {"audio.mp3", SinkLayout::Tagged, Content::Mixed},
    {"audio.data", SinkLayout::Plain, Content::Mixed},
    {"audio.mic.mp3", SinkLayout::Tagged, Content::Mic},
    {"audio.system.mp3", SinkLayout::Tagged, Content::System},
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Whether `lane` holds audio within a few seconds of `record`.
bool near_audio_of(const std::vector<TailRecord>& lane, const TailRecord& record) {
  return std::ranges::any_of(lane, [&](const TailRecord& other) {
    return other.start <= saturating_add(record.end(), kTailReachSamples) &&
           record.start <= saturating_add(other.end(), kTailReachSamples);
  });
}

// The records of `lane` that start within `reach` or near the other lane's audio.
std::vector<TailRecord> sane_records(std::vector<TailRecord> lane,
                                     const std::vector<TailRecord>& other, std::uint64_t reach) {
  std::erase_if(lane, [&](const TailRecord& record) {
    return record.start > reach && !near_audio_of(other, record);
  });
  return lane;
}

// The timeline a lane's journal can hold: from the session's start to the
// journal's last write, on the wall clock. Nothing when that cannot be told
// (a journal of the older form, a start that is no time or lies after the
// write), and the records are then bounded only by each other.
std::optional<std::uint64_t> recordable_samples(const fs::path& path,
                                                std::optional<double> session_start) {
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec || !session_start || !std::isfinite(*session_start)) return std::nullopt;
  const double last_write =
      std::chrono::duration<double>(std::chrono::file_clock::to_sys(written).time_since_epoch())
          .count();
  const double recorded = last_write - *session_start;
  if (!(recorded >= 0)) return std::nullopt;
  const double samples = recorded * kClockSlack * static_cast<double>(kSamplesPerSecond);
  if (!(samples < static_cast<double>(UINT64_MAX))) return UINT64_MAX;
  return saturating_add(static_cast<std::uint64_t>(samples), kTailReachSamples);
}

struct Tails {
  std::vector<TailRecord> mic;
  std::vector<TailRecord> system;
  std::uint64_t end = 0; // the end of the newest record of either lane
  // How far each lane's session can have recorded, when known.
  std::optional<std::uint64_t> mic_recordable;
  std::optional<std::uint64_t> system_recordable;

  // The lane's journal was read and holds nothing: its source never
  // delivered (a journal keeps its newest record however old).
  bool mic_silent = false;
  bool system_silent = false;

  bool never_delivered(Content content) const {
    return content == Content::Mic ? mic_silent : system_silent;
  }

  // Leaves out the records past the reach of the audio the files hold that
  // their session cannot have recorded: a damaged start (one flipped byte
  // puts a block hours out) that would otherwise be filled up to with
  // silence. What a lane's session can have recorded is known from its
  // journal's start and last write, so the same damage in both lanes does not
  // vouch for itself, and a lane stays whole when the other is silent (an
  // encoder that fell behind). Only a journal of the older form, without a
  // start, needs the other lane's audio near a record past the reach.
  // Answers how many went.
  std::size_t drop_damaged(std::uint64_t files_end) {
    const std::uint64_t reach = saturating_add(files_end, kTailReachSamples);
    const std::size_t before = mic.size() + system.size();
    for (auto [lane, recordable] :
         {std::pair{&mic, mic_recordable}, std::pair{&system, system_recordable}}) {
      if (!recordable) continue;
      std::erase_if(*lane, [&](const TailRecord& record) {
        return record.start > reach && record.end() > *recordable;
      });
    }
    std::vector<TailRecord> kept_mic = mic_recordable ? mic : sane_records(mic, system, reach);
    if (!system_recordable) system = sane_records(std::move(system), mic, reach);
    mic = std::move(kept_mic);
    end = 0;
    for (const auto* lane : {&mic, &system})
      for (const TailRecord& record : *lane)
        end = std::max(end, record.end());
    return before - mic.size() - system.size();
  }

  // The start of the oldest record that ends after `position`.
  std::uint64_t oldest_start_after(std::uint64_t position) const {
    std::uint64_t oldest = end;
    for (const auto* lane : {&mic, &system})
      for (const TailRecord& record : *lane)
        if (record.end() > position) oldest = std::min(oldest, record.start);
    return oldest;
  }

  // The timeline [from, to) of one lane, or of both summed as the mixer does;
  // silence where no record lies.
  std::vector<float> window(Content content, std::uint64_t from, std::uint64_t to) const {
    std::vector<float> out(to - from, 0.0f);
    auto add = [&](const std::vector<TailRecord>& records) {
      std::vector<float> lane(to - from, 0.0f);
      for (const TailRecord& record : records) {
        const std::uint64_t a = std::max(record.start, from);
        const std::uint64_t b = std::min(record.end(), to);
        for (std::uint64_t t = a; t < b; ++t)
          lane[t - from] = record.samples[t - record.start];
      }
      for (std::size_t i = 0; i < out.size(); ++i)
        out[i] += lane[i];
    };
    if (content != Content::System) add(mic);
    if (content != Content::Mic) add(system);
    return out;
  }
};

// The timeline a session file has played up to: its whole audio frames.
struct ScannedFile {
  const SessionFile* file;
  fs::path path;
  Mp3Frames frames;
  std::uint64_t audio_frames() const {
    // A tagged file's first frame is the blank slot of its Info frame.
    return file->layout == SinkLayout::Tagged && frames.count > 0 ? frames.count - 1 : frames.count;
  }
};

// `samples` as the session encoder writes them (limiter, LAME) into a new file.
Status encode_file(const fs::path& path, SinkLayout layout, std::span<const float> samples) {
  VORMA_ASSIGN_OR_RETURN(EncoderSink sink, EncoderSink::create(path, layout));
  std::vector<EncoderSink> sinks;
  sinks.push_back(std::move(sink));
  auto stream = EncoderStream::open(std::move(sinks), lame_codec_opener());
  if (!stream) return fail("LAME init failed");
  for (std::size_t at = 0; at < samples.size(); at += kEncodePieceSamples)
    stream->feed(
        samples.subspan(at, std::min<std::size_t>(kEncodePieceSamples, samples.size() - at)));
  stream->finish();
  if (stream->stopped()) return fail("the encode stopped");
  return {};
}

Result<std::vector<std::uint8_t>> read_bytes(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail("cannot read {}: {}", path.string(), bytes.error().message);
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

Status append_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) return fail("cannot append to {}", path.string());
  return {};
}

Status overwrite_start(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(0);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) return fail("cannot write the start of {}", path.string());
  return {};
}

// Appends the newer stream in `tail` (a complete tagged file) to the older
// frames of `path`, whose first frame is the blank slot of its Info frame,
// and writes the Info frame of the whole.
Status splice_tagged(const fs::path& path, const Mp3Frames& older, const fs::path& tail) {
  VORMA_ASSIGN_OR_RETURN(const Mp3Frames newer, scan_mp3_frames(tail));
  VORMA_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> bytes, read_bytes(tail));
  const auto tag = std::span(bytes).first(newer.first_frame_bytes);
  VORMA_TRY(append_bytes(path, std::span(bytes).subspan(newer.first_frame_bytes)));
  if (!newer.opens_with_info || tag.size() != older.first_frame_bytes)
    return fail("no Info frame to complete {} with", path.string());
  VORMA_ASSIGN_OR_RETURN(const std::uint16_t music_crc, file_crc16(path, older.first_frame_bytes));
  VORMA_ASSIGN_OR_RETURN(
      const std::vector<std::uint8_t> info,
      extend_info_frame(tag, older.count - 1, older.bytes - older.first_frame_bytes, music_crc));
  return overwrite_start(path, info);
}

// Completes one session file; answers the seconds added.
Result<double> complete_file(const ScannedFile& scanned, const Tails& tails) {
  const fs::path& path = scanned.path;
  const SessionFile& file = *scanned.file;
  const Mp3Frames& frames = scanned.frames;
  const bool tagged = file.layout == SinkLayout::Tagged;
  if (tagged && frames.opens_with_info) return 0.0; // finished before the kill
  const std::uint64_t audio_frames = scanned.audio_frames();
  if (file.content != Content::Mixed && tails.never_delivered(file.content)) {
    // Its source never delivered: a finished session keeps no such track.
    std::error_code ignored;
    fs::remove(path, ignored);
    return 0.0;
  }
  const std::uint64_t played = audio_frames * kFrameSamples;
  std::uint64_t from = played > kDecodedDelay ? played - kDecodedDelay : 0;
  if (tails.end <= from) return 0.0;
  if (tails.end - from > kMaxRecoveredSamples) {
    // The file lost far more than a tail (its writes failed long before):
    // the last of what the journals hold is kept, without the silence before it.
    from = std::max(from, tails.oldest_start_after(tails.end - kMaxRecoveredSamples));
    log::warn(kTarget, "mp3-encoder: {} ends long before its tail — appending only the tail",
              path.string());
  }

  std::error_code ec;
  fs::resize_file(path, frames.bytes, ec); // drop a frame cut by the kill
  if (ec) return fail("cannot cut {}: {}", path.string(), ec.message());
  const fs::path tail = fs::path(path).concat(".tail");
  const std::vector<float> samples = tails.window(file.content, from, tails.end);
  Status done = encode_file(tail, file.layout, samples);
  if (done) {
    if (!tagged) {
      auto bytes = read_bytes(tail);
      done = bytes ? append_bytes(path, *bytes) : Status(std::unexpected(bytes.error()));
    } else if (audio_frames == 0) {
      fs::rename(tail, path, ec);
      if (ec) done = fail("cannot move {} over {}: {}", tail.string(), path.string(), ec.message());
    } else {
      done = splice_tagged(path, frames, tail);
    }
  }
  fs::remove(tail, ec);
  VORMA_TRY(done);
  return static_cast<double>(samples.size()) / kSamplesPerSecond;
}

} // namespace

std::vector<fs::path> recover_session_tail(const fs::path& folder) {
  const fs::path mic_path = folder / kMicTailFile;
  const fs::path system_path = folder / kSystemTailFile;
  std::error_code ec;
  if (!fs::exists(mic_path, ec) && !fs::exists(system_path, ec)) return {};

  Tails tails;
  std::vector<fs::path> unreadable; // left where they are
  std::size_t damaged = 0;
  for (auto [path, records, silent, recordable] :
       {std::tuple{&mic_path, &tails.mic, &tails.mic_silent, &tails.mic_recordable},
        std::tuple{&system_path, &tails.system, &tails.system_silent, &tails.system_recordable}}) {
    if (!fs::exists(*path, ec)) continue;
    auto bytes = read_file_bytes(*path);
    auto read = bytes ? parse_tail_journal(*bytes) : std::unexpected(bytes.error());
    // A head that fails its check with more after it is damage, not a kill
    // at the first write: its records are kept with the file.
    if (!bytes || (!read && bytes->size() > kTailHeadBytes)) unreadable.push_back(*path);
    if (!read) {
      log::warn(kTarget, "mp3-encoder: unreadable tail {}: {} — its audio is not recovered",
                path->string(), read.error().message);
      continue;
    }
    if (read->unread_bytes > 0)
      log::warn(kTarget,
                "mp3-encoder: a damaged record header in {} ends its read: {} bytes after it "
                "were not read",
                path->string(), read->unread_bytes);
    damaged += read->damaged_records;
    *records = std::move(read->records);
    *silent = records->empty();
    *recordable = recordable_samples(*path, read->session_start);
  }

  std::vector<ScannedFile> files;
  std::uint64_t files_end = 0; // the furthest any file has played
  for (const SessionFile& file : kSessionFiles) {
    const fs::path path = folder / file.name;
    if (!fs::exists(path, ec)) continue;
    auto frames = scan_mp3_frames(path);
    if (!frames) {
      log::error(kTarget, "mp3-encoder: could not complete {} after the kill: {}", path.string(),
                 frames.error().message);
      continue;
    }
    files.push_back({&file, path, *frames});
    files_end = std::max(files_end, files.back().audio_frames() * kFrameSamples);
  }
  damaged += tails.drop_damaged(files_end);
  if (damaged > 0)
    log::warn(kTarget, "mp3-encoder: left out {} damaged tail records in {}", damaged,
              folder.string());

  for (const ScannedFile& file : files) {
    auto added = complete_file(file, tails);
    if (!added)
      log::error(kTarget, "mp3-encoder: could not complete {} after the kill: {}",
                 file.path.string(), added.error().message);
    else if (*added > 0)
      log::info(kTarget, "mp3-encoder: recovered the last {:.1f}s of {} after the kill", *added,
                file.path.string());
  }
  // After the files: a kill before this point recovers again, from where the
  // files now end.
  for (const fs::path* path : {&mic_path, &system_path})
    if (std::ranges::find(unreadable, *path) == unreadable.end()) remove_tail_journal(*path);
  return unreadable;
}

} // namespace vorma::app::audio_capture::mp3_encoder
