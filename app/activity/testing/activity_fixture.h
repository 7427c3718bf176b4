// The command-test library fixture with helpers for the
// activity log's tests: rows are added with `add_row` and the events sent to
// the windows are read back with `invalidations`.
//
//   class Listing : public testing::ActivityTest {};
//   TEST_F(Listing, ...) { add_row({.kind = "mcp", .started_at = 5}); }
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/database/connection.h"

namespace vorma::app::activity::testing {

// The stored texts of one row; what is not given takes a plain model row's value.
struct StoredRow {
  std::string kind = "llm";
  double started_at = 1000;
  std::string reason = "summary-manual";
  std::string label = "gpt";
  std::string outcome = "ok";
  std::optional<std::string> error_code = std::nullopt;
  std::optional<std::string> meeting_id = std::nullopt;
  std::optional<std::string> details = std::nullopt;
  std::optional<std::string> provider = std::nullopt;
  std::optional<std::string> data_flow = std::nullopt;
  std::optional<std::string> client_name = std::nullopt;
};

class ActivityTest : public commands::testing::LibraryCommandTest {
protected:
  // Inserts the row; gives its id.
  std::int64_t add_row(const StoredRow& row) {
    auto writer = pool_->lock_writer();
    EXPECT_TRUE(writer);
    if (!writer) return 0;
    auto done = database::run_statement(
        writer->connection(),
        "INSERT INTO activity (kind, startedAt, reason, label, durationMs, outcome, errorCode, "
        "meetingId, details, provider, dataFlow, clientName) "
        "VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
        row.kind, row.started_at, row.reason, row.label, row.outcome, row.error_code,
        row.meeting_id, row.details, row.provider, row.data_flow, row.client_name);
    EXPECT_TRUE(done) << done.error().message;
    return writer->connection().last_insert_rowid();
  }

  // Payloads of the `db:invalidated` events sent so far, as compact JSON.
  std::vector<std::string> invalidations() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      if (e.event == "db:invalidated") out.push_back(e.payload.dump());
    return out;
  }
};

} // namespace vorma::app::activity::testing
