// Why a text was not (fully) said, with the sentence the user reads for it.
//
//   SpeechRefusal refusal{SpeechRefusal::Kind::Failed, "decoder failed"};
//   log::warn(target, "agent voice: {}", refusal.display());   // "Speech stopped part way
//   through."
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorma::app::agent_window {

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

struct SpeechRefusal {
  enum class Kind : std::uint8_t { HeardByRecogniser, NoPack, NoDevice, Failed };
  Kind kind = Kind::Failed;
  // The synthesizer's error text for `Failed` (logged, never shown).
  std::string detail{};

  // The sentence for the user.
  std::string_view display() const;
  // "HeardByRecogniser", … "Failed(detail)".
  std::string debug() const;
  bool operator==(const SpeechRefusal&) const = default;
};

} // namespace vorma::app::agent_window
