/*
 * Checks the kind and state tables through the public functions. Sampling entries from different
 * places in a table catches rows that have slipped against the enum.
 */
#include "app/calendar/calendar_error.h"

#include <gtest/gtest.h>

namespace vorma::app::calendar {
namespace {

TEST(CalendarErrorTest, KindsCarryTheirNamesAndSentences) {
  const CalendarError quota = calendar_error_from_kind(CalendarErrorKind::QuotaExceeded);
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(calendar_error_json(quota).dump(),
            R"({"kind":"quotaExceeded","message":"Your calendar provider rate-limited us. vorma will resume syncing shortly."})");
  EXPECT_EQ(calendar_error_log_name(CalendarErrorKind::MailboxUnavailable), "MailboxUnavailable");
  EXPECT_EQ(calendar_error_message(CalendarErrorKind::Unexpected),
            "Something went wrong while syncing your calendar. Please try again.");
  EXPECT_TRUE(optional_calendar_error_json(std::nullopt).is_null());
}

TEST(CalendarErrorTest, StoredStatesReadBackAndUnknownTextsAreConnected) {
  // Takes the first state, the last one and one between them through their stored names and back.
  for (auto state : {ConnectionState::NotConnected, ConnectionState::RateLimited,
                     ConnectionState::Unavailable})
    EXPECT_EQ(parse_connection_state(connection_state_name(state)), state);
  EXPECT_EQ(parse_connection_state("paused"), ConnectionState::Connected);
  // Differs from the stored "revoked" only in its capital letter, which is enough to make it an
  // unknown text.
  EXPECT_EQ(parse_connection_state("Revoked"), ConnectionState::Connected);
}

TEST(CalendarErrorTest, FailuresMoveTheConnectionState) {
  struct Case {
    CalendarErrorKind kind;
    std::optional<ConnectionState> state;
  };
  // The last three rows are kinds that must leave the state alone, shown by an empty optional.
  const Case cases[] = {
      {CalendarErrorKind::NetworkFailure, ConnectionState::Unavailable},
      {CalendarErrorKind::TokenRefreshFailure, ConnectionState::TokenExpired},
      {CalendarErrorKind::ScopeMismatch, ConnectionState::TokenExpired},
      {CalendarErrorKind::ConnectionRevoked, ConnectionState::Revoked},
      {CalendarErrorKind::AdminApprovalRequired, ConnectionState::Revoked},
      {CalendarErrorKind::QuotaExceeded, ConnectionState::RateLimited},
      {CalendarErrorKind::FetchFailed, std::nullopt},
      {CalendarErrorKind::MailboxUnavailable, std::nullopt},
      {CalendarErrorKind::Unexpected, std::nullopt},
  };
  // The kind's log name is added to a failure, since the compared states alone would not tell
  // which row broke.
  for (const auto& c : cases)
    EXPECT_EQ(state_after_error(c.kind), c.state) << calendar_error_log_name(c.kind);
}

} // namespace
} // namespace vorma::app::calendar
