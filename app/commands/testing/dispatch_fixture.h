// A test fixture for commands run through the dispatcher as a page's call
// would run them: an app handle over a fake shell with a fake opener
// registered, and an application state the test registers when it wants one.
//
//   class PermissionsTest : public commands::testing::DispatchTest {};
//   TEST_F(PermissionsTest, ...) { auto answer = call("permissions_recheck"); }
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/commands/dispatch.h"
#include "app/commands/testing/answers.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_opener.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::commands::testing {

class DispatchTest : public ::testing::Test {
protected:
  DispatchTest() { app.manage<shell::Opener>(opener); }
  ~DispatchTest() override { runtime.shutdown(); }

  // Dispatches `name` with `args` from the main window; exactly one answer.
  app::testing::Answers::Answer call(const std::string& name, Json args = Json::object()) {
    app::testing::Answers answers;
    EXPECT_TRUE(dispatch_command(app, answers.call(name, std::move(args))));
    EXPECT_EQ(answers.count(), 1u);
    return answers.at(0);
  }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<shell::testing::FakeOpener> opener =
      std::make_shared<shell::testing::FakeOpener>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

} // namespace vorma::app::commands::testing
