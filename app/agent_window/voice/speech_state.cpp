/*
 * Tells which turn's speech is pending, said or being prepared, and stops it, working on one
 * HostSpeech under its mutex. A stop raises cancel flags or stops the stream but leaves `current`
 * and `replay` in place; only stop_all_voices empties the queue slot. Voices are called with this
 * mutex held, so code holding a voice's own lock must not take it.
 */
#include "app/agent_window/voice/speech_state.h"

#include "app/agent_window/voice/stream.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

namespace {

// Said now: its stream runs (and was not stopped) or an utterance says it.
bool being_said(const WorkedOnVoice& current) {
  // The flag's presence is enough, raised or not, whereas a stopped stream no longer counts.
  if (current.utterance) return true;
  return current.voice && current.voice->streaming() && !current.voice->stopped();
}

} // namespace

bool HostSpeech::speaks_now() const {
  std::function<bool()> speaks;
  {
    // Only the copy is made under the lock: the mutex is not recursive, so a callback that reads
    // this state would deadlock if called inside.
    std::lock_guard lock(mutex);
    speaks = questions.speaks;
  }
  return speaks && speaks();
}

std::optional<std::uint64_t> HostSpeech::value_now() const {
  std::function<std::optional<std::uint64_t>()> value;
  {
    std::lock_guard lock(mutex);
    value = questions.value;
  }
  return value ? value() : std::nullopt;
}

std::optional<std::string> latch_heard_text(const HostSpeech& speech) {
  std::lock_guard lock(speech.mutex);
  if (speech.queued) return speech.queued->turn_id;
  if (!speech.current) return std::nullopt;
  const WorkedOnVoice& current = *speech.current;
  // Unlike being_said, this still counts a stopped stream for as long as it reports streaming.
  if (current.utterance || (current.voice && current.voice->streaming())) return current.turn_id;
  return std::nullopt;
}

std::optional<std::string> speaking_turn(const HostSpeech& speech) {
  std::lock_guard lock(speech.mutex);
  if (speech.current && being_said(*speech.current)) return speech.current->turn_id;
  if (speech.replay) return speech.replay->turn_id;
  if (speech.queued) return speech.queued->turn_id;
  return std::nullopt;
}

std::optional<std::string> preparing_turn(const HostSpeech& speech) {
  std::lock_guard lock(speech.mutex);
  if (!speech.current || !speech.current->settled || !speech.current->voice) return std::nullopt;
  if (!speech.current->voice->preparing()) return std::nullopt;
  return speech.current->turn_id;
}

bool stop_speaking(HostSpeech& speech, std::string_view turn_id) {
  std::lock_guard lock(speech.mutex);
  bool stopped = false;
  if (speech.current && speech.current->turn_id == turn_id) {
    // Stream and utterance are both tried. The exchange returns the flag's old value, so a second
    // stop of the same utterance reports nothing stopped.
    if (speech.current->voice && speech.current->voice->stop()) stopped = true;
    if (speech.current->utterance && !speech.current->utterance->exchange(true)) stopped = true;
  }
  if (speech.replay && speech.replay->turn_id == turn_id && !speech.replay->cancel->exchange(true))
    stopped = true;
  if (speech.queued && speech.queued->turn_id == turn_id && !speech.queued->cancel->exchange(true))
    stopped = true;
  return stopped;
}

bool stop_turn_voice(HostSpeech& speech,
                     const std::function<bool(std::string_view id, TurnKind kind)>& test) {
  std::lock_guard lock(speech.mutex);
  if (speech.current) {
    WorkedOnVoice& current = *speech.current;
    // A turn being worked on decides alone: when the test rejects it, the queued voicing is not
    // considered. The test runs under the lock, so it must not call functions that take it.
    if (!test(current.turn_id, current.kind)) return false;
    bool stopped = current.voice && current.voice->stop();
    if (current.utterance && !current.utterance->exchange(true)) stopped = true;
    return stopped;
  }
  if (speech.queued) {
    if (!test(speech.queued->turn_id, speech.queued->kind)) return false;
    speech.queued->cancel->store(true);
    return true;
  }
  return false;
}

void stop_all_voices(HostSpeech& speech) {
  std::lock_guard lock(speech.mutex);
  if (speech.current) {
    if (speech.current->voice) speech.current->voice->stop();
    if (speech.current->utterance) speech.current->utterance->store(true);
  }
  // Raised before the reset, since whoever shares the flag learns of the stop only through it.
  if (speech.queued) speech.queued->cancel->store(true);
  speech.queued.reset();
  if (speech.replay) speech.replay->cancel->store(true);
}

bool spoken_part_ready(bool allowed, const AgentTurn& turn) {
  if (!allowed) return false;
  if (turn.kind != TurnKind::Asked && turn.kind != TurnKind::Addressed) return false;
  if (turn.status != TurnStatus::Answered || !turn.spoken) return false;
  // A spoken part of nothing but white space counts as none.
  return !inference::vocab::unicode::trim_white_space(*turn.spoken).empty();
}

SpeechView speech_view(const HostSpeech& speech, const VoiceRuntime* runtime) {
  SpeechView view;
  // Takes the mutex itself, so it has to run before the block below locks it; the state may change
  // between the two.
  view.speaking_turn = speaking_turn(speech);
  {
    std::lock_guard lock(speech.mutex);
    if (speech.held) view.held_turn = speech.held->turn.id;
    // The last answer is not offered again while its own turn is still the current one.
    if (speech.last_spoken &&
        !(speech.current && speech.current->turn_id == speech.last_spoken->turn.id))
      view.again_turn = speech.last_spoken->turn.id;
    view.voicing = speech.current && being_said(*speech.current);
  }
  // Asked outside the lock, because it may wait for a synthesizer being built or run the pack
  // finder.
  view.has_pack = runtime && runtime->voice_usable();
  return view;
}

} // namespace vorma::app::agent_window
