/*
 * Checks the console program from the choice of path to a served session. The path and flag rules
 * run as tables of cases, while the serving tests run the real loop over pipes. There a second
 * thread feeds the input and closes it, the session runs on the test's own thread until it
 * returns, and the other pipes are drained afterwards. A last test covers the layout and colour of
 * log lines.
 */
#include "app/mcp_server/handler/stdio_session.h"

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include "app/mcp_bridge/client/testing/fake_bridge_host.h"
#include "app/mcp_server/handler/console_log.h"
#include "vorma-core/fd_io.h"

namespace vorma::app::mcp_server {
namespace {

using mcp_bridge::Mode;

std::vector<std::string> argv(std::initializer_list<std::string> rest) {
  std::vector<std::string> args{"/usr/bin/vorma_mcp"};
  args.insert(args.end(), rest);
  return args;
}

// Each row pins one step of the fallback. Of two `--db` values the first wins, and a lone `--db`
// yields to the variable. An empty value still counts as given, so the path is empty even though
// the variable is set. `--db=/a/x.sqlite` and `--DB` are not the flag, which leaves the data
// directory to decide.
TEST(ConsoleDbPath, TheFirstDbArgumentThenTheVariableThenTheDataDirectory) {
  const ConsoleEnvironment none{};
  const ConsoleEnvironment variable{.db_path_variable = "/env/vorma.sqlite",
                                    .data_dir = "/home/u/.local/share/vorma"};
  const ConsoleEnvironment data_only{.db_path_variable = std::nullopt,
                                     .data_dir = "/home/u/.local/share/vorma"};
  struct Case {
    std::vector<std::string> args;
    ConsoleEnvironment environment;
    std::filesystem::path expected;
  };
  const std::vector<Case> cases = {
      {argv({}), data_only, "/home/u/.local/share/vorma/vorma.sqlite"},
      {argv({}), none, "./vorma.sqlite"},
      {argv({}), variable, "/env/vorma.sqlite"},
      {argv({"--db", "/a/one.sqlite", "--db", "/b/two.sqlite"}), variable, "/a/one.sqlite"},
      {argv({"--db"}), variable, "/env/vorma.sqlite"},
      {argv({"--db", "--read-only"}), none, "--read-only"},
      {argv({"--db", ""}), variable, ""},
      {argv({"--db=/a/x.sqlite", "--DB", "/b/x.sqlite"}), data_only,
       "/home/u/.local/share/vorma/vorma.sqlite"},
      {{"--db", "/first.sqlite"}, none, "/first.sqlite"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_db_path(c.args, c.environment), c.expected) << c.args.size();
}

// The paths "/" and "" name no folder, so `--remote` has no effect there: alone it leaves the
// owner's mode, beside `--read-only` the library's. `--remote=1` matches no flag, because
// arguments are compared whole.
TEST(ConsoleSessionChoice, FlagsChooseTheSurfaceAndRemoteNeedsALibrary) {
  const mcp_bridge::McpClient an_app{"An app", std::nullopt};
  struct Case {
    std::vector<std::string> args;
    std::filesystem::path db_path;
    std::optional<std::filesystem::path> folder;
    Mode mode;
    std::optional<mcp_bridge::McpClient> client;
  };
  const std::vector<Case> cases = {
      {argv({}), "/lib/vorma.sqlite", "/lib", Mode::owner(), std::nullopt},
      {argv({"--read-only"}), "/lib/vorma.sqlite", "/lib", Mode::library(), std::nullopt},
      {argv({"--remote"}), "/lib/vorma.sqlite", "/lib", Mode::remote(true), an_app},
      {argv({"--read-only", "--remote"}), "/lib/vorma.sqlite", "/lib", Mode::remote(true), an_app},
      {argv({"--remote", "--read-only"}), "/lib/vorma.sqlite", "/lib", Mode::remote(true), an_app},
      {argv({"--remote"}), "/", std::nullopt, Mode::owner(), std::nullopt},
      {argv({"--remote", "--read-only"}), "", std::nullopt, Mode::library(), std::nullopt},
      {argv({"--Read-only", "-r", "--remote=1"}), "/lib/vorma.sqlite", "/lib", Mode::owner(),
       std::nullopt},
      {argv({}), "vorma.sqlite", ".", Mode::owner(), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto session = choose_console_session(c.args, c.db_path);
    EXPECT_EQ(session.library_folder, c.folder) << c.db_path;
    EXPECT_EQ(session.mode, c.mode) << c.db_path;
    EXPECT_EQ(session.preset_client, c.client) << c.db_path;
  }
}

// The program's three streams as pipes: the test writes the input and reads
// what the session wrote.
struct Streams {
  // In each pair, index 0 is the read end and index 1 the write end, as pipe() fills them.
  int input[2];
  int output[2];
  int error[2];
  Streams() {
    EXPECT_EQ(::pipe(input), 0);
    EXPECT_EQ(::pipe(output), 0);
    EXPECT_EQ(::pipe(error), 0);
  }
  ~Streams() {
    // input[1] is left out because serve_lines closes it; a second close could hit a descriptor
    // opened since under the same number. An end already drained is -1, for which close() merely
    // fails.
    for (int fd : {input[0], output[0], output[1], error[0], error[1]})
      ::close(fd);
  }
  StdioFds fds() const { return {input[0], output[1], error[1]}; }

  // Closes the write end first: a read reports the end of a pipe only once no write end is open,
  // so the loop would otherwise block forever. The reference lets -1 replace the closed number,
  // which keeps the destructor from closing it again.
  static std::string drain(int& write_end, int read_end) {
    ::close(write_end);
    write_end = -1;
    std::string text;
    char buffer[4096];
    // Both the end of the pipe (0) and a failed read (-1) stop the loop.
    for (ssize_t got; (got = ::read(read_end, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(got));
    return text;
  }
};

Status serve_lines(Streams& streams, std::span<const std::string> args, const std::string& input) {
  // Writing from a second thread keeps a long input from filling the pipe and blocking before the
  // session reads. Closing the write end is what lets the session end. The output is drained only
  // after the session returns, so all of it must fit in the pipe's buffer.
  std::thread writer([&] {
    EXPECT_TRUE(write_all(streams.input[1], input));
    ::close(streams.input[1]);
  });
  auto served = run_stdio_server(args, {}, streams.fds());
  // The thread borrows `streams` and `input` by reference, so it must finish before this function
  // returns.
  writer.join();
  return served;
}

// The start line is written before anything is read, so it appears even though the handshake then
// fails and the output stays empty.
TEST(StdioSession, AnInputThatEndsBeforeTheHandshakeFailsAfterTheStartLine) {
  Streams streams;
  const auto args = argv({"--db", "/lib/vorma.sqlite"});
  auto served = serve_lines(streams, args, "");
  EXPECT_FALSE(served);
  EXPECT_EQ(Streams::drain(streams.error[1], streams.error[0]),
            "[vorma-mcp] Server started, listening on stdio\n");
  EXPECT_EQ(Streams::drain(streams.output[1], streams.output[0]), "");
}

TEST(StdioSession, ServesTheChosenSurfaceUntilTheInputEnds) {
  mcp_bridge::testing::ScopedRuntimeDir runtime; // no application answers here
  Streams streams;
  const auto args = argv({"--db", "/nowhere/vorma.sqlite", "--read-only"});
  auto served = serve_lines(
      streams, args,
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"t"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get-meeting"}})"
      "\n");
  ASSERT_TRUE(served) << served.error().message;
  const std::string output = Streams::drain(streams.output[1], streams.output[0]);
  std::vector<Json> messages;
  // A message ends at its newline; text after the last newline would not be parsed or counted.
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
       start = end + 1)
    messages.push_back(Json::parse(output.substr(start, end - start)));
  ASSERT_EQ(messages.size(), 2u);
  // Only the length is compared, so an edit that changes the length of these instructions must
  // change this number too.
  EXPECT_EQ(messages[0]["result"]["instructions"].get<std::string>().size(), 474u);
  // "get-meeting" passes the library surface's local checks, so the call gets as far as the bridge
  // and finds no application there.
  EXPECT_EQ(messages[1]["result"]["content"][0]["text"],
            "vorma isn't running. Open the app, then retry.");
}

TEST(ConsoleLog, LinesCarryStampLevelTargetAndMessageInColourOnlyWhenWanted) {
  EXPECT_TRUE(colour_wanted(nullptr));
  EXPECT_TRUE(colour_wanted(""));
  EXPECT_FALSE(colour_wanted("1"));
  // 86400 seconds is one day after the epoch, hence midnight on 1970-01-02 in the expected line.
  const log::Record record{log::Level::Warn, "vorma_app::mcp_server", "[mcp] hello",
                           std::chrono::system_clock::from_time_t(86400)};
  EXPECT_EQ(console_log_line(record, false),
            "1970-01-02T00:00:00.000000Z  WARN vorma_app::mcp_server: [mcp] hello");
  const std::string coloured = console_log_line(record, true);
  // The level is padded to five characters, and the padding lies inside the colour codes.
  EXPECT_NE(coloured.find("\x1b[33m WARN\x1b[0m"), std::string::npos);
  EXPECT_TRUE(coloured.ends_with("[mcp] hello"));
}

} // namespace
} // namespace vorma::app::mcp_server
