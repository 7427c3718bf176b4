#include "app/agent_window/runner/runner.h"

#include <map>
#include <utility>

#include <fmt/format.h>

#include "app/agent_window/cli_errors.h"
#include "app/agent_window/exec/child.h"
#include "app/agent_window/runner/internal/output_lines.h"
#include "app/agent_window/runner/internal/stdin_writer.h"
#include "app/llm/claude_cli/agent.h"
#include "app/llm/cli_agent/stream.h"
#include "app/llm/cli_path.h"
#include "app/llm/codex_cli/agent.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

namespace {

using llm::cli_agent::CliAgent;

constexpr std::string_view kTarget = "vorma_app::agent_window::runner";
constexpr std::string_view kProgramTarget = "vorma_app::agent_window::exec::program";
constexpr std::string_view kUnreadyTarget = "vorma_app::agent_window::exec::unready";
constexpr std::string_view kWarmTarget = "vorma_app::agent_window::warm";

// How much of a replaced failure the unready log line keeps.
constexpr std::size_t kReplacedChars = 120;

const CliAgent& agent_for(settings::AgentBackend backend) {
  return backend == settings::AgentBackend::ClaudeCode ? llm::claude_cli::claude_code_agent()
                                                       : llm::codex_cli::codex_agent();
}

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

// The workspace permissions a run publishes: none for a run without the
// library's set-up or one whose asker may not act without the user.
std::optional<RunGrants> run_grants(const RunInputs& inputs,
                                    const std::optional<McpRunConfig>& mcp) {
  if (inputs.library_mode == 2 || inputs.access != AccessLevel::Normal) return std::nullopt;
  const auto& profile = inputs.profile;
  // Only servers this run's configuration holds; each passed as approved for
  // the definition the user decided on.
  std::map<std::string, WorkspaceServer> servers;
  if (mcp)
    for (const auto& name : mcp->folder_server_names) {
      const auto decision = profile.mcp_decisions.find(name);
      if (decision == profile.mcp_decisions.end()) continue;
      servers[name] = WorkspaceServer{decision->second.definition, true};
    }
  return RunGrants{
      .programs = profile.always_allow,
      .servers =
          library_server_tools(true, servers, profile.mcp_decisions, profile.always_allow_tools),
      .workspace_id = profile.workspace_id,
  };
}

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
RunEnd run_child(const CliAgent& agent, RunInputs& inputs, HostRunState& host, ProgressSink& sink,
                 StreamedAnswer& answer, BuiltTurn built, bool consent_on,
                 std::optional<RunGrants> grants, const std::optional<McpRunConfig>& mcp) {
  const bool library = mcp.has_value();
  RunEnd end;
  const auto failed = [&end](std::string text) {
    end.outcome = TurnOutcome::failed(std::move(text));
    return std::move(end);
  };

  const bool interactive = built.invocation.interactive;
  std::optional<ReplySender> replies;
  std::optional<channel::Receiver<std::string>> replies_in;
  if (interactive) {
    auto [sender, receiver] = channel::make_unbounded<std::string>();
    replies = std::move(sender);
    replies_in = std::move(receiver);
  }
  const std::string message = built.invocation.input_text;
  auto prepared = prepare_agent_command(std::move(built.invocation), inputs.environment.temp_base);
  if (!prepared) return failed(prepared.error().message);
  if (prepared->command.empty()) return failed("The assistant has no command to run.");

  auto permit = host.permits.acquire_for(inputs.environment.permit_wait);
  if (!permit) {
    end.outcome = TurnOutcome::of(OutcomeKind::Busy);
    return end;
  }
  // Only a run that holds the permit owns the host's consent state: a busy one
  // must not replace or clear the permissions and asks of the run that has it.
  if (consent_on) {
    host.consent.set_grants(std::move(grants));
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

  adopted = host.warm.take_warm_child(child_command_of(*prepared),
                                      mcp ? std::optional<std::string>(mcp->json) : std::nullopt);
  if (adopted) child = std::move(adopted->child);
  if (!child) {
    log::info(kTarget, "agent: this run starts its child cold");
    auto spawned = spawn_agent_child(*prepared, host.jobs);
    if (!spawned) return failed(spawned.error().message);
    child = std::make_unique<SpawnedChild>(std::move(*spawned));
  }
  // The host's stop reaches the job until the lease clears it.
  host.run.set_job([process = &child->process] { process->job().end(); });

  std::optional<internal::StdinWriter> writer;
  if (child->stdin_pipe) {
    auto started =
        internal::StdinWriter::start(std::move(child->stdin_pipe), message, std::move(replies_in));
    if (!started) return failed(started.error().message);
    writer.emplace(std::move(*started));
  }
  if (!child->stdout_pipe)
    return failed("The assistant couldn't start: its output stream was unavailable.");
  auto output = llm::cli_agent::child_output_reader(std::move(child->stdout_pipe));

  internal::OutputLines lines(
      internal::OutputContext{
          .agent = agent,
          .consent = host.consent,
          .sink = sink,
          .answer = answer,
          .turn_id = inputs.turn_id,
          .library = library,
          .consent_on = consent_on,
          .show_consent = inputs.consent,
          .emit_delta = inputs.emit_delta,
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
  const ChildEnd finished = finish_child(*child, watch, inputs.environment.exit_limit);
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

TurnOutcome unready(const CliAgent& agent, BackendStatus cause) {
  TurnOutcome outcome{OutcomeKind::Unready, unready_text(agent, cause), std::move(cause)};
  return outcome;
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

TurnOutcome run_agent_turn(RunInputs& inputs, StreamedAnswer& answer) {
  const CliAgent& agent = agent_for(inputs.profile.backend);
  const std::string command(agent.command());
  const std::string label(agent.label());
  const RunEnvironment& environment = inputs.environment;
  NullProgressSink no_sink;
  ProgressSink& sink = inputs.sink ? *inputs.sink : no_sink;
  if (!inputs.host) inputs.host = std::make_shared<HostRunState>();
  HostRunState& host = *inputs.host;
  const auto tools = environment.tools ? environment.tools : std::make_shared<CliToolFinder>();

  const CliLookup lookup = tools->find(command);
  if (!lookup.path) {
    if (lookup.failure == llm::LookupFailure::NotFound) {
      if (auto cause = build_unready_cause(agent, llm::CliSignInStatus::NotInstalled))
        return unready(agent, std::move(*cause));
      return TurnOutcome::failed(
          fmt::format("{} was not found. Install it, or check that it's on your PATH.", label));
    }
    return TurnOutcome::failed(llm::cli_not_found_error(command, label, lookup.failure));
  }
  const std::string program = to_valid_utf8(lookup.path->string());
  const auto path_value = llm::find_on_path(
      program, environment.path_value ? environment.path_value() : llm::registry_path());
  sink.turn_mark(TimingMark::Resolved);

  if (host.warm.state() == WarmSlot::State::Spawning &&
      !host.warm.wait_while_spawning(environment.warm_wait)) {
    log::warn(kWarmTarget, "agent: a warm spawn outlasted its wait, so this run starts cold");
    host.warm.release_warm_wait("its spawn outlasted a run's wait");
  }

  // Kept until the run ends: the child reads its "mcp.json" while it runs.
  std::optional<McpRunConfig> mcp;
  if (inputs.library_mode != 2)
    mcp = write_mcp_config_file(inputs.profile, inputs.access == AccessLevel::ReadOnly,
                                environment.mcp);
  BuiltTurn built = build_turn_prompt(agent, program, inputs.profile,
                                      RunOptions{.opening_text = inputs.prompt,
                                                 .kind = inputs.kind,
                                                 .limit = inputs.access,
                                                 .speaks = inputs.speak},
                                      path_value, mcp);
  const bool consent_on = built.needs_consent_replies && static_cast<bool>(inputs.consent);
  sink.turn_mark(TimingMark::Spawning);

  RunEnd end = run_child(agent, inputs, host, sink, answer, std::move(built), consent_on,
                         run_grants(inputs, mcp), mcp);
  if (end.holds_consent) {
    host.consent.clear_run();
    inputs.consent(std::nullopt);
  }
  TurnOutcome outcome = checked_outcome(agent, std::move(end), consent_on);
  if (outcome.kind != OutcomeKind::Failed) return outcome;
  return sign_in_checked(agent, environment, *tools, std::move(outcome));
}

TurnAnswer stream_answer(RunInputs inputs, bool may_decline) {
  StreamedAnswer answer(inputs.speak, may_decline);
  TurnOutcome outcome = run_agent_turn(inputs, answer);
  return compose_turn_answer(std::move(answer), std::move(outcome));
}

} // namespace vorma::app::agent_window
