#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "tests/sync_server/testing/test_client.h"

extern char** environ;

namespace vorma::sync_server {
namespace {

// The program with its standard input and output on pipes.
class ServerProgram {
public:
  explicit ServerProgram(std::vector<std::string> args = {}) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), VORMA_SYNC_SERVER_PROGRAM);
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~ServerProgram() {
    if (stdin_ >= 0) ::close(stdin_);
    ::close(stdout_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string first_line() {
    std::string line;
    char c = 0;
    while (::read(stdout_, &c, 1) == 1 && c != '\n')
      line.push_back(c);
    return line;
  }
  void write_line(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_stdin() {
    ::close(stdin_);
    stdin_ = -1;
  }
  void signal(int number) { ::kill(pid_, number); }
  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

int port_of(const std::string& base) { return std::stoi(base.substr(base.rfind(':') + 1)); }

TEST(ServerProgram, PrintsItsAddressAndServesUntilItsInputCloses) {
  ServerProgram program;
  const std::string base = program.first_line();
  ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << base;
  EXPECT_EQ(testing::send_http(port_of(base), "GET", "/v1/groups/00/inbox").status, 404);
  program.close_stdin();
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ServerProgram, AnswersEachControlLineOnItsOutput) {
  ServerProgram program;
  ASSERT_TRUE(program.first_line().starts_with("http://127.0.0.1:"));
  const std::pair<std::string, std::string> exchanges[] = {
      {"put-back-roster-append", "none"},
      {"set-aside-next-roster-append", "ok"},
      {"set-aside-next-roster-append\r", "ok"},
      {"fork everything", "unknown"},
      {"", "unknown"},
  };
  for (const auto& [line, answer] : exchanges) {
    program.write_line(line);
    EXPECT_EQ(program.first_line(), answer) << line;
  }
  program.close_stdin();
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ServerProgram, StopsOnSigtermAtTheGivenPort) {
  // A port that was free a moment ago.
  int port = 0;
  {
    LocalSyncServer probe;
    port = probe.port();
  }
  ServerProgram program({"--port", std::to_string(port)});
  EXPECT_EQ(program.first_line(), "http://127.0.0.1:" + std::to_string(port));
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ServerProgram, RefusesAMalformedPort) {
  ServerProgram program({"--port", "http"});
  EXPECT_EQ(program.first_line(), "");
  EXPECT_EQ(program.wait_exit(), 2);
}

} // namespace
} // namespace vorma::sync_server
