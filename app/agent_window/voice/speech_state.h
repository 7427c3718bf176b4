// The host's speech state, behind one lock that is taken before a turn's
// voice lock: the turn being worked on with its voice (and an utterance that
// says it), a held answer's voicing waiting in the queue, the answer held
// until the user asks to hear it, the answer last spoken (which can be heard
// again), and a replay in progress. The operations below read and stop it.
//
//   auto speaking = speaking_turn(*core->speech);   // the turn whose speech can be stopped
//   stop_speaking(*core->speech, "turn-3");
//   bool stopped = stop_turn_voice(*core->speech, [](auto id, auto kind) { return true; });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/agent_window/turn/record.h"
#include "app/agent_window/voice/runtime.h"

namespace vorma::app::agent_window {

class TurnVoice;

// The turn being worked on, from its admission until its voice has ended.
struct WorkedOnVoice {
  std::string turn_id;
  TurnKind kind = TurnKind::Asked;
  std::shared_ptr<TurnVoice> voice; // none: the turn's voice is off
  CancelFlag utterance;             // an utterance saying its spoken part now
  bool settled = false;             // its run has ended
};

// A held answer's voicing that waits in the turn queue.
struct QueuedVoicing {
  std::string turn_id;
  TurnKind kind = TurnKind::Asked;
  CancelFlag cancel = fresh_cancel_flag();
};

// An answer kept with the value it is checked against later.
struct KeptAnswer {
  AgentTurn turn; // as settled
  std::optional<std::uint64_t> recorded;
};

// What a kept answer is checked against: whether the assistant speaks now,
// and the value to compare with the recorded one (the recording side's
// meeting generation, so that a new meeting lets older answers go).
struct KeptAnswerQuestions {
  std::function<bool()> speaks;
  std::function<std::optional<std::uint64_t>()> value;
};

struct ReplayInProgress {
  std::string turn_id;
  CancelFlag cancel;
};

class HostSpeech {
public:
  mutable std::mutex mutex;
  std::optional<WorkedOnVoice> current;
  std::optional<QueuedVoicing> queued;
  std::optional<KeptAnswer> held;        // held until the user asks to hear it
  std::optional<KeptAnswer> last_spoken; // can be heard again
  std::optional<ReplayInProgress> replay;
  KeptAnswerQuestions questions;

  // The questions' answers now; asked without the lock.
  bool speaks_now() const;
  std::optional<std::uint64_t> value_now() const;
};

// The turn whose spoken answer is still pending: a held answer's voicing in
// the queue, or the turn worked on while its voice has not finished.
std::optional<std::string> latch_heard_text(const HostSpeech& speech);

// The turn whose speech can be stopped: the turn worked on while it is said,
// else a replay, else a held answer's voicing in the queue.
std::optional<std::string> speaking_turn(const HostSpeech& speech);

// A settled turn whose voice has started but not yet sounded.
std::optional<std::string> preparing_turn(const HostSpeech& speech);

// Stops the speech of turn `turn_id` when it is prepared or said; true when
// something was stopped.
bool stop_speaking(HostSpeech& speech, std::string_view turn_id);

// Stops the speech of the turn worked on (or the queued voicing) when `test`
// accepts its id and kind. True when something was stopped; a turn without a
// stream tells whether its held part could have been voiced.
bool stop_turn_voice(HostSpeech& speech,
                     const std::function<bool(std::string_view id, TurnKind kind)>& test);

// A stop of the assistant: every voice of its turns and a replay end.
void stop_all_voices(HostSpeech& speech);

// Whether a kept answer's turn can still be voiced: the assistant speaks,
// it was asked or addressed and answered with a spoken part.
bool spoken_part_ready(bool allowed, const AgentTurn& turn);

// What the ear's look shows of the voice.
SpeechView speech_view(const HostSpeech& speech, const VoiceRuntime* runtime);

} // namespace vorma::app::agent_window
