// A test fixture for command bodies over the library database: a migrated
// library registered as the application state of an app handle over a fake
// shell, and a helper that runs one body as a page's call would.
//
//   class NoteCommands : public testing::LibraryCommandTest {};
//   TEST_F(NoteCommands, ...) { auto done = call("db_insert_note", args, db_insert_note_command); }
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/commands/command_result.h"
#include "app/commands/testing/deferred_call.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::commands::testing {

class LibraryCommandTest : public database::testing::LibraryTest {
protected:
  LibraryCommandTest() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
  }

  // Runs `body` as the command `name` called by the page of `window`.
  CommandResult call(const char* name, Json args, CommandResult (*body)(CommandContext&),
                     std::string window = "main") {
    CommandContext context(name, std::move(args), std::move(window), app_);
    return body(context);
  }

  // The same for a body that writes its answer as text: the value the page
  // reads from it. Text that is not JSON fails the test.
  CommandResult call(const char* name, Json args, CommandTextResult (*body)(CommandContext&),
                     std::string window = "main") {
    CommandContext context(name, std::move(args), std::move(window), app_);
    VORMA_ASSIGN_OR_RETURN(auto written, body(context));
    OrderedJson value = OrderedJson::parse(written.text, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(value.is_discarded()) << written.text;
    return value;
  }

  // The same for a body that answers later, through its reply: waits for it.
  CommandResult call(const char* name, Json args, CommandBody::DeferredBody body,
                     std::string window = "main") {
    return call_deferred(app_, name, std::move(args), body, std::move(window));
  }

  // One call that must be refused with `error`.
  struct Refusal {
    const char* command;
    Json args;
    CommandResult (*body)(CommandContext&);
    std::string error;
  };

  // Runs each call, expecting its refusal, and checks that none of them
  // changed the rows of the query `watched` or told the windows anything.
  void expect_refused(const std::vector<Refusal>& cases, std::string_view watched) {
    const std::string before = rows(watched);
    const std::size_t events = shell_.emitted().size();
    for (const Refusal& c : cases) {
      SCOPED_TRACE(std::string(c.command) + " " + c.args.dump().substr(0, 120));
      auto answer = call(c.command, c.args, c.body);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message, c.error);
    }
    EXPECT_EQ(rows(watched), before);
    EXPECT_EQ(shell_.emitted().size(), events);
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

} // namespace vorma::app::commands::testing
