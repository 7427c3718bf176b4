/*
 * Checks the plan decoder by itself, then both commands against a library database with a fake
 * shell and a recording queue hook. The fixture's helpers build a CommandContext and call the
 * command directly, and each test then reads back three things: the stored columns, the queue
 * releases and the emitted events. Because the recorder notes how many events had been sent at the
 * time of a release, the order of release and announcement is tested as well as the fact of both.
 */
#include "app/meetings/summary_plan_commands.h"

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::meetings {
namespace {

using shell::testing::FakeShell;
using Events = std::vector<std::string>;

// Compared as whole text, so the order of the domains matters too.
const std::string kEvent = R"(db:invalidated {"domains":["meetings","meetingChrome","upcoming"]})";

// Records each queue release with how many events the windows had by then.
class Queue final : public SummaryQueueHook {
public:
  // Keeps a reference, so the shell has to outlive the recorder; the fixture declares its shell
  // first.
  explicit Queue(const FakeShell& shell) : shell_(shell) {}
  void refresh_queued_summary_plan(AppHandle&) override {
    calls.push_back(fmt::format("refresh after {} events", shell_.emitted().size()));
  }
  std::vector<std::string> calls;

private:
  const FakeShell& shell_;
};

TEST(SummaryPlanJson, ReadsTheTaggedObject) {
  struct Case {
    Json json;
    std::optional<SummaryPlan> plan;
    const char* error;
  };
  // Covers both answers: a set `plan` expects success, nullopt expects exactly the text in
  // `error`. The accepted rows also show that key order and extra keys don't matter and that an
  // empty `profileId` passes, since only its presence and type are checked.
  const Case cases[] = {
      {Json{{"kind", "app"}}, SummaryPlan{SummaryPlan::Kind::App, ""}, ""},
      {Json{{"extra", 1}, {"kind", "off"}}, SummaryPlan{SummaryPlan::Kind::Off, ""}, ""},
      {Json{{"profileId", "p"}, {"kind", "model"}, {"temperature", 0.5}},
       SummaryPlan{SummaryPlan::Kind::Model, "p"}, ""},
      {Json{{"kind", "model"}, {"profileId", ""}}, SummaryPlan{SummaryPlan::Kind::Model, ""}, ""},
      {Json{{"kind", "auto"}}, std::nullopt,
       "unknown variant `auto`, expected one of `app`, `off`, `model`"},
      {Json{{"profileId", "p"}}, std::nullopt, "missing field `kind`"},
      {Json{{"kind", "model"}}, std::nullopt, "missing field `profileId`"},
      {Json{{"kind", "model"}, {"profileId", 3}}, std::nullopt,
       "invalid type: integer `3`, expected a string"},
      {Json{{"kind", 1}}, std::nullopt, "invalid type: integer `1`, expected variant identifier"},
      {Json("app"), std::nullopt,
       "invalid type: string \"app\", expected internally tagged enum SummaryPlan"},
  };
  for (const auto& c : cases) {
    auto plan = summary_plan_from_json(c.json);
    if (c.plan) {
      ASSERT_TRUE(plan) << c.json.dump() << ": " << plan.error().message;
      EXPECT_EQ(*plan, *c.plan) << c.json.dump();
    } else {
      ASSERT_FALSE(plan) << c.json.dump();
      EXPECT_EQ(plan.error().message, c.error);
    }
  }
}

class SummaryPlanCommands : public database::testing::LibraryTest {
protected:
  SummaryPlanCommands() : runtime_(1, 1), app_(shell_, runtime_) {}

  // The base set-up runs first because the inherited pool is handed to the state here. State and
  // hook must be registered before a test issues a command.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
    app_.manage<SummaryQueueHook>(queue_);
    // The one row of every test; its three summary columns start as NULL.
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 1, 'ended')");
  }

  CommandResult plan(Json plan, std::string id = "m") {
    CommandContext context("db_set_meeting_summary_plan",
                           Json{{"meetingId", id}, {"plan", std::move(plan)}}, "main", app_);
    return db_set_meeting_summary_plan_command(context);
  }
  CommandResult recipe(Json args) {
    CommandContext context("db_set_meeting_summary_recipe", std::move(args), "main", app_);
    return db_set_meeting_summary_recipe_command(context);
  }

  // Has no WHERE clause, so the expected text such as `0|r|q` also proves that no second row
  // appeared.
  std::string columns() {
    return rows("SELECT autoSummarize, summaryProfileId, summaryPromptId FROM meeting");
  }
  Events events() const { return shell_.emitted_text(); }

  // Members are built in this order and destroyed in reverse: the application handle uses the
  // shell and the runtime, so both come before it.
  FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>(shell_);
};

TEST_F(SummaryPlanCommands, PlansAndRecipesShareTheProfileColumn) {
  struct Step {
    const char* what;
    Json args; // a plan, or the recipe's arguments when it has `meetingId`
    const char* stored;
  };
  // The steps build on one another in a single row. After the recipe stores r and q, off changes
  // only the first column and gives `0|r|q`; the model plan replaces r with nobody; app clears the
  // first two columns but leaves the prompt, giving `NULL|NULL|q`. Reordering the steps changes
  // the expected values.
  const Step steps[] = {
      {"recipe", Json{{"meetingId", "m"}, {"summaryProfileId", "r"}, {"summaryPromptId", "q"}},
       "NULL|r|q"},
      {"off keeps the recipe's profile", Json{{"kind", "off"}}, "0|r|q"},
      {"model with an unknown profile", Json{{"kind", "model"}, {"profileId", "nobody"}},
       "1|nobody|q"},
      {"app clears the plan", Json{{"kind", "app"}}, "NULL|NULL|q"},
      {"model again", Json{{"kind", "model"}, {"profileId", "p"}, {"x", true}}, "1|p|q"},
      {"recipe of nulls",
       Json{{"meetingId", "m"}, {"summaryProfileId", nullptr}, {"summaryPromptId", nullptr}},
       "1|NULL|NULL"},
      {"recipe with absent ids", Json{{"meetingId", "m"}}, "1|NULL|NULL"},
  };
  std::size_t step = 0;
  for (const auto& s : steps) {
    auto answer = s.args.contains("meetingId") ? recipe(s.args) : plan(s.args);
    ASSERT_TRUE(answer) << s.what << ": " << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(columns(), s.stored) << s.what;
    // Each change releases the queue first, then announces.
    ++step;
    ASSERT_EQ(queue_->calls.size(), step) << s.what;
    // At the first step the release must have seen 0 events and at the second 1; a release made
    // after its own event would read one higher.
    EXPECT_EQ(queue_->calls.back(), fmt::format("refresh after {} events", step - 1));
    ASSERT_EQ(events().size(), step);
    EXPECT_EQ(events().back(), kEvent);
  }
}

// An UPDATE that matches no row is not an error, so both commands succeed, release and announce
// while the existing row stays as it was.
TEST_F(SummaryPlanCommands, UnknownMeetingStillReleasesAndAnnounces) {
  ASSERT_TRUE(plan(Json{{"kind", "off"}}, "gone"));
  ASSERT_TRUE(recipe(Json{{"meetingId", "gone"}, {"summaryProfileId", "p"}}));
  EXPECT_EQ(queue_->calls, (Events{"refresh after 0 events", "refresh after 1 events"}));
  EXPECT_EQ(events(), (Events{kEvent, kEvent}));
  EXPECT_EQ(columns(), "NULL|NULL|NULL");
}

TEST_F(SummaryPlanCommands, RefusedArgumentsAndFailedWritesTouchNothing) {
  struct Case {
    const char* name;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"db_set_meeting_summary_plan", Json{{"meetingId", "m"}, {"plan", {{"kind", "weekly"}}}},
       "invalid args `plan` for command `db_set_meeting_summary_plan`: unknown variant `weekly`, "
       "expected one of `app`, `off`, `model`"},
      {"db_set_meeting_summary_plan", Json{{"meetingId", "m"}, {"plan", {{"kind", "model"}}}},
       "invalid args `plan` for command `db_set_meeting_summary_plan`: missing field `profileId`"},
      {"db_set_meeting_summary_plan", Json{{"meetingId", "m"}},
       "command db_set_meeting_summary_plan missing required key plan"},
      {"db_set_meeting_summary_recipe", Json{{"summaryProfileId", "p"}},
       "command db_set_meeting_summary_recipe missing required key meetingId"},
      {"db_set_meeting_summary_recipe",
       Json{{"meetingId", "m"}, {"summaryProfileId", "p"}, {"summaryPromptId", 5}},
       "invalid args `summaryPromptId` for command `db_set_meeting_summary_recipe`: "},
  };
  // Picks the command by the name in the case, the same name the context puts into its error
  // texts.
  auto run = [&](const Case& c) {
    CommandContext context(c.name, c.args, "main", app_);
    return std::string_view(c.name) == "db_set_meeting_summary_plan"
               ? db_set_meeting_summary_plan_command(context)
               : db_set_meeting_summary_recipe_command(context);
  };
  for (const auto& c : cases) {
    auto answer = run(c);
    ASSERT_FALSE(answer) << c.args.dump();
    // Compares only the start, because the last case gives just the prefix that names the bad
    // argument and leaves the decoder's own wording open.
    EXPECT_TRUE(answer.error().message.starts_with(c.error)) << answer.error().message;
  }

  // From here on every UPDATE of a meeting aborts with the text `locked`, which has to come back
  // behind each command's own prefix. It is created after the argument cases, whose errors arise
  // before any write.
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON meeting BEGIN SELECT RAISE(ABORT, 'locked'); END");
  auto failed_plan = plan(Json{{"kind", "model"}, {"profileId", "p"}});
  ASSERT_FALSE(failed_plan);
  EXPECT_EQ(failed_plan.error().message, "Failed to set automatic summary for m: locked");
  auto failed_recipe = recipe(Json{{"meetingId", "m"}, {"summaryProfileId", "p"}});
  ASSERT_FALSE(failed_recipe);
  EXPECT_EQ(failed_recipe.error().message, "Failed to set summary model and prompt for m: locked");

  // One check for both groups: neither the refused arguments nor the aborted writes left a value,
  // a release or an event.
  EXPECT_EQ(columns(), "NULL|NULL|NULL");
  EXPECT_TRUE(queue_->calls.empty());
  EXPECT_TRUE(events().empty());
}

} // namespace
} // namespace vorma::app::meetings
