/*
 * Follows completion rows from an opened guard to the stored columns, using a hand-moved clock and
 * a timings slot that the fixture shares with each guard. The cases cover closing with an answer
 * or an error, dropping the guard, and when the server's figures replace the opener's details. The
 * last two tests go round the guard and call the row-writing functions directly.
 */
#include "app/activity/completion_activity.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "app/activity/activity_log.h"
#include "app/activity/testing/activity_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::activity {
namespace {

class CompletionGuard : public testing::ActivityTest {
protected:
  // A clock that moves only when the test says so.
  ActivityClock clock() {
    // Reads now_ at each call, so moving now_ after the guard opens is what gives it a duration.
    // The function holds `this`, so a guard must not outlive the fixture.
    return [this] { return std::chrono::steady_clock::time_point(now_); };
  }

  // The details carry a recognisable marker, so a test can tell whether the opener's text was kept
  // or replaced. The kind is left unset, because the guard sets it.
  ActivityEntry pending(DataFlow flow) {
    ActivityEntry entry;
    entry.started_at = 500;
    entry.reason = ActivityReason::SummaryManual;
    entry.label = "llama";
    entry.meeting_id = "m1";
    entry.input_chars = 1200;
    entry.provider = flow == DataFlow::Local ? "Built-in" : "OpenAI";
    entry.model = "small";
    entry.data_flow = flow;
    entry.context_tokens = 8192;
    entry.details = R"({"opener":1})";
    return entry;
  }

  CompletionActivity open(DataFlow flow) {
    return CompletionActivity(app_, pending(flow), slot_, clock());
  }

  // The expected strings join columns with "|" and rows with ";", and show an absent value as
  // NULL, so one comparison checks a whole row.
  std::string stored() {
    return rows("SELECT kind, reason, label, durationMs, outcome, errorCode, meetingId, "
                "inputChars, details, outputChars, provider, model, dataFlow, contextTokens, "
                "clientName, clientVersion FROM activity");
  }

  // The starting point is arbitrary: only the difference between two readings reaches a row.
  std::chrono::nanoseconds now_{5'000'000'000};
  std::shared_ptr<TimingsSlot> slot_ = std::make_shared<TimingsSlot>();
};

TEST_F(CompletionGuard, ClosingSetsOutcomeDurationAndSize) {
  struct Case {
    const char* what;
    Result<std::string> result;
    std::string expected; // outcome|errorCode ... outputChars
  };
  // The answer is six bytes but five characters, hence the final 5. The failing cases store NULL
  // for the output size and keep the opener's details.
  const Case cases[] = {
      // "é" is two bytes but one character.
      {"answer", std::string("caf\xc3\xa9!"), "ok|NULL|m1|1200|{\"opener\":1}|5"},
      {"exact cancellation", fail("Cancelled"), "cancelled|NULL|m1|1200|{\"opener\":1}|NULL"},
      {"lower-case cancelled is an error", fail("cancelled"),
       "error|provider-error|m1|1200|{\"opener\":1}|NULL"},
      {"classified error", fail("Request timed out."), "error|network|m1|1200|{\"opener\":1}|NULL"},
  };
  for (const Case& c : cases) {
    // Leaves stored() with just the row of the current case.
    exec("DELETE FROM activity");
    auto guard = open(DataFlow::External);
    // The extra 999 microseconds would show up as 1235 if the duration were rounded.
    now_ += std::chrono::milliseconds(1234) + std::chrono::microseconds(999);
    record_completion_activity(std::move(guard), c.result);
    EXPECT_EQ(stored(), "llm|summary-manual|llama|1234|" + c.expected +
                            "|OpenAI|small|external|8192|NULL|NULL")
        << c.what;
  }
  // One announcement for each closed guard; they add up over the loop, while the rows are deleted
  // between cases.
  EXPECT_EQ(invalidations().size(), std::size(cases));
  EXPECT_EQ(invalidations().back(), R"({"domains":["activity"]})");
}

TEST_F(CompletionGuard, DroppedUnclosedIsRecordedOnceAsCancelled) {
  {
    auto guard = open(DataFlow::External);
    // Both guards die at the end of this block, yet the entry now belongs to `moved` alone, so one
    // row and one event follow.
    auto moved = std::move(guard); // the moved-from guard records nothing
    now_ += std::chrono::seconds(3);
  }
  EXPECT_EQ(stored(), "llm|summary-manual|llama|3000|cancelled|NULL|m1|1200|{\"opener\":1}|NULL|"
                      "OpenAI|small|external|8192|NULL|NULL");
  EXPECT_EQ(invalidations().size(), 1u);
}

TEST_F(CompletionGuard, LocalAnswerStoresTheServerTimingsInPlaceOfDetails) {
  vorma::testing::LogCapture logs;
  // 1999 prompt tokens are one short of the 2000 that reference_hour_seconds asks for. The
  // estimate is therefore None, and the literal "s" after it in the log format makes "Nones".
  slot_->put({.prompt_n = 1999,
              .prompt_per_second = 100.0,
              .predicted_n = 80,
              .predicted_per_second = 10.0,
              .cache_n = 4});
  record_completion_activity(open(DataFlow::Local), std::string("done"));
  EXPECT_EQ(rows("SELECT details FROM activity"),
            R"({"timings":{"cache_n":4,"predicted_n":80,"predicted_per_second":10.0,)"
            R"("prompt_n":1999,"prompt_per_second":100.0}})");
  // Closing the guard has already taken the figures out of the slot.
  EXPECT_FALSE(slot_->take());
  // Too small a sample for an estimate, but the figures are still logged.
  EXPECT_TRUE(logs.contains("Local completion timings: Some(100) tok/s prefill over Some(1999) "
                            "tokens, Some(10) tok/s decode over Some(80) tokens, cache_n=Some(4), "
                            "reference hour Nones"));
}

TEST_F(CompletionGuard, LocalAnswerWithoutTimingsWarnsAndKeepsDetails) {
  vorma::testing::LogCapture logs;
  // Nothing was put in the slot, so the close finds no figures and leaves the details alone.
  record_completion_activity(open(DataFlow::Local), std::string("done"));
  EXPECT_EQ(rows("SELECT details, outcome FROM activity"), R"({"opener":1}|ok)");
  EXPECT_TRUE(
      logs.contains("Local completion reported no timings; the speed verdict has nothing new"));
}

TEST_F(CompletionGuard, TimingsAreEmptiedWithoutEffectOffTheLocalSuccessPath) {
  const StreamTimings figures{.prompt_n = 3000, .prompt_per_second = 1.0};
  // An external completion must drain the slot too, or these figures would be credited to the next
  // local answer.
  slot_->put(figures);
  record_completion_activity(open(DataFlow::External), std::string("done"));
  EXPECT_FALSE(slot_->take());
  slot_->put(figures);
  // A local failure likewise empties the slot without storing what it held.
  record_completion_activity(open(DataFlow::Local), fail("Model crashed"));
  EXPECT_FALSE(slot_->take());
  EXPECT_EQ(rows("SELECT details FROM activity ORDER BY id"), R"({"opener":1};{"opener":1})");
}

TEST_F(CompletionGuard, AFailedInsertIsLoggedAndStillAnnounced) {
  vorma::testing::LogCapture logs;
  exec("DROP TABLE activity");
  // The insert fails, but record_activity sends its event all the same.
  record_activity(app_, local_server_entry(ActivityReason::ServerStartPrewarm, 1));
  EXPECT_TRUE(logs.contains("Failed to append activity entry: no such table: activity"));
  EXPECT_EQ(invalidations(), std::vector<std::string>{R"({"domains":["activity"]})"});
}

TEST_F(CompletionGuard, ServerRowsAndConnectorRowsKeepTheirOwnColumns) {
  append_activity(pool(), local_server_entry(ActivityReason::ServerStopIdle, 7));
  ActivityEntry request;
  request.started_at = 8;
  request.reason = ActivityReason::McpTool;
  request.label = "get-meeting";
  request.duration_ms = 12;
  request.input_chars = 20;
  request.details = R"({"meeting_id":"m"})";
  // The kind and the client's name and version are passed beside the entry, not inside it.
  insert_activity_row(pool(), ActivityKind::Mcp, request,
                      {.client_name = "Claude", .client_version = "1.2"});
  EXPECT_EQ(stored(),
            "llm|server-stop-idle|Built-in|0|ok|NULL|NULL|NULL|NULL|NULL|Built-in|NULL|local|NULL|"
            "NULL|NULL;"
            "mcp|mcp-tool|get-meeting|12|ok|NULL|NULL|20|{\"meeting_id\":\"m\"}|NULL|NULL|NULL|"
            "NULL|NULL|Claude|1.2");
  EXPECT_TRUE(invalidations().empty()); // these paths leave the announcement to the caller
}

} // namespace
} // namespace vorma::app::activity
