// The turn driver's side of a turn's voice: where the voice stream and the
// utterance report how far they have come and what was said (the running
// turn's tap, then the settled or stopped record, republished), the voice
// name, the marks, and a held spoken part voiced when it is due. Reports and
// the settlement publish under one lock, so a late report is never lost
// between the run's end and the settled record.
//
//   auto link = std::make_shared<TurnVoiceLink>(host, tap, speech, runtime, "tovi");
//   link->attach(voice);                     // the turn's TurnVoice
//   link->settle(settled, [&](AgentTurn& record) { announce_settled(*host, record, outcome); });
//   link->release();                         // the drive is done with the turn
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/agent_window/host/tap.h"
#include "app/agent_window/voice/stream.h"
#include "app/agent_window/voice/utterance.h"

namespace vorma::app::agent_window {

class TurnHost;
class HostSpeech;

class TurnVoiceLink final : public StreamDriver, public UtteranceTurn, public TapVoiceHooks {
public:
  TurnVoiceLink(std::shared_ptr<TurnHost> host, std::shared_ptr<TurnTap> tap,
                std::shared_ptr<HostSpeech> speech, std::shared_ptr<VoiceRuntime> runtime,
                std::string voice_name);

  void attach(std::shared_ptr<TurnVoice> voice);

  // StreamDriver.
  bool may_speak() override { return true; }
  std::string voice_name() override { return voice_name_; }
  void progress(const TurnVoicing& voicing, const std::optional<std::string>& said) override;
  void ended(const StreamEnd& end) override;
  void mark(TimingMark mark, std::chrono::steady_clock::time_point at) override;

  // UtteranceTurn (a spoken part said after the turn settled).
  void publish(const UtteranceRequest& request) override;
  void store_said(const UtteranceRequest& request) override;
  void completed(const UtteranceRequest& request) override;

  // TapVoiceHooks.
  void voice_due() override;
  void close(AgentTurn record, const std::function<void(const AgentTurn&)>& publish) override;

  // The settled record takes what the voice said so far; `hand_over` sets
  // its speech and publishes it. Later reports update and republish it.
  void settle(AgentTurn settled, const std::function<void(AgentTurn&)>& hand_over);
  // The settled record as it stands now, and whether the voice said it to
  // its end.
  std::optional<AgentTurn> settled_record() const;
  bool heard_to_end() const;
  // The drive is done: the tap is let go.
  void release();

private:
  // The closed record takes the voice's latest state.
  void adopt_locked(AgentTurn& record) const;
  void remember_spoken_locked();

  const std::shared_ptr<TurnHost> host_;
  const std::shared_ptr<HostSpeech> speech_;
  const std::shared_ptr<VoiceRuntime> runtime_;
  const std::string voice_name_;

  mutable std::mutex mutex_;
  std::shared_ptr<TurnTap> tap_;
  std::weak_ptr<TurnVoice> voice_;
  std::optional<AgentTurn> closed_; // the settled or stopped record
  bool reported_ = false;           // the voice said or reported something
  std::optional<std::string> said_;
  std::optional<TurnVoicing> voicing_;
  bool ended_ = false;
  bool completed_ = false;
  std::optional<SpeechRefusal> refusal_;
};

} // namespace vorma::app::agent_window
