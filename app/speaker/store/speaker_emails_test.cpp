/*
 * Checks the address rules, the JSON text and the binding store against a real SQL database. The
 * store tests share a fixture that adds two named speakers; bindings are made through
 * bind_speaker_email, or by raw SQL where a test needs a chosen createdAt, source or malformed
 * value. Results are then read back as text with rows() or through the list functions, so both the
 * returned outcome and the stored rows are compared.
 */
#include "app/speaker/store/speaker_emails.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/speaker/testing/store_fixture.h"

namespace vorma::app::speaker::store {
namespace {

using Kind = BindOutcome::Kind;

// Each pair is the raw address and its expected form. In the third, the domain's X folds while the
// accented capital in front stays, so it and the fourth remain different addresses.
TEST(NormalizeEmail, TrimsUnicodeSpaceAndFoldsOnlyAsciiLetters) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Bob@Example.COM\t", "bob@example.com"},
      {"\u00a0\u2003ann@x.org\n\u3000", "ann@x.org"},
      {"\u00c9lise@X.fr", "\u00c9lise@x.fr"}, // a non-ASCII capital stays
      {"\u00e9lise@x.fr", "\u00e9lise@x.fr"},
      {"a b@x.org", "a b@x.org"}, // inner space is the front end's to refuse
      {" \t\u00a0 ", ""},
      {"", ""},
  };
  for (const auto& [raw, normalized] : cases)
    EXPECT_EQ(normalize_email(raw), normalized) << raw;
}

// Comparing the dumped text pins the order of the keys as well as their names, and shows that
// from_speaker_id is absent unless the binding moved.
TEST(BindOutcomeJson, MovedCarriesThePreviousOwnerInSnakeCase) {
  EXPECT_EQ(bind_outcome_json({Kind::Inserted, ""}).dump(), R"({"kind":"inserted"})");
  EXPECT_EQ(bind_outcome_json({Kind::Unchanged, ""}).dump(), R"({"kind":"unchanged"})");
  EXPECT_EQ(bind_outcome_json({Kind::Moved, "b"}).dump(),
            R"({"kind":"moved","from_speaker_id":"b"})");
  EXPECT_EQ(speaker_email_json({"s", "a@x.org", "user-confirmed", 1.5}).dump(),
            R"({"speakerId":"s","email":"a@x.org","source":"user-confirmed","createdAt":1.5})");
  EXPECT_EQ(contact_email_json({"a@x.org", "Ana"}).dump(), R"({"email":"a@x.org","label":"Ana"})");
}

// Both seeded speakers have a name, so tests of missing or empty names add speakers of their own.
class SpeakerEmails : public testing::store::StoreLibraryTest {
protected:
  void SetUp() override {
    StoreLibraryTest::SetUp();
    speaker("ana", "Ana");
    speaker("bob", "Bob");
  }

  // Hands back the whole Result, so tests of refusals can read the error message.
  Result<BindOutcome> bind(std::string_view speaker_id, std::string_view email,
                           std::string_view source = "calendar-connect",
                           std::optional<std::string> label = std::nullopt) {
    return bind_speaker_email(pool(), speaker_id, email, source, label);
  }
  // The ASSERT leaves only this helper, which keeps a failed outcome from being dereferenced; the
  // calling test runs on.
  void expect_bind(std::string_view speaker_id, std::string_view email, std::string_view source,
                   const BindOutcome& expected) {
    auto outcome = bind(speaker_id, email, source);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(*outcome, expected);
  }
  // One "speaker|address|source" line per binding, ordered by address so the expected text does
  // not depend on insertion order.
  std::string bindings() {
    return rows("SELECT speakerId, email, source FROM speaker_email ORDER BY email");
  }
};

TEST_F(SpeakerEmails, ABindInsertsThenFindsTheSameAddressInAnyAsciiCase) {
  expect_bind("ana", "  Ana@Example.COM ", "calendar-connect", {Kind::Inserted, ""});
  expect_bind("ana", "ANA@example.com", "calendar-connect", {Kind::Unchanged, ""});
  EXPECT_EQ(bindings(), "ana|ana@example.com|calendar-connect");

  // Outside A-Z nothing folds: a second address.
  expect_bind("ana", "\u00c9lise@x.fr", "calendar-connect", {Kind::Inserted, ""});
  expect_bind("bob", "\u00e9lise@x.fr", "calendar-connect", {Kind::Inserted, ""});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker_email"), "3");
}

// The protection of a user-confirmed source covers only a re-bind to the same speaker: here it is
// overwritten along with the owner.
TEST_F(SpeakerEmails, AMoveTakesTheNewSourceAndTime) {
  exec("INSERT INTO speaker_email (speakerId, email, source, createdAt) "
       "VALUES ('bob', 'b@x.org', 'user-confirmed', 1)");
  expect_bind("ana", "B@x.org", "calendar-connect", {Kind::Moved, "bob"});
  EXPECT_EQ(bindings(), "ana|b@x.org|calendar-connect");
  // The row was stored with createdAt 1. The time of the move is not known exactly, so it is
  // enough that the value is now far larger.
  EXPECT_EQ(rows("SELECT createdAt > 1000 FROM speaker_email"), "1");
}

// Each case begins with a single row at createdAt 7. Reading back 7.0 shows that a re-bind keeps
// the time even when it replaces the source, and the outcome is Unchanged in all three.
TEST_F(SpeakerEmails, ARebindNeverDowngradesWhatTheUserConfirmed) {
  const struct {
    const char* stored;
    const char* rebound_with;
    const char* kept;
  } cases[] = {
      {"user-confirmed", "calendar-connect", "user-confirmed"},
      {"calendar-auto", "user-confirmed", "user-confirmed"},
      {"calendar-auto", "calendar-connect", "calendar-connect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} <- {}", c.stored, c.rebound_with));
    exec(fmt::format("DELETE FROM speaker_email; INSERT INTO speaker_email (speakerId, email, "
                     "source, createdAt) VALUES ('ana', 'a@x.org', '{}', 7)",
                     c.stored));
    expect_bind("ana", "a@x.org", c.rebound_with, {Kind::Unchanged, ""});
    EXPECT_EQ(rows("SELECT source, createdAt FROM speaker_email"), fmt::format("{}|7.0", c.kept));
  }
}

// The blank address is refused before the transaction begins, the unknown speaker inside it. Both
// pass a label, which must not get them any further.
TEST_F(SpeakerEmails, RefusalsWriteNothing) {
  const struct {
    const char* speaker;
    const char* email;
    const char* error;
  } cases[] = {
      {"ana", " \t\u00a0", "Email is empty"},
      {"ghost", "g@x.org", "Speaker ghost not found"},
  };
  for (const auto& c : cases) {
    auto outcome = bind(c.speaker, c.email, "user-confirmed", "Label");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, c.error);
  }
  EXPECT_EQ(bindings(), "");
}

TEST_F(SpeakerEmails, AFailedLabelUndoesTheWholeBind) {
  // The label must be emptied first, and before the trigger exists. With "Ana" still in place the
  // bind's label update would match no row, and the trigger would not fire.
  exec("UPDATE speaker SET label = NULL WHERE id = 'ana'");
  exec("CREATE TRIGGER no_label BEFORE UPDATE OF label ON speaker "
       "BEGIN SELECT RAISE(ABORT, 'frozen'); END");
  auto outcome = bind("ana", "a@x.org", "user-confirmed", "Ana");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Failed to set speaker label: frozen");
  // RAISE(ABORT) undoes only the statement that failed. The binding inserted before it is gone
  // because the transaction was never committed.
  EXPECT_EQ(bindings(), "");
}

TEST_F(SpeakerEmails, ASuggestedLabelFillsOnlyAnEmptyName) {
  speaker("nameless");
  speaker("blank", "");
  const struct {
    const char* speaker;
    std::optional<std::string> label;
    const char* stored;
  } cases[] = {
      {"nameless", "  Dana Lee\u00a0", "Dana Lee"},
      {"blank", "dana", "dana"},
      {"ana", "Someone", "Ana"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speaker);
    // The counter gives every case a fresh address (p1, p2, p3), so each one is an insert and not
    // a move from the case before.
    auto outcome = bind(c.speaker, fmt::format("p{}@x.org", ++n), "user-confirmed", c.label);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(rows(fmt::format("SELECT label FROM speaker WHERE id = '{}'", c.speaker)), c.stored);
  }
  // A blank suggestion, on a rebind too, leaves the label empty.
  speaker("quiet");
  // The first bind inserts and the second finds the same owner, so both paths reach the label
  // step. NULL afterwards shows that no empty string was written either.
  ASSERT_TRUE(bind("quiet", "q@x.org", "user-confirmed", " \t"));
  ASSERT_TRUE(bind("quiet", "q@x.org", "user-confirmed", std::nullopt));
  EXPECT_EQ(rows("SELECT label FROM speaker WHERE id = 'quiet'"), "NULL");
}

TEST_F(SpeakerEmails, UnbindTakesAnyFormOfTheAddress) {
  ASSERT_TRUE(bind("ana", "a@x.org"));
  ASSERT_TRUE(bind("ana", "b@x.org"));
  EXPECT_TRUE(unbind_speaker_email(pool(), " \u3000"));
  EXPECT_TRUE(unbind_speaker_email(pool(), "nobody@x.org"));
  ASSERT_TRUE(unbind_speaker_email(pool(), "\tA@X.org "));
  EXPECT_EQ(bindings(), "ana|b@x.org|calendar-connect");
}

// The moved address starts with the lowest time, 5, and would come first if the move kept it. With
// the time of the move it lands after 10 and 30. bob is left with an empty list, which is a
// success.
TEST_F(SpeakerEmails, ASpeakersAddressesAreOldestFirstCountingAMoveAsNew) {
  exec("INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES "
       "('ana', 'late@x.org', 'calendar-auto', 30), ('ana', 'early@x.org', 'calendar-auto', 10), "
       "('bob', 'moved@x.org', 'calendar-auto', 5)");
  expect_bind("ana", "moved@x.org", "user-confirmed", {Kind::Moved, "bob"});
  auto emails = get_emails_for_speaker(pool(), "ana");
  ASSERT_TRUE(emails) << emails.error().message;
  std::vector<std::string> order;
  for (const SpeakerEmail& e : *emails)
    order.push_back(e.email);
  EXPECT_EQ(order, (std::vector<std::string>{"early@x.org", "late@x.org", "moved@x.org"}));
  EXPECT_EQ(emails->front(), (SpeakerEmail{"ana", "early@x.org", "calendar-auto", 10}));
  EXPECT_TRUE(get_emails_for_speaker(pool(), "bob")->empty());
}

TEST_F(SpeakerEmails, ContactsLeaveOutTheUserAndSortByLabelIgnoringAsciiCase) {
  speaker("nameless");
  speaker("blank", "");
  speaker("dora", "Dora");
  exec("INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES "
       "('me', 'me@x.org', 'calendar-connect', 1), ('dora', 'd@x.org', 'calendar-auto', 1), "
       "('bob', 'bob@x.org', 'calendar-auto', 1), ('nameless', 'carl@x.org', 'calendar-auto', 1), "
       "('blank', 'eve@x.org', 'calendar-auto', 1)");
  auto contacts = list_contact_emails(pool());
  ASSERT_TRUE(contacts) << contacts.error().message;
  // The unnamed are listed under their address, "carl@..." before "Dora".
  EXPECT_EQ(*contacts, (std::vector<ContactEmail>{{"bob@x.org", "Bob"},
                                                  {"carl@x.org", "carl@x.org"},
                                                  {"d@x.org", "Dora"},
                                                  {"eve@x.org", "eve@x.org"}}));
}

// SQLite stores the text 'later' in the numeric column, so the insert succeeds and the failure
// comes when createdAt is read as a double. The good first row is not returned on its own.
TEST_F(SpeakerEmails, AnUnreadableRowFailsTheWholeRead) {
  exec("INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES "
       "('ana', 'a@x.org', 'calendar-auto', 1), ('ana', 'b@x.org', 'calendar-auto', 'later')");
  auto emails = get_emails_for_speaker(pool(), "ana");
  ASSERT_FALSE(emails);
  EXPECT_TRUE(emails.error().message.starts_with("Failed to collect speaker emails: "))
      << emails.error().message;
}

} // namespace
} // namespace vorma::app::speaker::store
