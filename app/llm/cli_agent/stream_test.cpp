/*
 * Checks the reading of a child's pipes, the choice of a finished run's outcome, and whole agent
 * runs against small shell scripts that stand in for the real programs. The reader tests feed
 * pipes made in the process itself; the outcome test is a plain table. For a whole run, canned()
 * leaves files in the fixture's folder, the script replays them and writes down what it was given,
 * and recorded() reads that back for comparison. Since everything passes through that folder,
 * install() and canned() must come before run(), recorded() after it, and what one run leaves
 * there is still present for the next run of the same test.
 */
#include "app/llm/cli_agent/stream.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/cli_path/find_cli_tool.h"
#include "app/cli_path/search_path.h"
#include "app/llm/testing/stream_fixture.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::llm::cli_agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vorma::testing::read_file;
using vorma::testing::TempFolder;
using vorma::testing::write_file;
using Pieces = std::vector<std::string>;

// A reply as "text" (with " [cut off]" when truncated), an error as "error: message".
std::string outcome_of(const Result<ChatReply>& reply) {
  if (!reply) return "error: " + reply.error().message;
  return reply->text + (reply->truncated ? " [cut off]" : "");
}

// ---- reading a child's output pipes ----

struct Pipe {
  Pipe() {
    int fds[2];
    // A constructor can't use ASSERT_EQ, which returns from the function on failure, so this is an
    // EXPECT. Close-on-exec keeps both ends out of any program started meanwhile; an inherited
    // write end would hold back the end of the stream.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end = process::OwnedFd(fds[0]);
    write_end = process::OwnedFd(fds[1]);
  }
  // A short write counts as a failure too, so a test never goes on with half its input. The ASSERT
  // leaves only this helper, not the test that called it.
  void write(std::string_view bytes) {
    ASSERT_EQ(::write(write_end.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  process::OwnedFd read_end, write_end;
};

TEST(ChildOutputReader, SplitsLinesAcrossReadsAndKeepsALastUnendedLine) {
  Pipe pipe;
  // With a buffer of 8192 bytes, 20000 bytes need at least three reads, so the line must be pieced
  // together from what earlier reads left pending.
  const std::string long_line(20000, 'x'); // longer than one read
  std::thread writer([&] {
    pipe.write("a\r\nb\n\n");
    pipe.write(long_line.substr(0, 9000));
    pipe.write(long_line.substr(9000) + "\nlast\r");
    // Closing the write end is what ends the stream. Without it the reader would wait for more
    // after "last" and the loop below would not finish.
    pipe.write_end.reset();
  });
  ChildOutputReader reader = child_output_reader(std::move(pipe.read_end));
  CancelSource never;
  const CancelWatch watch = never.watch();
  std::vector<std::string> lines;
  for (OutputRead read = reader.next_line(&watch); read.kind == OutputRead::Kind::Line;
       read = reader.next_line(&watch))
    lines.push_back(read.text);
  // Joined before the checks, because destroying a thread that is still joinable terminates the
  // program.
  writer.join();
  // "b\n\n" gives "b" and then an empty line, so empty lines are reported rather than skipped. The
  // final "last\r" has no line feed and still loses its carriage return.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", long_line, "last"}));
  // Asking again after the end gives End again instead of waiting or failing.
  EXPECT_EQ(reader.next_line().kind, OutputRead::Kind::End);
}

TEST(ChildOutputReader, ACancelEndsTheWaitButNotAReadyLine) {
  Pipe pipe;
  // The write end stays open for the whole test, so "partial" is neither a finished line nor a
  // last one: the reader can only wait for the rest of it.
  pipe.write("ready\nsecond\npartial");
  ChildOutputReader reader = child_output_reader(std::move(pipe.read_end));
  EXPECT_EQ(reader.next_line().text, "ready");
  CancelSource source;
  const CancelWatch watch = source.watch();
  source.set(true);
  // A line already read in needs no wait; the unfinished one would.
  const OutputRead second = reader.next_line(&watch);
  EXPECT_EQ(second.kind, OutputRead::Kind::Line);
  EXPECT_EQ(second.text, "second");
  // "partial" is pending without a line feed, so the reader needs more input. It looks at the
  // watch before it waits, which is why this returns at once instead of hanging on the open pipe.
  EXPECT_EQ(reader.next_line(&watch).kind, OutputRead::Kind::Cancelled);
}

TEST(ReadStderrText, IsEmptyForBytesThatAreNoUtf8) {
  Pipe text;
  // C3 A9 is a valid two-byte sequence, while FF below can't occur in UTF-8 at all. One bad byte
  // empties the whole text, not just its own place. The line feed is kept, so trimming is left to
  // whoever uses the text.
  text.write("caf\xC3\xA9\n");
  text.write_end.reset();
  EXPECT_EQ(read_stderr_text(std::move(text.read_end)), "caf\xC3\xA9\n");
  Pipe binary;
  binary.write("bad \xFF byte");
  binary.write_end.reset();
  EXPECT_EQ(read_stderr_text(std::move(binary.read_end)), "");
}

TEST(CliOutcome, ErrorsWinThenTextThenWhyThereWasNone) {
  struct Case {
    const char* name;
    std::optional<std::string> error;
    std::string text;
    std::string stderr_text;
    std::optional<int> code;
    std::string expected;
  };
  // The rows go down the order of precedence. A reported error counts by being present, not by its
  // wording: the row with an empty one still fails despite "Hi" and exit code 0, and takes its
  // reason from the trimmed standard error, " quota \n" becoming "quota". Without text, a clean
  // exit says "produced no output" and any other ending "couldn't finish".
  const Case cases[] = {
      {"text, clean exit", std::nullopt, "Hi", "", 0, "Hi"},
      {"text, failed exit: kept, cut off", std::nullopt, "Hi", "oops", 1, "Hi [cut off]"},
      {"text, killed: kept, cut off", std::nullopt, "Hi", "", std::nullopt, "Hi [cut off]"},
      {"reported error beats text", "overloaded", "Hi", "", 0,
       "error: Codex couldn't finish: overloaded"},
      {"empty reported error falls to stderr", "", "Hi", " quota \n", 0,
       "error: Codex couldn't finish: quota"},
      {"nothing, clean exit", std::nullopt, "", "not signed in\n", 0,
       "error: Codex produced no output: not signed in"},
      {"nothing, failed exit", std::nullopt, "", "", 2,
       "error: Codex couldn't finish (exit code 2). Check that it runs from your terminal."},
      {"nothing, killed", std::nullopt, "", "", std::nullopt,
       "error: Codex couldn't finish (it stopped unexpectedly). Check that it runs from your "
       "terminal."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome_of(cli_outcome("Codex", c.error, c.text, c.stderr_text, c.code)), c.expected)
        << c.name;
}

// ---- the agent path, against stand-in `claude` and `codex` programs ----

// What one run of a stand-in recorded.
struct Recorded {
  std::vector<std::string> argv;
  std::string stdin_text, cwd, env, prompt, prompt_path;
};

// Stand-in agents in a folder of their own. Each records its arguments, its
// standard input, its working folder, its environment and the prompt file it
// was given, then prints the canned output, writes the canned standard error
// and exits with the canned code.
class AgentStreamTest : public testing::StreamTest {
protected:
  // Both programs are installed for each test; a test that needs another behaviour installs over
  // one or removes it.
  void SetUp() override {
    StreamTest::SetUp();
    fs::create_directories(bin());
    for (const char* name : {"claude", "codex"})
      install(name, "");
  }

  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path record() const { return dir_.path(); }

  // The stand-in `name`; `before_output` runs after recording, before the canned output.
  void install(const std::string& name, const std::string& before_output) {
    // The folder is written into the script's own text, so the script needs no extra argument or
    // variable to find it, and what it records is only what the run passed.
    const std::string d = record().string();
    const fs::path script = bin() / name;
    // Arguments are ended by a zero byte so that empty ones survive. The prompt file is copied
    // during the run because it is gone afterwards. The output comes only after `cat` has seen the
    // end of standard input, so the caller must close that pipe to get a reply. `after` is
    // sourced, not started, so `$$` in it is the script's own process and it can kill itself
    // before reaching `exit`.
    write_file(script,
               "#!/bin/sh\n"
               "d='" +
                   d +
                   "'\n"
                   "for a in \"$@\"; do printf '%s' \"$a\"; printf '\\000'; done > \"$d/argv\"\n"
                   "prev=\n"
                   "for a in \"$@\"; do\n"
                   "  if [ \"$prev\" = --system-prompt-file ]; then\n"
                   "    cp \"$a\" \"$d/prompt\"; printf '%s' \"$a\" > \"$d/prompt_path\"\n"
                   "  fi\n"
                   "  prev=$a\n"
                   "done\n"
                   "pwd > \"$d/cwd\"\n"
                   "env > \"$d/env\"\n" +
                   before_output +
                   "cat > \"$d/stdin\"\n"
                   "[ -f \"$d/out\" ] && cat \"$d/out\"\n"
                   "[ -f \"$d/err\" ] && cat \"$d/err\" >&2\n"
                   "[ -f \"$d/after\" ] && . \"$d/after\"\n"
                   "exit \"$(cat \"$d/code\" 2>/dev/null || echo 0)\"\n");
    fs::permissions(script, fs::perms::owner_all);
  }

  // All three files are written each time, defaults included, so no output or exit code carries
  // over from an earlier case. `after` is not touched and stays in force until the test ends.
  void canned(std::string_view out, std::string_view err = "", int code = 0) {
    write_file(record() / "out", std::string(out));
    write_file(record() / "err", std::string(err));
    write_file(record() / "code", std::to_string(code));
  }

  Recorded recorded() const {
    Recorded r;
    const std::string argv = read_file(record() / "argv");
    std::size_t start = 0;
    // Each zero byte closes one argument, so "--tools\0\0" reads back as "--tools" and an empty
    // argument, which splitting on spaces or lines would lose.
    for (auto nul = argv.find('\0'); nul != std::string::npos; nul = argv.find('\0', start)) {
      r.argv.push_back(argv.substr(start, nul - start));
      start = nul + 1;
    }
    r.stdin_text = read_file(record() / "stdin");
    r.cwd = read_file(record() / "cwd");
    // Drops the line feed that `pwd` prints, so the value compares equal to a path.
    if (!r.cwd.empty()) r.cwd.pop_back();
    r.env = read_file(record() / "env");
    // The script writes these two files only when it is given --system-prompt-file, so empty
    // fields mean that no such file was passed.
    if (fs::exists(record() / "prompt")) r.prompt = read_file(record() / "prompt");
    if (fs::exists(record() / "prompt_path")) r.prompt_path = read_file(record() / "prompt_path");
    return r;
  }

  ChatRequest agent_request(LlmProviderKind kind, std::optional<std::string> model = std::nullopt) {
    ChatRequest r = request(LlmProfile{"a1", "Agent", kind, std::move(model), std::nullopt});
    // The request holds only a pointer to the fixture's finder, so it must not be used after the
    // fixture is gone.
    r.cli_tools = &finder_;
    return r;
  }

  TempFolder dir_{"vorma-agent-stream"};
  TempFolder home_{"vorma-agent-home"};
  CliToolFinder finder_{
      {.search = [bin =
                      bin()](std::string_view name) { return search_cli_path(name, bin.string()); },
       .home = home_.path()}};
};

// Builds one output line; type "text_delta", key "text" and text "Hel" give a delta of
// {"type":"text_delta","text":"Hel"}. The text goes in unescaped, so it must not hold quotes,
// backslashes or control characters.
std::string claude_delta(std::string_view type, std::string_view key, std::string_view text) {
  return R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":")" +
         std::string(type) + R"(",")" + std::string(key) + R"(":")" + std::string(text) + "\"}}}\n";
}
std::string claude_text(std::string_view text) { return claude_delta("text_delta", "text", text); }
std::string claude_thinking(std::string_view text) {
  return claude_delta("thinking_delta", "thinking", text);
}
const std::string kClaudeStart =
    R"({"type":"system","subtype":"init","tools":[]})"
    "\n"
    R"({"type":"stream_event","event":{"type":"message_start","message":{}}})"
    "\n";
// Both lines repeat a whole text that must not reach the reply, since the deltas have already
// delivered it. Alone, without deltas, they count as no output.
const std::string kClaudeDone =
    R"({"type":"assistant","message":{"content":[{"type":"text","text":"ignored"}]}})"
    "\n"
    R"({"type":"result","subtype":"success","is_error":false,"result":"ignored"})"
    "\n";

// Matches a whole line of `env` output: the added line feed lets the first variable match, and the
// one after the entry stops "MAX_THINKING_TOKENS=0" from matching a value such as 01.
bool has_env(const std::string& env, std::string_view entry) {
  return ("\n" + env).find("\n" + std::string(entry) + "\n") != std::string::npos;
}

TEST_F(AgentStreamTest, ClaudeCodeGetsItsArgumentsPromptFileAndUserText) {
  // Mixes in what a reader of the stream must pass over: a line that is no JSON, one holding only
  // a carriage return, and an empty one.
  canned(kClaudeStart + "not json at all\n" + claude_thinking("weigh") + "\r\n" +
         claude_text("Hel") + "\n" + claude_text("lo") + kClaudeDone);
  auto reply = run(agent_request(LlmProviderKind::ClaudeCli));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, (ChatReply{"<think>weigh</think>Hello", false}));
  // The tags around the reasoning are pieces of their own, and the closing one comes just before
  // the first piece of ordinary text.
  EXPECT_EQ(sink_.pieces, (Pieces{"<think>", "weigh", "</think>", "Hel", "lo"}));

  const Recorded r = recorded();
  const fs::path cwd = r.cwd;
  EXPECT_EQ(cwd.parent_path(), fs::temp_directory_path());
  EXPECT_TRUE(cwd.filename().string().starts_with("vorma-cli-")) << cwd;
  // "vorma-cli-" is 10 characters, which leaves 6 that tell one run's folder from another's.
  EXPECT_EQ(cwd.filename().string().size(), 16u);
  // The prompt file lies in a folder inside the private one, so removing the private folder takes
  // the prompt with it.
  EXPECT_EQ(fs::path(r.prompt_path).parent_path().parent_path(), cwd);
  EXPECT_EQ(fs::path(r.prompt_path).filename(), "system-prompt.txt");
  EXPECT_EQ(r.argv, (std::vector<std::string>{
                        "-p", "--system-prompt-file", r.prompt_path, "--model", "claude-sonnet-5",
                        "--tools", "", "--strict-mcp-config", "--no-session-persistence",
                        "--setting-sources", "", "--output-format", "stream-json", "--verbose",
                        "--include-partial-messages"}));
  EXPECT_EQ(r.prompt, "Be brief.");
  EXPECT_EQ(r.stdin_text, "Hello");
  EXPECT_TRUE(has_env(r.env, "MAX_THINKING_TOKENS=0"));
  // The expected PATH is worked out from the script's location, because the temporary folder
  // differs from run to run.
  const auto path = find_on_path((bin() / "claude").string(), registry_path());
  ASSERT_TRUE(path);
  EXPECT_TRUE(has_env(r.env, "PATH=" + *path)) << r.env;
  EXPECT_FALSE(fs::exists(cwd)) << "the private folder outlived the run";

  // The last column is the length of the reply with its tags: 7 for <think>, 5 for "weigh", 8 for
  // </think> and 5 for "Hello" make 25.
  EXPECT_EQ(activity_rows(), "ok|NULL|Claude Code|claude-sonnet-5|external|25");
}

TEST_F(AgentStreamTest, ThinkingOnAsksForEffortInsteadOfTheVariable) {
  canned(claude_text("ok"));
  ChatRequest r = agent_request(LlmProviderKind::ClaudeCli, "opus");
  r.thinking = true;
  ASSERT_TRUE(run(r));
  const Recorded rec = recorded();
  // Nine arguments reach just past the empty value of --tools, which shows that --effort sits
  // between the model and the tools. The rest are covered by the test above.
  const std::vector<std::string> head(rec.argv.begin(), rec.argv.begin() + 9);
  EXPECT_EQ(head,
            (std::vector<std::string>{"-p", "--system-prompt-file", rec.prompt_path, "--model",
                                      "opus", "--effort", "medium", "--tools", ""}));
  EXPECT_EQ(rec.env.find("MAX_THINKING_TOKENS"), std::string::npos);
}

TEST_F(AgentStreamTest, CodexGetsTheWholePromptOnStandardInputAndNoFile) {
  // The command_execution item has a text as well, but only the reasoning and the agent's message
  // belong in the reply. The last line has no line feed, so it is read as a line only because the
  // stream ends.
  canned(R"({"type":"thread.started","thread_id":"t"})"
         "\n"
         R"({"type":"item.completed","item":{"id":"i0","type":"reasoning","text":"weigh"}})"
         "\n"
         R"({"type":"item.completed","item":{"id":"i1","type":"command_execution","text":"ls"}})"
         "\n"
         R"({"type":"item.completed","item":{"id":"i2","type":"agent_message","text":"Hello"}})"
         "\n"
         R"({"type":"turn.completed","usage":{"input_tokens":3}})");
  auto reply = run(agent_request(LlmProviderKind::Codex, "gpt-x"));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, (ChatReply{"<think>weigh</think>Hello", false}));

  const Recorded r = recorded();
  EXPECT_EQ(r.argv, (std::vector<std::string>{
                        "exec", "--json", "-m", "gpt-x", "-c", "model_reasoning_effort=none",
                        "--skip-git-repo-check", "--ephemeral", "--ignore-user-config",
                        "--ignore-rules", "-s", "read-only", "-c", "features.apps=false", "-c",
                        "web_search=disabled", "-C", r.cwd}));
  EXPECT_TRUE(fs::path(r.cwd).filename().string().starts_with("vorma-cli-"));
  // Codex gets no prompt file here, so the system prompt goes in front of the user's text with an
  // empty line between them.
  EXPECT_EQ(r.stdin_text, "Be brief.\n\nHello");
  EXPECT_TRUE(r.prompt_path.empty());
  EXPECT_EQ(r.env.find("MAX_THINKING_TOKENS"), std::string::npos);
  EXPECT_FALSE(fs::exists(r.cwd));
  EXPECT_EQ(activity_rows(), "ok|NULL|Codex|gpt-x|external|25");
}

TEST_F(AgentStreamTest, OutcomesOfTheRun) {
  // The message is itself JSON in a string, an error object inside the error, and the expected
  // outcome shows only the innermost text.
  const std::string codex_failed =
      R"({"type":"turn.failed","error":{"message":"{\"error\":{\"message\":\"Quota exceeded\"}}"}})"
      "\n";
  // Differs from the failed result below mainly in its status: 404 leads to the advice to choose
  // another model and drops the agent's own wording, while 529 passes "overloaded" on.
  const std::string model_missing =
      R"({"type":"result","is_error":true,"api_error_status":404,"result":"no such model"})"
      "\n";
  const std::string failed_result =
      R"({"type":"result","is_error":true,"api_error_status":529,"result":"overloaded"})"
      "\n";
  struct Case {
    const char* name;
    LlmProviderKind kind;
    std::string out, err;
    int code;
    std::string expected;
    std::string row;
  };
  // The last column of a row is the reply's length, such as 18 for <think>hmm</think>, and NULL
  // for an error, even when "Hel" had already been streamed.
  const Case cases[] = {
      {"text then a failed exit is kept, marked cut off", LlmProviderKind::ClaudeCli,
       claude_text("Hello"), "", 1, "Hello [cut off]",
       "ok|NULL|Claude Code|claude-sonnet-5|external|5"},
      {"reasoning only is a reply", LlmProviderKind::ClaudeCli, claude_thinking("hmm"), "", 0,
       "<think>hmm</think>", "ok|NULL|Claude Code|claude-sonnet-5|external|18"},
      {"nothing printed, clean exit", LlmProviderKind::ClaudeCli, kClaudeDone,
       "warming up\nnot signed in\n", 0,
       "error: Claude Code produced no output: warming up\nnot signed in",
       "error|provider-error|Claude Code|claude-sonnet-5|external|NULL"},
      {"nothing printed, failed exit", LlmProviderKind::ClaudeCli, "", "", 3,
       "error: Claude Code couldn't finish (exit code 3). Check that it runs from your terminal.",
       "error|provider-error|Claude Code|claude-sonnet-5|external|NULL"},
      {"a reported error beats streamed text", LlmProviderKind::ClaudeCli,
       claude_text("Hel") + failed_result, "", 1, "error: Claude Code couldn't finish: overloaded",
       "error|provider-error|Claude Code|claude-sonnet-5|external|NULL"},
      {"an unusable model beats everything", LlmProviderKind::ClaudeCli,
       claude_text("Hel") + model_missing, "", 0,
       "error: Claude Code can't run this model. Choose another model, or update Claude Code.",
       "error|provider-error|Claude Code|claude-sonnet-5|external|NULL"},
      {"a failed Codex turn gives its inner message", LlmProviderKind::Codex, codex_failed,
       "stack trace", 1, "error: Codex couldn't finish: Quota exceeded",
       "error|provider-error|Codex|gpt-5.6-sol|external|NULL"},
  };
  for (const Case& c : cases) {
    // All cases share one fixture, so the rows and pieces of the case before must go first, or
    // activity_rows() would return more than this run's row.
    exec("DELETE FROM activity");
    sink_.pieces.clear();
    canned(c.out, c.err, c.code);
    EXPECT_EQ(outcome_of(run(agent_request(c.kind))), c.expected) << c.name;
    EXPECT_EQ(activity_rows(), c.row) << c.name;
  }
}

TEST_F(AgentStreamTest, AFailedExitAfterTextIsLogged) {
  vorma::testing::LogCapture logs;
  canned(claude_text("Hello"), "", 1);
  ASSERT_TRUE(run(agent_request(LlmProviderKind::ClaudeCli)));
  EXPECT_TRUE(logs.contains("claude exited with Some(1) but produced 5 chars of content"));

  // Ended by a signal: no exit code at all.
  write_file(record() / "after", "kill -9 $$\n");
  // The script sends its output before it runs `after`, so the text arrives and only the exit code
  // is lost; the canned code 1 is never reached.
  ASSERT_TRUE(run(agent_request(LlmProviderKind::ClaudeCli)));
  EXPECT_TRUE(logs.contains("claude exited with None but produced 5 chars of content"));
  // Empties the output while `after` still kills the script, which leaves neither text nor an exit
  // code to report.
  canned("");
  EXPECT_EQ(outcome_of(run(agent_request(LlmProviderKind::ClaudeCli))),
            "error: Claude Code couldn't finish (it stopped unexpectedly). Check that it runs from "
            "your terminal.");
}

TEST_F(AgentStreamTest, AMissingToolIsStillAnActivityRow) {
  fs::remove(bin() / "codex");
  auto reply = run(agent_request(LlmProviderKind::Codex));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Codex was not found. Install it, or check that it's on your "
                                   "PATH.");
  // No program was started, yet the call is recorded, with its own error kind and the model it
  // would have used.
  EXPECT_EQ(activity_rows(), "error|not-found|Codex|gpt-5.6-sol|external|NULL");
}

TEST_F(AgentStreamTest, AnAgentThatStopsReadingItsPromptIsNamed) {
  // Closes the script's standard input before it reads any of it, so the parent's write fails with
  // a broken pipe.
  install("claude", "exec 0<&-\n");
  ChatRequest r = agent_request(LlmProviderKind::ClaudeCli);
  // More than a pipe holds, so the write is still going when the child closes its end.
  r.messages.back().content = std::string(1 << 20, 'w');
  // There is output to read, but the failed write of the prompt decides the outcome: a reply to
  // half a prompt must not pass as an answer.
  canned(claude_text("never read"));
  auto reply = run(r);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Claude Code stopped reading before it had the whole prompt: "
                                   "Broken pipe");
}

// Whether `pid` has ended (a zombie has ended too), waiting up to ten seconds.
bool ends(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No entry under /proc means that the process has ended and been reaped.
    if (!stat || !std::getline(stat, line)) return true;
    // The program's name stands in parentheses and may itself contain spaces or a closing one, so
    // the search starts from the right. In "12 (sleep) Z 1" the last parenthesis is at index 9 and
    // the state letter at 11.
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
      return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST_F(AgentStreamTest, ACancelEndsTheAgentAndWhatItStarted) {
  // The agent starts a helper, streams a piece and keeps thinking.
  write_file(record() / "after", "sleep 300 &\n"
                                 "echo $! > \"$d/grandchild\"\n"
                                 "echo $$ > \"$d/child\"\n"
                                 "sleep 300\n");
  canned(claude_text("a"));
  CancelSource source;
  ChatRequest r = agent_request(LlmProviderKind::ClaudeCli);
  r.cancel = source.watch();
  // Runs inside the call, while the first piece is being delivered, so the cancel falls in the
  // middle of the stream. `child` is the last file `after` writes, so once it exists the helper
  // has been started and its process id noted.
  sink_.on_push = [&](std::string_view) {
    // Once the child is known to have started its helper.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(record() / "child") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    source.set(true);
  };
  auto reply = run(r);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Cancelled");
  // The piece delivered before the cancel stays with the sink, but the call still returns an error
  // and not a cut-off reply.
  EXPECT_EQ(sink_.pieces, Pieces{"a"});

  const pid_t child = std::stoi(read_file(record() / "child"));
  const pid_t grandchild = std::stoi(read_file(record() / "grandchild"));
  EXPECT_TRUE(ends(child));
  // The helper runs in the background and would sleep for 300 seconds, so ending within ten shows
  // that the cancel reached it and not just the agent.
  EXPECT_TRUE(ends(grandchild));
  EXPECT_FALSE(fs::exists(recorded().cwd)) << "the private folder outlived the run";
  // A cancel has a status of its own, with no error kind and no length, although one piece was
  // streamed.
  EXPECT_EQ(activity_rows(), "cancelled|NULL|Claude Code|claude-sonnet-5|external|NULL");
}

TEST_F(AgentStreamTest, WithoutAToolFinderTheCallEndsRecorded) {
  ChatRequest r = agent_request(LlmProviderKind::ClaudeCli);
  // Takes back the finder that agent_request() set. The call must end in an error before anything
  // is started, recorded as not-found just like a missing program.
  r.cli_tools = nullptr;
  auto reply = run(r);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "No tool finder to locate Claude Code with.");
  EXPECT_EQ(activity_rows(), "error|not-found|Claude Code|claude-sonnet-5|external|NULL");
}

} // namespace
} // namespace vorma::app::llm::cli_agent
