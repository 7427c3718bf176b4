// The application's one speaking state, shared by every utterance: the
// synthesizer built on first use and kept, the output opener, the check that
// a recording would hear the loudspeakers, the one-off say in progress, and
// when the voice last went quiet.
//
//   auto runtime = std::make_shared<VoiceRuntime>(factory, opener);
//   if (runtime->heard_check().recogniser_would_hear()) refuse();
//   bool recent = runtime->spoke_within(std::chrono::milliseconds(300));
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/agent_window/speech_synthesizer_factory.h"
#include "app/agent_window/voice/output.h"

namespace vorma::app::agent_window {

class VoiceRuntime {
public:
  using Clock = std::chrono::steady_clock;

  VoiceRuntime() = default;
  VoiceRuntime(SpeechSynthesizerFactory factory, VoiceOpener opener);

  // Start-up's wiring, before any utterance.
  void configure(SpeechSynthesizerFactory factory, VoiceOpener opener);
  HeardCheck& heard_check() { return heard_check_; }

  // A voice pack is installed or the synthesizer is already built.
  bool voice_usable() const;
  // Now while an utterance is in progress, else when the last one ended;
  // none when the voice never spoke.
  std::optional<Clock::time_point> idle_since() const;
  // True while speaking or when the voice stopped at most `limit` ago.
  bool spoke_within(Clock::duration limit) const;

private:
  SpeechSynthesizerFactory factory_;
  VoiceOpener opener_;
  HeardCheck heard_check_;
  std::atomic<std::uint32_t> speaking_{0};
  mutable std::mutex last_end_mutex_;
  std::optional<Clock::time_point> last_end_;
};

// What the ear's look reads of the voice.
struct SpeechView {
  std::optional<std::string> held_turn;     // an answer held back until the user asks to hear it
  std::optional<std::string> speaking_turn; // a turn whose speech can be stopped
  bool voicing = false;                     // a turn is being voiced
  bool has_pack = false;
};

} // namespace vorma::app::agent_window
