/*
 * Runs question turns and holds the helpers that proposed steps share, renew_profile and
 * bubble_run_inputs. start_run gathers the live meeting context, the previous reply and the access
 * level into a TurnStep and passes it to run_turn_step. When the turn settles, a spoken answer is
 * stored in the core's reply record under the host's ticket, and the next question reads it from
 * there as its previous exchange.
 */
#include "app/agent_window/host/question_kind.h"

#include "app/agent_window/host/events.h"
#include "app/agent_window/host/tap.h"
#include "app/agent_window/host/turn_step.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

namespace {

class QuestionKind final : public TurnHost {
public:
  QuestionKind(AppHandle& app, std::shared_ptr<TurnCore> core, settings::AgentProfile profile,
               std::optional<ReplyTicket> ticket)
      : app_(app), core_(std::move(core)), profile_(std::move(profile)), ticket_(ticket) {}

  void turn_changed(const AgentTurn& turn) override { core_->events->turn(app_, turn); }
  void state_changed(const TurnState& state, std::uint64_t changes) override {
    core_->events->state(app_, {state, changes});
  }
  void refresh() override { core_->events->refresh(app_); }
  std::string backend() const override {
    return std::string(settings::to_string(profile_.backend));
  }
  bool speaks() const override { return profile_.speaks; }
  // The reply window belongs to the assistant's windows, which this build lacks.
  void open_reply_window(const AgentTurn&) override {}

  void turn_settled(const AgentTurn& turn) override {
    // Recorded before the turn is published, so whoever reacts to the event finds the reply
    // already in place.
    record_reply(turn);
    core_->events->turn(app_, turn);
  }

  LendAnswer lend(const TurnRequest&) override {
    Renewal renewal = renew_profile(app_, profile_);
    LendAnswer answer{.refusal = std::move(renewal.refusal)};
    // The replacement is made without a ticket, so an answer given under the changed set-up is not
    // recorded for follow-ups.
    if (renewal.changed)
      answer.replacement =
          std::make_shared<QuestionKind>(app_, core_, std::move(*renewal.changed), std::nullopt);
    return answer;
  }

  TurnAnswer start_run(const TurnRequest& request, bool, ProgressSink& progress) override {
    // Read when the run starts, not when the question was asked, so the transcript includes lines
    // said in between.
    TurnContext context = live_meeting_context(app_);
    TurnStep step;
    step.prompt.question = request.question;
    if (request.asker) step.prompt.speaker_label = request.asker->label;
    step.prompt.preamble = preamble_for(request);
    step.prompt.transcript = std::move(context.transcript);
    step.prompt.previous = core_->reply.previous();
    step.meeting_off = context.meeting_off;
    // Only a line picked up from speech may turn out not to be a request. A typed question has no
    // asker and a held-to-talk one has kind Asked, so both give false; an Addressed line with an
    // asker gives true.
    step.may_decline = request.asker.has_value() && request.kind != TurnKind::Asked;

    // Replaces the whole of step.inputs, so access and speak must be set after it.
    step.inputs = bubble_run_inputs(app_, core_, profile_, request, progress);
    step.inputs.access = access_for(request);
    step.inputs.speak = profile_.speaks;
    const StreamStep& stream = core_->stream ? core_->stream : StreamStep(stream_answer);
    return run_turn_step(std::move(step), read_clock(), stream);
  }

private:
  // Only an answered turn with a spoken part counts, and only with a ticket.
  void record_reply(const AgentTurn& turn) {
    // Spoken text of only white space, such as "  ", counts as no spoken part.
    if (turn.status != TurnStatus::Answered || !turn.spoken) return;
    if (inference::vocab::unicode::trim_white_space(*turn.spoken).empty()) return;
    if (!ticket_) return;
    core_->reply.record(*ticket_, {.turn_id = turn.id,
                                   .question = turn.question,
                                   .answer = turn.body,
                                   .spoken = *turn.spoken,
                                   .at = now_seconds()});
    core_->events->refresh(app_);
  }

  AppHandle& app_;
  std::shared_ptr<TurnCore> core_;
  settings::AgentProfile profile_;
  std::optional<ReplyTicket> ticket_;
};

} // namespace

// Looks up the workspace the turn was asked of and compares the result with the profile the host
// holds. At most one of refusal and changed is set; with neither, the host runs as it is.
Renewal renew_profile(AppHandle& app, const settings::AgentProfile& profile) {
  auto state = app.state();
  if (!state || !state->settings) return {};
  auto now =
      settings::resolve_active_agent(state->settings->snapshot()->agents, profile.workspace_id);
  if (!now) return {.refusal = std::string(kWorkspaceGone)};
  if (*now == profile) return {};
  return {.changed = std::move(*now)};
}

// The inputs point at the caller's progress sink and refer to the app, so both must outlive the
// run. The consent callback holds its own share of the core. Access and speak are left for the
// caller to set.
RunInputs bubble_run_inputs(AppHandle& app, const std::shared_ptr<TurnCore>& core,
                            const settings::AgentProfile& profile, const TurnRequest& request,
                            ProgressSink& progress) {
  RunInputs inputs;
  inputs.profile = profile;
  inputs.kind = request.kind;
  inputs.turn_id = request.id;
  inputs.host = core->run;
  inputs.sink = &progress;
  inputs.consent = [&app, core](const std::optional<ConsentRequest>& front) {
    core->events->consent(app, front);
  };
  inputs.emit_delta = [&app](const OrderedJson& payload) {
    emit_to_bubble(app, "agent:delta", payload);
  };
  inputs.environment = host_run_environment(app, *core);
  return inputs;
}

// Every channel but Microphone counts as far side, so a channel added later asks first unless it
// is named here. Without an asker the access is Normal.
AccessLevel access_for(const TurnRequest& request) {
  const bool far_side = request.asker && request.asker->channel != AskerChannel::Microphone;
  return far_side ? AccessLevel::AskFirst : AccessLevel::Normal;
}

// The after-meeting test comes first, so it wins even for a request of kind Asked. After it, an
// Asked question gets HoldToTalk with or without an asker.
SpokenPreamble preamble_for(const TurnRequest& request) {
  if (request.asker && request.after_meeting) return SpokenPreamble::AfterMeeting;
  if (!request.asker || request.kind == TurnKind::Asked) return SpokenPreamble::HoldToTalk;
  return SpokenPreamble::InMeeting;
}

std::shared_ptr<TurnHost> make_question_kind(AppHandle& app, std::shared_ptr<TurnCore> core,
                                             settings::AgentProfile profile,
                                             std::optional<ReplyTicket> ticket) {
  return std::make_shared<QuestionKind>(app, std::move(core), std::move(profile), ticket);
}

} // namespace vorma::app::agent_window
