/*
 * Plays scripted agent programs through run_agent_turn and checks the outcome, the calls made on
 * the way and what the child recorded about itself. A test writes a scenario, adjusts the
 * fixture's fields, then calls run(), which copies those fields into RunInputs and blocks until
 * the turn is over. Callbacks store deltas and consent fronts under one mutex, because a test may
 * read or answer them while the run is on another thread. What the child saw is read afterwards
 * from the files it left, so those checks come after the run. Permits, consent and the running job
 * sit in a shared host state that tests also reach into directly.
 */
#include "app/agent_window/runner/runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/agent_window/runner/testing/recording_sink.h"
#include "app/agent_window/runner/testing/stand_in_agent.h"
#include "app/llm/cli_agent/testing/stand_in_tools.h"
#include "vorma-core/channel.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

namespace step = testing::step;
using llm::CliSignInStatus;
using settings::AgentBackend;
using testing::RecordingSink;
using testing::StandInAgent;

// A workspace folder, the stand-in installed, and a run's inputs around them.
class RunnerTest : public ::testing::Test {
public:
  // The name set here is what the prompt tests look for at the start of the system prompt, "You
  // are Ada", and the folder is the one the child must report as its working folder.
  RunnerTest() {
    profile.workspace_id = "ws-1";
    profile.name = "Ada";
    profile.dir = workspace.path().string();
  }

  // A profile whose bash commands are put to the user before they run.
  void confirm_commands(std::vector<std::string> always_allow = {}) {
    // The allow list holds program names rather than whole commands: with {"ls"}, the Covered case
    // gets `ls -la` allowed without an ask being shown. Call this before inputs(), which copies
    // the profile.
    profile.tools = {settings::WorkspaceTool::Bash};
    profile.commands_need_confirmation = true;
    profile.always_allow = std::move(always_allow);
  }

  // Takes a copy of the profile, access and speak as they are now, so later changes to those
  // fields do not reach the returned inputs. The sink is passed by address and the callbacks
  // capture the fixture, so the inputs must not be used after the test ends.
  RunInputs inputs(std::string prompt = "What did Ana say?") {
    RunInputs in;
    in.profile = profile;
    in.prompt = std::move(prompt);
    in.access = access;
    in.speak = speak;
    in.turn_id = "turn-1";
    in.host = host;
    in.sink = &sink;
    // The hook runs while the mutex is held, so it must not call shown_list() or delta_list(),
    // which lock the same non-recursive mutex. Empty fronts are stored too: that is how a test
    // sees the question being taken down.
    in.consent = [this](const std::optional<ConsentRequest>& front) {
      std::lock_guard lock(mutex);
      shown.push_back(front);
      if (on_consent) on_consent(front);
    };
    // The lock ends before the hook is called, so on_delta may read the recorded lists or stop the
    // run from inside the callback.
    in.emit_delta = [this](const OrderedJson& payload) {
      {
        std::lock_guard lock(mutex);
        deltas.push_back(payload);
      }
      if (on_delta) on_delta(payload);
    };
    in.environment.tools = agent.finder();
    in.environment.mcp = mcp;
    in.environment.path_value = [] { return std::optional<std::string>("/usr/bin:/bin"); };
    // Reads the field when the run asks, not when the inputs are built.
    in.environment.sign_in = [this](std::string_view) { return sign_in; };
    in.environment.temp_base = scratch.path();
    // Both limits are short because some cases have to run into them: a child that closes its
    // output without exiting, and a permit that another holder keeps.
    in.environment.exit_limit = std::chrono::milliseconds(300);
    in.environment.permit_wait = std::chrono::milliseconds(50);
    return in;
  }

  // Builds new inputs and a new answer for this turn, with the same speak value in both. It
  // returns when the turn has ended, so a test that must act meanwhile uses a hook or puts this
  // call on another thread.
  TurnOutcome run(std::string prompt = "What did Ana say?") {
    RunInputs in = inputs(std::move(prompt));
    StreamedAnswer answer(in.speak, false);
    return run_agent_turn(in, answer);
  }

  // Returns a copy made under the lock, so the caller can go through it without holding the mutex.
  std::vector<OrderedJson> delta_list() {
    std::lock_guard lock(mutex);
    return deltas;
  }
  // One entry per consent callback, in order; an empty entry means no question is in front.
  std::vector<std::optional<ConsentRequest>> shown_list() {
    std::lock_guard lock(mutex);
    return shown;
  }

  StandInAgent agent;
  vorma::testing::TempFolder workspace{"vorma-runner-ws"};
  vorma::testing::TempFolder scratch{"vorma-runner-tmp"};
  settings::AgentProfile profile;
  AccessLevel access = AccessLevel::Normal;
  bool speak = false;
  CliSignInStatus sign_in = CliSignInStatus::Yes;
  McpSources mcp;
  // Shared with the run, so a test can hold a permit, answer an ask or stop the job from outside
  // it.
  std::shared_ptr<HostRunState> host = std::make_shared<HostRunState>();
  RecordingSink sink;
  // Guards deltas and shown, not the two hooks, which therefore have to be set before the run
  // starts.
  std::mutex mutex;
  std::vector<OrderedJson> deltas;
  std::vector<std::optional<ConsentRequest>> shown;
  std::function<void(const std::optional<ConsentRequest>&)> on_consent;
  std::function<void(const OrderedJson&)> on_delta;
};

// Every way a run ends and the sentence the user reads, in one place.
struct EndCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters and digits.
  std::string name;
  AgentBackend backend = AgentBackend::ClaudeCode;
  std::vector<Json> steps;
  // Runs after the scenario is written and just before the turn, so it can remove a program or
  // change the profile; an empty function is skipped.
  std::function<void(RunnerTest&)> arrange;
  OutcomeKind kind;
  std::string text;
  bool text_begins = false; // the rest is the system's own words
};

class RunEnds : public RunnerTest, public ::testing::WithParamInterface<EndCase> {};

// The scenario goes to the program the backend starts; the other one keeps the empty scenario it
// was installed with.
TEST_P(RunEnds, GiveTheirOutcomeAndText) {
  const EndCase& the = GetParam();
  profile.backend = the.backend;
  agent.scenario(the.backend == AgentBackend::Codex ? "codex" : "claude", the.steps);
  if (the.arrange) the.arrange(*this);
  // Declared outside the condition so that a permit taken for the Busy case is still held while
  // run() tries to get one. The zero wait is enough because the host state is new for this test.
  std::optional<RunPermits::Permit> held;
  if (the.kind == OutcomeKind::Busy) held = host->permits.acquire_for(std::chrono::seconds(0));

  const TurnOutcome outcome = run();

  EXPECT_EQ(outcome.kind, the.kind) << outcome.text;
  if (the.text_begins)
    EXPECT_TRUE(outcome.text.starts_with(the.text)) << outcome.text;
  else
    EXPECT_EQ(outcome.text, the.text);
  // Whatever the end, the slot let go of the child's job: a stop now reaches nothing.
  host->run.stop_and_end_job();
}

const char* const kClaudeNotInstalled = "Claude Code's command-line tool is not installed.";

// Pairs of cases mark the borders between texts. Standard error of "  \n" counts as empty, so the
// exit code is named, while "\nquota exceeded\n" is trimmed and quoted instead. For Codex the last
// text, "Last.", is the answer. A tool use followed by an empty result is NoOutput, not an empty
// answer. An exit code of 1 becomes Unready rather than Failed when the sign-in check says No.
INSTANTIATE_TEST_SUITE_P(
    Texts, RunEnds,
    ::testing::Values(
        EndCase{"Answered",
                AgentBackend::ClaudeCode,
                {step::system(), step::message(), step::text("Hello "), step::text("there."),
                 step::result("Hello there.")},
                {},
                OutcomeKind::Answered,
                "Hello there."},
        EndCase{"CodexAnswered",
                AgentBackend::Codex,
                {step::system(), step::text("First."), step::text("Last.")},
                {},
                OutcomeKind::Answered,
                "Last."},
        EndCase{"NotInstalled",
                AgentBackend::ClaudeCode,
                {},
                [](RunnerTest& t) { t.agent.uninstall("claude"); },
                OutcomeKind::Unready,
                kClaudeNotInstalled},
        EndCase{"CouldNotStart",
                AgentBackend::ClaudeCode,
                {},
                [](RunnerTest& t) {
                  t.agent.uninstall("claude");
                  // The file exists, so it can be found, but its interpreter does not, so the
                  // system refuses to execute it. That gives a failure to start, as opposed to a
                  // program that is not installed.
                  vorma::testing::write_file(t.agent.bin() / "claude",
                                             "#!/nonexistent/interpreter\n");
                  // A newly written file normally has no execute permission; with it, the missing
                  // interpreter is what stops the start.
                  std::filesystem::permissions(t.agent.bin() / "claude",
                                               std::filesystem::perms::owner_all);
                },
                OutcomeKind::Failed,
                "The assistant couldn't start: ",
                true},
        EndCase{"NoOutput",
                AgentBackend::ClaudeCode,
                {step::system(), step::bash("t1", "ls"), step::tool_result("t1"), step::result()},
                {},
                OutcomeKind::NoOutput,
                "Claude Code produced no output. Check that it runs from your terminal."},
        EndCase{"ExitCode",
                AgentBackend::ClaudeCode,
                {step::text("partial"), step::standard_error("  \n"), step::exit_with(3)},
                {},
                OutcomeKind::Failed,
                "Claude Code couldn't finish (exit code 3). Check that it runs from your "
                "terminal."},
        EndCase{"ExitCodeWithStandardError",
                AgentBackend::Codex,
                {step::standard_error("\nquota exceeded\n"), step::exit_with(1)},
                {},
                OutcomeKind::Failed,
                "Codex couldn't finish: quota exceeded"},
        EndCase{"FailureText",
                AgentBackend::ClaudeCode,
                {step::text("Let me"), step::failure("rate limited")},
                {},
                OutcomeKind::Failed,
                "Claude Code couldn't finish: rate limited"},
        EndCase{"ModelUnavailable",
                AgentBackend::ClaudeCode,
                {step::model_unavailable()},
                {},
                OutcomeKind::Failed,
                "Claude Code can't run this model. Choose another model, or update Claude "
                "Code."},
        EndCase{"StoppedWriting",
                AgentBackend::ClaudeCode,
                {step::text("Hello"), step::linger()},
                {},
                OutcomeKind::ExitTimedOut,
                ""},
        EndCase{"UnaccountedCommand",
                AgentBackend::ClaudeCode,
                {step::bash("t1", "ls"), step::bash("t2", "rm -rf notes"), step::tool_result("t1"),
                 step::text("Done."), step::result("Done.")},
                [](RunnerTest& t) { t.confirm_commands(); },
                OutcomeKind::Failed,
                "Claude Code used a command without asking first. Its answer is not being "
                "shown, because what it did is unaccounted for."},
        EndCase{"Busy", AgentBackend::ClaudeCode, {step::text("never")}, {}, OutcomeKind::Busy, ""},
        EndCase{"NotSignedIn",
                AgentBackend::ClaudeCode,
                {step::exit_with(1)},
                [](RunnerTest& t) { t.sign_in = CliSignInStatus::No; },
                OutcomeKind::Unready,
                "Claude Code is not signed in."}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// Checks the structured cause beside the sentence, with the name of the program that could not be
// found.
TEST_F(RunnerTest, NotInstalledCarriesItsCause) {
  agent.uninstall("codex");
  profile.backend = AgentBackend::Codex;
  const TurnOutcome outcome = run();
  ASSERT_EQ(outcome.kind, OutcomeKind::Unready);
  ASSERT_TRUE(outcome.cause);
  EXPECT_EQ(outcome.cause->kind, "notInstalled");
  EXPECT_EQ(outcome.cause->bin, "codex");
}

TEST_F(RunnerTest, ReplacedFailureIsLogged) {
  // Two lines on standard error, so that the test can tell that just the first one goes into the
  // failure text.
  agent.scenario("claude", {step::standard_error("line one\nline two"), step::exit_with(2)});
  // This status turns the exit code 2 failure into Unready; the failure text it replaces is then
  // looked for in the log.
  sign_in = CliSignInStatus::KeyInTerminal;
  // Has to exist before the run, since it must be in place when the records are written.
  vorma::testing::LogCapture logs;
  const TurnOutcome outcome = run();
  EXPECT_EQ(outcome.kind, OutcomeKind::Unready);
  EXPECT_TRUE(logs.contains("agent turn unready: bin=claude cause=KeyInTerminal replaced_len="));
  EXPECT_TRUE(logs.contains("replaced=Claude Code couldn't finish: line one"));
  EXPECT_FALSE(logs.contains("line two"));
}

TEST_F(RunnerTest, TheChildRunsInTheWorkspaceWithItsPromptFileAndInput) {
  agent.scenario("claude", {step::text("Fine."), step::result("Fine.")});
  ASSERT_EQ(run("Who spoke last?").kind, OutcomeKind::Answered);

  const auto started = agent.last_run("claude");
  EXPECT_EQ(std::filesystem::path(started.cwd()), workspace.path());
  const auto args = started.args();
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(args[0], "-p");
  EXPECT_EQ(args[1], "--system-prompt-file");
  EXPECT_TRUE(args[2].starts_with(scratch.path().string())) << args[2];
  ASSERT_TRUE(started.system_prompt());
  EXPECT_TRUE(started.system_prompt()->starts_with("You are Ada, an agent listening"));
  // Without tools the prompt is the whole of its standard input, which then closes.
  EXPECT_EQ(started.stdin_text(), "Who spoke last?");
  // An empty optional does not equal 0, so this also proves that the child ended by itself.
  EXPECT_EQ(started.finished(), 0);
  // The program's folder joins the search path it was given.
  EXPECT_NE(started.env("PATH").value_or("").find(agent.bin().string()), std::string::npos);
  // The prompt file goes with the run.
  EXPECT_FALSE(std::filesystem::exists(args[2]));
}

TEST_F(RunnerTest, CodexReadsTheSystemPromptAndQuestionOnItsInput) {
  profile.backend = AgentBackend::Codex;
  agent.scenario("codex", {step::bash("t1", "ls"), step::text("Fine.")});
  ASSERT_EQ(run("Who spoke last?").kind, OutcomeKind::Answered);
  EXPECT_TRUE(sink.saw("tool"));
  const auto started = agent.last_run("codex");
  EXPECT_EQ(started.args().front(), "exec");
  // No prompt file is passed to Codex. The system prompt comes first on standard input, then a
  // blank line, then the question, which is why the checks look at both ends of the text.
  EXPECT_FALSE(started.system_prompt());
  EXPECT_TRUE(started.stdin_text().starts_with("You are Ada"));
  EXPECT_TRUE(started.stdin_text().ends_with("\n\nWho spoke last?"));
}

TEST_F(RunnerTest, ANewMessageRestartsTheBubblesText) {
  // The second message step makes "It was " restart the text, replacing "Looking."; "Ana." belongs
  // to the same message and is added to it. The bubble therefore ends with "It was Ana.", the same
  // as the outcome.
  agent.scenario("claude", {step::message(), step::text("Looking."), step::tool("t1", "Read"),
                            step::tool_result("t1"), step::message(), step::text("It was "),
                            step::text("Ana."), step::result("It was Ana.")});
  const TurnOutcome outcome = run();
  EXPECT_EQ(outcome.kind, OutcomeKind::Answered);
  EXPECT_EQ(outcome.text, "It was Ana.");
  const std::vector<OrderedJson> expected = {
      {{"id", "turn-1"}, {"text", "Looking."}, {"restart", true}},
      {{"id", "turn-1"}, {"text", "It was "}, {"restart", true}},
      {{"id", "turn-1"}, {"text", "Ana."}, {"restart", false}},
  };
  EXPECT_EQ(delta_list(), expected);
  EXPECT_TRUE(sink.saw("finished t1"));
  EXPECT_TRUE(sink.saw("mark resolved"));
  EXPECT_TRUE(sink.saw("mark spawning"));
}

TEST_F(RunnerTest, ARefusalTheAgentMadeIsReported) {
  Json refused = step::denied("Write", "Permission to use Write has been denied.");
  // step::denied leaves out the id of the use, so it is added here to tie the refusal to t1. The
  // failed tool result for t1 still follows in the scenario, and the run must not report it as a
  // finished use.
  refused["tool_use_id"] = "t1";
  agent.scenario("claude", {step::tool("t1", "Write"), refused, step::tool_result("t1", true),
                            step::text("I could not write it."), step::result()});
  EXPECT_EQ(run().kind, OutcomeKind::Answered);
  EXPECT_TRUE(sink.saw("denied"));
  // The refused use never finished as a use.
  EXPECT_FALSE(sink.saw("finished t1"));
}

TEST_F(RunnerTest, StopEndsTheChild) {
  agent.scenario("claude", {step::text("Working"), step::hang()});
  // Stops from the first delta, when the child has certainly started and written something; after
  // that the scenario hangs, so the run cannot end by itself.
  on_delta = [this](const OrderedJson&) { host->run.stop_and_end_job(); };
  EXPECT_EQ(run().kind, OutcomeKind::Stopped);
  const auto started = agent.last_run("claude");
  EXPECT_FALSE(started.finished());
  // Signal 0 delivers nothing and just tests whether the process exists. It would still succeed
  // for a child that had ended but had not been waited for, so this also checks that the run
  // collected it.
  EXPECT_NE(::kill(started.pid(), 0), 0) << "the stand-in still runs";
}

TEST_F(RunnerTest, SpokenPartReachesTheVoiceUnlessAShellUseWentUnasked) {
  speak = true;
  agent.scenario("claude", {step::text("<spoken>It is three.</spoken>"), step::text("At 3:02."),
                            step::result()});
  EXPECT_EQ(run().kind, OutcomeKind::Answered);
  EXPECT_TRUE(sink.saw("begin"));
  EXPECT_TRUE(sink.saw("spoken It is three."));
  EXPECT_TRUE(sink.saw("spoken closed"));

  // A second sink is needed because the first one already holds "spoken It is three." from the
  // turn above, which would make the last check fail.
  RecordingSink muted;
  confirm_commands();
  agent.scenario("claude", {step::bash("t1", "ls"), step::text("<spoken>It is three.</spoken>"),
                            step::result()});
  // Built after confirm_commands(), so the copied profile asks for confirmation. The bash step has
  // no ask before it, which makes the run fail and keeps the spoken part from the voice.
  RunInputs in = inputs();
  in.sink = &muted;
  StreamedAnswer answer(true, false);
  EXPECT_EQ(run_agent_turn(in, answer).kind, OutcomeKind::Failed);
  EXPECT_FALSE(muted.saw("spoken It is three."));
}

// An ask the grants cover is answered at once; one they do not waits for the
// user, whose answer reaches the child; from the far side even a covered ask waits.
struct AskCase {
  std::string name;
  std::vector<std::string> always_allow;
  AccessLevel access;
  // Serves as both input and expectation: with no value, an ask that reaches the user fails the
  // test.
  std::optional<std::string> answer; // what the user decides; none: never asked
  std::string decision;              // what the child was told
};

class Asks : public RunnerTest, public ::testing::WithParamInterface<AskCase> {};

// The decision is checked at both ends: in the answer, where the child puts it in place of
// ${decision}, and in the record the child keeps of what it was told.
TEST_P(Asks, ReachTheChild) {
  const AskCase& the = GetParam();
  confirm_commands(the.always_allow);
  access = the.access;
  agent.scenario("claude",
                 {step::bash("t1", "ls -la"), step::ask("req-1", "ls -la"), step::tool_result("t1"),
                  step::text("It was ${decision}."), step::result()});
  // Carries the front question from the run's callback to the test's thread, which waits on the
  // other end.
  auto [fronts, waiting] = channel::make_unbounded<std::optional<ConsentRequest>>();
  on_consent = [this, fronts, expected = the.answer](const std::optional<ConsentRequest>& front) {
    // An empty front means the question was taken down, so there is nothing to answer.
    if (!front) return;
    fronts.send(front);
    // An ask that should never reach the user is declined, so the run still ends.
    if (!expected) (void)host->consent.decide(front->id, "deny");
  };

  TurnOutcome outcome;
  // run() cannot return until the child has its answer, and that answer comes from this thread, so
  // the two must not share one.
  std::thread runner([&] { outcome = run(); });
  std::optional<ConsentRequest> asked;
  if (the.answer) {
    // Generous: the child needs a moment to start; no timing is asserted.
    if (auto front = waiting.recv_for(std::chrono::seconds(20))) asked = *front;
    if (asked) {
      EXPECT_TRUE(host->consent.decide("req-1", *the.answer).has_value());
    }
  }
  // The outcome is written by the other thread, so it may be read only after this join.
  runner.join();
  // Picks up an ask that the hook declined in a case where none was expected, so the check below
  // fails instead of missing it. The channel gives an optional of an optional, and value_or makes
  // both kinds of empty into one.
  if (!asked) asked = waiting.try_recv().value_or(std::nullopt);

  ASSERT_EQ(asked.has_value(), the.answer.has_value());
  if (asked) {
    EXPECT_EQ(asked->id, "req-1");
    EXPECT_EQ(asked->turn, "turn-1");
    EXPECT_EQ(asked->command, "ls -la");
    // From the far side the run has no grants: nothing to always allow.
    EXPECT_EQ(asked->programs.has_value(), the.access == AccessLevel::Normal);
  }
  EXPECT_EQ(outcome.kind, OutcomeKind::Answered) << outcome.text;
  EXPECT_EQ(outcome.text, "It was " + the.decision + ".");
  const auto started = agent.last_run("claude");
  ASSERT_EQ(started.decisions().size(), 1u);
  EXPECT_EQ(started.decisions()[0]["decision"], the.decision);
  // The bubble drops the question when the run ends.
  ASSERT_FALSE(shown_list().empty());
  // The last entry is an empty front, also in the case where no question was ever shown.
  EXPECT_FALSE(shown_list().back());
}

INSTANTIATE_TEST_SUITE_P(
    Consent, Asks,
    ::testing::Values(
        AskCase{"Covered", {"ls"}, AccessLevel::Normal, std::nullopt, "allowed"},
        AskCase{"Uncovered", {}, AccessLevel::Normal, "allow", "allowed"},
        AskCase{"UncoveredDeclined", {}, AccessLevel::Normal, "deny", "denied"},
        AskCase{"CoveredFromTheFarSide", {"ls"}, AccessLevel::AskFirst, "allow", "allowed"}),
    [](const ::testing::TestParamInfo<AskCase>& info) { return info.param.name; });

// A run that finds the permit taken leaves the consent state to the run that has it.
TEST_F(RunnerTest, ABusyRunLeavesTheRunningRunsPermissions) {
  confirm_commands({"ls"});
  // These grants differ from what this run would set from its own profile, which has "ls" and
  // "ws-1", so an overwrite would show in the workspace id.
  host->consent.set_grants(
      RunGrants{.programs = {"git"}, .servers = {}, .workspace_id = "ws-running"});
  // Must stay in scope across run(), since destroying the permit would free it for that run.
  auto held = host->permits.acquire_for(std::chrono::seconds(0));
  ASSERT_TRUE(held);
  EXPECT_EQ(run().kind, OutcomeKind::Busy);
  ASSERT_TRUE(host->consent.grants());
  EXPECT_EQ(host->consent.grants()->workspace_id, "ws-running");
  // Not even an empty front is sent, as that would take down the question of the run that holds
  // the permit.
  EXPECT_TRUE(shown_list().empty());
}

TEST_F(RunnerTest, AnAskNoOneCanAnswerIsDeclinedAtOnce) {
  confirm_commands({"ls"});
  agent.scenario("claude",
                 {step::ask("req-1", "ls"), step::text("It was ${decision}."), step::result()});
  RunInputs in = inputs();
  // With no callback there is nobody to show the question to. The ask is declined even though "ls"
  // is on the allow list, so the child reports "It was denied."
  in.consent = nullptr;
  StreamedAnswer answer(false, false);
  const TurnOutcome outcome = run_agent_turn(in, answer);
  EXPECT_EQ(outcome.text, "It was denied.");
}

// The child reaches the library only through the console program started
// read-only: its read tools answer, its write tools are refused.
TEST_F(RunnerTest, TheLibraryReachesTheChildReadOnly) {
  profile.reads_library = true;
  mcp.console_program = testing::console_program();
  // The library path the child is given is this folder plus "vorma.sqlite", as the argument check
  // below spells out.
  mcp.data_dir = scratch.path();
  // No application answers on this runtime folder's bridge.
  llm::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", scratch.path().c_str());
  agent.scenario("claude",
                 {step::mcp("find-meetings"), step::mcp("update-meeting"), step::result()});
  // The outcome is ignored because the result text is empty; what matters is the two MCP calls the
  // child recorded.
  run();

  const auto calls = agent.last_run("claude").mcp_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["command"], testing::console_program().string());
  EXPECT_EQ(calls[0]["args"],
            Json::array({"--read-only", "--db", (scratch.path() / "vorma.sqlite").string()}));
  // An answer saying that the app isn't running shows that the read tool was let through and went
  // looking for the application.
  EXPECT_TRUE(calls[0]["answered"]);
  EXPECT_EQ(calls[0]["text"], "vorma isn't running. Open the app, then retry.");
  // The write tool gets a different text, from the read-only server itself, so it was refused for
  // being a write and not for the missing application.
  EXPECT_TRUE(calls[1]["isError"]);
  EXPECT_EQ(calls[1]["text"], "This server only reads. That tool is not available here.");
}

} // namespace
} // namespace vorma::app::agent_window
