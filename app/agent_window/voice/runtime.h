// The application's one speaking state, shared by every utterance: the
// synthesizer built on first use and kept, the output opener, the check that
// a recording would hear the loudspeakers, the one-off say in progress, and
// when the voice last went quiet.
//
//   auto runtime = std::make_shared<VoiceRuntime>(factory, opener);
//   if (runtime->heard_check().recogniser_would_hear()) refuse();
//   auto synthesizer = runtime->synthesizer();   // null: no usable pack (logged once)
//   bool recent = runtime->spoke_within(std::chrono::milliseconds(300));
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/agent_window/speech_synthesizer_factory.h"
#include "app/agent_window/voice/output.h"
#include "vorma-core/error.h"

namespace vorma::app::agent_window {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag fresh_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

class VoiceRuntime {
public:
  using Clock = std::chrono::steady_clock;

  VoiceRuntime() = default;
  VoiceRuntime(SpeechSynthesizerFactory factory, VoiceOpener opener);

  // Start-up's wiring, before any utterance.
  void configure(SpeechSynthesizerFactory factory, VoiceOpener opener);
  // Where the installed voice pack is, when there is one (read by
  // `voice_usable` and the voice list); none: never.
  void set_pack_finder(std::function<std::optional<std::filesystem::path>()> find);
  std::optional<std::filesystem::path> pack_dir() const;
  HeardCheck& heard_check() { return heard_check_; }

  // The synthesizer, built on first use and kept. A failed build is not
  // kept, so a later call tries again; each distinct failure is logged once.
  // Null when there is none.
  std::shared_ptr<inference::tts::SpeechSynthesizer> synthesizer();
  // An output for one utterance, or the opener's error text.
  Result<std::unique_ptr<VoiceOutput>> open_output(std::uint32_t sample_rate, CancelFlag cancel);

  // The one-off say admits one utterance at a time: a fresh cancel flag
  // installed as the current slot, or none while another one is in progress.
  std::optional<CancelFlag> claim_one_off();
  // Clears the slot when it still holds `flag`.
  void release_one_off(const CancelFlag& flag);
  // An answer starts to be voiced: the one-off say in progress stops
  // (unless it is `except`, the caller's own).
  void cancel_one_off(const CancelFlag& except = nullptr);
  bool one_off_in_progress() const;

  // An utterance (or a voice stream) started or ended speaking.
  void utterance_began();
  void utterance_ended();
  // The last-end moment without a count (a one-off say that never opened).
  void stamp_last_end();

  // A voice pack is installed or the synthesizer is already built.
  bool voice_usable() const;
  // Now while an utterance is in progress, else when the last one ended;
  // none when the voice never spoke.
  std::optional<Clock::time_point> idle_since() const;
  // True while speaking or when the voice stopped at most `limit` ago.
  bool spoke_within(Clock::duration limit) const;

private:
  mutable std::mutex wiring_mutex_;
  SpeechSynthesizerFactory factory_;
  VoiceOpener opener_;
  std::function<std::optional<std::filesystem::path>()> find_pack_;
  HeardCheck heard_check_;

  mutable std::mutex synthesizer_mutex_;
  std::shared_ptr<inference::tts::SpeechSynthesizer> synthesizer_;
  std::mutex build_error_mutex_;
  std::optional<std::string> last_build_error_;

  mutable std::mutex one_off_mutex_;
  CancelFlag one_off_;

  std::atomic<std::uint32_t> speaking_{0};
  mutable std::mutex last_end_mutex_;
  std::optional<Clock::time_point> last_end_;
};

// What the ear's look reads of the voice.
struct SpeechView {
  std::optional<std::string> held_turn;     // an answer held back until the user asks to hear it
  std::optional<std::string> speaking_turn; // a turn whose speech can be stopped
  std::optional<std::string> again_turn;    // the answer last spoken, which can be heard again
  bool voicing = false;                     // a turn is being voiced
  bool has_pack = false;
};

} // namespace vorma::app::agent_window
