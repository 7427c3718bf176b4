#include "app/mcp_server/tools/tool_effects.h"

#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"

namespace vorma::app::mcp_server {
namespace {

using database::DbDomain;

class ToolEffects : public commands::testing::LibraryCommandTest {
protected:
  // Every event sent, in order, as "event payload".
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      out.push_back(e.event + " " + e.payload.dump());
    return out;
  }
};

TEST_F(ToolEffects, DomainsOnceInOrderThenRenamesThenGoneMeetings) {
  const std::vector<ToolEffect> effects = {
      effect::Invalidate{{DbDomain::Meetings, DbDomain::Tags}},
      effect::TitleChanged{"m1", "New", "Old", 100},
      effect::Gone{"m2", {DbDomain::Upcoming, DbDomain::Meetings}},
      effect::Invalidate{{DbDomain::Tags, DbDomain::Summary}},
      effect::Gone{"m3", {}},
  };
  apply_tool_effects(app_, effects);
  EXPECT_EQ(sent(),
            (std::vector<std::string>{
                R"(db:invalidated {"domains":["meetings","tags","upcoming","summary"]})",
                R"(meeting:title_updated {"meetingId":"m1","title":"New","previousTitle":"Old"})",
                R"(meeting:gone "m2")",
                R"(meeting:gone "m3")",
            }));
}

TEST_F(ToolEffects, NoEffectsSendNothing) {
  apply_tool_effects(app_, {});
  EXPECT_TRUE(sent().empty());
}

TEST(ToolEffectsWithoutState, RenamesAreDroppedAndTheEventsStillGo) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  const std::vector<ToolEffect> effects = {effect::TitleChanged{"m1", "New", std::nullopt, 1},
                                           effect::Gone{"m1", {DbDomain::Meetings}}};
  apply_tool_effects(app, effects);
  std::vector<std::string> events;
  for (const auto& e : shell.emitted())
    events.push_back(e.event);
  EXPECT_EQ(events, (std::vector<std::string>{"db:invalidated", "meeting:gone"}));
}

} // namespace
} // namespace vorma::app::mcp_server
