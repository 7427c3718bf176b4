/*
 * Runs the attendee operations against a library database and checks the resulting rows with SQL.
 * The fixture sets up one user and one scheduled meeting, and its helpers wrap replacing, binding
 * and pruning for that meeting. A typical test seeds speakers and bindings directly, stores an
 * invitee list, runs one operation and compares the rows as text, with columns joined by "|" and
 * rows by ";".
 */
#include "app/calendar/attendees.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kMeeting = "7f3c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";
constexpr std::string_view kOwner = "0a1b2c3d-4e5f-4a6b-9c8d-7e6f5a4b3c2d";

// The organiser flag is fixed to false here; a test that needs an organiser builds AttendeeArg
// itself.
AttendeeArg invitee(std::optional<std::string> email, std::optional<std::string> name = {},
                    std::string response = "accepted", bool self = false) {
  return AttendeeArg{std::move(email), std::move(name), std::move(response), false, self};
}

class Attendees : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    // The base setup has to come first, since exec needs its database. Any existing user row is
    // then deleted so that kOwner is the only speaker with isUser = 1.
    database::testing::LibraryTest::SetUp();
    exec(fmt::format("DELETE FROM speaker WHERE isUser = 1; "
                     "INSERT INTO speaker (id, label, isUser) VALUES ('{}', 'Me', 1); "
                     "INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 10, 'scheduled')",
                     kOwner, kMeeting));
  }
  Status replace(const std::vector<AttendeeArg>& list) {
    // The writer is held just for this call. A test that keeps a writer of its own should not call
    // these helpers while it does.
    VORMA_ASSIGN_OR_RETURN(auto writer, pool().lock_writer());
    return replace_meeting_attendees(writer.connection(), kMeeting, list);
  }
  Status bind() {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool().lock_writer());
    return bind_attendees_to_speakers(writer.connection(), kMeeting, "calendar-auto");
  }
  // Takes a vector by value so that tests can pass a braced list, which then lives as long as the
  // span made from it.
  Result<std::int64_t> prune(std::vector<std::string> emails) {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool().lock_writer());
    return prune_declined_participants(writer.connection(), kMeeting, emails);
  }
  // A speaker bound to `email`, taking part in the meeting.
  void add_bound_participant(std::string_view id, std::string_view email) {
    // The id doubles as the label, and the address is inserted exactly as given, so tests must
    // pass it already normalised.
    exec(fmt::format("INSERT INTO speaker (id, label) VALUES ('{0}', '{0}'); "
                     "INSERT INTO speaker_email (speakerId, email, source, createdAt) "
                     "VALUES ('{0}', '{1}', 'manual', 1); "
                     "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) "
                     "VALUES ('{2}', '{0}', 1)",
                     id, email, kMeeting));
  }
  std::string participants() {
    // Sorting by id makes the text comparable whatever order the participants were added in.
    return rows("SELECT speakerId FROM meeting_participant ORDER BY speakerId");
  }
};

TEST_F(Attendees, ReplaceStoresExactlyTheGivenListWithOneStamp) {
  ASSERT_TRUE(replace({invitee("old@x.com")}));
  ASSERT_TRUE(replace({invitee("A@x.com", "Ann", "tentative"), invitee(std::nullopt)}));
  // Ordering by rowid shows that rows are inserted in list order. The address keeps its capital A,
  // because storing does not normalise.
  EXPECT_EQ(rows("SELECT email, name, responseStatus, isOrganiser, isSelf FROM meeting_attendee "
                 "ORDER BY rowid"),
            "A@x.com|Ann|tentative|0|0;NULL|NULL|accepted|0|0");
  EXPECT_EQ(rows("SELECT COUNT(DISTINCT createdAt) FROM meeting_attendee"), "1");

  ASSERT_TRUE(replace({}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_attendee"), "0");
}

TEST_F(Attendees, ReplaceReportsAFailedInsert) {
  // The trigger aborts each insert with a known message, which shows that the database's own text
  // follows the prefix unchanged.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON meeting_attendee BEGIN SELECT RAISE(ABORT, "
       "'refused'); END");
  auto replaced = replace({invitee("a@x.com")});
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message, "Failed to insert attendee: refused");
}

TEST_F(Attendees, GetOrdersOrganisersThenSelfThenName) {
  // The input order differs from the expected one at every rank: Otto leads as organiser, Me
  // follows as the user, and Bea and zed are left to sort by name.
  ASSERT_TRUE(replace({invitee("z@x.com", "zed"), invitee("b@x.com", "Bea"),
                       AttendeeArg{"o@x.com", "Otto", "accepted", true, false},
                       invitee("me@x.com", "Me", "accepted", true)}));
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto got = get_meeting_attendees(writer->connection(), kMeeting);
  ASSERT_TRUE(got) << got.error().message;
  std::vector<std::string> names;
  for (const auto& a : *got)
    names.push_back(*a.name);
  // Dereferencing each name above is fine because all four invitees were given one.
  EXPECT_EQ(names, (std::vector<std::string>{"Otto", "Me", "Bea", "zed"}));
}

TEST_F(Attendees, BindCreatesSpeakersForInviteesWorthBinding) {
  ASSERT_TRUE(
      replace({invitee(" Ann@X.com ", "Ann"), invitee("carl@x.com"), invitee("@odd"),
               invitee("me@x.com", "Me", "accepted", true), invitee("no@x.com", "No", "declined"),
               invitee(std::nullopt, "Nobody"), invitee("   ", "Blank")}));
  ASSERT_TRUE(bind());
  // Labels: the name, else the local part, else the whole stored address.
  EXPECT_EQ(rows("SELECT se.email, sp.label, se.source FROM speaker_email se "
                 "JOIN speaker sp ON sp.id = se.speakerId ORDER BY se.email"),
            "@odd|@odd|calendar-auto;ann@x.com|Ann|calendar-auto;carl@x.com|carl|calendar-auto");
  // The join counts participants that have a binding, so each of the three new speakers must have
  // been added to the meeting as well.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_participant mp JOIN speaker_email se "
                 "ON se.speakerId = mp.speakerId"),
            "3");
  // New speakers get the colour slot derived from their id.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker WHERE isUser = 0 AND color != 1 + (abs("
                 "unicode(substr(id, 1, 1)) + unicode(substr(id, 2, 1)) * 31 + "
                 "unicode(substr(id, 3, 1)) * 961 + unicode(substr(id, 4, 1)) * 29791 + "
                 "unicode(substr(id, 5, 1)) * 923521) % 24)"),
            "0");
}

TEST_F(Attendees, BindReusesABindingAndFillsOnlyAnEmptyLabel) {
  exec("INSERT INTO speaker (id, label) VALUES ('s-empty', ''), ('s-named', 'Robert'); "
       "INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES "
       "('s-empty', 'ann@x.com', 'manual', 1), ('s-named', 'bob@x.com', 'manual', 1)");
  ASSERT_TRUE(replace({invitee("ANN@x.com", "  Ann  "), invitee("bob@x.com", "Bob")}));
  ASSERT_TRUE(bind());
  EXPECT_EQ(rows("SELECT id, label FROM speaker WHERE isUser = 0 ORDER BY id"),
            "s-empty|Ann;s-named|Robert");
  EXPECT_EQ(participants(), "s-empty;s-named");
  // Running it again adds nobody twice.
  ASSERT_TRUE(bind());
  EXPECT_EQ(participants(), "s-empty;s-named");
}

TEST_F(Attendees, BindNeverAddsBackASpeakerTheUserRemoved) {
  // The binding exists and Ann is invited, so the removal record is the only thing that can keep
  // her out.
  exec(fmt::format("INSERT INTO speaker (id, label) VALUES ('s-ann', 'Ann'); "
                   "INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES "
                   "('s-ann', 'ann@x.com', 'manual', 1); "
                   "INSERT INTO meeting_removed_speaker (meetingId, speakerId, removedAt) "
                   "VALUES ('{}', 's-ann', 1)",
                   kMeeting));
  ASSERT_TRUE(replace({invitee("ann@x.com", "Ann")}));
  ASSERT_TRUE(bind());
  EXPECT_EQ(participants(), "");
}

TEST_F(Attendees, PruneRemovesOnlySpeakersNoLongerInvited) {
  add_bound_participant("s-bob", "bob@x.com");
  add_bound_participant("s-carol", "carol@x.com");
  add_bound_participant("s-dan", "dan@x.com");
  // Carol is bound to a dropped address too, but is still invited (the stored
  // address differs in case); Dan's remaining invitation is declined.
  exec("INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES "
       "('s-carol', 'carol-old@x.com', 'manual', 1)");
  exec(fmt::format("INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES "
                   "('{}', 'me@x.com', 'manual', 1); "
                   "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) "
                   "VALUES ('{}', '{}', 1)",
                   kOwner, kMeeting, kOwner));
  ASSERT_TRUE(replace({invitee("Carol@X.com"), invitee("dan@x.com", {}, "declined")}));

  auto removed = prune({" BOB@x.com", "carol-old@x.com", "dan@x.com", "me@x.com"});
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(*removed, 2);
  // The owner's id starts with "0" and so sorts before "s-carol".
  EXPECT_EQ(participants(), fmt::format("{};s-carol", kOwner));
}

TEST_F(Attendees, PruneKeepsAnInviteeWhoseAddressCarriesOtherWhiteSpace) {
  add_bound_participant("s-carol", "carol@x.com");
  exec("INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES "
       "('s-carol', 'carol-old@x.com', 'manual', 1)");
  // The stored address is wrapped in a tab and a no-break space, which SQLite's plain TRIM leaves
  // in place. If they survived normalisation, Carol's live invitation would match no binding and
  // she would be pruned.
  ASSERT_TRUE(replace({invitee("\tCarol@X.com\u00a0")}));
  auto removed = prune({"carol-old@x.com"});
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(*removed, 0);
  EXPECT_EQ(participants(), "s-carol");
}

TEST_F(Attendees, PruneWithNoAddressesTouchesNothing) {
  add_bound_participant("s-bob", "bob@x.com");
  // Bob has no attendee row at all, so he stays only because an empty address list ends the call
  // before any query.
  auto removed = prune({});
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 0);
  EXPECT_EQ(participants(), "s-bob");
}

} // namespace
} // namespace vorma::app::calendar
