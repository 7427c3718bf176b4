/*
 * Pairs the id of the meeting being recorded with a callback that cuts clips from the speech
 * engine's session audio, giving nothing if the state, session, active meeting or engine is
 * absent.
 */
#include "app/speaker/commands/live_audio.h"

#include <memory>
#include <string>
#include <utility>

#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/session.h"

namespace vorma::app::speaker::commands {

std::optional<LiveClipSource> live_clip_source(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->session) return std::nullopt;
  auto meeting_id = session::active_meeting_id(*state->session);
  if (!meeting_id) return std::nullopt;
  auto engine = app.managed<engine::SpeechEngine>();
  if (!engine) return std::nullopt;
  // The engine handle is captured by copy because the callback outlives this function. Its first
  // argument is ignored: the audio read is that of the engine's session, whatever id is passed.
  ClipExtractor audio = [engine](std::string_view, double start,
                                 double end) -> std::optional<Clip> {
    auto samples = engine->read_session_audio(start, end);
    if (!samples) return std::nullopt;
    return clip_from_samples(*samples);
  };
  return LiveClipSource{std::move(*meeting_id), std::move(audio)};
}

} // namespace vorma::app::speaker::commands
