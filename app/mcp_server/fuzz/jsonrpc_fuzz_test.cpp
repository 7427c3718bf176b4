#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/mcp_server/fuzz/input_mutator.h"
#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"
#include "app/mcp_server/protocol/jsonrpc.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

constexpr std::string_view kReader = "JSON-RPC reader";
// Every this many lines, one arrives as over-long, as the transport reports it.
constexpr std::size_t kTooLongEvery = 5000;

class MutatedLines final : public LineSource {
public:
  MutatedLines(std::size_t worker, std::size_t count)
      : mutator_(json_rpc_lines(), worker_seed(worker)), worker_(worker), count_(count) {}

  // The session opens with the client's `initialize`, unchanged; every line
  // after it is mutated.
  std::optional<InboundLine> next(std::stop_token) override {
    if (index_ == count_) return std::nullopt;
    const std::size_t index = index_++;
    if (index == 0) return InboundLine{std::string(json_rpc_lines().front()), false};
    if (index % kTooLongEvery == kTooLongEvery - 1) return InboundLine{{}, /*too_long=*/true};
    std::string text = mutator_.next();
    mark_current_input(kReader, worker_, index, text);
    return InboundLine{std::move(text), false};
  }

private:
  InputMutator mutator_;
  std::size_t worker_;
  std::size_t count_;
  std::size_t index_ = 0;
};

// Each answer must itself be one JSON-RPC object. The echo below nests what
// it was sent two levels deeper, past the readers' own cap.
class CheckingSink final : public LineSink {
public:
  bool write(std::string_view line) override {
    auto message = parse_strict_json(line, {.max_depth = 256});
    if (!message || !message->is_object() || message->value("jsonrpc", "") != "2.0")
      bad_lines.fetch_add(1);
    lines.fetch_add(1);
    return true;
  }
  std::atomic<std::size_t> lines = 0;
  std::atomic<std::size_t> bad_lines = 0;
};

// Answers with what it was given, and sometimes an error or a notification,
// so that every path of the server's writer runs.
class EchoHandler final : public RpcHandler {
public:
  RpcResult handle_request(std::string_view method, const Json& params, RpcPeer& peer) override {
    if (method == "logging/setLevel") return std::unexpected(RpcError{-32601, std::string(method)});
    if (method == "tools/list") peer.notify("notifications/tools/list_changed", Json::object());
    return Json{{"method", method}, {"params", params}};
  }
};

// The inputs are shared among sessions served at once, one per worker.
TEST(JsonRpcFuzz, EveryLineGetsAnAnswerOrNoneAndNothingBreaks) {
  auto sink = std::make_shared<CheckingSink>();
  {
    std::vector<std::jthread> sessions;
    for (std::size_t worker = 0; worker < kWorkers; ++worker)
      sessions.emplace_back([worker, sink] {
        auto source = std::make_shared<MutatedLines>(worker, kInputsPerReader / kWorkers);
        (void)serve_jsonrpc(source, sink, std::make_shared<EchoHandler>());
      });
  }
  std::printf("%.*s: %zu answers\n", static_cast<int>(kReader.size()), kReader.data(),
              sink->lines.load());
  EXPECT_GT(sink->lines.load(), 0u);
  EXPECT_EQ(sink->bad_lines.load(), 0u);
}

} // namespace
} // namespace vorma::app::mcp_server::fuzz
