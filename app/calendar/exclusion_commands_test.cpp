/*
 * Calls both commands through the command fixture with JSON arguments and checks the reply, the
 * rows left in the library, the live matchers and the broadcast. The seeded library has one
 * speaker and one attendee row that the patterns can hit, beside a speaker without an address and
 * the user's own speaker, which have to survive.
 */
#include "app/calendar/exclusion_commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/speaker/matcher_mutations.h"

namespace vorma::app::calendar {
namespace {

// Compared as whole text, so the order of the domains matters as well.
constexpr std::string_view kPurgeBroadcast =
    R"(db:invalidated {"domains":["meetings","upcoming","speakers","meetingChrome",)"
    R"("transcript","activity"]})";

class ExclusionCommands : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    // The base set-up has to run first: the inserts below need its library and read the user
    // speaker from it.
    LibraryCommandTest::SetUp();
    // The library's own user speaker is never listed or deleted.
    exec("INSERT INTO speaker (id, label, isUser) VALUES ('bo', 'Bo', 0), ('cy', 'Cy', 0);"
         "INSERT INTO speaker_email (speakerId, email, source, createdAt) "
         "SELECT id, 'me@acme.com', 'user', 1 FROM speaker WHERE isUser = 1;"
         "INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES "
         "('bo', 'bo@acme.com', 'calendar', 1);"
         "INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 1, 'scheduled');"
         "INSERT INTO meeting_attendee (meetingId, email, name, responseStatus, isSelf, "
         "createdAt) VALUES ('m1', 'bo@acme.com', 'Bo', 'accepted', 0, 1)");
  }
  CommandResult scan(Json patterns) {
    return call("calendar_scan_excluded", Json{{"patterns", std::move(patterns)}},
                calendar_scan_excluded_command);
  }
  CommandResult purge(Json patterns) {
    return call("calendar_delete_excluded", Json{{"patterns", std::move(patterns)}},
                calendar_delete_excluded_command);
  }
  std::vector<std::string> events() const { return shell_.emitted_text(); }
};

TEST_F(ExclusionCommands, BlankPatternsScanNothingAndRefuseToPurge) {
  // The second pattern holds only spaces and a tab, so a pattern counts as blank after trimming
  // and not just when empty.
  auto scanned = scan(Json::array({"", "  \t"}));
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ(scanned->dump(), R"({"speakers":[],"attendeeRowCount":0})");

  auto purged = purge(Json::array({" "}));
  ASSERT_FALSE(purged);
  EXPECT_EQ(purged.error().message, "Refusing to purge with an empty pattern list");
  auto none = purge(Json::array());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Refusing to purge with an empty pattern list");
  // A refused purge leaves both speakers in place and emits nothing.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker WHERE isUser = 0"), "2");
  EXPECT_TRUE(events().empty());
}

TEST_F(ExclusionCommands, ScanAnswersWhatAPurgeWouldRemove) {
  auto scanned = scan(Json::array({"*@ACME.com"}));
  ASSERT_TRUE(scanned) << scanned.error().message;
  // `participationCount` is 0 because bo is only an attendee of m1: the count comes from
  // participant rows, and none are seeded.
  EXPECT_EQ(scanned->dump(), R"({"speakers":[{"id":"bo","label":"Bo","emails":["bo@acme.com"],)"
                             R"("participationCount":0}],"attendeeRowCount":1})");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker WHERE isUser = 0"), "2");
  EXPECT_TRUE(events().empty());
}

TEST_F(ExclusionCommands, PurgeDeletesEvictsFromTheMatchersAndBroadcasts) {
  const std::vector<float> voice(4, 0.5f);
  // Both speakers go into both matchers, so the checks below can tell the eviction of one speaker
  // from a matcher that was emptied.
  for (auto* matcher : {state_->active_matcher.get(), state_->candidate_matcher.get()}) {
    speaker::matcher_upsert_reference(*matcher, "bo", 0, voice, "Bo");
    speaker::matcher_upsert_reference(*matcher, "cy", 0, voice, "Cy");
  }
  auto purged = purge(Json::array({"bo@acme.com"}));
  // One speaker and one attendee row go, because bo's address stands in both tables.
  ASSERT_TRUE(purged) << purged.error().message;
  EXPECT_EQ(purged->dump(), R"({"speakersDeleted":1,"attendeeRowsDeleted":1})");
  EXPECT_EQ(rows("SELECT id FROM speaker WHERE isUser = 0 ORDER BY id"), "cy");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker WHERE isUser = 1"), "1");
  for (auto* matcher : {state_->active_matcher.get(), state_->candidate_matcher.get()}) {
    EXPECT_FALSE(speaker::matcher_has_speaker(*matcher, "bo"));
    EXPECT_TRUE(speaker::matcher_has_speaker(*matcher, "cy"));
  }
  EXPECT_EQ(events(), (std::vector<std::string>{std::string(kPurgeBroadcast)}));
}

TEST_F(ExclusionCommands, OnlyInvalidPatternsPurgeNothingButStillBroadcast) {
  // The byte 0xFF is not valid UTF-8 but not blank either, so it passes the blank check and the
  // purge runs with a pattern that hits nothing.
  auto purged = purge(Json::array({"\xff"}));
  ASSERT_TRUE(purged) << purged.error().message;
  EXPECT_EQ(purged->dump(), R"({"speakersDeleted":0,"attendeeRowsDeleted":0})");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker WHERE isUser = 0"), "2");
  EXPECT_EQ(events(), (std::vector<std::string>{std::string(kPurgeBroadcast)}));
}

TEST_F(ExclusionCommands, PatternsMustBeAListOfTexts) {
  // Three wrong shapes: a single text, a list of numbers, and no `patterns` at all.
  EXPECT_FALSE(scan(Json("*")));
  EXPECT_FALSE(purge(Json::array({1, 2})));
  EXPECT_FALSE(call("calendar_scan_excluded", Json::object(), calendar_scan_excluded_command));
}

} // namespace
} // namespace vorma::app::calendar
