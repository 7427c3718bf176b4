// A scratch library with one connection ("c1", google) and its calendars,
// a registry holding a scripted provider for it, and the windows' events and
// log lines, for the sync, polling and calendar command tests.
//
//   class Sync : public testing::SyncTest {};
//   TEST_F(Sync, ...) { add_calendar("work", "Work"); provider->events["work"] = {...}; }
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/calendar/registry.h"
#include "app/calendar/testing/event_provider.h"
#include "app/calendar/testing/registry_entries.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar::testing {

class SyncTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    exec("INSERT INTO calendar_connection (id, providerKind, createdAt, updatedAt) "
         "VALUES ('c1', 'google', 1, 1)");
    state->db = pool_;
    state->calendars = registry;
    app.register_state(state);
    entry = entry_of("c1", "google", provider);
    registry->register_provider(entry);
  }

  // Background jobs end before the handle they use goes.
  void TearDown() override {
    runtime.shutdown();
    LibraryTest::TearDown();
  }

  void add_calendar(std::string_view id, std::string_view label, bool selected = true,
                    bool primary = false, std::string_view connection = "c1") {
    auto writer = pool_->lock_writer();
    ASSERT_TRUE(writer);
    auto stmt = writer->connection().prepare(
        "INSERT INTO calendar_source_state (connectionId, calendarId, calendarLabel, selected, "
        "isPrimary) VALUES (?1, ?2, ?3, ?4, ?5)");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind_all(connection, id, label, selected, primary));
    ASSERT_TRUE(stmt->run());
  }

  ConnectionStatus status() const {
    std::lock_guard lock(entry.status->mutex);
    return entry.status->status;
  }
  std::vector<std::string> events() const { return shell.emitted_text(); }
  bool logged(std::string_view text) const { return logs.contains(text); }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<ProviderRegistry> registry = std::make_shared<ProviderRegistry>(nullptr);
  std::shared_ptr<EventProvider> provider = std::make_shared<EventProvider>();
  ProviderEntry entry;
  vorma::testing::LogCapture logs;
};

} // namespace vorma::app::calendar::testing
