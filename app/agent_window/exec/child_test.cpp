/*
 * Runs real `/bin/sh` children through the agent window's child layer: a prepared command is
 * spawned, talked to over its pipes, then finished, stopped or dropped, and the tests look at the
 * output, the wait status and whether the process is still there. Line observation, sign-in causes
 * and the delta payload are checked as plain function calls, two of them with tables of cases.
 * Process tests that expect a start go through two helpers, one that builds the shell command and
 * one that spawns or throws. The sleeps of 300 seconds are far longer than a test should take, so
 * a child that is gone was ended by the code under test.
 */
#include "app/agent_window/exec/child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "app/llm/claude_cli/agent.h"
#include "app/llm/codex_cli/agent.h"
#include "app/mcp_bridge/host/agent_jobs.h"
#include "platform/process/testing/process_probe.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using process::testing::read_line;
using process::testing::running;
using ::vorma::testing::LogCapture;
using ::vorma::testing::TempFolder;

// No environment is set here, so a test that needs a variable adds it to the result before it
// spawns.
PreparedCommand shell(std::string script, fs::path folder = {}) {
  PreparedCommand prepared;
  prepared.command = {"/bin/sh", "-c", std::move(script)};
  prepared.folder = std::move(folder);
  return prepared;
}

// Throws instead of asserting, because a fatal gtest assertion returns without a value and so
// works only in void functions. The exception fails the test that called.
SpawnedChild spawn(const PreparedCommand& prepared,
                   std::shared_ptr<mcp_bridge::AgentJobList> jobs = nullptr) {
  auto child = spawn_agent_child(prepared, std::move(jobs));
  if (!child) throw std::runtime_error(child.error().message);
  return std::move(*child);
}

// A failed assertion leaves only this helper, not the calling test. A partial write counts as a
// failure too, so the text must be short enough for the pipe to take at once.
void write_to(const process::OwnedFd& fd, std::string_view text) {
  ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The placeholder stands between other arguments, so the test also sees that its neighbours keep
// their text and their order.
TEST(PrepareAgentCommand, ThePromptFileTakesThePlaceholdersPlace) {
  TempFolder temp("vorma-prepare");
  AgentInvocation invocation;
  invocation.command = {"/bin/claude", "--system-prompt-file", "{vorma-system-prompt-file}", "-p"};
  invocation.environment = {{"PATH", "/bin"}};
  invocation.folder = "/work";
  invocation.interactive = true;
  invocation.system_prompt = "You are Ada.";
  auto prepared = prepare_agent_command(invocation, temp.path());
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_TRUE(prepared->prompt_file);
  const fs::path file = prepared->prompt_file->path();
  EXPECT_EQ(prepared->command,
            (std::vector<std::string>{"/bin/claude", "--system-prompt-file", file.string(), "-p"}));
  // The file lies in a `vorma-prompt-` folder of its own directly under the given folder, hence
  // two parents up.
  EXPECT_EQ(file.parent_path().parent_path(), temp.path());
  EXPECT_TRUE(file.parent_path().filename().string().starts_with("vorma-prompt-"));
  EXPECT_EQ(::vorma::testing::read_file(file), "You are Ada.");
  EXPECT_EQ(prepared->environment, invocation.environment);
  EXPECT_EQ(prepared->folder, "/work");
  EXPECT_TRUE(prepared->interactive);
  EXPECT_EQ(prepared->system_prompt, "You are Ada.");

  // Assigning an error destroys the prepared command and the prompt file it owns. The whole folder
  // has to go with it, not just the file. `file` is a copy of the path, so it can still be used
  // here.
  prepared = fail("released");
  EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST(PrepareAgentCommand, WithoutAPlaceholderOrAPromptTheCommandStays) {
  TempFolder temp("vorma-prepare");
  const std::vector<std::string> command = {"/bin/codex", "exec", "--json"};
  AgentInvocation with_prompt{.command = command, .system_prompt = "rules"};
  // This result lives to the end of the test, so its prompt folder is still there when the entries
  // are counted.
  auto written = prepare_agent_command(with_prompt, temp.path());
  ASSERT_TRUE(written);
  EXPECT_EQ(written->command, command);
  // The prompt is written although no argument names its file; only the command is left as it was.
  EXPECT_TRUE(written->prompt_file);

  auto without = prepare_agent_command(AgentInvocation{.command = command}, temp.path());
  ASSERT_TRUE(without);
  EXPECT_EQ(without->command, command);
  EXPECT_FALSE(without->prompt_file);
  EXPECT_EQ(temp.entries().size(), 1u); // only the first one's folder
}

// The folder `missing` is never created, so there is nowhere to put the prompt file. The failure
// has to come back as an error with the user's sentence, not as a prepared command without its
// prompt.
TEST(PrepareAgentCommand, APromptThatCannotBeWrittenIsAStartFailure) {
  TempFolder temp("vorma-prepare");
  const auto prepared = prepare_agent_command(
      AgentInvocation{.command = {"/bin/claude"}, .system_prompt = "x"}, temp.path() / "missing");
  ASSERT_FALSE(prepared);
  EXPECT_TRUE(prepared.error().message.starts_with("The assistant couldn't start: "))
      << prepared.error().message;
}

TEST(SpawnAgentChild, PipesEnvironmentFolderAndStandardError) {
  TempFolder work("vorma-spawn");
  // The script answers with the line it read, the variable and its working folder, then writes
  // 200000 letters and `end` to standard error and exits with 3. `pwd -P` prints the folder with
  // links resolved, which is why the test compares it with the canonical path.
  auto prepared = shell(R"sh(read line; printf '%s|%s|%s\n' "$line" "$AGENT_TEST" "$(pwd -P)";
                          head -c 200000 /dev/zero | tr '\0' e >&2; printf end >&2; exit 3)sh",
                        work.path());
  prepared.environment = {{"AGENT_TEST", "set here"}};
  auto child = spawn(prepared);
  write_to(child.stdin_pipe, "hello\n");
  child.stdin_pipe.reset();
  EXPECT_EQ(read_line(child.stdout_pipe.get()),
            "hello|set here|" + fs::canonical(work.path()).string());
  // More than a pipe holds: the child finishes only because it is read aside.
  const ChildEnd end = finish_child(child, {}, 20s);
  EXPECT_EQ(end.kind, ChildEndKind::Exited);
  EXPECT_EQ(end.exit_code, 3);
  const std::string err = child.stderr_text.take();
  // 200000 letters and the three of `end` make 200003, so nothing was cut off or lost between the
  // pipe and the collected text.
  EXPECT_EQ(err.size(), 200003u);
  EXPECT_TRUE(err.ends_with("eeend"));
}

// Covers a program that does not exist, a command without any program, and a working folder that
// does not exist.
TEST(SpawnAgentChild, StartFailuresSayTheAssistantCouldNotStart) {
  for (const auto& command :
       {std::vector<std::string>{"/nonexistent/agent", "-p"}, std::vector<std::string>{}}) {
    PreparedCommand prepared;
    prepared.command = command;
    const auto child = spawn_agent_child(prepared);
    ASSERT_FALSE(child);
    EXPECT_TRUE(child.error().message.starts_with("The assistant couldn't start: "))
        << child.error().message;
    // A second start sentence behind the first would tell the user the same thing twice.
    EXPECT_EQ(child.error().message.find("Failed to start"), std::string::npos);
  }
  PreparedCommand elsewhere = shell("exit 0", "/nonexistent/folder");
  const auto child = spawn_agent_child(elsewhere);
  ASSERT_FALSE(child);
  // The message has to name the folder, or the failure would look like one of the program.
  EXPECT_NE(child.error().message.find("/nonexistent/folder"), std::string::npos);
}

TEST(SpawnAgentChild, TheChildsGroupIsAnAgentJobWhileItLives) {
  auto jobs = std::make_shared<mcp_bridge::AgentJobList>();
  // Declared outside the block because the pid is needed after the child object is gone.
  pid_t pid = 0;
  {
    auto child = spawn(shell("exec sleep 300"), jobs);
    pid = child.process.pid();
    // The group's id is the child's own pid, so the child leads a process group of its own.
    EXPECT_EQ(jobs->process_groups(), std::vector<pid_t>{pid});
  }
  EXPECT_TRUE(jobs->process_groups().empty());
  EXPECT_TRUE(process::testing::wait_gone(pid));
}

TEST(SpawnAgentChild, DroppingARunningChildDoesNotWaitForItsStandardError) {
  // The shell's standard error stays open as long as it sleeps.
  auto child = spawn(shell("sleep 300"));
  // Copied before the move, as `child` no longer owns the process after it.
  const pid_t pid = child.process.pid();
  { SpawnedChild dropped = std::move(child); }
  EXPECT_TRUE(process::testing::wait_gone(pid));
}

TEST(FinishChild, HowAChildEnds) {
  struct Case {
    const char* name;
    std::string script;
    bool stop_first;
    ChildEndKind kind;
    // Empty where there is no code to report: a death by signal, a passed deadline or a stop.
    std::optional<int> exit_code;
    std::chrono::milliseconds limit = 20s; // ample for a child that ends
  };
  // A death by signal counts as `Exited` without a code; `$$` is the shell's own pid. With `exec`
  // the sleep takes the shell's place, so the child itself is the process that does not end. Only
  // the case with 150 ms is meant to reach its limit.
  const Case cases[] = {
      {"clean exit", "exit 0", false, ChildEndKind::Exited, 0},
      {"exit code", "exit 7", false, ChildEndKind::Exited, 7},
      {"killed by a signal", "kill -9 $$", false, ChildEndKind::Exited, std::nullopt},
      {"it does not exit", "exec sleep 300", false, ChildEndKind::DeadlinePassed, std::nullopt,
       150ms},
      // The stop is looked at first, even when the exit is already there.
      {"stopped", "exit 0", true, ChildEndKind::StopRequested, std::nullopt},
      {"stopped while running", "exec sleep 300", true, ChildEndKind::StopRequested, std::nullopt},
  };
  for (const Case& c : cases) {
    auto child = spawn(shell(c.script));
    llm::CancelSource stop;
    if (c.stop_first) {
      // A quick child has ended first: its exit is ready together with the stop.
      if (c.script == "exit 0") {
        auto status = child.process.wait();
        ASSERT_TRUE(status);
        // The exit was collected by hand just above, and a process can be waited for only once.
        // The child's record has to say so, or the code under test would wait for it again.
        child.exit_collected = true;
        child.wait_status = *status;
      }
      stop.set(true);
    }
    const ChildEnd end = finish_child(child, stop.watch(), c.limit);
    EXPECT_EQ(end.kind, c.kind) << c.name;
    EXPECT_EQ(end.exit_code, c.exit_code) << c.name;
    EXPECT_TRUE(end.error.empty()) << c.name;
    // However the child ended, it has been reaped and is gone once `finish_child` returns, after a
    // deadline or a stop as well.
    EXPECT_TRUE(child.exit_collected) << c.name;
    EXPECT_FALSE(running(child.process.pid())) << c.name;
  }
}

TEST(StopChild, EndsTheWholeJobGrandchildrenIncluded) {
  // The grandchild holds no pipe of ours: only the job reaches it.
  auto child = spawn(shell("sleep 300 >/dev/null 2>&1 & echo $!; exec sleep 300"));
  // `echo $!` prints the pid of the background sleep, the only way for the test to learn it.
  const pid_t grandchild = std::stoi(read_line(child.stdout_pipe.get()));
  ASSERT_TRUE(running(grandchild));
  ASSERT_TRUE(stop_child(child));
  EXPECT_TRUE(child.exit_collected);
  ASSERT_TRUE(child.wait_status);
  // The shell had become a sleep of 300 seconds, so only a signal can have ended it this early.
  EXPECT_TRUE(WIFSIGNALED(*child.wait_status));
  // The grandchild is not this process's own child to reap, so it may disappear a little later;
  // the test waits instead of looking once.
  EXPECT_TRUE(process::testing::wait_gone(grandchild));
  // A second stop finds nothing left to do.
  EXPECT_TRUE(stop_child(child));
}

// Keeps marks in the order they arrive and merges none, so a doubled or misplaced mark makes the
// comparison fail.
class RecordingSink final : public NullProgressSink {
public:
  std::vector<TimingMark> marks;
  void turn_mark(TimingMark mark) override { marks.push_back(mark); }
};

// Marks come from two sources: the raw line gives `Init` and `FirstTool`, the pieces already read
// from it give the message, thinking and text marks. Each case therefore feeds one source and
// leaves the other empty.
TEST(ObserveAgentLine, MarksOfEachLine) {
  using llm::cli_agent::StreamEvent;
  using llm::cli_agent::StreamEventKind;
  const auto& claude = llm::claude_cli::claude_code_agent();
  const std::string tool_use = R"({"type":"assistant","message":{"content":[)"
                               R"({"type":"tool_use","id":"t1","name":"Bash","input":{}}]}})";
  const std::string tool_result = R"({"type":"user","message":{"content":[)"
                                  R"({"type":"tool_result","tool_use_id":"t1"}]}})";
  struct Case {
    const char* name;
    std::string line;
    std::vector<StreamEvent> pieces;
    std::vector<TimingMark> marks;
  };
  // In the case with four pieces only three marks come out, as an error piece gives none. An empty
  // thinking piece still counts, while an empty text piece does not.
  const Case cases[] = {
      {"system line", R"({"type":"system","subtype":"init"})", {}, {TimingMark::Init}},
      {"tool use", tool_use, {}, {TimingMark::FirstTool}},
      {"a tool's result is no use", tool_result, {}, {}},
      {"pieces in order",
       "{}",
       {{StreamEventKind::MessageStart, ""},
        {StreamEventKind::Thinking, ""},
        {StreamEventKind::Text, "Hi"},
        {StreamEventKind::Error, "x"}},
       {TimingMark::FirstMessage, TimingMark::FirstThinking, TimingMark::FirstText}},
      {"an empty text piece", "{}", {{StreamEventKind::Text, ""}}, {}},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    observe_agent_line(claude, c.line, c.pieces, sink);
    EXPECT_EQ(sink.marks, c.marks) << c.name;
  }
}

TEST(ObserveAgentLine, TokenUsageIsLoggedOnlyWithInfoOn) {
  // The four counts all differ, so a mixed-up field would show in the logged sentence: 12 in, 7
  // read from the cache, 2 written to it, 3 out.
  const std::string result =
      R"({"type":"result","is_error":false,"usage":{"input_tokens":12,"output_tokens":3,)"
      R"("cache_read_input_tokens":7,"cache_creation_input_tokens":2}})";
  const auto& claude = llm::claude_cli::claude_code_agent();
  {
    // The block ends this capture before the one at the higher level begins.
    LogCapture logs(log::Level::Info);
    RecordingSink sink;
    observe_agent_line(claude, result, {{llm::cli_agent::StreamEventKind::Text, "x"}}, sink);
    EXPECT_TRUE(logs.contains(
        "agent turn tokens (Claude Code): input=12 cache_read=7 cache_write=2 output=3"));
  }
  LogCapture quiet(log::Level::Warn);
  RecordingSink sink;
  observe_agent_line(claude, result, {{llm::cli_agent::StreamEventKind::Text, "x"}}, sink);
  EXPECT_TRUE(quiet.lines().empty());
  // The marks do not depend on the log level: the text piece is noted even when the token line is
  // not logged.
  EXPECT_EQ(sink.marks, std::vector<TimingMark>{TimingMark::FirstText});
}

TEST(BuildUnreadyCause, SignInStatesThatStopATurn) {
  using llm::CliSignInStatus;
  const auto& claude = llm::claude_cli::claude_code_agent();
  const auto& codex = llm::codex_cli::codex_agent();
  // Only a definite obstacle gives a cause. A sign-in check that timed out or stayed unclear lets
  // the turn go ahead.
  for (const auto status :
       {CliSignInStatus::Yes, CliSignInStatus::TimedOut, CliSignInStatus::Unknown})
    EXPECT_FALSE(build_unready_cause(claude, status)) << llm::log_name(status);

  // There is no name field, so the expected sentence tells the cases apart in a failure message.
  struct Case {
    const llm::cli_agent::CliAgent* agent;
    CliSignInStatus status;
    BackendStatus cause;
    std::string text;
  };
  const Case cases[] = {
      {&claude,
       CliSignInStatus::No,
       {"notSignedIn", "Claude Code", "Sign in", "claude", CliSignInStatus::No},
       "Claude Code is not signed in."},
      {&codex,
       CliSignInStatus::KeyInTerminal,
       {"keyInTerminal", "Codex", "Sign in with key", "codex", CliSignInStatus::KeyInTerminal},
       "The API key for Codex is only set in your terminal."},
      {&claude,
       CliSignInStatus::NotInstalled,
       {"notInstalled", "Claude Code", "How to install", "claude", CliSignInStatus::NotInstalled},
       "Claude Code's command-line tool is not installed."},
  };
  for (const Case& c : cases) {
    const auto cause = build_unready_cause(*c.agent, c.status);
    ASSERT_TRUE(cause) << c.text;
    EXPECT_EQ(*cause, c.cause) << c.text;
    EXPECT_EQ(unready_text(*c.agent, *cause), c.text);
  }
}

TEST(DeltaPayload, KeysInOrder) {
  // Compared as dumped text, because comparing JSON objects by value need not show the order of
  // their keys. The quotes inside the text must come out escaped.
  EXPECT_EQ(delta_payload("turn-3", "Hi \"you\"", true).dump(),
            R"({"id":"turn-3","text":"Hi \"you\"","restart":true})");
}

} // namespace
} // namespace vorma::app::agent_window
