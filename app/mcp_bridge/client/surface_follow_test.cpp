#include "app/mcp_bridge/client/surface_follow.h"

#include <gtest/gtest.h>

#include <mutex>

#include "app/mcp_bridge/client/bridge_call.h"
#include "app/mcp_bridge/client/testing/fake_bridge_host.h"

namespace vorma::app::mcp_bridge {
namespace {

using namespace std::chrono_literals;
using testing::FakeBridgeHost;
using testing::ScopedRuntimeDir;

const std::filesystem::path kLibrary = "/srv/library";
constexpr const char* kToolsChanged = "notifications/tools/list_changed";
constexpr const char* kPromptsChanged = "notifications/prompts/list_changed";

class RecordingPeer : public mcp_server::RpcPeer {
public:
  void notify(std::string_view method, Json) override {
    std::lock_guard lock(mutex_);
    methods_.emplace_back(method);
  }
  std::vector<std::string> methods() const {
    std::lock_guard lock(mutex_);
    return methods_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> methods_;
};

Json tool(const char* name, bool read_only = true) {
  return {{"name", name},
          {"inputSchema", {{"type", "object"}}},
          {"annotations", {{"readOnlyHint", read_only}}}};
}

const Surface kLocal{Json::array({tool("get-meeting")}), Json::array({{{"name", "summarize"}}})};

// An application: its surface for listSurface, a text reply to anything else,
// every reply under its boot id.
class FakeApp {
public:
  FakeApp(Surface surface, std::string boot_id)
      : host_(kLibrary, [surface = std::move(surface),
                         boot_id = std::move(boot_id)](const std::string& line) {
          if (line.find(R"("kind":"listSurface")") != std::string::npos)
            return write_reply_line(surface, boot_id);
          return write_reply_line(reply::Text{"ok", false}, boot_id);
        }) {}
  std::size_t listings() const {
    std::size_t count = 0;
    for (const auto& line : host_.requests())
      count += line.find(R"("kind":"listSurface")") != std::string::npos;
    return count;
  }

private:
  FakeBridgeHost host_;
};

class SurfaceFollowTest : public ::testing::Test {
protected:
  // One tool call, then the follow step that ends every bridged request.
  void bridged_request(BridgeContext& context) {
    (void)bridge_call(context, msg::ReadTool{"get-meeting", Json::object()}, 10s);
    follow_surface(context, peer_);
  }

  ScopedRuntimeDir runtime_;
  RecordingPeer peer_;
};

TEST_F(SurfaceFollowTest, FirstRefreshWithTheLocalListsTellsNothing) {
  FakeApp app(kLocal, "b1");
  BridgeContext context(kLibrary, Mode::owner(), kLocal);
  const auto changes = refresh_surface(context);
  EXPECT_FALSE(changes.tools);
  EXPECT_FALSE(changes.prompts);
  EXPECT_EQ(context.surface_snapshot().boot_id, "b1");
  EXPECT_EQ(context.last_boot_id(), "b1");
}

TEST_F(SurfaceFollowTest, OtherPromptsCountOnlyForTheOwner) {
  Surface other_prompts = kLocal;
  other_prompts.prompts = Json::array({{{"name", "summarize"}, {"title", "Summarize"}}});
  FakeApp app(other_prompts, "b1");
  struct Case {
    Mode mode;
    bool prompts;
  };
  for (const Case& c :
       {Case{Mode::owner(), true}, Case{Mode::library(), false}, Case{Mode::remote(true), false}}) {
    BridgeContext context(kLibrary, c.mode, kLocal);
    const auto changes = refresh_surface(context);
    EXPECT_FALSE(changes.tools);
    EXPECT_EQ(changes.prompts, c.prompts);
    EXPECT_EQ(context.surface_snapshot().payload, other_prompts);
  }
}

TEST_F(SurfaceFollowTest, AnyPartOfAToolCounts) {
  Surface one_hint = kLocal;
  one_hint.tools = Json::array({tool("get-meeting", /*read_only=*/false)});
  Surface one_icon = kLocal;
  one_icon.tools[0]["icons"] = Json::array({{{"src", "a.png"}, {"theme", "dark"}}});
  for (const Surface& changed : {one_hint, one_icon}) {
    FakeApp app(changed, "b1");
    BridgeContext context(kLibrary, Mode::library(), kLocal);
    EXPECT_TRUE(refresh_surface(context).tools) << changed.tools.dump();
  }
}

TEST_F(SurfaceFollowTest, ARestartRefreshesOnceAndTellsOnlyWhatChanged) {
  BridgeContext context(kLibrary, Mode::owner(), kLocal);
  {
    FakeApp app(kLocal, "b1");
    bridged_request(context); // first reply: b1 is new, the lists are the same
    bridged_request(context); // b1 again: no listing
    EXPECT_EQ(app.listings(), 1u);
  }
  {
    FakeApp restarted(kLocal, "b2");
    bridged_request(context);
    EXPECT_EQ(restarted.listings(), 1u);
  }
  EXPECT_TRUE(peer_.methods().empty());

  Surface more_tools = kLocal;
  more_tools.tools.push_back(tool("find-meetings"));
  FakeApp updated(more_tools, "b3");
  bridged_request(context);
  EXPECT_EQ(updated.listings(), 1u);
  EXPECT_EQ(peer_.methods(), std::vector<std::string>{kToolsChanged});
  EXPECT_EQ(context.surface_snapshot().payload, more_tools);
}

TEST_F(SurfaceFollowTest, NothingHappensWithoutANewBootId) {
  // No application: no reply, so no boot id, so no refresh.
  BridgeContext context(kLibrary, Mode::owner(), kLocal);
  bridged_request(context);
  EXPECT_EQ(context.surface_snapshot().payload, kLocal);
  EXPECT_EQ(context.surface_snapshot().boot_id, std::nullopt);

  // Replies without a boot id never trigger one either.
  FakeBridgeHost host(kLibrary,
                      FakeBridgeHost::always(R"({"kind":"text","message":"m","isError":false})"
                                             "\n"));
  bridged_request(context);
  EXPECT_EQ(host.requests().size(), 1u);
  EXPECT_TRUE(peer_.methods().empty());

  BridgeContext no_library(std::nullopt, Mode::owner(), kLocal);
  no_library.record_boot_id("b9");
  follow_surface(no_library, peer_);
  EXPECT_EQ(host.requests().size(), 1u);
}

TEST_F(SurfaceFollowTest, AFailedRefreshChangesNothing) {
  BridgeContext context(kLibrary, Mode::owner(), kLocal);
  FakeBridgeHost host(kLibrary, FakeBridgeHost::always(R"({"tools":[],"bootId":"b1"})"
                                                       "\n"));
  const auto changes = refresh_surface(context);
  EXPECT_FALSE(changes.tools || changes.prompts);
  EXPECT_EQ(context.surface_snapshot().payload, kLocal);
  EXPECT_EQ(context.last_boot_id(), std::nullopt);
}

TEST(NotifyListChanges, SendsToolsFirstThenPrompts) {
  struct Case {
    BridgeContext::SurfaceChanges changes;
    std::vector<std::string> methods;
  };
  for (const Case& c : {Case{{false, false}, {}}, Case{{true, false}, {kToolsChanged}},
                        Case{{false, true}, {kPromptsChanged}},
                        Case{{true, true}, {kToolsChanged, kPromptsChanged}}}) {
    RecordingPeer peer;
    notify_list_changes(peer, c.changes);
    EXPECT_EQ(peer.methods(), c.methods);
  }
}

} // namespace
} // namespace vorma::app::mcp_bridge
