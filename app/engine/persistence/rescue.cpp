#include "app/engine/persistence/rescue.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "app/audio/codec.h"
#include "app/audio/meeting_folder.h"
#include "app/audio/segment_manifest.h"
#include "app/audio/session_tag.h"
#include "app/audio_capture/mp3_encoder/tail_recovery.h"
#include "app/engine/persistence/post_stop.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/recovery.h"
#include "app/session/capture_live.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/speaker/voiceref_shards.h"
#include "vorma-core/atomic_file.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence::rescue";
constexpr std::string_view kStreamedFiles[] = {audio::kMixedFile, "audio.mic.mp3",
                                               "audio.system.mp3", audio::kDataFile};
constexpr float kMixPeak = 0.89f;
constexpr std::uint32_t kLaneKbps = 32;
// What a left folder holds besides its audio; it goes with the folder.
constexpr std::string_view kBookkeepingFiles[] = {audio::kSessionTagFile, audio::kRescueFailedFile,
                                                  audio::kDeletedMarkFile};

// The meeting's post-stop slot, released when the rescue ends however it ends.
class SlotHold {
public:
  SlotHold(PostStopRegistry& registry, std::string_view meeting_id, const RescueTiming& timing)
      : registry_(registry), meeting_id_(meeting_id) {
    const auto deadline = PostStopRegistry::Clock::now() + timing.slot_wait;
    for (;;) {
      token_ = registry_.claim_meeting_generation(meeting_id_);
      if (token_) return;
      const auto now = PostStopRegistry::Clock::now();
      if (now >= deadline) break;
      registry_.wait_until_free(meeting_id_, std::min(deadline, now + timing.slot_retry));
    }
    log::warn(kTarget, "Rescue: post-stop work slot for {} still held after {}s \u2014 proceeding",
              meeting_id_, std::chrono::duration<double>(timing.slot_wait).count());
  }
  ~SlotHold() {
    if (token_) registry_.release_post_stop_slot(meeting_id_, *token_);
  }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;

private:
  PostStopRegistry& registry_;
  std::string meeting_id_;
  std::optional<std::uint64_t> token_;
};

// What a rescue moved: enrolment's outcome and where the stretch lies.
struct Moved {
  speaker::AutoEnrolResult enrolled;
  RescuedAudio audio;
};

struct Rescue {
  AppHandle& app;
  std::string meeting_id;
  fs::path working;
  fs::path folder;
  fs::path voicerefs;
  fs::path audio_dir;
  bool recording_enabled = true;
  RecordingNeighbours neighbours;
  std::shared_ptr<database::DbPool> db;
};

bool create_meeting_dir(const Rescue& r) {
  std::error_code ec;
  fs::create_directories(r.folder, ec);
  if (ec) {
    log::error(kTarget, "Rescue: cannot create meeting dir {}: {}", r.folder.string(),
               ec.message());
    return false;
  }
  return true;
}

bool move_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (audio::path_present(to))
    ec = std::make_error_code(std::errc::file_exists);
  else
    fs::rename(from, to, ec);
  if (ec) {
    log::error(kTarget, "Rescue: failed to move {} \u2192 {}: {}", from.string(), to.string(),
               ec.message());
    return false;
  }
  return true;
}

void remove_working_if_empty(const Rescue& r) {
  std::error_code ec;
  // The tag naming the folder's meeting (and the marks beside it) go once
  // nothing else is left.
  bool only_bookkeeping = true;
  for (auto it = fs::directory_iterator(r.working, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (std::ranges::find(kBookkeepingFiles, it->path().filename().string()) ==
        std::end(kBookkeepingFiles))
      only_bookkeeping = false;
  if (!ec && only_bookkeeping)
    for (std::string_view name : kBookkeepingFiles)
      fs::remove(r.working / name, ec);
  ec.clear();
  fs::remove(r.working, ec);
  if (ec)
    log::warn(kTarget, "Rescue: failed to remove empty {}: {} \u2014 engine cleanup will retry",
              r.working.string(), ec.message());
}

// Moves a folder whose rescue failed out of the rescue's way as
// `.unrescued-<unix seconds>[-n]`, its audio kept as it was. Answers where it went.
std::optional<fs::path> set_aside_failed(const fs::path& audio_dir, const fs::path& source) {
  std::error_code ec;
  if (!fs::exists(source, ec)) return std::nullopt;
  const fs::path target = audio::free_set_aside_path(audio_dir, audio::kUnrescuedPrefix);
  fs::rename(source, target, ec);
  if (ec) {
    log::error(kTarget, "Rescue: cannot set {} aside: {}", source.string(), ec.message());
    return std::nullopt;
  }
  log::warn(kTarget, "Rescue: set {} aside as {}", source.string(), target.string());
  return target;
}

// Whether `folder` holds nothing but its bookkeeping, empty files and `kept`.
bool holds_only(const fs::path& folder, const std::vector<fs::path>& kept) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const fs::path& entry = it->path();
    if (std::ranges::find(kBookkeepingFiles, entry.filename().string()) !=
            std::end(kBookkeepingFiles) ||
        std::ranges::find(kept, entry) != kept.end())
      continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || file_size_or_zero(entry) > 0) return false;
  }
  return !ec;
}

// Once the rescue took what it could read, what is left of a folder may be
// tail journals that cannot be read: set aside once, marked failed, so that
// no later start tries them again. A folder that still holds audio (a move
// failed) stays for a later start.
void set_aside_unreadable(const Rescue& r, const std::vector<fs::path>& unreadable) {
  if (unreadable.empty() || !holds_only(r.working, unreadable)) return;
  std::optional<fs::path> at = r.working;
  if (!r.working.filename().string().starts_with(audio::kUnrescuedPrefix))
    at = set_aside_failed(r.audio_dir, r.working);
  if (!at) return;
  std::string names;
  for (const fs::path& journal : unreadable)
    names += (names.empty() ? "" : ", ") + journal.filename().string();
  const std::string reason = fmt::format("{} could not be read", names);
  log::error(kTarget, "Rescue: {} of {} could not be read — kept in {}", names, r.meeting_id,
             at->string());
  if (auto marked = write_file_atomically(*at / audio::kRescueFailedFile, reason); !marked)
    log::warn(kTarget, "Rescue: {}", marked.error().message);
}

// The old raws retire and the run joins the manifest once a mix exists (or
// none is kept); otherwise both wait for a later retry.
void finish_audio(const Rescue& r, bool has_mix, double offset) {
  if (has_mix || !r.recording_enabled) {
    retire_old_raws(r.folder);
    audio::append_segment_manifest(r.folder, offset);
  } else {
    log::warn(kTarget, "post-stop: no audio.mp3 present \u2014 keeping .pending_offset (and any "
                       "old-scheme raws) for a later retry");
  }
}

// How a shard's payload compares with a voice-data file.
enum class ShardCopy { Whole, Part, Other };

ShardCopy compare_shard(const fs::path& shard, std::string_view meeting_id, const fs::path& data) {
  auto reader = speaker::open_voiceref_file(shard, meeting_id);
  std::FILE* in = std::fopen(data.c_str(), "rb");
  if (!reader || !in) {
    if (in) std::fclose(in);
    return ShardCopy::Other;
  }
  std::vector<std::uint8_t> copied(8192);
  std::vector<std::uint8_t> source(8192);
  ShardCopy outcome = ShardCopy::Other;
  for (;;) {
    const auto n = reader->payload(copied);
    if (!n) break;
    if (*n == 0) {
      // The copy ended: whole when the source ends here too.
      outcome = std::fgetc(in) == EOF ? ShardCopy::Whole : ShardCopy::Part;
      break;
    }
    if (std::fread(source.data(), 1, *n, in) != *n ||
        !std::equal(copied.begin(), copied.begin() + static_cast<std::ptrdiff_t>(*n),
                    source.begin()))
      break;
  }
  std::fclose(in);
  return outcome;
}

// A run killed while it archived "audio.data" left a shard of it: a whole
// copy means only the removal of the source was cut short (it goes now); a
// part of one was cut short while written (it goes, and the copy is made again).
bool already_archived(const Rescue& r, const fs::path& data, double offset) {
  for (const auto& shard : speaker::open_shard_set(r.voicerefs, r.meeting_id)) {
    if (shard.offset != offset) continue;
    const ShardCopy copy = compare_shard(shard.path, r.meeting_id, data);
    std::error_code ignored;
    if (copy == ShardCopy::Whole) {
      log::info(kTarget, "Rescue: {} was already archived as {}", data.string(),
                shard.path.string());
      fs::remove(data, ignored);
      return true;
    }
    if (copy == ShardCopy::Part) {
      log::warn(kTarget, "Rescue: removing {}, cut short while it was written",
                shard.path.string());
      fs::remove(shard.path, ignored);
    }
  }
  return false;
}

// The post-stop work of streamed audio in the meeting folder: enrolment and
// the voice-reference archive from "audio.data", then the manifest. The
// archive is safe to repeat: a copy a killed run finished is not made twice.
speaker::AutoEnrolResult finish_streamed(const Rescue& r, double offset) {
  const fs::path data = r.folder / audio::kDataFile;
  speaker::AutoEnrolResult outcome =
      r.neighbours.speakers->auto_enrol(r.app, r.meeting_id, EnrolSource{data, {}}, offset);
  const bool has_mix = audio::path_present(r.folder / audio::kMixedFile);
  if (!already_archived(r, data, offset))
    r.neighbours.speakers->archive_voiceref_audio(r.app, r.meeting_id, data, offset);
  finish_audio(r, has_mix, audio::read_pending_offset(r.folder).value_or(0.0));
  return outcome;
}

// The length of the stretch the folder's streamed files hold: its mix as its
// decoder reads it, else its largest file at 64 kbit/s.
double streamed_seconds(const fs::path& folder) {
  double estimated = 0;
  for (std::string_view name : kStreamedFiles)
    estimated = std::max(estimated, static_cast<double>(file_size_or_zero(folder / name)) / 8000.0);
  const fs::path mix = folder / audio::kMixedFile;
  if (file_size_or_zero(mix) == 0) return estimated;
  auto format = audio::probe_audio_file(mix);
  return format && format->duration > 0 ? format->duration : estimated;
}

// An ended meeting lasts at least as long as the stretch about to move into
// it, set before the move: a kill between the move and a later update would
// leave it shorter than its audio for good. Should the move fail, the folder
// stays for the next start, whose rescue gives it to the same meeting.
void end_at_stretch(const Rescue& r, const RescuedAudio& stretch) {
  if (!r.db) return;
  if (auto ended =
          meetings::end_at_audio_length(*r.db, r.meeting_id, stretch.offset + stretch.seconds);
      !ended)
    log::error(kTarget, "Rescue: {}", ended.error().message);
}

std::optional<Moved> rescue_streamed(const Rescue& r) {
  const double offset = audio::read_pending_offset(r.folder).value_or(0.0);
  if (!create_meeting_dir(r)) return std::nullopt;
  if (!r.recording_enabled)
    for (std::string_view name : {audio::kMixedFile, std::string_view("audio.mic.mp3"),
                                  std::string_view("audio.system.mp3")}) {
      std::error_code ignored;
      fs::remove(r.working / name, ignored);
    }

  const RescuedAudio stretch{offset, streamed_seconds(r.working)};
  end_at_stretch(r, stretch);
  double estimated = 0;
  bool moved = false;
  for (std::string_view name : kStreamedFiles) {
    const fs::path from = r.working / name;
    const auto size = file_size_or_zero(from);
    if (size == 0) continue;
    const fs::path to = r.folder / name;
    if (audio::path_present(to)) {
      if (name == audio::kMixedFile) {
        audio::archive_previous_audio(r.folder);
      } else if (name == audio::kDataFile) {
        // The folder's voice data is an earlier stretch's, already enrolled by
        // its own post-stop; the orphan's is this stretch's and is enrolled at
        // this stretch's offset, so it takes the place, as a normal stop's does.
        std::error_code ec;
        fs::remove(to, ec);
        if (ec) {
          log::error(kTarget, "Rescue: failed to replace {}: {}", to.string(), ec.message());
          continue;
        }
        log::info(kTarget, "Rescue: the earlier stretch's {} gives way to the orphan's",
                  to.string());
      } else {
        log::warn(kTarget,
                  "Rescue: {} already exists \u2014 leaving it, discarding the orphan copy",
                  to.string());
        std::error_code ignored;
        fs::remove(from, ignored);
        continue;
      }
    }
    if (!move_file(from, to)) continue;
    moved = true;
    estimated = std::max(estimated, static_cast<double>(size) / 8000.0);
  }
  if (!moved) return std::nullopt;
  log::info(kTarget, "Rescue: migrated streamed orphan artifacts into {} (~{:.1f}s)",
            r.folder.string(), estimated);

  speaker::AutoEnrolResult outcome = finish_streamed(r, offset);
  remove_working_if_empty(r);
  return Moved{std::move(outcome), stretch};
}

// Microphone plus system, the shorter continued with silence, loudest sample at 0.89.
std::vector<float> normalised_mix(const std::vector<float>& mic, const std::vector<float>& sys) {
  std::vector<float> mix(std::max(mic.size(), sys.size()), 0.0f);
  for (std::size_t i = 0; i < mic.size(); ++i)
    mix[i] += mic[i];
  for (std::size_t i = 0; i < sys.size(); ++i)
    mix[i] += sys[i];
  float peak = 0;
  for (float s : mix)
    peak = std::max(peak, std::fabs(s));
  if (peak > 0)
    for (float& s : mix)
      s *= kMixPeak / peak;
  return mix;
}

bool mix_raws(const Rescue& r) {
  const fs::path mic_raw = r.folder / audio::kMicRawFile;
  const fs::path sys_raw = r.folder / audio::kSystemRawFile;
  if (!audio::path_present(mic_raw) && !audio::path_present(sys_raw)) {
    log::warn(kTarget, "Skipping audio mix for {} \u2014 raw files missing", r.meeting_id);
    return false;
  }
  const auto mic = audio::load_pcm_samples(mic_raw);
  const auto sys = audio::load_pcm_samples(sys_raw);
  if (!mic || !sys) return false;
  const fs::path output = r.folder / audio::kMixedFile;
  // An earlier run's mix of a resumed meeting keeps its place in the manifest.
  if (audio::path_present(output)) audio::archive_previous_audio(r.folder);
  if (auto written = audio::write_mp3_file(output, normalised_mix(*mic, *sys)); !written) {
    log::error(kTarget, "Failed to write audio.mp3: {}", written.error().message);
    return false;
  }
  log::info(kTarget, "Audio mixed for {}: mic={}s, system={}s, output={}", r.meeting_id,
            mic->size() / audio::kSampleRate, sys->size() / audio::kSampleRate, output.string());
  return true;
}

// The lane's voice-reference file: a zero offset header and the lane as MP3,
// through the voice-reference writer (masked with the meeting id, never over
// an existing file).
Status write_lane_file(const Rescue& r, int source_flag, const fs::path& raw) {
  const auto samples = audio::load_pcm_samples(raw);
  if (!samples) return fail("read {}: cannot be read", raw.string());
  if (samples->empty()) return fail("empty raw file");
  VORMA_ASSIGN_OR_RETURN(auto mp3, audio::encode_mp3(*samples, kLaneKbps));
  const fs::path path = speaker::legacy_voiceref_path(r.voicerefs, r.meeting_id, source_flag);
  if (auto written = speaker::write_voiceref_file(path, r.meeting_id, 0.0, mp3); !written)
    return fail("write {}: {}", path.string(), written.error().message);
  log::debug(kTarget, "voiceref: wrote {} ({} bytes, {:.1f}s source, offset={:.1f}s)",
             path.string(), speaker::kShardHeaderBytes + mp3.size(),
             static_cast<double>(samples->size()) / audio::kSampleRate, 0.0);
  return {};
}

void write_lane_files(const Rescue& r) {
  if (auto made = speaker::ensure_voicerefs_dir(r.voicerefs); !made) {
    log::error(kTarget, "voiceref: cannot create dir {}: {}", r.voicerefs.string(),
               made.error().message);
    return;
  }
  const std::tuple<std::string_view, int, std::string_view> lanes[] = {
      {"mic", 0, audio::kMicRawFile}, {"system", 1, audio::kSystemRawFile}};
  for (const auto& [lane, flag, file] : lanes)
    if (auto written = write_lane_file(r, flag, r.folder / file); !written)
      log::info(kTarget, "voiceref: skipped {} for {}: {}", lane, r.meeting_id,
                written.error().message);
}

std::optional<Moved> rescue_raws(const Rescue& r) {
  const double mic_seconds = raw_seconds(r.working / audio::kMicRawFile).value_or(0.0);
  const double sys_seconds = raw_seconds(r.working / audio::kSystemRawFile).value_or(0.0);
  if (mic_seconds <= 0 || sys_seconds <= 0) {
    log::info(kTarget,
              "Rescue: orphan .active_session/ has empty raws (mic {:.1f}s, system {:.1f}s) "
              "\u2014 leaving for cleanup",
              mic_seconds, sys_seconds);
    return std::nullopt;
  }
  if (!create_meeting_dir(r)) return std::nullopt;
  const double offset = audio::read_pending_offset(r.folder).value_or(0.0);
  const RescuedAudio stretch{offset, std::max(mic_seconds, sys_seconds)};
  end_at_stretch(r, stretch);
  for (std::string_view name : {audio::kMicRawFile, audio::kSystemRawFile})
    if (!move_file(r.working / name, r.folder / name)) return std::nullopt;
  log::info(kTarget,
            "Rescue: migrating orphan .active_session into {} (mic: {:.1f}s, system: "
            "{:.1f}s)",
            r.folder.string(), mic_seconds, sys_seconds);

  speaker::AutoEnrolResult outcome = r.neighbours.speakers->auto_enrol(
      r.app, r.meeting_id, EnrolSource{std::nullopt, old_raw_windows(r.folder, 0.0)}, 0.0);
  const bool mixed = r.recording_enabled && mix_raws(r);
  write_lane_files(r);
  finish_audio(r, mixed, offset);
  remove_working_if_empty(r);
  return Moved{std::move(outcome), stretch};
}

// One raw file of the window reader, opened on first use.
struct RawFile {
  fs::path path;
  std::FILE* file = nullptr;
  bool failed = false;
  ~RawFile() {
    if (file) std::fclose(file);
  }
};

class RawWindows {
public:
  RawWindows(const fs::path& folder, double base_offset)
      : mic_{folder / audio::kMicRawFile}, system_{folder / audio::kSystemRawFile},
        base_offset_(base_offset) {}

  std::optional<std::vector<float>> read(std::string_view source, double start, double end) {
    start -= base_offset_;
    end -= base_offset_;
    if (start < 0 || end <= start) return std::nullopt;
    RawFile* raw = source == "system" ? &system_ : source == "microphone" ? &mic_ : nullptr;
    if (!raw) {
      log::warn(kTarget, "post-stop: unknown source '{}' \u2014 no audio", source);
      return std::nullopt;
    }
    std::lock_guard hold(mutex_);
    if (raw->failed) return std::nullopt;
    if (!raw->file) {
      raw->file = std::fopen(raw->path.c_str(), "rb");
      if (!raw->file) {
        log::warn(kTarget, "post-stop: cannot open {}: {}", raw->path.string(),
                  std::strerror(errno));
        raw->failed = true;
        return std::nullopt;
      }
    }
    const auto first = static_cast<long>(std::floor(start * audio::kSampleRate));
    const auto last = static_cast<long>(std::ceil(end * audio::kSampleRate));
    if (std::fseek(raw->file, first * 4, SEEK_SET) != 0) {
      log::warn(kTarget, "post-stop: seek to {} failed: {}", first * 4, std::strerror(errno));
      return std::nullopt;
    }
    std::vector<float> samples(static_cast<std::size_t>(last - first));
    const std::size_t got = std::fread(samples.data(), sizeof(float), samples.size(), raw->file);
    if (std::ferror(raw->file)) {
      log::warn(kTarget, "post-stop: read failed: {}", std::strerror(errno));
      std::clearerr(raw->file);
      return std::nullopt;
    }
    std::clearerr(raw->file);
    if (got == 0) return std::nullopt;
    samples.resize(got); // raw files are little-endian, as this machine
    return samples;
  }

private:
  std::mutex mutex_;
  RawFile mic_;
  RawFile system_;
  double base_offset_;
};

} // namespace

bool holds_only_bookkeeping(const fs::path& folder) { return holds_only(folder, {}); }

std::uintmax_t file_size_or_zero(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

std::optional<double> raw_seconds(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<double>(size) / 64000.0;
}

speaker::ClipExtractor old_raw_windows(const fs::path& meeting_dir, double base_offset) {
  auto windows = std::make_shared<RawWindows>(meeting_dir, base_offset);
  return
      [windows](std::string_view source, double start, double end) -> std::optional<speaker::Clip> {
        auto samples = windows->read(source, start, end);
        if (!samples) return std::nullopt;
        return speaker::clip_from_samples(*samples);
      };
}

namespace {

// Runs `body` on the rescue of `meeting_id` from `source` while holding the
// meeting's post-stop slot, and parks what enrolment did for the front end.
// A body that throws gives its message as the error.
template <class Body>
Result<std::optional<RescuedAudio>>
attempt_rescue(std::string_view meeting_id, const fs::path& source, AppHandle& app, Body body) {
  const auto state = app.state();
  if (!state) {
    log::error(kTarget, "Rescue: AppState not available \u2014 skipping migration");
    return std::nullopt;
  }
  const auto folder = audio::meeting_audio_folder(state->audio_dir, meeting_id);
  if (!folder) {
    log::warn(kTarget, "Rescue: refusing unsafe meeting id {} \u2014 nothing migrated", meeting_id);
    return std::nullopt;
  }
  const auto settings = state->settings ? state->settings->snapshot() : nullptr;
  Rescue r{app,
           std::string(meeting_id),
           source,
           *folder,
           state->voicerefs_dir,
           state->audio_dir,
           settings ? settings->audio_recording_enabled : true,
           recording_neighbours_of(app),
           state->db};

  const auto timing_hook = app.managed<RescueTiming>();
  SlotHold slot(state->recording->post_stop, meeting_id,
                timing_hook ? *timing_hook : RescueTiming{});

  std::optional<Moved> moved;
  try {
    moved = body(r);
  } catch (const std::exception& e) {
    return fail("{}", e.what());
  }
  if (!moved) return std::optional<RescuedAudio>();
  if (!moved->enrolled.empty()) {
    state->recording->enrol_receipts.park({r.meeting_id, moved->enrolled});
    (void)emit_event_with_text(app, "main", "voice_reference:receipts_parked");
  }
  return std::optional<RescuedAudio>(moved->audio);
}

// `attempt_rescue`, whose failure is logged and whose folder, unless it is
// the meeting's own, is set aside, so that the start goes on and the next
// one does not fail on it.
template <class Body>
std::optional<RescuedAudio> with_rescue(std::string_view meeting_id, const fs::path& source,
                                        AppHandle& app, Body body) {
  auto rescued = attempt_rescue(meeting_id, source, app, std::move(body));
  if (rescued) return *rescued;
  log::error(kTarget, "Rescue: rescuing {} from {} failed: {}", meeting_id, source.string(),
             rescued.error().message);
  if (const auto state = app.state()) {
    const auto folder = audio::meeting_audio_folder(state->audio_dir, meeting_id);
    if (folder && source != *folder) (void)set_aside_failed(state->audio_dir, source);
  }
  return std::nullopt;
}

// The rescue of streamed files, or else of old raws, from `r.working`.
std::optional<Moved> rescue_left_files(const Rescue& r) {
  // A recording killed mid-way left its newest seconds beside the files.
  const auto unreadable = audio_capture::mp3_encoder::recover_session_tail(r.working);
  std::optional<Moved> moved;
  if (file_size_or_zero(r.working / audio::kDataFile) > 0 ||
      file_size_or_zero(r.working / audio::kMixedFile) > 0)
    moved = rescue_streamed(r);
  else if (audio::path_present(r.working / audio::kMicRawFile) &&
           audio::path_present(r.working / audio::kSystemRawFile))
    moved = rescue_raws(r);
  set_aside_unreadable(r, unreadable);
  return moved;
}

} // namespace

std::optional<RescuedAudio> rescue_orphans_from(std::string_view meeting_id, const fs::path& source,
                                                AppHandle& app) {
  return with_rescue(meeting_id, source, app, rescue_left_files);
}

Result<std::optional<RescuedAudio>> rescue_set_aside_from(std::string_view meeting_id,
                                                          const fs::path& source, AppHandle& app) {
  return attempt_rescue(meeting_id, source, app, rescue_left_files);
}

namespace {

// Whether a recording is live, starting or stopping: the working folder is
// its own then. An import records into its meeting's folder instead.
bool recording_holds_working_folder(session::SessionRegistry& registry) {
  auto session = registry.lock_session();
  return session::capture_is_live(*session) || session->stopping || session->busy != 0;
}

using FolderIdentity = std::pair<dev_t, ino_t>;

std::optional<FolderIdentity> folder_identity(const fs::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return FolderIdentity{info.st_dev, info.st_ino};
}

// Moves `from` to `to` only while nothing is at `to`.
bool rename_unless_taken(const fs::path& from, const fs::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Takes the working folder out of every recording's way for its rescue, as a
// set-aside folder of its own (one a kill leaves is found at the next start).
// A recording's capture never writes into a folder it finds: it moves that
// aside and makes its own. So a folder seen before a look that finds no
// recording is no recording's; should a start have made a new one between
// the look and the move, the identity differs and it goes straight back.
std::optional<fs::path> claim_working_folder(AppState& state) {
  const fs::path working = state.audio_dir / audio::kActiveSessionFolder;
  const auto seen = folder_identity(working);
  if (!seen) return std::nullopt;
  if (state.session && recording_holds_working_folder(*state.session)) {
    log::info(kTarget, "Rescue: a recording holds the working folder \u2014 leaving it");
    return std::nullopt;
  }
  const fs::path claimed = audio::free_set_aside_path(state.audio_dir, audio::kOrphanedPrefix);
  if (!rename_unless_taken(working, claimed)) return std::nullopt; // a start moved it aside
  if (folder_identity(claimed) != seen) {
    (void)rename_unless_taken(claimed, working);
    return std::nullopt;
  }
  return claimed;
}

// What a rescue left of the working folder (audio it could not use) goes
// back, unless a recording has made its own meanwhile: then it stays set aside.
void return_working_folder(AppState& state, const fs::path& claimed) {
  if (!audio::path_present(claimed)) return;
  const fs::path working = state.audio_dir / audio::kActiveSessionFolder;
  if (!rename_unless_taken(claimed, working))
    log::warn(kTarget, "Rescue: kept what was left of the working folder as {}", claimed.string());
}

// The folders set aside from the working folder whose tag names the meeting,
// oldest first; one whose rescue failed before waits to be looked at by hand.
std::vector<fs::path> set_aside_folders_of(const fs::path& audio_dir, std::string_view meeting_id) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (auto it = fs::directory_iterator(audio_dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) &&
        it->path().filename().string().starts_with(audio::kOrphanedPrefix) &&
        audio::read_session_tag(it->path()) == meeting_id &&
        !audio::path_present(it->path() / audio::kRescueFailedFile))
      folders.push_back(it->path());
  }
  std::ranges::sort(folders);
  return folders;
}

} // namespace

void rescue_orphans(std::string_view meeting_id, AppHandle& app) {
  const auto state = app.state();
  if (!state) {
    (void)rescue_orphans_from(meeting_id, fs::path(), app); // logs the missing state
    return;
  }
  // A recording started since the meeting's own moved its working folder aside.
  for (const fs::path& folder : set_aside_folders_of(state->audio_dir, meeting_id)) {
    log::info(kTarget, "Rescue: {} holds audio of {} \u2014 rescuing it", folder.string(),
              meeting_id);
    (void)rescue_orphans_from(meeting_id, folder, app);
  }
  const auto claimed = claim_working_folder(*state);
  if (!claimed) return;
  const auto owner = audio::read_session_tag(*claimed);
  if (owner && *owner != meeting_id) {
    log::info(kTarget, "Rescue: the working folder belongs to {}, not {} \u2014 leaving it", *owner,
              meeting_id);
  } else {
    // Out of the working folder's place, an untagged folder would be nobody's
    // should the rescue be cut short.
    if (!owner)
      if (auto tagged = audio::write_session_tag(*claimed, meeting_id); !tagged)
        log::warn(kTarget, "Rescue: {}", tagged.error().message);
    (void)rescue_orphans_from(meeting_id, *claimed, app);
  }
  return_working_folder(*state, *claimed);
}

bool finish_cut_short_post_stop(std::string_view meeting_id, AppHandle& app) {
  const auto state = app.state();
  const auto folder =
      state ? audio::meeting_audio_folder(state->audio_dir, meeting_id) : std::nullopt;
  if (!folder || file_size_or_zero(*folder / audio::kDataFile) == 0) return false;
  log::info(kTarget, "Rescue: post-stop work of {} was cut short \u2014 finishing it", meeting_id);
  return with_rescue(meeting_id, *folder, app,
                     [](const Rescue& r) -> std::optional<Moved> {
                       // Read before the manifest consumes it.
                       const double offset = audio::read_pending_offset(r.folder).value_or(0.0);
                       return Moved{finish_streamed(r, offset), {offset, 0.0}};
                     })
      .has_value();
}

} // namespace vorma::app::engine
