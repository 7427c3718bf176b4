// A session's handler against a fake application: a private runtime folder,
// a library folder, the fake bridge host on its socket (once started), and a
// peer that records the notifications the handler sends.
//
//   HandlerFixture fixture(Mode::library());
//   fixture.start_host(R"({"kind":"text","message":"hi","isError":false,"bootId":"b1"})");
//   auto result = fixture.request("tools/call", {{"name", "get-meeting"}});
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "app/mcp_bridge/client/testing/fake_bridge_host.h"
#include "app/mcp_server/handler/server_handler.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::mcp_server::testing {

class RecordingPeer final : public RpcPeer {
public:
  void notify(std::string_view method, Json) override {
    std::lock_guard lock(mutex_);
    methods_.emplace_back(method);
  }
  std::vector<std::string> methods() const {
    std::lock_guard lock(mutex_);
    return methods_;
  }
  // The client cancels the request (every request, for this peer).
  void cancel() { cancel_.request_stop(); }
  std::stop_token cancellation() const override { return cancel_.get_token(); }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> methods_;
  std::stop_source cancel_;
};

// A tool record as a listing holds it: its name and read-only hint.
inline Json tool_record(std::string_view name, bool read_only) {
  return {{"name", name},
          {"inputSchema", {{"type", "object"}}},
          {"annotations", {{"readOnlyHint", read_only}}}};
}

// A small listing: two read tools, a write tool, and for the owner the
// import tool and one prompt.
inline mcp_bridge::Surface small_surface(const mcp_bridge::Mode& mode) {
  mcp_bridge::Surface surface;
  surface.tools = Json::array({tool_record("find-meetings", true), tool_record("get-meeting", true),
                               tool_record("get-open-meeting", true)});
  if (mode.kind == mcp_bridge::Mode::Kind::Owner || mode.writes)
    surface.tools.push_back(tool_record("update-meeting", false));
  if (mode.kind == mcp_bridge::Mode::Kind::Owner) {
    surface.tools.push_back(tool_record("import-file", false));
    surface.prompts = Json::array({{{"name", "summarize-meeting"}}});
  }
  return surface;
}

// The reply line of a listing, with a boot id.
inline std::string surface_line(const mcp_bridge::Surface& surface, std::string_view boot_id) {
  Json line = {{"tools", surface.tools}, {"prompts", surface.prompts}, {"bootId", boot_id}};
  return line.dump() + "\n";
}

class HandlerFixture {
public:
  explicit HandlerFixture(mcp_bridge::Mode mode, bool with_library = true)
      : mode_(mode), context_(std::make_shared<mcp_bridge::BridgeContext>(
                         with_library ? std::optional(library_.path()) : std::nullopt, mode,
                         small_surface(mode))),
        handler_(std::make_shared<McpServerHandler>(context_)) {}

  // The application answers every request with `reply_line`, and `listSurface`
  // with `listed` under the reply's boot id "b1".
  void start_host(std::string reply_line) {
    start_host(std::move(reply_line), small_surface(mode_));
  }
  void start_host(std::string reply_line, mcp_bridge::Surface listed) {
    host_ = std::make_unique<mcp_bridge::testing::FakeBridgeHost>(
        library_.path(), [reply_line, listed](const std::string& request) {
          if (request.find(R"("kind":"listSurface")") != std::string::npos)
            return surface_line(listed, "b1");
          return reply_line;
        });
  }

  // The handler's answer to one request; of a result, its value.
  std::expected<Json, RpcError> request(std::string_view method, Json params = Json::object()) {
    auto answer = handler_->handle_request(method, params, peer_);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return std::move(answer->value);
  }

  // The requests the application received, listings left out.
  std::vector<Json> forwarded() const {
    std::vector<Json> lines;
    if (!host_) return lines;
    for (const auto& line : host_->requests()) {
      Json request = Json::parse(line);
      if (request["kind"] != "listSurface") lines.push_back(std::move(request));
    }
    return lines;
  }

  mcp_bridge::testing::FakeBridgeHost* host() { return host_.get(); }
  mcp_bridge::BridgeContext& context() { return *context_; }
  McpServerHandler& handler() { return *handler_; }
  const RecordingPeer& peer() const { return peer_; }
  void cancel() { peer_.cancel(); }

private:
  mcp_bridge::testing::ScopedRuntimeDir runtime_;
  vorma::testing::TempFolder library_{"vorma-library"};
  mcp_bridge::Mode mode_;
  std::shared_ptr<mcp_bridge::BridgeContext> context_;
  std::shared_ptr<McpServerHandler> handler_;
  std::unique_ptr<mcp_bridge::testing::FakeBridgeHost> host_;
  RecordingPeer peer_;
};

} // namespace vorma::app::mcp_server::testing
