/*
 * Calls the command bodies directly against a rigged application and checks their answers, the
 * commands they post and the events they cause. The driver is a bare channel with no thread behind
 * it, so whatever a command sends stays in the inbox until the test takes it out. Tests that
 * expect a post, or expect that none is made, therefore install that driver first and then set the
 * manager's active flag as the case needs.
 */
#include "app/dictation/dictation_commands.h"

#include <gtest/gtest.h>

#include "app/dictation/testing/dictation_rig.h"

namespace vorma::app::dictation {
namespace {

using vorma::engine::DictationCommandPtr;
using Body = CommandResult (*)(CommandContext&);

class DictationCommandsTest : public ::testing::Test {
protected:
  // Keeps the receiving end in the fixture. An empty NamedThread is enough, because nothing has to
  // consume the commands.
  void install_driver() {
    auto [sender, inbox] = channel::make_bounded<DictationCommandPtr>(8);
    inbox_ = std::move(inbox);
    rig.manager->driver.emplace(NamedThread{}, std::move(sender), inference::AsrVariant::V3);
  }
  // The name is passed by hand because no command table is involved; it must match the body, since
  // argument errors quote it.
  CommandResult run(Body body, std::string name, Json args = Json::object()) {
    CommandContext call(std::move(name), std::move(args), "dictation", rig.app);
    return body(call);
  }

  testing::DictationRig rig;
  channel::Receiver<DictationCommandPtr> inbox_;
};

TEST_F(DictationCommandsTest, ArgumentErrorsNameTheCommandAndTheKey) {
  install_driver();
  // With a driver installed and a dictation active, the argument error is the one thing that keeps
  // these commands out of the inbox.
  rig.manager->active = true;
  const struct {
    Body body;
    const char* name;
    Json args;
    // Null where the call must fail but its exact text is not compared.
    const char* error;
  } cases[] = {
      {dictation_set_destination_command,
       "dictation_set_destination",
       {{"destination", "desktop"}},
       "invalid args `destination` for command `dictation_set_destination`: unknown variant "
       "`desktop`, expected `app` or `clipboard`"},
      {dictation_set_variant_command, "dictation_set_variant", Json::object(),
       "command dictation_set_variant missing required key variant"},
      {dictation_set_variant_command, "dictation_set_variant", {{"variant", 3}}, nullptr},
      {dictation_reveal_panel_command,
       "dictation_reveal_panel",
       {{"epoch", -1}},
       "invalid args `epoch` for command `dictation_reveal_panel`: expected an unsigned integer, "
       "got a negative number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = run(c.body, c.name, c.args);
    ASSERT_FALSE(answer);
    if (c.error) {
      EXPECT_EQ(answer.error().message, c.error);
    }
  }
  // None of the four bad calls may have posted anything.
  EXPECT_EQ(inbox_.len(), 0u);
}

TEST_F(DictationCommandsTest, SwitchesReachOnlyARunningDictation) {
  install_driver();
  // A driver is there to take the command, but active is still false: the answer is null and
  // nothing is posted.
  auto idle =
      run(dictation_set_variant_command, "dictation_set_variant", {{"variant", "asSpoken"}});
  ASSERT_TRUE(idle);
  EXPECT_EQ(*idle, nullptr);
  EXPECT_EQ(inbox_.len(), 0u);
  rig.manager->active = true;
  ASSERT_TRUE(
      run(dictation_set_variant_command, "dictation_set_variant", {{"variant", "refined"}}));
  ASSERT_TRUE(run(dictation_set_destination_command, "dictation_set_destination",
                  {{"destination", "app"}}));
  // The channel keeps the order of sending, so the variant comes out before the destination.
  auto variant = inbox_.try_recv();
  ASSERT_TRUE(variant);
  auto* set = dynamic_cast<SetDictationVariant*>(variant->get());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->variant, DictationVariant::Refined);
  auto destination = inbox_.try_recv();
  ASSERT_TRUE(destination);
  auto* dest = dynamic_cast<SetDictationDestination*>(destination->get());
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(dest->destination, DictationDestination::App);
}

TEST_F(DictationCommandsTest, ControlsAndRefusalReadNullUntilStored) {
  EXPECT_EQ(*run(dictation_active_controls_command, "dictation_active_controls"), nullptr);
  EXPECT_EQ(*run(dictation_blocked_command, "dictation_blocked"), nullptr);
  rig.manager->active_controls = ActiveControls{};
  // MeetingActive has no stage, so the expected JSON below holds `kind` alone.
  rig.manager->shown_refusal =
      DictationBlockedReason{DictationBlockedReason::Kind::MeetingActive, std::nullopt};
  // Comparing the dumped text checks the order of the keys as well as their values. The values are
  // the defaults of ActiveControls.
  EXPECT_EQ(run(dictation_active_controls_command, "dictation_active_controls")->dump(),
            R"({"target":null,"variant":"asSpoken","destination":"clipboard","canRefine":false,)"
            R"("panelMode":"full"})");
  EXPECT_EQ(run(dictation_blocked_command, "dictation_blocked")->dump(),
            R"({"kind":"meetingActive"})");
}

TEST_F(DictationCommandsTest, CancelWithARefusalOnScreenHidesThePanel) {
  // No dictation is active, only a refusal is stored. The cancel must clear it and send exactly
  // one reset.
  rig.manager->shown_refusal = DictationBlockedReason{};
  ASSERT_TRUE(run(dictation_cancel_command, "dictation_cancel"));
  EXPECT_FALSE(rig.manager->shown_refusal);
  EXPECT_EQ(rig.payloads("dictation:reset").size(), 1u);
}

TEST_F(DictationCommandsTest, WithoutAStateTheToggleDoesNothing) {
  // The fixture's own rig has a state, so this case needs a second one.
  testing::DictationRig bare(/*register_state=*/false);
  CommandContext call("dictation_toggle", Json::object(), "main", bare.app);
  ASSERT_TRUE(dictation_toggle_command(call));
  EXPECT_TRUE(bare.shell.emitted().empty());
}

} // namespace
} // namespace vorma::app::dictation
