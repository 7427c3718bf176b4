#include "app/activity/activity_entry.h"

#include <gtest/gtest.h>

namespace vorma::app::activity {
namespace {

TEST(ClassifyErrorCode, FirstMatchingRuleWins) {
  struct Case {
    const char* message;
    ActivityErrorCode code;
  };
  const Case cases[] = {
      {"Local LLM is still loading the model. Please wait a moment.", ActivityErrorCode::NotReady},
      {"Server NOT READY", ActivityErrorCode::NotReady},
      {"No Ollama model selected. Pick one in Settings \u2192 LLMs.", ActivityErrorCode::NotFound},
      {"no network", ActivityErrorCode::NotFound}, // the "no " rule comes before "network"
      {"Model not found (400)", ActivityErrorCode::NotFound},
      {"Could not connect to the provider. Check your internet connection.",
       ActivityErrorCode::Network},
      {"Request timed out. The provider may be experiencing issues.", ActivityErrorCode::Network},
      {"HTTP 422 from provider", ActivityErrorCode::BadRequest},
      {"Invalid API key", ActivityErrorCode::BadRequest},
      {"400 Bad Request", ActivityErrorCode::BadRequest},
      // Digits of a longer number are no status code.
      {"Another program is using the local LLM server's port (34001). Close it and try again.",
       ActivityErrorCode::ProviderError},
      {"The reply was cut off after 4220 tokens", ActivityErrorCode::ProviderError},
      {"nothing matched", ActivityErrorCode::ProviderError}, // "no" without the space
      {"cancelled", ActivityErrorCode::ProviderError},
      {"", ActivityErrorCode::ProviderError},
  };
  for (const Case& c : cases)
    EXPECT_EQ(classify_error_code(c.message), c.code) << c.message;
}

TEST(ActivityNames, EveryValueReadsBackFromItsText) {
  for (int i = 0; i <= static_cast<int>(ActivityReason::Unknown); ++i) {
    const auto reason = static_cast<ActivityReason>(i);
    EXPECT_EQ(activity_reason_from_name(activity_reason_name(reason)), reason);
  }
  for (int i = 0; i <= static_cast<int>(ActivityErrorCode::Unknown); ++i) {
    const auto code = static_cast<ActivityErrorCode>(i);
    EXPECT_EQ(activity_error_code_from_name(activity_error_code_name(code)), code);
  }
  for (int i = 0; i <= static_cast<int>(DataFlow::Unclassified); ++i) {
    const auto flow = static_cast<DataFlow>(i);
    EXPECT_EQ(data_flow_from_name(data_flow_name(flow)), flow);
  }
  EXPECT_EQ(activity_reason_name(ActivityReason::ServerStopRecording), "server-stop-recording");
  EXPECT_EQ(activity_reason_name(ActivityReason::McpResourceList), "mcp-resource-list");
  EXPECT_EQ(activity_error_code_name(ActivityErrorCode::BadRequest), "bad-request");
  EXPECT_EQ(activity_outcome_name(ActivityOutcome::Cancelled), "cancelled");
  EXPECT_EQ(activity_reason_from_name("Summary-Manual"), std::nullopt);
  EXPECT_EQ(activity_kind_from_name("LLM"), std::nullopt);
}

TEST(LocalServerEntry, IsAlwaysBuiltTheSameWay) {
  ActivityEntry expected;
  expected.kind = ActivityKind::Llm;
  expected.started_at = 42.5;
  expected.reason = ActivityReason::ServerStopIdle;
  expected.label = "Built-in";
  expected.duration_ms = 0;
  expected.outcome = ActivityOutcome::Ok;
  expected.provider = "Built-in";
  expected.data_flow = DataFlow::Local;
  EXPECT_EQ(local_server_entry(ActivityReason::ServerStopIdle, 42.5), expected);
}

} // namespace
} // namespace vorma::app::activity
