/*
 * Turns an ended meeting into a list of next steps through a single turn. meeting_ended checks the
 * held lines, builds a runner that owns them and offers it for admission. The runner's start_run
 * runs the agent in a temporary folder and reads steps from the reply, keeping the steps and their
 * count in the runner. turn_settled passes that count on with the settled turn, so the same runner
 * object must serve the turn from start to end.
 */
#include "app/agent_window/host/write_up.h"

#include <atomic>
#include <utility>

#include "app/agent_window/host/admission.h"
#include "app/agent_window/host/internal/write_up_finish.h"
#include "app/agent_window/host/next_steps.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/host/turn_step.h"
#include "app/agent_window/runner/proposals.h"
#include "app/agent_window/wrap/prompt.h"
#include "app/agent_window/wrap/reply.h"
#include "app/frame/private_files.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kCouldNotStart = "The assistant couldn't start: ";

// A host that only publishes the turn and its state: it does not speak, opens no reply window and
// lends no answer. It shares ownership of the core but keeps just a reference to the app, which
// must outlive it.
class WriteUpRunner final : public TurnHost {
public:
  WriteUpRunner(AppHandle& app, std::shared_ptr<TurnCore> core, WriteUpInputs inputs)
      : app_(app), core_(std::move(core)), inputs_(std::move(inputs)) {}

  void turn_changed(const AgentTurn& turn) override { core_->events->turn(app_, turn); }
  void state_changed(const TurnState& state, std::uint64_t changes) override {
    core_->events->state(app_, {state, changes});
  }
  void refresh() override { core_->events->refresh(app_); }
  std::string backend() const override {
    return std::string(settings::to_string(inputs_.profile.backend));
  }
  bool speaks() const override { return false; }
  void open_reply_window(const AgentTurn&) override {}
  LendAnswer lend(const TurnRequest&) override { return {}; }

  TurnAnswer start_run(const TurnRequest& request, bool, ProgressSink& progress) override {
    TurnAnswer answer;
    answer.outcome = run_write_up(request.id, progress);
    // Steps and body are filled only for an answered outcome; a notice, a failure or a superseded
    // run carries its outcome alone.
    if (answer.outcome.kind == OutcomeKind::Answered) {
      answer.next_steps = std::move(steps_);
      answer.body = answer.outcome.text;
    }
    return answer;
  }

  // Every outcome passes through here. The count is zero unless the reply was read and held steps,
  // so a failed or superseded turn reports no proposals.
  void turn_settled(const AgentTurn& turn) override {
    finish_write_up(app_, *core_,
                    {.profile = inputs_.profile,
                     .meeting_id = inputs_.meeting.meeting_id,
                     .generation = inputs_.meeting.generation,
                     .proposals = proposals_.load()},
                    turn);
  }

private:
  // The write-up task: the answer becomes the steps (kept in `steps_`) and
  // the summary line, or the outcome that ends the turn otherwise.
  TurnOutcome run_write_up(const std::string& turn_id, ProgressSink& progress) {
    progress.set_heard(inputs_.lines.size());
    const std::string prompt = write_up_prompt(inputs_.lines, inputs_.profile.dir, read_clock());
    RunEnvironment environment = host_run_environment(app_, *core_);

    TurnOutcome outcome;
    {
      // Removed with its contents as soon as the run has ended, however it ended.
      auto folder = create_private_folder(environment.temp_base, kWrapFolderPrefix);
      // Without the folder the agent is not started, and the turn fails with the folder's own
      // error after the fixed opening words.
      if (!folder) return TurnOutcome::failed(std::string(kCouldNotStart) + folder.error().message);
      ProposalInputs run{.profile = inputs_.profile,
                         .folder = folder->path(),
                         .prompt = prompt,
                         .host = core_->run,
                         .sink = &progress,
                         .environment = std::move(environment)};
      // The folder lives until the end of this block, so the run must be over when this call
      // returns. `environment` has been moved from by now; its `temp_base` was read earlier for
      // that reason.
      outcome = run_agent_proposals(run);
    }
    if (outcome.kind != OutcomeKind::Answered) return outcome;
    // Checked after the run, since the meeting may have been replaced while the agent worked.
    // Returning before the reply is read leaves the count at zero and the steps empty.
    if (!still_current()) return TurnOutcome::of(OutcomeKind::Superseded);

    // A reply that cannot be read as steps fails the turn with the reader's message, unlike a
    // readable reply with no steps, which ends as a notice.
    auto steps = read_next_steps(outcome.text, turn_id, step_commands_for(inputs_.profile));
    if (!steps) return TurnOutcome::failed(steps.error().message);
    proposals_.store(steps->size());
    if (steps->empty()) return {OutcomeKind::Notice, std::string(kNothingToFollowUp), {}};
    // The count is taken before the move on the next line, after which the size of `steps` can't
    // be relied on.
    const std::size_t count = steps->size();
    steps_ = std::move(*steps);
    return TurnOutcome::answered(next_steps_summary(count));
  }

  // A supplied check decides alone. Otherwise the generations must be equal: a meeting of
  // generation 7 is out of date once the app's current generation is 8.
  bool still_current() const {
    if (inputs_.still_current) return inputs_.still_current();
    return current_session_generation(app_) == inputs_.meeting.generation;
  }

  AppHandle& app_;
  std::shared_ptr<TurnCore> core_;
  WriteUpInputs inputs_;
  std::vector<TurnNextStep> steps_;         // written and read by the drive's thread
  std::atomic<std::uint64_t> proposals_{0}; // the card's count
};

} // namespace

std::shared_ptr<TurnHost> make_write_up_runner(AppHandle& app, std::shared_ptr<TurnCore> core,
                                               WriteUpInputs inputs) {
  return std::make_shared<WriteUpRunner>(app, std::move(core), std::move(inputs));
}

Status meeting_ended(AppHandle& app, const std::shared_ptr<TurnCore>& core,
                     const settings::AgentProfile& profile, const MeetingRef& meeting) {
  std::vector<TranscriptLine> lines = core->held_lines.of_meeting(meeting.meeting_id);
  if (lines.empty()) return fail(std::string(kNothingSaidInMeeting));
  // A meeting with exactly `kWriteUpMinWords` words is long enough; one word fewer is refused.
  if (meeting_word_count(lines) < kWriteUpMinWords) return fail(std::string(kTooShort));
  // Noted before admission, so the meeting counts as the last ended one even when the write-up is
  // then refused as busy. An empty or too short meeting returns earlier and is not noted.
  core->held_lines.note_last_ended_meeting(meeting.meeting_id);

  auto runner = make_write_up_runner(
      app, core, {.lines = std::move(lines), .profile = profile, .meeting = meeting});
  // Never queued behind another turn: "busy" while one runs or waits.
  VORMA_TRY(admit_question(app, core, std::move(runner), kWriteUpQuestion,
                           {.kind = TurnKind::Wrap, .no_queue = true}));
  return {};
}

} // namespace vorma::app::agent_window
