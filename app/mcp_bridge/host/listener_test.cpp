#include "app/mcp_bridge/host/listener.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "app/mcp_bridge/host/agent_jobs.h"
#include "app/mcp_bridge/host/boot_id.h"
#include "app/mcp_bridge/host/testing/bridge_client.h"
#include "app/mcp_bridge/host/testing/bridge_host_fixture.h"
#include "app/session/session.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::mcp_bridge {
namespace {

using testing::RawBridgeClient;

std::string tool_line(const std::string& name) {
  return R"({"client":{"name":"Claude"},"kind":"mcpTool","name":")" + name +
         R"(","args":{}})"
         "\n";
}

class BridgeListenerTest : public testing::BridgeHostTest {
protected:
  void TearDown() override {
    for (auto& listener : listeners_)
      listener->stop();
  }

  Result<std::shared_ptr<BridgeListener>> start(BridgeListenerOptions options = {}) {
    auto started = BridgeListener::start(app_, socket_, options);
    if (started) listeners_.push_back(*started);
    return started;
  }

  // The text of the one reply line's tool reply.
  static std::string reply_text(const std::string& line) {
    auto reply = read_mcp_reply(line);
    if (!reply) return "undecodable: " + reply.error().message + ": " + line;
    if (const auto* text = std::get_if<reply::Text>(&reply->payload)) return text->message;
    return describe_reply(reply->payload);
  }

  std::filesystem::path socket_ = dir_.path() / "bridge.sock";
  std::vector<std::shared_ptr<BridgeListener>> listeners_;
};

TEST_F(BridgeListenerTest, OneInstanceServesALibraryAndASecondLogsBindFailed) {
  vorma::testing::LogCapture logs;
  auto first = start();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(logs.contains("[mcp-bridge] listening for vorma_mcp requests"));
  struct stat info {};
  ASSERT_EQ(::stat(socket_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto second = start();
  ASSERT_FALSE(second);
  EXPECT_TRUE(logs.contains("[mcp-bridge] bind failed: another vorma already serves this library"));
  // The first one still answers.
  RawBridgeClient client(socket_);
  EXPECT_TRUE(client.connected());

  (*first)->stop();
  EXPECT_FALSE(std::filesystem::exists(socket_));
  EXPECT_TRUE(start());
}

TEST_F(BridgeListenerTest, AnInstanceKilledMidServiceLeavesASocketTheNextOneReplaces) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    // What a serving instance holds: the lock and the bound socket.
    const int lock = ::open((socket_.string() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) _exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0)
      _exit(1);
    (void)!::write(ready[1], "r", 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_FALSE(start());

  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  ASSERT_TRUE(std::filesystem::exists(socket_));
  auto next = start();
  ASSERT_TRUE(next) << next.error().message;

  RawBridgeClient client(socket_);
  ASSERT_TRUE(client.send(tool_line("after-the-kill")));
  EXPECT_EQ(reply_text(client.read_to_end()), "Unknown tool: after-the-kill");
}

TEST_F(BridgeListenerTest, APeerOfAnotherUserIsClosedUnanswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as nobody";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  ASSERT_TRUE(start());
  // Let the other user reach the socket, so that only the host's own check refuses it.
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(socket_.c_str(), 0666);

  const pid_t peer = fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) _exit(3);
    RawBridgeClient client(socket_);
    if (!client.connected()) _exit(2);
    client.send(tool_line("get-meeting"));
    _exit(client.read_to_end().empty() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(peer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not connect, 3: could not switch";
  EXPECT_EQ(activity_rows(), "");
}

// Runs `line` from a child in a process group of its own, added to `jobs`
// first; gives the reply the child read.
std::string reply_to_agent_job(AgentJobList& jobs, const std::filesystem::path& socket,
                               const std::string& line) {
  int go[2], back[2];
  if (pipe(go) != 0 || pipe(back) != 0) return "no pipe";
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    char byte;
    if (::read(go[0], &byte, 1) != 1) _exit(1);
    RawBridgeClient client(socket);
    client.send(line);
    const std::string reply = client.read_to_end();
    (void)!::write(back[1], reply.data(), reply.size());
    _exit(0);
  }
  ::close(go[0]);
  ::close(back[1]);
  setpgid(job, job); // whichever of the two runs first
  jobs.add(job);
  (void)!::write(go[1], "g", 1);
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::read(back[0], buffer, sizeof buffer)) > 0;)
    reply.append(buffer, static_cast<std::size_t>(n));
  ::close(go[1]);
  ::close(back[0]);
  ::waitpid(job, nullptr, 0);
  jobs.remove(job);
  return reply;
}

TEST_F(BridgeListenerTest, APeerInAnAgentJobReadsButCannotWrite) {
  auto jobs = std::make_shared<AgentJobList>();
  app_.manage<AgentJobs>(jobs);
  ASSERT_TRUE(start());
  set_permissions({false, false, false, false, false});
  const std::string write =
      R"({"client":{"name":"Claude"},"kind":"mcpTool","name":"update-meeting",)"
      R"("args":{"meeting_id":"m1","title":"x"}})"
      "\n";
  EXPECT_EQ(reply_text(reply_to_agent_job(*jobs, socket_, write)),
            "This server only reads. That tool is not available here.");
  // A read runs whatever the switches say: the meeting is simply not there.
  const std::string read = R"({"kind":"mcpTool","name":"get-meeting","args":{"meeting_id":"m1"}})"
                           "\n";
  EXPECT_EQ(reply_text(reply_to_agent_job(*jobs, socket_, read)), "Meeting not found: m1");
  EXPECT_EQ(rows("SELECT DISTINCT clientName FROM activity"), "vorma assistant");
  // Outside the job the same process is an ordinary peer again.
  RawBridgeClient ordinary(socket_);
  ordinary.send(read);
  EXPECT_EQ(reply_text(ordinary.read_to_end()), "Turned off in vorma's settings.");
}

TEST_F(BridgeListenerTest, AClientThatHangsUpEndsItsTranscriptWaitAsCancelled) {
  state_->session = std::make_shared<session::SessionRegistry>();
  state_->session->lock_session()->meeting_id = "live";
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('live', 1, 'recording')");
  ASSERT_TRUE(start());
  {
    RawBridgeClient client(socket_);
    ASSERT_TRUE(client.send(R"({"client":{"name":"Claude"},"kind":"mcpTool",)"
                            R"("name":"get-transcript","args":{"meeting_id":"live",)"
                            R"("since":"2026-11-19T00:00:00Z","wait_ms":20000}})"
                            "\n"));
  } // hung up, as a client does that cancels the call
  // The 20 s wait would have ended with an answered call; the hang-up ends it
  // as cancelled.
  std::string row;
  for (int tries = 0; tries < 1500 && row.empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    row = activity_rows();
  }
  EXPECT_EQ(row, "mcp-tool|get-transcript|cancelled|live|Claude");
}

TEST_F(BridgeListenerTest, AClientThatOnlyStopsSendingStillGetsItsReply) {
  ASSERT_TRUE(start());
  RawBridgeClient client(socket_);
  // Bytes after the request line are never read as a request.
  ASSERT_TRUE(client.send(tool_line("after-the-line") + "trailing bytes"));
  client.finish_sending();
  EXPECT_EQ(reply_text(client.read_to_end()), "Unknown tool: after-the-line");
  EXPECT_EQ(activity_rows(), "mcp-tool|after-the-line|error|NULL|Claude");
}

TEST_F(BridgeListenerTest, ALineThatDoesNotArriveInTimeEndsTheConnection) {
  vorma::testing::LogCapture logs;
  BridgeListenerOptions options;
  options.limits.request_deadline = std::chrono::milliseconds(50);
  ASSERT_TRUE(start(options));
  RawBridgeClient silent(socket_);
  ASSERT_TRUE(silent.send(R"({"kind":"mcpResou)"));
  EXPECT_EQ(silent.read_to_end(), "");
  EXPECT_TRUE(logs.contains("[mcp-bridge] connection error: no message within 10s"));
  EXPECT_EQ(activity_rows(), "");
}

TEST_F(BridgeListenerTest, UndecodableAndOverlongLinesGetNoReplyAndNoRow) {
  BridgeListenerOptions options;
  options.limits.max_request_bytes = 1024;
  ASSERT_TRUE(start(options));
  const std::vector<std::string> lines = {
      "",
      "\n",
      "not json\n",
      R"({"kind":"nope"})"
      "\n",
      R"({"kind":"mcpTool","name":"x","args":{},"name":"y"})"
      "\n",
      R"({"kind":"mcpResourceList"} {"kind":"mcpResourceList"})"
      "\n",
      R"({"kind":"listSurface","mode":{"kind":"remote"}})"
      "\n",
      "{\"kind\":\"mcpResourceList\",\"x\":\"\xff\"}\n",
      R"({"kind":"mcpTool","name":")" + std::string(2000, 'x') +
          R"(","args":{}})"
          "\n",
  };
  for (const auto& line : lines) {
    RawBridgeClient client(socket_);
    ASSERT_TRUE(client.connected());
    client.send(line);
    client.finish_sending(); // the end of the stream ends a line without a line feed
    EXPECT_EQ(client.read_to_end(), "") << line.substr(0, 80);
  }
  EXPECT_EQ(activity_rows(), "");
}

TEST_F(BridgeListenerTest, ALineOfTheLargestSizeIsServed) {
  BridgeListenerOptions options;
  std::string line = tool_line("big");
  const std::string padding(1024 - line.size(), ' ');
  line.insert(line.size() - 1, padding); // white space before the line feed is trimmed
  options.limits.max_request_bytes = line.size() - 1;
  ASSERT_TRUE(start(options));
  RawBridgeClient client(socket_);
  client.send(line);
  EXPECT_EQ(reply_text(client.read_to_end()), "Unknown tool: big");
}

TEST_F(BridgeListenerTest, ACallBesideFortyNineIdleConnectionsIsAnswered) {
  ASSERT_TRUE(start());
  std::vector<std::unique_ptr<RawBridgeClient>> idle;
  for (int i = 0; i < 49; ++i) {
    idle.push_back(std::make_unique<RawBridgeClient>(socket_));
    ASSERT_TRUE(idle.back()->connected());
  }
  RawBridgeClient caller(socket_);
  caller.send(tool_line("beside-the-idle"));
  const std::string line = caller.read_to_end();
  EXPECT_EQ(reply_text(line), "Unknown tool: beside-the-idle");
  auto stamped = read_mcp_reply(line);
  ASSERT_TRUE(stamped);
  EXPECT_EQ(stamped->boot_id, boot_id());
  for (auto& connection : idle)
    EXPECT_TRUE(connection->still_open());
}

TEST_F(BridgeListenerTest, FiftyConcurrentCallsGetTheirOwnReplies) {
  ASSERT_TRUE(start());
  std::vector<std::string> replies(50);
  std::vector<std::thread> callers;
  for (int i = 0; i < 50; ++i)
    callers.emplace_back([&, i] {
      RawBridgeClient client(socket_);
      client.send(tool_line("tool-" + std::to_string(i)));
      replies[static_cast<std::size_t>(i)] = reply_text(client.read_to_end());
    });
  for (auto& t : callers)
    t.join();
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(replies[static_cast<std::size_t>(i)], "Unknown tool: tool-" + std::to_string(i));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM activity"), "50");
}

} // namespace
} // namespace vorma::app::mcp_bridge
