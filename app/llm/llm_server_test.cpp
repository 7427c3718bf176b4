#include "app/llm/llm_server.h"

#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/http/testing/local_http_server.h"
#include "app/llm/testing/llama_stand_in.h"
#include "platform/process/testing/process_probe.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::llm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using process::testing::eventually;
using process::testing::running;
using testing::configure_stand_in;
using testing::free_port;
using testing::install_stand_in;
using testing::stand_in_pack;
using testing::stand_in_starts;
using testing::TestTime;
using vorma::testing::LogCapture;
using vorma::testing::TempFolder;

class LlamaServerTest : public ::testing::Test {
protected:
  // A pack with the stand-in and a model file, configured by `conf`.
  void install(const json& conf = json::object()) { install_stand_in(root.path(), conf); }
  // Changes the set-up after install, for children started later.
  void configure(const json& conf) { configure_stand_in(root.path(), conf); }

  // Builds the server on the first call and returns the same one afterwards, so memory_mib counts
  // only then, and a test that needs another port must set it before that call. The default of
  // 30000 MiB leads to a cache budget of 2048.
  LlamaServer& server(std::uint64_t memory_mib = 30000) {
    if (!server_)
      server_ =
          std::make_unique<LlamaServer>(LlamaServerOptions{.models_root = root.path(),
                                                           .total_memory_mib = memory_mib,
                                                           .port = port,
                                                           .sleeper = &time,
                                                           .now = [this] { return time.now(); }});
    return *server_;
  }

  fs::path pack() const { return stand_in_pack(root.path()); }
  std::vector<json> starts() const { return stand_in_starts(root.path()); }

  // Members are destroyed in reverse order, so server_ goes first, while the clock it points to,
  // the log capture and the folder still exist. Keep it last.
  TempFolder root{"vorma-llama"};
  std::uint16_t port = free_port();
  TestTime time;
  LogCapture logs;
  std::unique_ptr<LlamaServer> server_;
};

// Gives a readable text for the other outcomes too, so it can be streamed into any assertion
// without a check.
std::string failure(const LlamaStartOutcome& outcome) {
  const auto* failed = std::get_if<LlamaFailed>(&outcome);
  return failed ? failed->message : "(no failure)";
}

TEST(TotalMemoryMib, TruncatesAndSaturates) {
  // 15.6 times 1024 is 15974.4, and the fraction is dropped. A negative size becomes 0, and one
  // beyond the 64-bit range becomes the maximum.
  EXPECT_EQ(total_memory_mib(15.6), 15974u);
  EXPECT_EQ(total_memory_mib(-1), 0u);
  EXPECT_EQ(total_memory_mib(1e30), std::numeric_limits<std::uint64_t>::max());
}

TEST_F(LlamaServerTest, StartsWaitsForHealthReadsPropsAndStops) {
  install({{"unhealthy", 2}, {"props", R"({"default_generation_settings":{"n_ctx":32768},
                          "model_alias":"Qwen3.5-4B-Q4_K_M.gguf"})"}});
  // The second argument is a generation, as a later test passes server().generation() for it; the
  // single stop at the end of this test leaves the generation at 1.
  const auto outcome = spawn_llama_server(server(), 0);
  ASSERT_TRUE(std::holds_alternative<LlamaStarted>(outcome)) << failure(outcome);
  const auto& info = std::get<LlamaStarted>(outcome).info;
  EXPECT_EQ(info.n_ctx, 32768);
  EXPECT_EQ(info.model, "Qwen3.5-4B");
  EXPECT_GE(info.load_ms, 2000); // two 503 answers, a second apart
  EXPECT_TRUE(server().ready());
  EXPECT_TRUE(llama_server_is_running(server()));

  const auto recorded = starts();
  ASSERT_EQ(recorded.size(), 1u);
  const auto model = (root.path() / "qwen3.5-4b-gguf" / "Qwen3.5-4B-Q4_K_M.gguf").string();
  EXPECT_EQ(recorded[0]["args"],
            json({"--model", model, "--port", std::to_string(port), "--host", "127.0.0.1",
                  "--parallel", "1", "--jinja", "--prio", "-1", "--cache-ram", "2048",
                  "--gpu-layers", "auto", "--fit-ctx", "32768"}));
  for (const auto pause : time.pauses())
    EXPECT_EQ(pause, 1000ms);
  EXPECT_TRUE(logs.contains("llama-server healthy after"));
  // The pump logs from its own thread, so this line may arrive after the start has returned. Lines
  // are logged in order, so the earlier one needs no wait of its own.
  EXPECT_TRUE(eventually([&] { return logs.contains("[llama-server] second line"); }));
  EXPECT_TRUE(logs.contains("[llama-server] loading model"));
  // The pump drops a carriage return at the end of a line.
  EXPECT_FALSE(logs.contains("loading model\r"));

  // Ready and running: nothing more to do.
  EXPECT_TRUE(std::holds_alternative<LlamaSkipped>(spawn_llama_server(server(), 0)));
  EXPECT_EQ(starts().size(), 1u);

  // The pid comes from the child's own record and is taken before the stop, to be looked up
  // afterwards.
  const pid_t pid = recorded[0]["pid"].get<pid_t>();
  stop_llama_server(server());
  // Checked without polling: the child has to be gone by the time the stop returns.
  EXPECT_FALSE(running(pid));
  EXPECT_FALSE(server().ready());
  EXPECT_FALSE(llama_server_is_running(server()));
  EXPECT_EQ(server().generation(), 1u);
  EXPECT_TRUE(logs.contains(fmt::format("Stopping llama-server (pid: {})", pid)));
}

TEST_F(LlamaServerTest, AChildThatExitsIsNoticedAndReplacedByTheNextStart) {
  install();
  ASSERT_TRUE(std::holds_alternative<LlamaStarted>(spawn_llama_server(server(), 0)));
  const pid_t first = starts().at(0)["pid"].get<pid_t>();
  ::kill(first, SIGKILL);
  // The exit happens outside the server's calls, so its notice is polled for; ready must have
  // dropped along with it.
  EXPECT_TRUE(eventually([&] { return !llama_server_is_running(server()); }));
  EXPECT_FALSE(server().ready());

  const auto again = spawn_llama_server(server(), 0);
  ASSERT_TRUE(std::holds_alternative<LlamaStarted>(again)) << failure(again);
  // The second record shows that a new child was started, although no stop came between the two
  // starts.
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_NE(starts()[1]["pid"].get<pid_t>(), first);
}

TEST_F(LlamaServerTest, FailsWhenTheChildExitsBeforeItIsHealthy) {
  install({{"mode", "exit"}, {"bad_stderr", true}});
  const auto outcome = spawn_llama_server(server(), 0);
  EXPECT_EQ(failure(outcome), "llama-server process exited unexpectedly");
  EXPECT_EQ(llama_server_last_error(server()), "llama-server process exited unexpectedly");
  EXPECT_FALSE(llama_server_is_running(server()));
  // The released child's pump has ended: it logged up to the line that is not UTF-8.
  EXPECT_TRUE(logs.contains("[llama-server] second line"));
  // The pump returns at the first line that is not UTF-8, so neither that line nor those behind it
  // reach the log.
  EXPECT_FALSE(logs.contains("bad"));
  EXPECT_FALSE(logs.contains("[llama-server] after"));
}

TEST_F(LlamaServerTest, RefusesTheStartWhenFilesAreMissingOrUntrusted) {
  EXPECT_FALSE(llama_server_installed(server()));
  EXPECT_EQ(failure(spawn_llama_server(server(), 0)), "LLM model not yet downloaded");
  EXPECT_EQ(llama_server_last_error(server()), "LLM model not yet downloaded");

  // The server object already exists and the files appear under it, so the next calls must look at
  // the disk again instead of keeping the first answer.
  install();
  ::chmod((pack() / "llama-server").c_str(), 0775);
  // Being installed is about presence only; the mode of 0775 is held against the program when it
  // is to be started.
  EXPECT_TRUE(llama_server_installed(server()));
  EXPECT_EQ(failure(spawn_llama_server(server(), 0)),
            "llama-server at " + (pack() / "llama-server").string() +
                " can't be trusted: it can be changed by other users");
  // An empty record shows that the refusal came before any child ran.
  EXPECT_TRUE(starts().empty());
}

TEST_F(LlamaServerTest, AnotherProgramOnThePortStopsTheStartBeforeAnySpawn) {
  http::testing::LocalHttpServer squatter;
  // It would answer any request with 200, so a health request alone could not tell it from the
  // real server.
  squatter.respond(200, "{}");
  port = static_cast<std::uint16_t>(squatter.port());
  install();
  EXPECT_EQ(failure(spawn_llama_server(server(), 0)),
            fmt::format("Another program is using the local LLM server's port ({}). Close it and "
                        "try again.",
                        port));
  EXPECT_TRUE(starts().empty());
  // The refusal has to come without a single HTTP request to the other program.
  EXPECT_EQ(squatter.requests().size(), 0u);
}

TEST_F(LlamaServerTest, AHealthyAnswerFromAnotherProcessNeverMakesItReady) {
  // Here a helper of the child, not the child itself, answers on the port. process_owns_listener
  // looks only at the descriptors of the pid it is given, so a socket held by a helper does not
  // count.
  install({{"mode", "squat"}});
  time.real_pause = 5ms;
  const auto outcome = spawn_llama_server(server(), 0);
  EXPECT_EQ(failure(outcome), "llama-server failed to start within 120s");
  EXPECT_TRUE(logs.contains("llama-server health check timed out after 120s"));
  EXPECT_FALSE(server().ready());
  // At one second a pause, 120 pauses make up the 120s named in the message.
  EXPECT_GE(time.pauses().size(), 120u);

  // The child still runs in its slot; the stop ends its helper with it.
  EXPECT_TRUE(llama_server_is_running(server()));
  // The squatting child writes its helper's pid once the helper runs.
  pid_t helper = 0;
  // The file is opened anew on each try, since it may be missing or still empty; a failed read
  // leaves helper at 0 or below the test's condition.
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(pack() / "helper.pid");
    return static_cast<bool>(in >> helper) && helper > 0;
  }));
  stop_llama_server(server());
  // Waiting for the child does not reap its helper, so the helper's end is polled for.
  EXPECT_TRUE(eventually([&] { return !running(helper); }));
}

TEST_F(LlamaServerTest, AStopDuringTheStartAbandonsIt) {
  install({{"unhealthy", 1000}});
  // The hook runs within a pause of the start, which places the stop in the middle of the wait for
  // health; a thousand unhealthy answers keep that wait going.
  time.on_next_pause = [&] {
    // Without this wait the child could be ended before it has recorded itself, and starts().at(0)
    // below would throw.
    ASSERT_TRUE(eventually([&] { return !starts().empty(); }));
    stop_llama_server(server());
  };
  EXPECT_TRUE(std::holds_alternative<LlamaSkipped>(spawn_llama_server(server(), 0)));
  EXPECT_EQ(llama_server_last_error(server()), "llama-server start stopped");
  EXPECT_FALSE(llama_server_is_running(server()));
  EXPECT_FALSE(running(starts().at(0)["pid"].get<pid_t>()));
}

TEST_F(LlamaServerTest, AStartAskedForAfterAStopIsRunByTheStartInFlight) {
  install({{"unhealthy", 1000}});
  LlamaStartOutcome duplicate;
  time.on_next_pause = [&] {
    ASSERT_TRUE(eventually([&] { return !starts().empty(); })); // the first child read its set-up
    // The new set-up must be in place before the stop, because the replacement child may read it
    // soon afterwards.
    configure({{"unhealthy", 0}});
    stop_llama_server(server());
    // This call returns at once as skipped, yet its request is not lost: it carries the generation
    // after the stop, and the start in flight launches a second child for it.
    duplicate = spawn_llama_server(server(), server().generation());
  };
  const auto outcome = spawn_llama_server(server(), 0);
  EXPECT_TRUE(std::holds_alternative<LlamaSkipped>(duplicate));
  EXPECT_TRUE(logs.contains("LLM: startup already in progress, skipping duplicate call"));
  ASSERT_TRUE(std::holds_alternative<LlamaStarted>(outcome)) << failure(outcome);
  // One record is the abandoned child, the other its replacement.
  EXPECT_EQ(starts().size(), 2u);
  EXPECT_TRUE(server().ready());
  EXPECT_FALSE(server().starting());
}

TEST_F(LlamaServerTest, ReadsPropsAndWarnsOfALargeContextOnASmallMachine) {
  http::testing::LocalHttpServer props;
  port = static_cast<std::uint16_t>(props.port());
  struct Case {
    std::uint64_t memory_mib;
    std::int64_t n_ctx;
    bool warns;
  };
  // The warning needs both conditions, so each of the last two rows moves just one value across
  // its limit: memory from 12287 to 12288, or context from 32769 to 32768.
  const Case cases[] = {{12287, 32769, true}, {12288, 32769, false}, {12287, 32768, false}};
  for (const auto& c : cases) {
    logs.clear();
    props.respond(200, fmt::format(R"({{"default_generation_settings":{{"n_ctx":{}}}}})", c.n_ctx));
    // Memory is fixed when a server is built, so each case needs its own; server() would keep the
    // first value.
    LlamaServer small(LlamaServerOptions{
        .models_root = root.path(), .total_memory_mib = c.memory_mib, .port = port});
    // No child is started. The two numbers are timings that must come back unchanged as
    // preflight_ms and load_ms.
    const auto info = read_llama_props(small, 3, 4);
    EXPECT_EQ(info.n_ctx, c.n_ctx);
    EXPECT_EQ(info.preflight_ms, 3);
    EXPECT_EQ(info.load_ms, 4);
    EXPECT_EQ(logs.contains(fmt::format("llama-server settled on {} tokens of context on a "
                                        "{}MiB machine",
                                        c.n_ctx, c.memory_mib)),
              c.warns)
        << c.memory_mib << " " << c.n_ctx;
  }

  props.respond(500, "<html>oops</html>");
  // A failed answer leaves both fields absent and is logged, but read_llama_props still returns
  // normally.
  const auto info = read_llama_props(server(), 0, 0);
  EXPECT_FALSE(info.n_ctx || info.model);
  EXPECT_TRUE(logs.contains("llama-server /props unavailable, context size unrecorded: HTTP 500"));
}

} // namespace
} // namespace vorma::app::llm
