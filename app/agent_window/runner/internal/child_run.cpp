#include "app/agent_window/runner/internal/child_run.h"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "app/agent_window/cli_errors.h"
#include "app/agent_window/exec/child.h"
#include "app/agent_window/runner/internal/output_lines.h"
#include "app/agent_window/runner/internal/program.h"
#include "app/agent_window/runner/internal/stdin_writer.h"
#include "app/cli_path/search_path.h"
#include "app/llm/cli_agent/stream.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window::internal {

namespace {

using llm::cli_agent::CliAgent;

constexpr std::string_view kTarget = "vorma_app::agent_window::runner";
constexpr std::string_view kProgramTarget = "vorma_app::agent_window::exec::program";
constexpr std::string_view kUnreadyTarget = "vorma_app::agent_window::exec::unready";

// How much of a replaced failure the unready log line keeps.
constexpr std::size_t kReplacedChars = 120;

std::string trimmed(std::string_view text) {
  return inference::vocab::unicode::trim_white_space(text);
}

// How the child's part of a run ended, with what the end-of-run checks read.
struct RunEnd {
  TurnOutcome outcome;
  // Set when the child exited other than with code 0: its code (none after a signal).
  std::optional<std::optional<int>> exited_with;
  std::string stderr_text;
  std::uint32_t announced = 0;
  std::uint32_t asked = 0;
  std::optional<std::string> failure_text;
  bool model_unavailable = false;
  // The run's permissions and asks are in the host's consent state (to clear).
  bool holds_consent = false;
};

// Clears the running turn's stop and job when the run's child part ends,
// before the child itself goes.
class RunSlotLease {
public:
  explicit RunSlotLease(RunSlot& slot) : slot_(slot) {}
  ~RunSlotLease() { slot_.clear(); }
  RunSlotLease(const RunSlotLease&) = delete;
  RunSlotLease& operator=(const RunSlotLease&) = delete;

private:
  RunSlot& slot_;
};

// From the permit to the child's end: the reply channel, the child (warm or
// cold), its standard input writer, and the line loop with its exit wait.
RunEnd run_child(ChildRun& run, bool consent_on) {
  HostRunState& host = run.host;
  const RunEnvironment& environment = run.environment;
  RunEnd end;
  const auto failed = [&end](std::string text) {
    end.outcome = TurnOutcome::failed(std::move(text));
    return std::move(end);
  };

  const bool interactive = run.built.invocation.interactive;
  std::optional<ReplySender> replies;
  std::optional<channel::Receiver<std::string>> replies_in;
  if (interactive) {
    auto [sender, receiver] = channel::make_unbounded<std::string>();
    replies = std::move(sender);
    replies_in = std::move(receiver);
  }
  const std::string message = run.built.invocation.input_text;
  auto prepared = prepare_agent_command(std::move(run.built.invocation), environment.temp_base);
  if (!prepared) return failed(prepared.error().message);
  if (prepared->command.empty()) return failed("The assistant has no command to run.");

  auto permit = host.permits.acquire_for(environment.permit_wait);
  if (!permit) {
    end.outcome = TurnOutcome::of(OutcomeKind::Busy);
    return end;
  }
  // Only a run that holds the permit owns the host's consent state: a busy one
  // must not replace or clear the permissions and asks of the run that has it.
  if (consent_on) {
    host.consent.set_grants(std::move(run.grants));
    end.holds_consent = true;
  }
  // Declared before the lease, so that the slot lets go of the job first. An
  // adopted warm child keeps what its warm-up prepared (prompt file, MCP set-up).
  std::optional<WarmChild> adopted;
  std::unique_ptr<SpawnedChild> child;
  auto stop = std::make_shared<llm::CancelSource>();
  const llm::CancelWatch watch = stop->watch();
  host.run.set_stop(stop);
  RunSlotLease lease(host.run);

  adopted =
      host.warm.take_warm_child(child_command_of(*prepared),
                                run.mcp ? std::optional<std::string>(run.mcp->json) : std::nullopt);
  if (adopted) child = std::move(adopted->child);
  if (!child) {
    log::info(kTarget, "agent: this run starts its child cold");
    auto spawned = spawn_agent_child(*prepared, host.jobs);
    if (!spawned) return failed(spawned.error().message);
    child = std::make_unique<SpawnedChild>(std::move(*spawned));
  }
  // The host's stop reaches the job until the lease clears it.
  host.run.set_job([process = &child->process] { process->job().end(); });

  std::optional<StdinWriter> writer;
  if (child->stdin_pipe) {
    auto started = StdinWriter::start(std::move(child->stdin_pipe), message, std::move(replies_in));
    if (!started) return failed(started.error().message);
    writer.emplace(std::move(*started));
  }
  if (!child->stdout_pipe)
    return failed("The assistant couldn't start: its output stream was unavailable.");
  auto output = llm::cli_agent::child_output_reader(std::move(child->stdout_pipe));

  OutputLines lines(
      OutputContext{
          .agent = run.agent,
          .consent = host.consent,
          .sink = run.sink,
          .answer = run.answer,
          .turn_id = run.turn_id,
          .library = run.mcp != nullptr,
          .consent_on = consent_on,
          .show_consent = run.consent,
          .emit_delta = run.emit_delta,
      },
      std::move(replies));
  const auto note_lines = [&] {
    end.announced = lines.announced();
    end.asked = lines.asked();
    end.failure_text = lines.failure_text();
    end.model_unavailable = lines.model_unavailable();
  };
  const auto stopped = [&] {
    if (auto ended = stop_child(*child); !ended)
      log::warn(kTarget, "agent: stopping the child failed: {}", ended.error().message);
    note_lines();
    end.outcome = TurnOutcome::of(OutcomeKind::Stopped);
    return std::move(end);
  };

  for (bool reading = true; reading;) {
    // A stop already signalled wins over lines already buffered.
    if (watch.cancelled()) return stopped();
    auto read = output.next_line(&watch);
    switch (read.kind) {
    case llm::cli_agent::OutputRead::Kind::Line: lines.handle(read.text); break;
    case llm::cli_agent::OutputRead::Kind::Cancelled: return stopped();
    case llm::cli_agent::OutputRead::Kind::Failed:
      log::warn(kTarget, "[agent] stdout read error: {}", read.text);
      reading = false;
      break;
    case llm::cli_agent::OutputRead::Kind::End: reading = false; break;
    }
  }
  note_lines();
  const ChildEnd finished = finish_child(*child, watch, environment.exit_limit);
  switch (finished.kind) {
  case ChildEndKind::StopRequested: end.outcome = TurnOutcome::of(OutcomeKind::Stopped); return end;
  case ChildEndKind::DeadlinePassed:
    end.outcome = TurnOutcome::of(OutcomeKind::ExitTimedOut);
    return end;
  case ChildEndKind::WaitFailed: return failed(finished.error);
  case ChildEndKind::Exited: break;
  }
  // Whatever the child left running ends with it.
  child->process.job().end();
  const std::string stderr_text = child->stderr_text.take();
  if (writer) {
    if (writer->running() && interactive) writer->abort();
    if (auto failure = writer->join()) return failed(std::move(*failure));
  }
  if (finished.exit_code != 0) {
    end.exited_with = finished.exit_code;
    end.stderr_text = trimmed(stderr_text);
    end.outcome = TurnOutcome::failed({});
    return end;
  }
  end.outcome = TurnOutcome::answered(lines.answer_text());
  return end;
}

// The end-of-run checks: what the counters and captured texts say over the outcome.
TurnOutcome checked_outcome(const CliAgent& agent, RunEnd end, bool consent_on) {
  const std::string label(agent.label());
  TurnOutcome outcome = std::move(end.outcome);
  if (consent_on && outcome.kind == OutcomeKind::Answered && end.asked < end.announced) {
    log::error(kProgramTarget, "agent: {} announced {} shell uses but asked about {}",
               agent.command(), end.announced, end.asked);
    return TurnOutcome::failed(
        fmt::format("{} used a command without asking first. Its answer is not being shown, "
                    "because what it did is unaccounted for.",
                    label));
  }
  if (end.model_unavailable)
    return TurnOutcome::failed(
        fmt::format("{} can't run this model. Choose another model, or update {}.", label, label));
  if (end.failure_text)
    return TurnOutcome::failed(cli_stopped_error(label, end.failure_text, "", false, 0));
  if (end.exited_with)
    return TurnOutcome::failed(cli_stopped_error(label, std::nullopt, end.stderr_text,
                                                 end.exited_with->has_value(),
                                                 end.exited_with->value_or(0)));
  if (outcome.kind == OutcomeKind::Answered && outcome.text.empty())
    return {OutcomeKind::NoOutput, cli_no_output_error(label, ""), {}};
  return outcome;
}

// The cause's name as the log writes it: "NotInstalled", "NotSignedIn", "KeyInTerminal".
std::string cause_log_name(std::string kind) {
  if (!kind.empty() && kind[0] >= 'a' && kind[0] <= 'z') kind[0] = static_cast<char>(kind[0] - 32);
  return kind;
}

// The text up to its first line feed, at most `limit` characters of it.
std::string first_line(std::string_view text, std::size_t limit) {
  text = text.substr(0, text.find('\n'));
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size() && chars < limit; ++chars) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
      ++at;
  }
  return std::string(text.substr(0, at));
}

// A failure while the back end is not ready to run becomes that readiness problem.
TurnOutcome sign_in_checked(const CliAgent& agent, const RunEnvironment& environment,
                            CliToolFinder& tools, TurnOutcome outcome) {
  const std::string command(agent.command());
  const llm::CliSignInStatus status = environment.sign_in
                                          ? environment.sign_in(command)
                                          : llm::cli_sign_in_status(tools, command).state;
  auto cause = build_unready_cause(agent, status);
  if (!cause) return outcome;
  log::info(kUnreadyTarget, "agent turn unready: bin={} cause={} replaced_len={} replaced={}",
            command, cause_log_name(cause->kind), outcome.text.size(),
            first_line(outcome.text, kReplacedChars));
  return unready(agent, std::move(*cause));
}

} // namespace

std::expected<LocatedProgram, TurnOutcome> locate_program(const CliAgent& agent,
                                                          const RunEnvironment& environment,
                                                          CliToolFinder& tools,
                                                          ProgressSink& sink) {
  const CliLookup lookup = tools.find(agent.command());
  if (!lookup.path) return std::unexpected(missing_program(agent, lookup.failure));
  LocatedProgram located;
  located.program = to_valid_utf8(lookup.path->string());
  located.path_value = find_on_path(
      located.program, environment.path_value ? environment.path_value() : registry_path());
  sink.turn_mark(TimingMark::Resolved);
  return located;
}

TurnOutcome run_built(ChildRun run) {
  run.sink.turn_mark(TimingMark::Spawning);
  const bool consent_on = run.built.needs_consent_replies && static_cast<bool>(run.consent);
  RunEnd end = run_child(run, consent_on);
  if (end.holds_consent) {
    run.host.consent.clear_run();
    run.consent(std::nullopt);
  }
  TurnOutcome outcome = checked_outcome(run.agent, std::move(end), consent_on);
  if (outcome.kind != OutcomeKind::Failed) return outcome;
  return sign_in_checked(run.agent, run.environment, run.tools, std::move(outcome));
}

} // namespace vorma::app::agent_window::internal
