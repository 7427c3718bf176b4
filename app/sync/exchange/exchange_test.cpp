// Two desktops exchanging changes through the local sync server, each
// running the exchange steps of its ticks in turn.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/sync/exchange/testing/two_engines.h"

namespace vorma::app::sync {
namespace {

class ExchangeTest : public testing::TwoEngines {
protected:
  // Every synced part of a meeting on `desk`, as text.
  std::string meeting_text(testing::Desktop& desk, const std::string& id) {
    return rows(desk, fmt::format("SELECT title, state FROM meeting WHERE id = '{0}'", id)) +
           "#" +
           rows(desk, fmt::format("SELECT id, text, wordTimings, length(embedding) FROM segment "
                                  "WHERE meetingId = '{0}' ORDER BY startTime",
                                  id)) +
           "#" +
           rows(desk, fmt::format("SELECT content FROM summary WHERE meetingId = '{0}'", id)) +
           "#" + rows(desk, fmt::format("SELECT text FROM note WHERE meetingId = '{0}'", id)) +
           "#" +
           rows(desk, fmt::format("SELECT a.description FROM action_point a JOIN "
                                  "action_point_meeting l ON l.actionPointId = a.id "
                                  "WHERE l.meetingId = '{0}'",
                                  id)) +
           "#" +
           rows(desk, fmt::format("SELECT t.name FROM tag t JOIN meeting_tag mt ON mt.tagId = t.id "
                                  "WHERE mt.meetingId = '{0}'",
                                  id));
  }
};

TEST_F(ExchangeTest, AFinishedMeetingAndADictationReachBAsCopiesWithAsOrigin) {
  const std::string meeting = seed_meeting(a, 3);
  const std::string dictation = seed_dictation(a, "buy milk");
  exchange(later(0));

  EXPECT_EQ(meeting_text(b, meeting), meeting_text(a, meeting));
  EXPECT_NE(meeting_text(b, meeting).find("line 2|[[0,0.5]]|1024"), std::string::npos)
      << meeting_text(b, meeting);
  EXPECT_EQ(rows(b, fmt::format("SELECT text FROM dictation WHERE id = '{}'", dictation)),
            "buy milk");
  EXPECT_EQ(rows(b, fmt::format("SELECT origin FROM sync_sent WHERE meetingId = '{}'", meeting)),
            a.hex());
  EXPECT_EQ(rows(b, fmt::format("SELECT origin FROM sync_dictation_sent WHERE dictationId = '{}'",
                                dictation)),
            a.hex());
  // Nothing is left to send or apply on either side.
  for (testing::Desktop* desk : {&a, &b}) {
    EXPECT_EQ(rows(*desk, "SELECT count(*) FROM sync_outbox"), "0");
    EXPECT_EQ(rows(*desk, "SELECT count(*) FROM sync_inbox WHERE state = 'pending'"), "0");
  }
}

} // namespace
} // namespace vorma::app::sync
