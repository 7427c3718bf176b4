#include "app/engine/import/running_import.h"

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/commands/testing/dispatch_fixture.h"
#include "app/database/pool.h"
#include "app/database/testing/library_fixture.h"
#include "app/engine/import/import_guard.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::engine {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

// The command over a real library, with the process's active-import slot.
class RunningImport : public commands::testing::DispatchTest {
protected:
  void SetUp() override {
    auto opened = database::open_library_database(dir.path());
    ASSERT_TRUE(opened) << opened.error().message;
    state->db = *opened;
    app.register_state(state);
    app.manage(std::make_shared<ActiveImportSlot>());
  }

  void exec(const std::string& sql) {
    auto writer = state->db->lock_writer();
    ASSERT_TRUE(writer) << writer.error().message;
    EXPECT_EQ(database::testing::try_exec(writer->connection(), sql), "") << sql;
  }
  void add_line(const std::string& meeting, int n, double start, double end) {
    exec("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
         "VALUES ('" +
         meeting + "-" + std::to_string(n) + "', '" + meeting + "', 'system', 'words', " +
         std::to_string(start) + ", " + std::to_string(end) + ", 1)");
  }

  vorma::testing::TempFolder dir{"vorma-running-import"};
  const ImportAnnouncement announced{.file_name = "board call.m4a",
                                     .title = "board call",
                                     .total_ms = 600'000,
                                     .size_bytes = 4096,
                                     .from_phone = false,
                                     .at = steady_clock::now() - seconds(5)};
};

TEST_F(RunningImport, NothingRunsUntilAnImportIsAnnounced) {
  EXPECT_EQ(call("engine_get_running_import").value, nullptr);
  // Taken by the runner, not yet announced to the pages.
  (void)set_active_import(app, "m1");
  EXPECT_EQ(call("engine_get_running_import").value, nullptr);
  // Announcing into an empty slot keeps nothing.
  clear_active_import(app);
  announce_active_import(app, announced);
  EXPECT_EQ(call("engine_get_running_import").value, nullptr);
}

// A page that loads while an import runs reads what the start event said,
// under the meeting it now fills, with how long it has run and how far its
// stored lines reach; once it ends, nothing.
TEST_F(RunningImport, AnAnnouncedImportIsReadWithItsProgress) {
  (void)set_active_import(app, "admitted-id");
  announce_active_import(app, announced);
  auto answer = call("engine_get_running_import");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_GE(answer.value["elapsedMs"].get<std::int64_t>(), 5000);
  answer.value.erase("elapsedMs");
  EXPECT_EQ(answer.value.dump(),
            R"({"meetingId":"admitted-id","fileName":"board call.m4a","title":"board call",)"
            R"("totalMs":600000,"sizeBytes":4096,"fromPhone":false,"processedMs":0})");
  // The start event's own payload is the same record.
  EXPECT_EQ(import_started_json("admitted-id", announced).dump(),
            R"({"meetingId":"admitted-id","fileName":"board call.m4a","title":"board call",)"
            R"("totalMs":600000,"sizeBytes":4096,"fromPhone":false})");

  // The meeting row came under another id: the slot is set again and told again.
  (void)set_active_import(app, "m1");
  announce_active_import(app, announced);
  exec("INSERT INTO meeting (id, title, startedAt, state, source) "
       "VALUES ('m1', 'board call', 1, 'recording', 'imported'), "
       "('other', 'stand-up', 1, 'ended', 'manual')");
  add_line("m1", 1, 0, 8);
  add_line("m1", 2, 61.5, 72.25);
  add_line("m1", 3, 10, 18);
  add_line("other", 1, 0, 500); // another meeting's line counts for nothing
  answer = call("engine_get_running_import");
  EXPECT_EQ(answer.value["meetingId"], "m1");
  EXPECT_EQ(answer.value["processedMs"], 72250);

  clear_active_import(app);
  EXPECT_EQ(call("engine_get_running_import").value, nullptr);
}

TEST_F(RunningImport, WithoutALibraryItStillAnswersWithNoProgress) {
  state->db.reset();
  (void)set_active_import(app, "m1");
  announce_active_import(app, announced);
  const auto answer = call("engine_get_running_import");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value["processedMs"], 0);
  EXPECT_EQ(answer.value["meetingId"], "m1");
}

} // namespace
} // namespace vorma::app::engine
