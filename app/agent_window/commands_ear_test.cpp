/*
 * Drives the fit command with JSON arguments, as the ear's page would, and looks at what reaches
 * the assistant behind the host. A recording assistant stands in for the real one, so the tests
 * can compare decoded reports by value and order, and can see that a refused report was never
 * handed on.
 */
#include "app/agent_window/commands_ear.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/agent_window/testing/recording_assistant.h"

namespace vorma::app::agent_window {
namespace {

using floating_window::EarReport;

// Keeps the reports the command hands on.
class ReportedEar final : public NullAssistant {
public:
  void queue_ear_report(AppHandle&, EarReport report) override { reports.push_back(report); }
  std::vector<EarReport> reports;
};

class EarFitCommand : public testing::AssistantCommandTest {
protected:
  // The factory returns the fixture's own `ear`, so the host and the tests share one object.
  // Members are initialised before this body runs, so `ear` is set even if create calls the
  // factory at once.
  EarFitCommand() {
    state->assistant = AssistantHost::create(std::make_shared<NoDictationRefusal>(), {true, true},
                                             [this](std::shared_ptr<AssistantDictationView>,
                                                    std::shared_ptr<WakeSignal>) { return ear; });
  }
  CommandResult call(Json args) {
    CommandContext context("agent_ear_fit", std::move(args), "agent-ear", app);
    return agent_ear_fit_command(context);
  }
  std::shared_ptr<ReportedEar> ear = std::make_shared<ReportedEar>();
};

TEST_F(EarFitCommand, HandsTheReportToTheHostAndAnswersNull) {
  auto answer = call({{"report", {{"kind", "wants"}, {"seq", 4}, {"width", 99.5}}}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  answer = call({{"report", {{"kind", "anchoring"}, {"anchor", "left"}}}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(ear->reports, (std::vector<EarReport>{floating_window::EarWants{4, 99.5},
                                                  floating_window::EarAnchoring{EarSide::Left}}));
}

TEST_F(EarFitCommand, AReportThatDoesNotReadIsTheCommandsError) {
  // Here the report is present but lacks `seq`, so decoding fails; the empty object further down
  // fails earlier, when the argument is fetched.
  auto answer = call({{"report", {{"kind", "settled"}}}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message,
            "invalid args `report` for command `agent_ear_fit`: missing field `seq`");
  answer = call(Json::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "command agent_ear_fit missing required key report");
  EXPECT_TRUE(ear->reports.empty());
}

} // namespace
} // namespace vorma::app::agent_window
