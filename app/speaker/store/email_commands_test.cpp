/*
 * Runs the e-mail commands through the command fixture and compares both what they answer and what
 * they leave in the tables. Both matter because a refused move and a completed one give the same
 * JSON, so only the stored rows tell them apart. Several tests also check that the shell saw no
 * event.
 */
#include "app/speaker/store/email_commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/text/limits.h"

namespace vorma::app::speaker::store {
namespace {

// Every test starts with Ana, Bob and the unnamed speaker "new", and with one address that Bob
// holds from the calendar. Its createdAt of 1 is far below any current time, which lets bindings()
// tell it from a newly stamped row.
class EmailCommands : public app::commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    exec("INSERT INTO speaker (id, label) VALUES ('ana', 'Ana'), ('bob', 'Bob'), ('new', NULL);"
         "INSERT INTO speaker_email (speakerId, email, source, createdAt) "
         "VALUES ('bob', 'b@x.org', 'calendar-auto', 1)");
  }

  CommandResult bind(Json args) {
    return call("db_bind_speaker_email", std::move(args), db_bind_speaker_email_command);
  }
  // Folds success and failure into one text, so a single comparison covers either; the prefix
  // keeps an error from being taken for JSON.
  std::string answer(Json args) {
    auto done = bind(std::move(args));
    return done ? done->dump() : "error: " + done.error().message;
  }
  // The last column is 0 for the seeded time and 1 for a row stamped during the test, so rows can
  // be compared without knowing the clock.
  std::string bindings() {
    return rows("SELECT speakerId, email, source, createdAt > 1 FROM speaker_email ORDER BY email");
  }
};

TEST_F(EmailCommands, AnotherPersonsAddressMovesOnlyWhenForced) {
  const std::string moved = R"({"kind":"moved","from_speaker_id":"bob"})";
  EXPECT_EQ(answer({{"speakerId", "ana"}, {"email", " B@X.org"}, {"forceMove", false}}), moved);
  EXPECT_EQ(bindings(), "bob|b@x.org|calendar-auto|0");
  // The check answers before the target is looked at.
  EXPECT_EQ(answer({{"speakerId", "ghost"}, {"email", "b@x.org"}, {"forceMove", false}}), moved);

  EXPECT_EQ(answer({{"speakerId", "ana"},
                    {"email", "b@x.org"},
                    {"suggestedLabel", nullptr},
                    {"forceMove", true}}),
            moved);
  // The forced call has changed the speaker, the source and the time of the one row; no second row
  // is left with Bob.
  EXPECT_EQ(bindings(), "ana|b@x.org|user-confirmed|1");
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(EmailCommands, AFreeOrOwnAddressBindsAsUserConfirmed) {
  // "unchanged" speaks of the owner only. The source still becomes user-confirmed, while createdAt
  // keeps its old value, as the bindings below show.
  EXPECT_EQ(answer({{"speakerId", "bob"}, {"email", "b@x.org"}, {"forceMove", false}}),
            R"({"kind":"unchanged"})");
  // The spelling is tidied on the way in: the address is stored in lower case, and the label loses
  // its outer spaces before it names the speaker.
  EXPECT_EQ(answer({{"speakerId", "new"},
                    {"email", "N@x.org"},
                    {"suggestedLabel", " Nia "},
                    {"forceMove", false}}),
            R"({"kind":"inserted"})");
  EXPECT_EQ(bindings(), "bob|b@x.org|user-confirmed|0;new|n@x.org|user-confirmed|1");
  EXPECT_EQ(rows("SELECT label FROM speaker WHERE id = 'new'"), "Nia");
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(EmailCommands, RefusalsAnswerTheirText) {
  const std::pair<Json, const char*> cases[] = {
      {{{"speakerId", "ghost"}, {"email", "free@x.org"}, {"forceMove", false}},
       "error: Speaker ghost not found"},
      {{{"speakerId", "ana"}, {"email", "  "}, {"forceMove", false}}, "error: Email is empty"},
      {{{"speakerId", "ana"}, {"email", "a@x.org"}},
       "error: command db_bind_speaker_email missing required key forceMove"},
      {{{"speakerId", "ana"}, {"email", "a@x.org"}, {"forceMove", "yes"}},
       "error: invalid args `forceMove` for command `db_bind_speaker_email`: expected a boolean, "
       "got string"},
  };
  for (const auto& [args, error] : cases)
    EXPECT_EQ(answer(args), error) << args.dump();
  EXPECT_EQ(bindings(), "bob|b@x.org|calendar-auto|0");
}

TEST_F(EmailCommands, ListsAndUnbindAnswerJson) {
  // The fraction shows that createdAt reaches the JSON as a real number: 0.5 stays 0.5, and the
  // seeded 1 is written as 1.0.
  exec("INSERT INTO speaker_email (speakerId, email, source, createdAt) "
       "VALUES ('bob', 'c@x.org', 'user-confirmed', 0.5)");
  auto emails =
      call("db_get_speaker_emails", {{"speakerId", "bob"}}, db_get_speaker_emails_command);
  ASSERT_TRUE(emails) << emails.error().message;
  EXPECT_EQ(emails->dump(),
            R"([{"speakerId":"bob","email":"c@x.org","source":"user-confirmed","createdAt":0.5},)"
            R"({"speakerId":"bob","email":"b@x.org","source":"calendar-auto","createdAt":1.0}])");

  auto gone =
      call("db_unbind_speaker_email", {{"email", " C@x.org"}}, db_unbind_speaker_email_command);
  ASSERT_TRUE(gone) << gone.error().message;
  EXPECT_TRUE(gone->is_null());
  auto contacts = call("db_list_contact_emails", Json::object(), db_list_contact_emails_command);
  ASSERT_TRUE(contacts) << contacts.error().message;
  EXPECT_EQ(contacts->dump(), R"([{"email":"b@x.org","label":"Bob"}])");
  // Ana exists but holds no address, which is an empty list and not an error.
  auto none = call("db_get_speaker_emails", {{"speakerId", "ana"}}, db_get_speaker_emails_command);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(none->dump(), "[]");
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(EmailCommands, AnAddressWithoutTextOnBothSidesOfOneAtOrAnOverlongLabelIsRefused) {
  // forceMove is true, so the owner look-up is skipped and cannot be what refuses the call. The
  // speaker has no label yet, so one that slipped through would show in the last query.
  const auto bind_args = [](std::string email, Json label = nullptr) {
    return Json{
        {"speakerId", "new"}, {"email", email}, {"suggestedLabel", label}, {"forceMove", true}};
  };
  const auto malformed = [](std::string email) {
    return "Email address needs text on both sides of one \"@\": " + email;
  };
  std::vector<Refusal> cases;
  // The last address has only a zero-width space before the "@", which does not count as text.
  for (const char* email : {"ana", "@x.org", "ana@", "a@b@x.org", "\u200b@x.org"})
    cases.push_back({"db_bind_speaker_email", bind_args(email), db_bind_speaker_email_command,
                     malformed(email)});
  // The part before the "@" fills the limit by itself, so the six characters of "@x.org" take the
  // address to 326, over the 320 allowed.
  cases.push_back(
      {"db_bind_speaker_email", bind_args(std::string(text::kMaxEmailLength, 'a') + "@x.org"),
       db_bind_speaker_email_command, "Email address can have at most 320 characters."});
  cases.push_back(
      {"db_bind_speaker_email", bind_args("new@x.org", std::string(text::kMaxNameLength + 1, 'n')),
       db_bind_speaker_email_command, "Speaker label can have at most 500 characters."});
  expect_refused(cases, "SELECT speakerId, email FROM speaker_email ORDER BY email");
  EXPECT_EQ(rows("SELECT label FROM speaker WHERE id = 'new'"), "NULL");
}

// A suggested label of only invisible characters is no label at all.
TEST_F(EmailCommands, AnInvisibleSuggestedLabelLeavesThePersonUnnamed) {
  auto bound = bind(Json{{"speakerId", "new"},
                         {"email", "new@x.org"},
                         {"suggestedLabel", "\u200b\u200d"},
                         {"forceMove", false}});
  // The binding itself succeeds; only the label is dropped, so the speaker stays NULL instead of
  // getting a name nobody can see.
  ASSERT_TRUE(bound) << bound.error().message;
  EXPECT_EQ(rows("SELECT label FROM speaker WHERE id = 'new'"), "NULL");
}

} // namespace
} // namespace vorma::app::speaker::store
