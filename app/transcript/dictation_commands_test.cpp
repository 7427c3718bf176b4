/*
 * Drives the three dictation commands through the fixture against a library with two rows, and
 * checks their JSON answers, their error texts and the events recorded by the fake shell.
 */
#include "app/transcript/dictation_commands.h"

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/commands/testing/command_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/transcript/dictations.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::transcript {
namespace {

// Ignores the ids it is asked about and names only p, so that row l shows what an id absent from
// the map gives.
class PhoneOrigin final : public DictationOrigins {
public:
  std::map<std::string, std::string> origins(std::span<const std::string>) const override {
    return {{"p", "Pixel"}};
  }
};

class DictationCommands : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    commands::testing::LibraryCommandTest::SetUp();
    // Row l has the later createdAt, 2 against 1, so it is listed first; the tests index the rows
    // by that order.
    exec("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
         "('l', 'local words', 2, 500, 2), ('p', 'phone words', 1, 600, 2)");
  }
};

TEST_F(DictationCommands, ListsWithTheRegisteredOrigins) {
  auto local = call("db_list_dictations", Json::object(), db_list_dictations_command);
  ASSERT_TRUE(local) << local.error().message;
  EXPECT_EQ(local->dump(),
            R"([{"id":"l","text":"local words","cleanedText":null,"createdAt":2.0,)"
            R"("durationMs":500,"wordCount":2,"targetApp":null,"refinedWith":null,)"
            R"("syncedFrom":null},{"id":"p","text":"phone words","cleanedText":null,)"
            R"("createdAt":1.0,"durationMs":600,"wordCount":2,"targetApp":null,)"
            R"("refinedWith":null,"syncedFrom":null}])");

  // Registered after the first listing, so the change from null to "Pixel" shows that the command
  // looks the origins up at each call.
  app_.manage<DictationOrigins>(std::make_shared<PhoneOrigin>());
  auto synced = call("db_list_dictations", Json::object(), db_list_dictations_command);
  ASSERT_TRUE(synced) << synced.error().message;
  EXPECT_EQ((*synced)[0]["syncedFrom"], nullptr);
  EXPECT_EQ((*synced)[1]["syncedFrom"], "Pixel");
  // Two listings have run by now, and reading must not make the windows fetch again.
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(DictationCommands, DeleteAndClearBroadcastTheDictationsDomain) {
  auto missing = call("db_delete_dictation", Json{{"id", "nope"}}, db_delete_dictation_command);
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_TRUE(missing->is_null());
  auto deleted = call("db_delete_dictation", Json{{"id", "l"}}, db_delete_dictation_command);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_EQ(rows("SELECT id FROM dictation"), "p");
  ASSERT_TRUE(call("db_clear_dictations", Json::object(), db_clear_dictations_command));
  EXPECT_EQ(rows("SELECT count(*) FROM dictation"), "0");
  const std::string event = R"(db:invalidated {"domains":["dictations"]})";
  // One event each for the unknown id, the deleted row and the clear: deleting an id that no row
  // has is a success and is broadcast like one.
  EXPECT_EQ(shell_.emitted_text(), (std::vector<std::string>{event, event, event}));
}

TEST_F(DictationCommands, AFailedDeleteBroadcastsNothing) {
  auto no_id = call("db_delete_dictation", Json::object(), db_delete_dictation_command);
  ASSERT_FALSE(no_id);
  // The argument is read before the pool is asked for, so nothing has been touched when this error
  // returns.
  EXPECT_EQ(no_id.error().message, "command db_delete_dictation missing required key id");
  // Without the table the DELETE cannot run, so the clear command returns its error before it
  // reaches the emit.
  exec("DROP TABLE dictation");
  auto gone = call("db_clear_dictations", Json::object(), db_clear_dictations_command);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().message.starts_with("Failed to clear dictations: "))
      << gone.error().message;
  EXPECT_TRUE(shell_.emitted().empty());
}

} // namespace
} // namespace vorma::app::transcript
