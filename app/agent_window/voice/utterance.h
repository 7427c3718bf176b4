// Saying one whole text with the installed voice: the one-off say of the
// voice preview and of a spoken workspace switch. Blocking: call it on the
// runtime's blocking pool.
//
//   auto said = say_once(runtime, host_busy, "Working in Research.", "tovi", [] {});
//   if (!said) log(said.error().message);   // "A voice is already playing.", ...
#pragma once

#include <functional>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::agent_window {

class VoiceRuntime;

inline constexpr std::string_view kVoiceAlreadyPlaying = "A voice is already playing.";
inline constexpr std::string_view kAnswerUnderWay =
    "An answer is under way. Play this again once it ends.";
inline constexpr std::string_view kHeardByRecogniser =
    "Speech is unavailable here because vorma would transcribe its own voice.";
inline constexpr std::string_view kNoVoicePack =
    "Speech is unavailable because no voice pack is installed.";
inline constexpr std::string_view kNoAudioOutput =
    "Speech is unavailable because the audio output could not be opened.";
inline constexpr std::string_view kSpeechFailed = "Speech stopped part way through.";

// `answer_under_way`: whether a turn is working or queued, or a spoken answer
// is still pending (asked before speaking). `started` runs once, when the
// first chunk starts. A null runtime fails with `kNoVoicePack`.
Status say_once(VoiceRuntime* runtime, const std::function<bool()>& answer_under_way,
                std::string_view text, std::string_view voice,
                const std::function<void()>& started);

} // namespace vorma::app::agent_window
