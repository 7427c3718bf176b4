/*
 * Answers the front end's playback requests. Apart from the token floor, which is read straight
 * from the controller, a command takes its arguments from the call and ends by handing a closure
 * to the playback executor. Meetings and clips are first read in a blocking job, so slow file and
 * database work stays off that executor. Controls announce whatever snapshot they get, while
 * starts are announced only when accepted. The token travels along and is judged on the executor,
 * after the reading is done.
 */
#include "app/audio_playback/commands.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/audio/codec.h"
#include "app/audio_playback/controller.h"
#include "app/audio_playback/position_emitter.h"
#include "app/audio_playback/source.h"
#include "app/audio_playback/worker.h"
#include "app/commands/command_context.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/speaker/clip_extractor.h"
#include "app/speaker/meeting_audio_sources.h"
#include "app/speaker/voice_ref_audio.h"
#include "app/transcript/segments.h"

namespace vorma::app::audio_playback {
namespace {

// A clip never starts within its last 50 ms.
constexpr double kClipTailSeconds = 0.05;

// The handle is shared, so it stays alive for the caller even if the state lets go of its own.
Result<std::shared_ptr<PlaybackHandle>> playback_of(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->playback) return fail("playback executor is not running");
  return state->playback;
}

// One control operation on the executor; its snapshot goes out as
// "playback:state" and is the answer.
CommandResult run_control(CommandContext& call,
                          std::function<PlaybackState(PlaybackController&)> operation) {
  // The closure owns the operation and the event sender, so it does not refer to `call` while it
  // runs on the executor.
  VORMA_ASSIGN_OR_RETURN(auto handle, playback_of(call));
  VORMA_ASSIGN_OR_RETURN(auto state, run_on_playback_executor<PlaybackState>(
                                         *handle, [operation = std::move(operation),
                                                   events = window_playback_events(call.app())](
                                                      PlaybackController& controller) {
                                           PlaybackState snapshot = operation(controller);
                                           // Sent from inside the executor's operation, so the
                                           // event goes out before the command answers.
                                           events("playback:state", snapshot);
                                           return snapshot;
                                         }));
  return OrderedJson(state);
}

// A session start on the executor; only a started session is announced.
CommandResult run_start(CommandContext& call, PlaybackSource source, std::uint64_t token,
                        double start_seconds, bool autoplay) {
  VORMA_ASSIGN_OR_RETURN(auto handle, playback_of(call));
  // The source becomes shared and constant, so the closure and the session can hold the same one
  // without copying its samples or file list.
  auto shared = std::make_shared<const PlaybackSource>(std::move(source));
  // Two failures are possible and kept apart: the macro passes on a failure to run on the
  // executor, while `started` holds the controller's own answer, such as a refused token, which is
  // passed on below.
  VORMA_ASSIGN_OR_RETURN(
      auto started,
      run_on_playback_executor<Result<PlaybackState>>(
          *handle, [shared, token, start_seconds, autoplay,
                    events = window_playback_events(call.app())](PlaybackController& controller) {
            auto outcome =
                start_playback_session(controller, shared, token, start_seconds, autoplay);
            if (outcome) events("playback:state", *outcome);
            return outcome;
          }));
  VORMA_TRY(started);
  return OrderedJson(*started);
}

// Reads the bytes as 32-bit floats with the lowest byte first, whatever the byte order of the
// machine. The bytes 00 00 80 3F become 0x3F800000, which is 1.0.
Result<std::vector<float>> clip_samples_from_bytes(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return fail("clip is empty");
  // A length that is no multiple of 4 is refused as a whole, so 6 bytes do not play as one sample
  // with two bytes dropped.
  if (bytes.size() % 4 != 0) return fail("clip bytes not 4-byte aligned: {} bytes", bytes.size());
  std::vector<float> samples(bytes.size() / 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint8_t* b = &bytes[i * 4];
    // Bytes are widened to unsigned 32 bits before shifting; a plain byte would be promoted to
    // int, and a top byte of 128 or more would reach its sign bit.
    samples[i] = std::bit_cast<float>(static_cast<std::uint32_t>(b[0]) | std::uint32_t{b[1]} << 8 |
                                      std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
  }
  return samples;
}

// Mono 16 kHz samples played at once from `start_fraction` of their length.
CommandResult play_clip_samples(CommandContext& call, std::vector<float> samples,
                                std::uint64_t token, double start_fraction) {
  if (samples.empty()) return fail("clip is empty");
  // Samples over rate gives seconds: 8000 samples are 0.5 s.
  const double length = static_cast<double>(samples.size()) / audio::kSampleRate;
  double start = std::clamp(start_fraction, 0.0, 1.0) * length;
  // For a clip of 0.5 s the latest start is 0.45 s, so a fraction of 1 still leaves something to
  // hear. A clip shorter than the tail has a negative cap, raised to 0, and plays from its
  // beginning.
  start = std::max(std::min(start, std::max(length - kClipTailSeconds, 0.0)), 0.0);
  return run_start(call, samples_source(std::move(samples), audio::kSampleRate), token, start,
                   true);
}

// The line's audio, or nothing when it is gone, redacted or not covered.
Result<std::optional<std::vector<float>>>
load_candidate_clip(database::DbPool& pool, const std::filesystem::path& voicerefs,
                    const std::string& segment_id, const std::optional<std::string>& live_meeting,
                    const std::optional<speaker::ClipExtractor>& live) {
  VORMA_ASSIGN_OR_RETURN(auto segment, transcript::fetch_segment(pool, segment_id));
  // A missing and a redacted line give the same empty result, so the caller cannot tell them
  // apart; an error is kept for a failed lookup.
  if (!segment || segment->redacted) return std::optional<std::vector<float>>();
  std::optional<speaker::ClipExtractor> primary;
  // The live audio is offered only when the line belongs to the meeting in progress. For a line of
  // another meeting, the same times would pick unrelated sound out of the running session.
  if (live_meeting && *live_meeting == segment->meeting_id) primary = live;
  const speaker::ClipWindow window = speaker::voice_ref_clip_window(*segment);
  // The window is a start and a length, but the extractor wants a start and an end, hence the sum.
  auto clip = speaker::meeting_audio_sources(std::move(primary), voicerefs, segment->meeting_id)(
      segment->source, window.start, window.start + window.length);
  if (!clip) return std::optional<std::vector<float>>();
  return std::optional<std::vector<float>>(speaker::samples_from_clip(*clip));
}

} // namespace

// Runs on the calling thread and does not wait for the executor, though it still fails when there
// is no playback handle.
CommandResult audio_playback_token_floor_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto handle, playback_of(call));
  return OrderedJson(playback_token_floor(*handle->controller));
}

CommandResult audio_playback_load_meeting_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto token, call.arg<std::uint64_t>("token"));
  VORMA_ASSIGN_OR_RETURN(auto meeting, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  // The job gets its own copies of the folder and the meeting id. An exception from the build
  // becomes an ordinary failure with its text, so the command still gives an answer.
  VORMA_ASSIGN_OR_RETURN(
      auto source,
      run_blocking_job<Result<PlaybackSource>>(
          call.app(), [audio_dir = state->audio_dir, meeting]() -> Result<PlaybackSource> {
            try {
              return build_playback_source(audio_dir, meeting);
            } catch (const std::exception& e) {
              return fail("decode task panicked: {}", e.what());
            }
          }));
  // The token is judged only now, so a cancel that arrived while the source was being built still
  // refuses this start. The final false leaves the meeting paused.
  return run_start(call, std::move(source), token, 0.0, false);
}

// The controls from here to cancel differ only in the operation they pass; the announcing and the
// answer are left to run_control.
CommandResult audio_playback_play_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto token, call.arg<std::uint64_t>("token"));
  return run_control(call, [token](PlaybackController& c) { return play_session(c, token); });
}

CommandResult audio_playback_pause_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto token, call.arg<std::uint64_t>("token"));
  return run_control(call, [token](PlaybackController& c) { return pause_session(c, token); });
}

CommandResult audio_playback_seek_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto token, call.arg<std::uint64_t>("token"));
  VORMA_ASSIGN_OR_RETURN(auto seconds, call.arg<double>("playbackSeconds"));
  return run_control(
      call, [token, seconds](PlaybackController& c) { return seek_session(c, token, seconds); });
}

// The meeting time is passed on unconverted; mapping it to playback time is left to the session
// operation, which runs where the source is at hand.
CommandResult audio_playback_seek_meeting_time_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto token, call.arg<std::uint64_t>("token"));
  VORMA_ASSIGN_OR_RETURN(auto seconds, call.arg<double>("meetingSeconds"));
  return run_control(call, [token, seconds](PlaybackController& c) {
    return seek_meeting_time_session(c, token, seconds);
  });
}

// A token that is not the session's stops nothing and is not an error: stopping with token 2 while
// session 3 plays answers with session 3 still loaded.
CommandResult audio_playback_stop_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto token, call.arg<std::uint64_t>("token"));
  return run_control(call, [token](PlaybackController& c) { return stop_session(c, token); });
}

// Works without a loaded session too, because its lasting effect is on the token floor. A token
// below the present floor does not lower it.
CommandResult audio_playback_cancel_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto token, call.arg<std::uint64_t>("token"));
  return run_control(call, [token](PlaybackController& c) { return cancel_session(c, token); });
}

CommandResult audio_playback_play_candidate_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto token, call.arg<std::uint64_t>("token"));
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(auto fraction, call.arg<double>("startFraction"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  std::optional<std::string> live_meeting;
  // The active meeting is looked up before the job starts, so the job decides by the meeting that
  // was running when the command came in.
  if (state->session) live_meeting = session::active_meeting_id(*state->session);
  std::optional<speaker::ClipExtractor> live;
  if (auto engine = call.app().managed<engine::SpeechEngine>())
    live = [engine](std::string_view, double start, double end) -> std::optional<speaker::Clip> {
      auto samples = engine->read_session_audio(start, end);
      if (!samples) return std::nullopt;
      return speaker::clip_from_samples(*samples);
    };

  using Clip = Result<std::optional<std::vector<float>>>;
  // The job owns copies of what it needs, and exceptions become failures as they do when a meeting
  // is loaded.
  VORMA_ASSIGN_OR_RETURN(
      auto clip,
      run_blocking_job<Clip>(
          call.app(),
          [pool, voicerefs = state->voicerefs_dir, segment_id, live_meeting, live]() -> Clip {
            try {
              return load_candidate_clip(*pool, voicerefs, segment_id, live_meeting, live);
            } catch (const std::exception& e) {
              return fail("candidate carve task panicked: {}", e.what());
            }
          }));
  // Covers a line that is gone, redacted or without audio, with one text for the three.
  if (!clip) return fail("candidate clip audio is not available");
  return play_clip_samples(call, std::move(*clip), token, fraction);
}

CommandResult audio_playback_play_voice_reference_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto token, call.arg<std::uint64_t>("token"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(auto slot, call.arg<std::int32_t>("slot"));
  VORMA_ASSIGN_OR_RETURN(auto fraction, call.arg<double>("startFraction"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());

  using Bytes = Result<std::optional<std::vector<std::uint8_t>>>;
  VORMA_ASSIGN_OR_RETURN(auto bytes,
                         run_blocking_job<Bytes>(call.app(), [pool, speaker_id, slot]() -> Bytes {
                           try {
                             return speaker::fetch_voice_reference_audio(*pool, speaker_id, slot);
                           } catch (const std::exception& e) {
                             return fail("voice ref fetch task panicked: {}", e.what());
                           }
                         }));
  // No stored row and a row with no clip both end here. A clip that is present but has no bytes
  // passes this check and is refused by the next step as empty.
  if (!bytes) return fail("voice reference has no audio clip");
  VORMA_ASSIGN_OR_RETURN(auto samples, clip_samples_from_bytes(*bytes));
  // The stored samples carry no rate of their own; play_clip_samples treats them as mono at
  // audio::kSampleRate.
  return play_clip_samples(call, std::move(samples), token, fraction);
}

} // namespace vorma::app::audio_playback
