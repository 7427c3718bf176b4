#include "app/agent_window/host/drive.h"

#include "app/agent_window/host/handover.h"
#include "app/agent_window/host/settle.h"
#include "app/agent_window/host/tap.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/host/turn_host.h"
#include "app/agent_window/voice/speech_state.h"
#include "app/agent_window/voice/stream.h"
#include "app/agent_window/voice/turn_link.h"
#include "app/agent_window/voice/upkeep.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {
constexpr std::string_view kTarget = "agent_window::turn::drive";

// The tap publishes through the turn's host.
class HostTapPublisher final : public TapPublisher {
public:
  explicit HostTapPublisher(std::shared_ptr<TurnHost> host) : host_(std::move(host)) {}
  void turn_changed(const AgentTurn& turn) override { host_->turn_changed(turn); }
  void refresh() override { host_->refresh(); }

private:
  std::shared_ptr<TurnHost> host_;
};

// The turn's progress on its way to the tap. A stop that came before the run
// had registered its child could not reach it; the first output or tool
// report of a run whose turn was stopped ends its child then. Only reports
// made while the run reads its child are checked: by then the run slot holds
// this run's stop, not a later run's.
class StoppableProgress final : public ProgressSink {
public:
  StoppableProgress(ProgressSink& tap, TurnCore& core, std::uint64_t generation)
      : tap_(tap), core_(core), generation_(generation) {}

  void set_heard(std::size_t lines) override { tap_.set_heard(lines); }
  void set_meeting_off() override { tap_.set_meeting_off(); }
  void tool_event(const llm::cli_agent::ToolEvent& event, bool library) override {
    end_if_stopped();
    tap_.tool_event(event, library);
  }
  void tool_finished(const llm::cli_agent::ToolUse& use,
                     const llm::cli_agent::ToolResult& result) override {
    tap_.tool_finished(use, result);
  }
  void tool_denied(const llm::cli_agent::PermissionDenial& denial) override {
    tap_.tool_denied(denial);
  }
  void voice_spoken_piece(std::string_view text) override { tap_.voice_spoken_piece(text); }
  void voice_spoken_closed() override { tap_.voice_spoken_closed(); }
  void voice_spoken_restart() override { tap_.voice_spoken_restart(); }
  void begin() override {
    end_if_stopped();
    tap_.begin();
  }
  void turn_mark(TimingMark mark) override { tap_.turn_mark(mark); }

private:
  void end_if_stopped() {
    if (ended_ || core_.slot.holds(generation_)) return;
    ended_ = true;
    core_.run->run.stop_and_end_job();
  }

  ProgressSink& tap_;
  TurnCore& core_;
  std::uint64_t generation_;
  bool ended_ = false; // reports come from the run's one reading thread
};

bool quiet_turn(const TurnRequest& request) {
  return request.kind == TurnKind::Addressed && request.asker && !request.cued &&
         !request.asker->follow_up;
}

// A question asked aloud by someone who waits for the reply hears it as it
// streams; one the assistant overheard in a meeting holds its spoken part
// until it is complete.
VoiceMode voice_mode(const TurnRequest& request, bool may_speak) {
  if (!may_speak) return VoiceMode::Off;
  if (request.cued || (request.asker && request.asker->follow_up)) return VoiceMode::Stream;
  return VoiceMode::Hold;
}

// One turn's voice from its admission to its end: the voice record and its
// link, the host's speech state told which turn is worked on, and at the
// settlement what becomes of a spoken part not yet voiced. Once its voice
// is quiet the turn is no longer worked on.
class TurnVoicing {
public:
  TurnVoicing(AppHandle& app, TurnCore& core, std::shared_ptr<TurnHost> host,
              std::shared_ptr<TurnTap> tap, const TurnRequest& request, VoiceMode mode)
      : core_(core), host_(host), request_(request), started_(tap->started()) {
    if (mode != VoiceMode::Off) {
      link_ =
          std::make_shared<TurnVoiceLink>(host, tap, core.speech, core.voice, assistant_voice(app));
      voice_ = std::make_shared<TurnVoice>(
          mode, core.voice, link_, [&app, start = core.start_stream](std::function<void()> task) {
            return start(app, std::move(task));
          });
      link_->attach(voice_);
      tap->attach_voice(voice_, link_);
    }
    std::lock_guard lock(core.speech->mutex);
    core.speech->current = WorkedOnVoice{request.id, request.kind, voice_, nullptr, false};
  }

  ~TurnVoicing() {
    {
      std::lock_guard lock(core_.speech->mutex);
      if (core_.speech->current && core_.speech->current->turn_id == request_.id)
        core_.speech->current.reset();
    }
    if (link_) link_->release();
  }

  // Hands the settled turn over to its voice: decides what became of its
  // spoken part, sets `speech`, logs and publishes the settled record, then
  // acts on it; returns once the voice is quiet.
  void settle(AgentTurn settled, std::uint64_t generation) {
    // The run has ended: a spoken part still open is complete now. Whether a
    // held part is said now or kept is decided below, not by its closing.
    if (voice_) voice_->spoken_closed();
    const bool speaks = host_->speaks();
    const bool heard = core_.voice && core_.voice->heard_check().recogniser_would_hear();
    const SpeechFacts facts{.ready = spoken_part_ready(speaks, settled),
                            .voice_exists = core_.voice != nullptr,
                            .voice_usable = core_.voice_usable()};
    // A handle: a turn allowed to speak, whose part is ready, with a usable
    // voice that no recording would hear and that no other turn holds.
    const bool handle = voice_ && facts.ready && facts.voice_usable && !heard && !voice_->refused();
    const std::optional<std::uint64_t> voice_state =
        handle && !request_.cued ? core_.speech->value_now() : std::nullopt;
    const bool answered = settled.status == TurnStatus::Answered;

    VoiceHandover outcome;
    bool ours = false;
    {
      std::lock_guard lock(core_.speech->mutex);
      HostSpeech& speech = *core_.speech;
      ours = speech.current && speech.current->turn_id == request_.id;
      const bool busy = speech.replay && speech.replay->turn_id != request_.id;
      outcome = decide_handover({.superseded = !ours,
                                 .stream = voice_ ? voice_->standing() : StreamStanding{},
                                 .handle = handle && !busy,
                                 .cued = request_.cued});
      if (outcome == VoiceHandover::SpokenNow || outcome == VoiceHandover::StillBeingSpoken)
        speech.current->settled = true;
      else if (ours)
        speech.current.reset();
    }
    // A turn that did not answer says no more of what it had begun to say;
    // one whose entry another took says nothing at all.
    if (voice_ && (!ours || (!answered && (outcome == VoiceHandover::Read ||
                                           outcome == VoiceHandover::StillBeingSpoken))))
      voice_->stop();
    if (voice_ && outcome == VoiceHandover::Read && heard && facts.ready) voice_->refuse();

    auto hand_over = [&](AgentTurn& record) {
      record.speech = settled_speech(record, request_.asker.has_value(), outcome, facts);
      // Kept before it is shown, so that the user's request to hear it finds it.
      if (outcome == VoiceHandover::Held) {
        std::lock_guard lock(core_.speech->mutex);
        core_.speech->held = KeptAnswer{record, voice_state};
      }
      announce_settled(*host_, record, outcome);
    };
    AgentTurn record;
    if (link_) {
      link_->settle(std::move(settled), [&](AgentTurn& closed) {
        hand_over(closed);
        record = closed;
      });
    } else {
      hand_over(settled);
      record = std::move(settled);
    }

    switch (outcome) {
    case VoiceHandover::StillBeingSpoken:
      voice_->wait_quiet();
      clear_entry();
      if (answered && link_->heard_to_end())
        host_->open_reply_window(link_->settled_record().value_or(record));
      host_->refresh();
      break;
    case VoiceHandover::SpokenNow:
      host_->refresh();
      say_now(record, generation);
      clear_entry();
      host_->refresh();
      break;
    case VoiceHandover::Read:
    case VoiceHandover::SpokenWhileWritten:
      if (answered) host_->open_reply_window(record);
      break;
    case VoiceHandover::CutOrNotHeard:
    case VoiceHandover::Held: break;
    }
    if (voice_) voice_->wait_quiet();
  }

private:
  // The current-request entry goes once this turn's voicing is over.
  void clear_entry() {
    std::lock_guard lock(core_.speech->mutex);
    if (core_.speech->current && core_.speech->current->turn_id == request_.id)
      core_.speech->current.reset();
  }

  void say_now(const AgentTurn& record, std::uint64_t generation) {
    UtteranceRequest request{.text = record.spoken,
                             .turn_id = record.id,
                             .cue = UtteranceCue::Settle,
                             .reference = started_,
                             .turn = link_,
                             .runtime = core_.voice};
    {
      std::lock_guard lock(core_.speech->mutex);
      // A stop that came first leaves it unsaid.
      if (!core_.slot.holds(generation) || !core_.speech->current ||
          core_.speech->current->turn_id != record.id)
        return;
      core_.speech->current->utterance = request.cancel;
    }
    utterance_task(request);
  }

  TurnCore& core_;
  std::shared_ptr<TurnHost> host_;
  const TurnRequest& request_;
  std::shared_ptr<TurnVoiceLink> link_;
  std::shared_ptr<TurnVoice> voice_;
  std::chrono::steady_clock::time_point started_;
};

// Runs one question. False: the slot moved on and the drive ends.
bool run_question(AppHandle& app, TurnCore& core, const WaitingEntry& entry,
                  std::uint64_t generation, const StateStamp& first) {
  const TurnRequest& request = entry.request;
  std::shared_ptr<TurnHost> host = entry.host;

  LendAnswer lent = host->lend(request);
  if (lent.refusal) {
    if (!core.slot.holds(generation)) return false;
    log::info(kTarget, "agent turn refused reason=not_lent");
    AgentTurn record = new_turn(admission_of(request), TurnStatus::Working, "", host->backend());
    TurnAnswer refused;
    refused.outcome = TurnOutcome::failed(*lent.refusal);
    core.slot.finish_run(generation);
    host->turn_changed(settle_turn(std::move(record), std::move(refused)));
    return true;
  }
  if (lent.replacement) host = lent.replacement;

  const bool may_speak = core.voice_usable() &&
                         (request.kind == TurnKind::Asked || request.kind == TurnKind::Addressed) &&
                         request.asker && host->speaks();
  const VoiceMode mode = voice_mode(request, may_speak);
  log::info(kTarget, "agent turn started ({}): cued={}, spoken={}, may speak={}",
            log_name(request.kind), request.cued, request.asker.has_value(), may_speak);

  AgentTurn record = new_turn(admission_of(request), TurnStatus::Working, "", host->backend());
  record.quiet = quiet_turn(request);
  auto tap =
      std::make_shared<TurnTap>(record, std::make_shared<HostTapPublisher>(host), core.tap_clock);
  tap->turn_mark(TimingMark::Admitted);
  if (request.heard) {
    if (request.key_down) tap->mark_at(TimingMark::KeyDown, *request.key_down);
    if (request.key_up) tap->mark_at(TimingMark::KeyUp, *request.key_up);
    tap->mark_at(TimingMark::Heard, *request.heard);
  }
  TurnVoicing voicing(app, core, host, tap, request, mode);
  if (!core.slot.register_tap(generation, tap)) return false;

  host->turn_changed(record);
  host->state_changed(first.state, first.changes);
  if (record.quiet && core.run_after) {
    core.run_after(app, kQuietReveal, [weak = std::weak_ptr<TurnTap>(tap)] {
      if (auto held = weak.lock()) held->reveal();
    });
  }

  StoppableProgress progress(*tap, core, generation);
  TurnAnswer answer = host->start_run(request, may_speak, progress);
  // A stop or a start over meanwhile: the outcome is dropped unsettled.
  if (!core.slot.finish_run(generation)) return false;

  AgentTurn settled = settle_turn(tap->stamp_turn_elapsed(), std::move(answer));
  if (request.asker && settled.declined)
    core.declined.add({settled.id, request.question, *request.asker});
  voicing.settle(std::move(settled), generation);
  return true;
}

// Voices a held answer the user asked to hear (its job says it).
bool run_voicing(AppHandle& app, TurnCore& core, const WaitingEntry& entry,
                 std::uint64_t generation, const StateStamp& first) {
  core.events->state(app, first);
  entry.voicing();
  return core.slot.holds(generation);
}

} // namespace

void drive_turn(AppHandle& app, std::shared_ptr<TurnCore> core, WaitingEntry entry,
                std::uint64_t generation, StateStamp first) {
  for (;;) {
    const bool went_on = entry.voicing ? run_voicing(app, *core, entry, generation, first)
                                       : run_question(app, *core, entry, generation, first);
    if (!went_on) return;
    std::shared_ptr<TurnHost> finished = entry.host;
    TurnSlot::Next next = core->slot.next(generation);
    if (!next.ours) return;
    if (finished)
      finished->state_changed(next.stamp.state, next.stamp.changes);
    else
      core->events->state(app, next.stamp);
    if (!next.entry) return;
    entry = std::move(*next.entry);
    generation = next.generation;
    first = next.stamp;
  }
}

} // namespace vorma::app::agent_window
