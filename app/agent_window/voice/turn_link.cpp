#include "app/agent_window/voice/turn_link.h"

#include "app/agent_window/host/turn_host.h"
#include "app/agent_window/voice/speech_state.h"

namespace vorma::app::agent_window {

TurnVoiceLink::TurnVoiceLink(std::shared_ptr<TurnHost> host, std::shared_ptr<TurnTap> tap,
                             std::shared_ptr<HostSpeech> speech,
                             std::shared_ptr<VoiceRuntime> runtime, std::string voice_name)
    : host_(std::move(host)), speech_(std::move(speech)), runtime_(std::move(runtime)),
      voice_name_(std::move(voice_name)), tap_(std::move(tap)) {}

void TurnVoiceLink::attach(std::shared_ptr<TurnVoice> voice) {
  std::lock_guard lock(mutex_);
  voice_ = voice;
}

void TurnVoiceLink::progress(const TurnVoicing& voicing, const std::optional<std::string>& said) {
  std::lock_guard lock(mutex_);
  reported_ = true;
  voicing_ = voicing;
  said_ = said;
  if (closed_) {
    closed_->voicing = voicing;
    closed_->said = said;
    if (host_) host_->turn_changed(*closed_);
  } else if (tap_) {
    tap_->voicing_update(voicing, said);
  }
}

void TurnVoiceLink::ended(const StreamEnd& end) {
  std::lock_guard lock(mutex_);
  reported_ = true;
  ended_ = true;
  voicing_.reset();
  said_ = end.said;
  completed_ = end.completed;
  refusal_ = end.refusal;
  if (!closed_) {
    if (tap_) tap_->voicing_update(std::nullopt, said_);
    return;
  }
  const AgentTurn before = *closed_;
  closed_->voicing.reset();
  closed_->said = said_;
  if (refusal_ && closed_->status == TurnStatus::Answered) {
    if (refusal_->kind == SpeechRefusal::Kind::NoPack) closed_->speech = SpeechHold::NoPack;
    if (refusal_->kind == SpeechRefusal::Kind::HeardByRecogniser)
      closed_->speech = SpeechHold::Refused;
  }
  if (completed_) remember_spoken_locked();
  // The record published last already shows a voice that had nothing more to say.
  const bool changed = closed_->voicing != before.voicing || closed_->said != before.said ||
                       closed_->speech != before.speech;
  if (changed && host_) host_->turn_changed(*closed_);
}

void TurnVoiceLink::mark(TimingMark mark, std::chrono::steady_clock::time_point at) {
  std::shared_ptr<TurnTap> tap;
  {
    std::lock_guard lock(mutex_);
    tap = tap_;
  }
  if (tap) tap->mark_at(mark, at);
}

void TurnVoiceLink::publish(const UtteranceRequest& request) {
  std::lock_guard lock(mutex_);
  if (!closed_ || closed_->id != request.turn_id) return;
  closed_->voicing = request.voicing;
  closed_->said = request.said;
  if (host_) host_->turn_changed(*closed_);
}

void TurnVoiceLink::store_said(const UtteranceRequest& request) {
  std::lock_guard lock(mutex_);
  if (!closed_ || closed_->id != request.turn_id) return;
  closed_->said = request.said;
  said_ = request.said;
}

void TurnVoiceLink::completed(const UtteranceRequest& request) {
  std::lock_guard lock(mutex_);
  if (!closed_ || closed_->id != request.turn_id) return;
  completed_ = true;
  remember_spoken_locked();
}

void TurnVoiceLink::voice_due() {
  std::shared_ptr<TurnVoice> voice;
  {
    std::lock_guard lock(mutex_);
    voice = voice_.lock();
  }
  // While a recording would hear it, the held part is left to the hand-over
  // of the settled turn.
  if (!voice || !runtime_ || runtime_->heard_check().recogniser_would_hear()) return;
  voice->voice_held_text(/*release=*/true);
}

void TurnVoiceLink::close(AgentTurn record, const std::function<void(const AgentTurn&)>& publish) {
  std::shared_ptr<TurnVoice> voice;
  {
    std::lock_guard lock(mutex_);
    adopt_locked(record);
    closed_ = std::move(record);
    if (publish) publish(*closed_);
    voice = voice_.lock();
  }
  // The stopped turn's own voice ends too, whichever voice the host counts as
  // the current one: a stream left waiting for more text would never end.
  if (voice) voice->stop();
}

void TurnVoiceLink::settle(AgentTurn settled, const std::function<void(AgentTurn&)>& hand_over) {
  std::lock_guard lock(mutex_);
  adopt_locked(settled);
  closed_ = std::move(settled);
  if (hand_over) hand_over(*closed_);
  if (completed_) remember_spoken_locked();
}

std::optional<AgentTurn> TurnVoiceLink::settled_record() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool TurnVoiceLink::heard_to_end() const {
  std::lock_guard lock(mutex_);
  return completed_;
}

void TurnVoiceLink::release() {
  std::shared_ptr<TurnTap> tap;
  std::lock_guard lock(mutex_);
  tap = std::move(tap_);
  tap_.reset();
}

void TurnVoiceLink::adopt_locked(AgentTurn& record) const {
  if (!reported_) return;
  record.said = said_;
  record.voicing = ended_ ? std::nullopt : voicing_;
}

void TurnVoiceLink::remember_spoken_locked() {
  if (!closed_ || closed_->status != TurnStatus::Answered || !speech_) return;
  const std::optional<std::uint64_t> value = speech_->value_now();
  std::lock_guard lock(speech_->mutex);
  speech_->last_spoken = KeptAnswer{*closed_, value};
}

} // namespace vorma::app::agent_window
