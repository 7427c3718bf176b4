#include "app/agent_window/voice/hear.h"

#include <mutex>

#include "app/agent_window/host/drive.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/voice/stream.h"
#include "app/agent_window/voice/upkeep.h"
#include "app/agent_window/voice/utterance.h"

namespace vorma::app::agent_window {

namespace {

using Clock = std::chrono::steady_clock;

// A kept answer being said again: how far the voice has come and what it
// said are shown on a copy of the kept record, and the kept record keeps
// what was said.
class KeptAnswerVoice final : public UtteranceTurn {
public:
  KeptAnswerVoice(AppHandle& app, std::shared_ptr<TurnCore> core, AgentTurn record)
      : app_(app), core_(std::move(core)), voice_(assistant_voice(app)),
        record_(std::move(record)) {
    // Said on request, it is no longer held back.
    record_.speech.reset();
  }

  std::string voice_name() override { return voice_; }

  void publish(const UtteranceRequest& request) override {
    std::lock_guard lock(mutex_);
    record_.voicing = request.voicing;
    record_.said = request.said;
    core_->events->turn(app_, record_);
  }

  void store_said(const UtteranceRequest& request) override {
    {
      std::lock_guard lock(mutex_);
      record_.said = request.said;
    }
    HostSpeech& speech = *core_->speech;
    std::lock_guard lock(speech.mutex);
    for (auto* slot : {&speech.last_spoken, &speech.held})
      if (*slot && (*slot)->turn.id == request.turn_id) (*slot)->turn.said = request.said;
  }

  void completed(const UtteranceRequest&) override {
    AgentTurn record;
    {
      std::lock_guard lock(mutex_);
      record = record_;
    }
    const std::optional<std::uint64_t> value = core_->speech->value_now();
    std::lock_guard lock(core_->speech->mutex);
    core_->speech->last_spoken = KeptAnswer{std::move(record), value};
  }

private:
  AppHandle& app_;
  std::shared_ptr<TurnCore> core_;
  const std::string voice_;
  std::mutex mutex_;
  AgentTurn record_;
};

// The queued voicing's job, run by the drive as the slot's running entry.
// The look is refreshed around the voicing and however it ends.
void voice_kept_answer(AppHandle& app, const std::shared_ptr<TurnCore>& core,
                       const KeptAnswer& kept, const QueuedVoicing& queued) {
  HostSpeech& speech = *core->speech;
  bool cancelled = false;
  {
    std::lock_guard lock(speech.mutex);
    if (speech.queued && speech.queued->cancel == queued.cancel) speech.queued.reset();
    cancelled = queued.cancel->load();
    if (!cancelled)
      speech.current = WorkedOnVoice{kept.turn.id, kept.turn.kind, nullptr, queued.cancel, true};
  }
  core->events->refresh(app);
  if (cancelled) return;
  UtteranceRequest request{.text = kept.turn.spoken,
                           .turn_id = kept.turn.id,
                           .cue = UtteranceCue::Released,
                           .reference = Clock::now(),
                           .said = kept.turn.said,
                           .turn = std::make_shared<KeptAnswerVoice>(app, core, kept.turn),
                           .runtime = core->voice,
                           .cancel = queued.cancel};
  utterance_task(request);
  {
    std::lock_guard lock(speech.mutex);
    if (speech.current && speech.current->utterance == queued.cancel) speech.current.reset();
  }
  core->events->refresh(app);
}

} // namespace

void hear_turn(AppHandle& app, const std::shared_ptr<TurnCore>& core, std::string_view turn_id) {
  HostSpeech& speech = *core->speech;
  std::optional<KeptAnswer> kept;
  QueuedVoicing queued;
  TurnVoice::PendingStream stream;
  {
    std::lock_guard lock(speech.mutex);
    const bool worked_on =
        speech.current && speech.current->turn_id == turn_id && speech.current->voice;
    if (worked_on) stream = speech.current->voice->take_held_text(/*release=*/false);
    if (stream) {
      speech.held.reset();
    } else if (speech.held && speech.held->turn.id == turn_id) {
      kept = std::move(speech.held);
      speech.held.reset();
      queued = QueuedVoicing{kept->turn.id, kept->turn.kind, fresh_cancel_flag()};
      speech.queued = queued;
    } else {
      return;
    }
  }
  // The running turn's held part is said in a stream of its own, started
  // outside the speech lock, which the stream's end takes.
  if (stream) {
    std::move(stream).start();
    core->events->refresh(app);
    return;
  }
  WaitingEntry entry;
  entry.request.id = kept->turn.id;
  entry.request.kind = kept->turn.kind;
  entry.voicing = [&app, core, kept = std::move(*kept), queued] {
    voice_kept_answer(app, core, kept, queued);
  };
  const TurnSlot::Admitted admitted = core->slot.admit_voicing(entry);
  if (admitted.decision != TurnSlot::Decision::Started) {
    core->events->state(app, admitted.stamp);
    return;
  }
  core->start_task(app, [&app, core, entry = std::move(entry), admitted]() mutable {
    drive_turn(app, core, std::move(entry), admitted.generation, admitted.stamp);
  });
}

Status say_again(AppHandle& app, const std::shared_ptr<TurnCore>& core, std::string_view turn_id) {
  if (!core->voice) return fail(std::string(kNoVoicePack));
  HostSpeech& speech = *core->speech;
  if (core->voice->one_off_in_progress() || speaking_turn(speech))
    return fail(std::string(kVoiceAlreadyPlaying));
  if (core->slot.state().state.busy() || latch_heard_text(speech))
    return fail(std::string(kAnswerUnderWay));
  std::optional<KeptAnswer> kept;
  {
    std::lock_guard lock(speech.mutex);
    for (const auto* slot : {&speech.last_spoken, &speech.held})
      if (*slot && (*slot)->turn.id == turn_id) {
        kept = **slot;
        break;
      }
  }
  if (!kept) return fail(std::string(kCannotSayAgain));
  const std::optional<CancelFlag> cancel = core->voice->claim_one_off();
  if (!cancel) return fail(std::string(kVoiceAlreadyPlaying));
  {
    std::lock_guard lock(speech.mutex);
    speech.replay = ReplayInProgress{kept->turn.id, *cancel};
  }
  core->start_task(
      app, [&app, core, kept = std::move(*kept), cancel = *cancel, clicked = Clock::now()] {
        UtteranceRequest request{.text = kept.turn.spoken,
                                 .turn_id = kept.turn.id,
                                 .cue = UtteranceCue::Replayed,
                                 .reference = clicked,
                                 .said = kept.turn.said,
                                 .turn = std::make_shared<KeptAnswerVoice>(app, core, kept.turn),
                                 .runtime = core->voice,
                                 .cancel = cancel};
        utterance_task(request);
        core->voice->stamp_last_end();
        core->voice->release_one_off(cancel);
        std::lock_guard lock(core->speech->mutex);
        if (core->speech->replay && core->speech->replay->cancel == cancel)
          core->speech->replay.reset();
      });
  return {};
}

} // namespace vorma::app::agent_window
