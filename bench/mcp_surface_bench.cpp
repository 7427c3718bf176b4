// The MCP server's own share of a call, as a session of the console program
// runs it over in-memory lines: reading the JSON-RPC line, the bridge round
// trip to a stub application on the library's socket, mapping the reply and
// writing the answer. Tool calls with 1 KB and 500 KB replies, and tools/list
// (which asks the application for the surface first). The stub answers each
// connection on a thread of its own, so its start is part of every figure.
#include <time.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/mcp_bridge/client/bridge_context.h"
#include "app/mcp_bridge/client/testing/fake_bridge_host.h"
#include "app/mcp_server/catalogue/surface_listing.h"
#include "app/mcp_server/handler/server_handler.h"
#include "app/mcp_server/protocol/jsonrpc.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

using namespace vorma;
using namespace vorma::app;
using mcp_bridge::Mode;

constexpr std::string_view kBootId = "6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8";
// The stub host keeps a thread per connection until it goes, so each case
// runs a fixed, modest number of calls.
constexpr benchmark::IterationCount kCalls = 2000;

// One direction of the session's byte stream, line by line.
class LineQueue final : public mcp_server::LineSource, public mcp_server::LineSink {
public:
  std::optional<mcp_server::InboundLine> next(std::stop_token) override {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !lines_.empty(); });
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return mcp_server::InboundLine{std::move(line), false};
  }
  bool write(std::string_view line) override {
    push(std::string(line));
    return true;
  }
  void push(std::string line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    ready_.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  std::string pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !lines_.empty(); });
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

// A structured tool reply whose line is about `bytes` long.
std::string structured_reply(std::size_t bytes) {
  Json value{{"meetings", Json::array()}, {"upcoming", Json::array()}};
  const std::string title(80, 't');
  while (value.dump().size() < bytes)
    value["meetings"].push_back({{"id", "5d1c9a4e-2b7f-4c1e-9a3d-8f6b2e1c0a97"},
                                 {"title", title},
                                 {"state", "ended"},
                                 {"tags", {"reviewed"}}});
  return mcp_bridge::write_reply_line(mcp_bridge::McpReply{mcp_bridge::reply::Structured{value}},
                                      kBootId);
}

// An owner session served over in-memory lines, against a stub application
// that answers listings with the real surface and tool calls with `tool_reply`.
class Session {
public:
  explicit Session(std::string tool_reply)
      : library_("vorma-bench-mcp"),
        host_(library_.path(), [surface = mcp_bridge::write_reply_line(
                                    mcp_server::list_surface(Mode::owner()), kBootId),
                                tool_reply = std::move(tool_reply)](const std::string& request) {
          return request.find(R"("kind":"listSurface")") != std::string::npos ? surface
                                                                              : tool_reply;
        }) {
    auto context = std::make_shared<mcp_bridge::BridgeContext>(
        library_.path(), Mode::owner(), mcp_server::list_surface(Mode::owner()));
    server_ =
        std::thread([this, handler = std::make_shared<mcp_server::McpServerHandler>(context)] {
          (void)mcp_server::serve_jsonrpc(input_, output_, handler);
        });
    call(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
    input_->push(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }
  ~Session() {
    input_->close();
    server_.join();
  }

  // Sends one request and waits for its answer, passing notifications by.
  std::size_t call(std::string line) {
    input_->push(std::move(line));
    for (;;) {
      const std::string answer = output_->pop();
      if (answer.find(R"("id":)") != std::string::npos) return answer.size();
    }
  }

private:
  mcp_bridge::testing::ScopedRuntimeDir runtime_;
  vorma::testing::TempFolder library_;
  mcp_bridge::testing::FakeBridgeHost host_;
  std::shared_ptr<LineQueue> input_ = std::make_shared<LineQueue>();
  std::shared_ptr<LineQueue> output_ = std::make_shared<LineQueue>();
  std::thread server_;
};

// Processor time of the whole process (session, bridge client and stub),
// which unlike the wall time does not count waiting for a busy machine's
// scheduler at each of a call's thread hand-offs.
double process_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void run_calls(benchmark::State& state, Session& session, const std::string& method,
               const std::string& params) {
  std::size_t id = 1;
  std::size_t answered_bytes = 0;
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    answered_bytes += session.call(R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) +
                                   R"(,"method":")" + method + R"(","params":)" + params + "}");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(answered_bytes));
  state.counters["process_cpu_us"] = benchmark::Counter((process_cpu_seconds() - cpu_before) * 1e6 /
                                                        static_cast<double>(state.iterations()));
}

void BM_ToolsCall(benchmark::State& state) {
  Session session(structured_reply(static_cast<std::size_t>(state.range(0))));
  run_calls(state, session, "tools/call",
            R"({"name":"find-meetings","arguments":{"query":"budget","limit":20}})");
}
BENCHMARK(BM_ToolsCall)
    ->Arg(1 << 10)
    ->Arg(500 << 10)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(kCalls);

void BM_ToolsList(benchmark::State& state) {
  Session session(structured_reply(1 << 10));
  run_calls(state, session, "tools/list", "{}");
}
BENCHMARK(BM_ToolsList)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kCalls);

} // namespace
