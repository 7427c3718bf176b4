/*
 * Runs the speaker-group commands against a test library and checks, for each call, the answer,
 * the events sent to the front end and the vocabulary handed to a fake engine. The fixture stores
 * one meeting in the state 'recording', makes Ana a participant and points the session at it, so
 * the terms of a group she belongs to reach the engine. The first test is a single chain in which
 * later calls rely on the rows left by earlier ones. The other two cover refused calls, which must
 * leave the stored groups as they were and push nothing to the engine.
 */
#include "app/speaker/store/speaker_group_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/session/session.h"
#include "app/speaker/testing/vocabulary_library.h"
#include "app/text/limits.h"
#include "app/transcript/testing/vocabulary_commands_fixture.h"

namespace vorma::app::speaker::store {
namespace {

using Strings = std::vector<std::string>;
using Body = CommandResult (*)(CommandContext&);

// Events are compared as exact text, so the order of the domains counts. Changes to a name or a
// membership expect both domains; a group created without a speaker and a new term list expect
// only this one.
constexpr const char* kGroups = R"(db:invalidated {"domains":["speakerGroups"]})";
constexpr const char* kGroupsAndSpeakers =
    R"(db:invalidated {"domains":["speakerGroups","speakers"]})";

// Ana takes part in the meeting being recorded, so the terms of her groups
// are in the engine's vocabulary.
class GroupCommands : public app::commands::testing::LibraryCommandTest {
protected:
  // With vocabulary_term emptied, the engine's list holds only roster names and group terms, which
  // lets expect() compare it whole after taking out "Ana".
  void SetUp() override {
    LibraryCommandTest::SetUp();
    exec("DELETE FROM vocabulary_term;"
         "INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 1, 'recording');"
         "INSERT INTO speaker (id, label) VALUES ('ana', 'Ana');"
         "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('m1', 'ana', 1)");
    // The id has to match the meeting row inserted above, since Ana's groups are tied to the
    // session only through that meeting's participants.
    state_->session = std::make_shared<session::SessionRegistry>();
    state_->session->lock_session()->meeting_id = "m1";
    // The app and the fixture share this one fake, so a test can read back what a command pushed.
    app_.manage<transcript::SessionVocabularySink>(engine_);
  }

  // Runs one command and checks its answer, the events it sent and, when it
  // refreshed the vocabulary, the group terms the engine was given.
  // An absent `answer` is not compared; the answer is given back.
  std::string expect(const char* name, Body body, Json args, std::optional<std::string> answer,
                     std::vector<std::string> events, std::optional<Strings> pushed_terms) {
    SCOPED_TRACE(fmt::format("{} {}", name, args.dump()));
    // Both logs grow for the whole test. Their sizes are noted before the call so that only what
    // this call adds is compared.
    const std::size_t events_before = shell_.emitted_text().size();
    const std::size_t pushes_before = engine_->given().size();
    auto done = call(name, std::move(args), body);
    // Success and failure become one string, so a table of cases can state an expected error as
    // "error: " plus its text.
    const std::string got = done ? done->dump() : "error: " + done.error().message;
    if (answer) {
      EXPECT_EQ(got, *answer);
    }
    const auto emitted = shell_.emitted_text();
    EXPECT_EQ(Strings(emitted.begin() + events_before, emitted.end()), events);
    const auto given = engine_->given();
    // An absent `pushed_terms` means no refresh at all, while an empty list means exactly one
    // refresh that carried no group terms.
    EXPECT_EQ(given.size() - pushes_before, pushed_terms ? 1u : 0u);
    // The second condition keeps a missing refresh from being judged by an earlier push, or by
    // back() on an empty list.
    if (pushed_terms && given.size() > pushes_before) {
      Strings terms = testing::term_texts(given.back());
      std::erase(terms, "Ana"); // the roster's name
      EXPECT_EQ(terms, *pushed_terms);
    }
    return got;
  }

  // The one stored group as its answer, with createdAt pinned to 1.5.
  std::string group_json(std::string_view name, int members) {
    // Neither query has a WHERE, so this fits only while a single group is stored. The doubled
    // braces are fmt's escape for literal ones.
    return fmt::format(R"({{"id":"{}","name":"{}","hue":{},"createdAt":1.5,"memberCount":{}}})",
                       rows("SELECT id FROM speaker_group"), name,
                       rows("SELECT hue FROM speaker_group"), members);
  }

  std::shared_ptr<transcript::testing::FakeSessionVocabulary> engine_ =
      std::make_shared<transcript::testing::FakeSessionVocabulary>();
};

TEST_F(GroupCommands, EachChangeInvalidatesAndRefreshesWhatItCanAffect) {
  // The id and creation time are made during the call, so no exact answer can be given in advance;
  // single fields are checked afterwards.
  const std::string made =
      expect("db_create_speaker_group", db_create_speaker_group_command,
             {{"name", " Sales "}, {"speakerId", nullptr}}, std::nullopt, {kGroups}, std::nullopt);
  const std::string id = rows("SELECT id FROM speaker_group");
  EXPECT_EQ(Json::parse(made)["id"], id);
  EXPECT_EQ(Json::parse(made)["memberCount"], 0);
  exec("UPDATE speaker_group SET createdAt = 1.5");

  // "sales" finds the stored "Sales", so the id, spelling and time stay and only the count rises
  // to 1. The group has no terms yet, but the refresh still runs because a speaker was given.
  expect("db_create_speaker_group", db_create_speaker_group_command,
         {{"name", "sales"}, {"speakerId", "ana"}}, group_json("Sales", 1), {kGroupsAndSpeakers},
         Strings{});
  // A new name leaves the terms alone, so no refresh is expected.
  expect("db_rename_speaker_group", db_rename_speaker_group_command,
         {{"groupId", id}, {"name", "Team"}}, group_json("Team", 1), {kGroupsAndSpeakers},
         std::nullopt);
  expect("db_set_group_vocab_terms", db_set_group_vocab_terms_command,
         {{"groupId", id}, {"terms", {"  ab", "Roadmap", "roadmap", "", "API"}}},
         R"(["Roadmap","API"])", {kGroups}, Strings{"Roadmap", "API"});
  expect("db_list_group_vocab_terms", db_list_group_vocab_terms_command, {{"groupId", id}},
         R"(["Roadmap","API"])", {}, std::nullopt);
  expect("db_list_speaker_groups", db_list_speaker_groups_command, Json::object(),
         "[" + group_json("Team", 1) + "]", {}, std::nullopt);
  // Removing Ana takes the group's terms from the engine but not from the store, which is why
  // adding her back in the next call brings both terms again.
  expect("db_remove_speaker_from_group", db_remove_speaker_from_group_command,
         {{"groupId", id}, {"speakerId", "ana"}}, "null", {kGroupsAndSpeakers}, Strings{});
  expect("db_add_speaker_to_group", db_add_speaker_to_group_command,
         {{"groupId", id}, {"speakerId", "ana"}}, "null", {kGroupsAndSpeakers},
         Strings{"Roadmap", "API"});
  expect("db_delete_speaker_group", db_delete_speaker_group_command, {{"groupId", id}}, "null",
         {kGroupsAndSpeakers}, Strings{});

  // An id that names no group.
  expect("db_delete_speaker_group", db_delete_speaker_group_command, {{"groupId", id}}, "null",
         {kGroupsAndSpeakers}, Strings{});
  // An empty list succeeds even for the deleted group, because without terms there is no insert to
  // fail the foreign key. The event and the refresh still follow.
  expect("db_set_group_vocab_terms", db_set_group_vocab_terms_command,
         {{"groupId", id}, {"terms", Json::array()}}, "[]", {kGroups}, Strings{});
  expect("db_list_group_vocab_terms", db_list_group_vocab_terms_command, {{"groupId", id}}, "[]",
         {}, std::nullopt);
}

TEST_F(GroupCommands, AFailureAnswersItsTextAndSendsNothing) {
  exec("INSERT INTO speaker_group (id, name, hue, createdAt) VALUES ('g1', 'Sales', 1, 1), "
       "('g2', 'Team', 2, 1)");
  struct Case {
    const char* name;
    Body body;
    Json args;
    const char* error;
  };
  // The first three cases fail in the store operation, the last two while the arguments are read.
  // "SALES" collides with g1 because names are compared without regard to ASCII case.
  const Case cases[] = {
      {"db_rename_speaker_group", db_rename_speaker_group_command,
       Json{{"groupId", "g2"}, {"name", "SALES"}}, "A group named \"SALES\" already exists"},
      {"db_create_speaker_group", db_create_speaker_group_command,
       Json{{"name", " "}, {"speakerId", "ana"}}, "Group name cannot be empty"},
      {"db_add_speaker_to_group", db_add_speaker_to_group_command,
       Json{{"groupId", "g1"}, {"speakerId", "ghost"}},
       "Failed to add ghost to group g1: FOREIGN KEY constraint failed"},
      {"db_add_speaker_to_group", db_add_speaker_to_group_command, Json{{"groupId", "g1"}},
       "command db_add_speaker_to_group missing required key speakerId"},
      {"db_set_group_vocab_terms", db_set_group_vocab_terms_command,
       Json{{"groupId", "g1"}, {"terms", "Roadmap"}},
       "invalid args `terms` for command `db_set_group_vocab_terms`: "
       "[json.exception.type_error.302] type must be array, but is string"},
  };
  for (const Case& c : cases)
    expect(c.name, c.body, c.args, std::string("error: ") + c.error, {}, std::nullopt);
  // Both names are as inserted, so neither the refused rename nor the refused creation left a
  // trace.
  EXPECT_EQ(rows("SELECT name FROM speaker_group ORDER BY name"), "Sales;Team");
}

TEST_F(GroupCommands, AnOverlongOrInvisibleNameIsRefusedUnstored) {
  exec("INSERT INTO speaker_group (id, name, hue, createdAt) VALUES ('g', 'Team', 1, 1)");
  // One character past the limit, the shortest name that is refused for its length.
  const std::string too_long(text::kMaxNameLength + 1, 'x');
  const std::string sentence = "Group name can have at most 500 characters.";
  expect_refused(
      {
          {"db_create_speaker_group", Json{{"name", too_long}}, db_create_speaker_group_command,
           sentence},
          {"db_create_speaker_group", Json{{"name", "\u200b\u200c"}},
           db_create_speaker_group_command, "Group name cannot be empty"},
          {"db_rename_speaker_group", Json{{"groupId", "g"}, {"name", too_long}},
           db_rename_speaker_group_command, sentence},
          {"db_rename_speaker_group", Json{{"groupId", "g"}, {"name", "\ufeff"}},
           db_rename_speaker_group_command, "Group name cannot be empty"},
      },
      "SELECT id, name FROM speaker_group");
  EXPECT_TRUE(engine_->given().empty());
}

} // namespace
} // namespace vorma::app::speaker::store
