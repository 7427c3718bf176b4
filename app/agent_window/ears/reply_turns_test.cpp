#include "app/agent_window/ears/reply_turns.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/agent_window/ears/testing/listening_world.h"

namespace vorma::app::agent_window {
namespace {

// A question's turns that only answer what the wrapper asks of them.
class QuietKind final : public TurnHost {
public:
  std::shared_ptr<TurnHost> replacement;

  void turn_changed(const AgentTurn&) override {}
  void state_changed(const TurnState&, std::uint64_t) override {}
  void refresh() override {}
  std::string backend() const override { return "claudeCode"; }
  TurnAnswer start_run(const TurnRequest&, bool, ProgressSink&) override { return {}; }
  bool speaks() const override { return true; }
  void open_reply_window(const AgentTurn&) override {}
  void turn_settled(const AgentTurn&) override {}
  LendAnswer lend(const TurnRequest&) override {
    return {.refusal = {}, .replacement = replacement};
  }
};

class ReplyTurnsTest : public ::testing::Test {
protected:
  // The window after a turn of `asker` answered `body`, through the wrapped kind.
  std::optional<ReplyWindowLeft> after(std::optional<RequestAsker> asker, std::string body,
                                       bool replaced = false) {
    auto inner = std::make_shared<QuietKind>();
    if (replaced) inner->replacement = std::make_shared<QuietKind>();
    auto kind = with_reply_window(world.app, inner, world.listening().reply);
    const TurnRequest request{.id = "turn-1", .question = "Q", .asker = std::move(asker)};
    LendAnswer lent = kind->lend(request);
    std::shared_ptr<TurnHost> runs = lent.replacement ? lent.replacement : kind;
    if (replaced) (void)runs->lend(request); // the replacement learns its asker as it runs
    AgentTurn turn;
    turn.body = std::move(body);
    world.listening().reply->close();
    runs->open_reply_window(turn);
    return world.listening().reply->left();
  }

  testing::ListeningWorld world;
};

TEST_F(ReplyTurnsTest, ASpokenQuestionsAnswerOpensTheWindowForItsAsker) {
  const auto held = after(microphone_asker(), "It is booked.");
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->tied_to_asker);
  EXPECT_FALSE(after(std::nullopt, "Typed, so nobody answers aloud."));
  EXPECT_TRUE(after(microphone_asker(), "Booked.", /*replaced=*/true));
  // The window's key is the one the trigger compares a line's asker with.
  EXPECT_EQ(reply_key(microphone_asker()), "microphone");
  EXPECT_EQ(reply_key({.label = "Ben",
                       .channel = AskerChannel::Call,
                       .speaker = TurnAsker{.id = "s-1", .name = "Ana", .color = 3}}),
            "Ana");
  EXPECT_EQ(reply_key({.label = "system", .channel = AskerChannel::Call}), "system");
}

} // namespace
} // namespace vorma::app::agent_window
