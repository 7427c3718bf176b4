// A library for the link-change transactions' tests: one Google connection
// 'c1' with one selected calendar 'cal'; the user is speaker 'me', and 'ann',
// 'bob' and 'carol' are speakers known by their addresses (name@example.com).
//
//   class CalendarMove : public testing::CalendarLinkLibrary { ... };
//   attendee("holder", "ann", 5);  participant("holder", "ann");
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/calendar/meeting_link_state.h"
#include "app/database/testing/library_fixture.h"

namespace vorma::app::calendar_link::testing {

class CalendarLinkLibrary : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("DELETE FROM speaker WHERE isUser = 1; "
         "INSERT INTO speaker (id, label, isUser) VALUES ('me', 'Me', 1); "
         "INSERT INTO speaker (id, label) VALUES ('ann', 'Ann'), ('bob', 'Bob'), "
         "('carol', 'Carol'); "
         "INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES "
         "('ann', 'ann@example.com', 'manual', 1), ('bob', 'bob@example.com', 'manual', 1), "
         "('carol', 'carol@example.com', 'manual', 1); "
         "INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) "
         "VALUES ('c1', 'google', 'me@example.com', 1, 1); "
         "INSERT INTO calendar_source_state (connectionId, calendarId) VALUES ('c1', 'cal')");
  }

  // An accepted invitee `name` (address name@example.com).
  void attendee(std::string_view meeting, std::string_view name, double created_at = 42) {
    exec(fmt::format("INSERT INTO meeting_attendee (meetingId, email, name, responseStatus, "
                     "createdAt) VALUES ('{}', '{}@example.com', '{}', 'accepted', {})",
                     meeting, name, name, created_at));
  }
  void participant(std::string_view meeting, std::string_view speaker) {
    exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES "
                     "('{}', '{}', 7)",
                     meeting, speaker));
  }

  // Everything a link change may touch, to show that a refusal touched nothing.
  std::string library() {
    return rows("SELECT * FROM meeting ORDER BY id") + "\n" +
           rows("SELECT * FROM meeting_attendee ORDER BY meetingId, name") + "\n" +
           rows("SELECT * FROM meeting_participant ORDER BY meetingId, speakerId") + "\n" +
           rows("SELECT meetingId, text FROM note ORDER BY id");
  }

  // The key of `event` on the library's calendar.
  static calendar::CalendarEventKey key_of(std::string_view event) {
    return {std::string(event), "google", "c1", "cal"};
  }
};

} // namespace vorma::app::calendar_link::testing
