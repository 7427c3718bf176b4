// Saying one whole text with the installed voice: the utterance that voices
// a turn's spoken part (how far it has come shown on the turn, what the
// listener heard kept as the turn's `said`), and the one-off say of the voice
// preview and of a spoken workspace switch. Both block: run them on the
// runtime's blocking pool.
//
//   UtteranceRequest request{.text = spoken, .turn_id = id, .cue = UtteranceCue::Settle,
//                            .reference = started, .turn = turn, .runtime = voice};
//   utterance_task(request);                 // request.said: "It is three." or none
//   auto said = say_once(runtime, host_busy, "Working in Research.", "tovi", [] {});
//   if (!said) log(said.error().message);   // "A voice is already playing.", ...
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/agent_window/turn/record.h"
#include "app/agent_window/voice/refusal.h"
#include "app/agent_window/voice/runtime.h"
#include "vorma-core/error.h"

namespace vorma::app::agent_window {

// What set an utterance off: the turn settled with its spoken part held, the
// user released a held answer, or the user asked to hear it again.
enum class UtteranceCue : std::uint8_t { Settle, Released, Replayed };

// "Settle", "Released", "Replayed".
std::string_view cue_name(UtteranceCue cue);

struct UtteranceRequest;

// The turn an utterance voices, as the turn driver keeps it.
class UtteranceTurn {
public:
  virtual ~UtteranceTurn() = default;
  // The voice to say it with.
  virtual std::string voice_name() = 0;
  // Shows the request's voicing and said text on the turn (a replay shows
  // them on the turn as it was settled).
  virtual void publish(const UtteranceRequest& request) = 0;
  // Keeps the said result as the turn's `said` while the turn is still this
  // request's.
  virtual void store_said(const UtteranceRequest& request) = 0;
  // A complete, uncancelled utterance (not a replay) said something.
  virtual void completed(const UtteranceRequest& request) = 0;
};

struct UtteranceRequest {
  std::optional<TurnVoicing> voicing{}; // how far the voice has come; empty on entry and exit
  std::optional<std::string> text{};    // the spoken part
  std::string turn_id{};
  UtteranceCue cue = UtteranceCue::Settle;
  // When the run started (or, for a replay, when the user clicked).
  std::chrono::steady_clock::time_point reference{};
  // On entry the text said before (replays); on exit the said result.
  std::optional<std::string> said{};
  std::shared_ptr<UtteranceTurn> turn{};
  std::shared_ptr<VoiceRuntime> runtime{};
  CancelFlag cancel = fresh_cancel_flag();
};

// Says the request's text; the results go into the request and through its
// turn. Refusals are decided before anything plays: the recogniser check,
// the synthesizer, the output.
void utterance_task(UtteranceRequest& request);

// `answer_under_way`: whether a turn is working or queued, or a spoken answer
// is still pending (asked before speaking). `started` runs once, when the
// first chunk starts. A null runtime fails with `kNoVoicePack`; a say that
// an answer's voice cancels ends quietly and succeeds.
Status say_once(VoiceRuntime* runtime, const std::function<bool()>& answer_under_way,
                std::string_view text, std::string_view voice,
                const std::function<void()>& started);

} // namespace vorma::app::agent_window
