#include "app/floating_window/floating_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/floating_window/ear_report.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::floating_window {
namespace {

struct Rig {
  Rig() : runtime(1, 1), app(shell, runtime) {}
  ~Rig() { runtime.shutdown(); }
  shell::testing::FakeShell shell;
  Runtime runtime;
  AppHandle app;
};

TEST(FloatingWindow, IsBuiltHiddenBorderlessTransparentAndNeverFocused) {
  Rig rig;
  const auto builder = floating_window_builder(rig.app, "dictation", "index.html?window=dictation",
                                               460, 184, 30, 40, /*always_on_top=*/true);
  EXPECT_EQ(find_window_by_label(rig.app, "dictation"), nullptr);
  auto created = create_floating_window(builder, "dictation");
  ASSERT_TRUE(created);
  const auto& options = rig.shell.fake_window("dictation")->options();
  EXPECT_EQ(options.label, "dictation");
  EXPECT_EQ(options.page, "/index.html");
  EXPECT_EQ(options.page_query, "window=dictation");
  EXPECT_EQ(options.width, 460);
  EXPECT_EQ(options.height, 184);
  EXPECT_EQ(options.x, 30);
  EXPECT_EQ(options.y, 40);
  EXPECT_FALSE(options.visible);
  EXPECT_FALSE(options.decorations);
  EXPECT_TRUE(options.transparent);
  EXPECT_TRUE(options.always_on_top);
  EXPECT_FALSE(options.focus_on_show);
  EXPECT_FALSE(options.resizable);
  EXPECT_EQ(find_window_by_label(rig.app, "dictation"), *created);

  rig.shell.fake_window("dictation")->close();
  EXPECT_EQ(find_window_by_label(rig.app, "dictation"), nullptr);
}

TEST(FloatingWindow, ACreationFailureNamesTheWindow) {
  Rig rig;
  rig.shell.fail_window_creation("the display went away");
  auto created = create_floating_window(
      floating_window_builder(rig.app, "agent", "/index.html?window=agent", 400, 300, 0, 0, false),
      "agent");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message,
            "Failed to create floating window agent: the display went away");
}

// Records the steps; `fit_width` makes the fit pending as a real fit would.
class RecordingSteps final : public EarWindowSteps {
public:
  void fit_width(shell::Window&, EarState& state, std::uint64_t seq, double width) override {
    calls.push_back("fit " + std::to_string(seq) + " " + std::to_string(static_cast<int>(width)));
    state.pending_fit = EarFit{seq, width, "anchor-" + std::to_string(seq)};
  }
  void shrink_to_fit(shell::Window&, EarState&) override { calls.push_back("shrink"); }
  void mark_settled(shell::Window&, EarState& state) override {
    calls.push_back("settled");
    state.pending_fit.reset();
  }
  std::vector<std::string> calls;
};

class EarReports : public ::testing::Test {
protected:
  void SetUp() override {
    rig.shell.add_window("agent-ear");
    ear.placed = true;
  }
  void report(const EarReport& r) { apply_ear_report(rig.app, ear, r, steps); }
  Rig rig;
  EarState ear;
  RecordingSteps steps;
};

TEST_F(EarReports, AnOlderWantsNeverUndoesANewerOne) {
  report(EarWants{5, 200});
  report(EarAnchoring{"anchor-5"});
  report(EarWants{4, 100});
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"fit 5 200", "settled"}));
  EXPECT_EQ(ear.highest_wants, 5u);
}

TEST_F(EarReports, ANewerWantsWhileAFitIsPendingWaitsAndWins) {
  report(EarWants{4, 100});
  report(EarWants{5, 300});
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"fit 4 100"}));
  ASSERT_TRUE(ear.pending_fit);
  EXPECT_EQ(*ear.pending_fit, (EarFit{5, 300, "anchor-4"}));
  report(EarAnchoring{"another anchor"}); // not the pending fit's
  EXPECT_EQ(steps.calls.size(), 1u);
}

TEST_F(EarReports, SettledRaisesItsSequenceAndShrinksAnIdleEar) {
  report(EarSettled{7});
  report(EarSettled{3});
  EXPECT_EQ(ear.highest_settled, 7u);
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"shrink", "shrink"}));
  ear.placed = false;
  report(EarSettled{9});
  report(EarWants{1, 50}); // kept for when the ear is placed
  EXPECT_EQ(steps.calls.size(), 2u);
  EXPECT_EQ(ear.pending_fit, (EarFit{1, 50, std::nullopt}));
}

TEST_F(EarReports, WithoutAnEarWindowReportsAreDropped) {
  rig.shell.remove_window("agent-ear");
  report(EarWants{1, 50});
  EXPECT_TRUE(steps.calls.empty());
  EXPECT_FALSE(ear.highest_wants);
}

} // namespace
} // namespace vorma::app::floating_window
