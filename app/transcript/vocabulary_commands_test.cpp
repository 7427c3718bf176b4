/*
 * Checks the reading of `terms` on its own with a table of JSON texts, then the two commands
 * through a fixture with a library, an engine and a source that record what they are given or
 * asked. The command tests look at both ends of a save: the answer or the rows, and how often the
 * engine was told.
 */
#include "app/transcript/vocabulary_commands.h"

#include <string>

#include <gtest/gtest.h>

#include "app/transcript/testing/vocabulary_commands_fixture.h"

namespace vorma::app::transcript {
namespace {

struct TermsCase {
  // Becomes the end of the generated test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* json;
  bool accepted;
};

class ReadsTerms : public ::testing::TestWithParam<TermsCase> {};

TEST_P(ReadsTerms, OrRefusesThem) {
  auto read = vocabulary_terms_from_json(Json::parse(GetParam().json));
  EXPECT_EQ(read.has_value(), GetParam().accepted) << (read ? "" : read.error().message);
}

// Most refusals break a single rule in an otherwise valid term, so a failing case points at its
// check. The token id cases sit on either side of the 32-bit limit: 2147483647 is read and
// 2147483648 refused.
INSTANTIATE_TEST_SUITE_P(
    VocabularyCommands, ReadsTerms,
    ::testing::Values(
        TermsCase{"text_only", R"([{"text":"Kubectl"}])", true},
        TermsCase{"every_field",
                  R"([{"text":"a","weight":2,"aliases":["b"],"tokenIds":[-1,2],)"
                  R"("ctcTokenIds":[2147483647]}])",
                  true},
        TermsCase{"nulls_and_other_keys",
                  R"([{"text":"a","weight":null,"aliases":null,"tokenIds":null,"x":{}}])", true},
        TermsCase{"array_form", R"([["a",1.5,["b"],[1],null]])", true},
        TermsCase{"empty_list", "[]", true},
        TermsCase{"missing_text", R"([{"aliases":["b"]}])", false},
        TermsCase{"text_not_string", R"([{"text":3}])", false},
        TermsCase{"fraction_token_id", R"([{"text":"a","tokenIds":[2.5]}])", false},
        TermsCase{"token_id_out_of_range", R"([{"text":"a","ctcTokenIds":[2147483648]}])", false},
        TermsCase{"alias_not_string", R"([{"text":"a","aliases":[1]}])", false},
        TermsCase{"weight_not_number", R"([{"text":"a","weight":"1"}])", false},
        TermsCase{"array_form_too_short", R"([["a",1.5]])", false},
        TermsCase{"not_a_list", R"({"text":"a"})", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The blanks around the text survive, since reading does not normalise, and the weight is kept as
// 2. Only the token ids leave no trace.
TEST(ReadTerms, KeepsTextAndAliasesOnly) {
  auto read = vocabulary_terms_from_json(
      Json::parse(R"([{"text":" a ","weight":2,"aliases":["b"],"tokenIds":[1]}])"));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (std::vector<VocabularyTerm>{
                       {.text = " a ", .weight = 2.0F, .aliases = std::vector<std::string>{"b"}}}));
}

class VocabularyCommands : public transcript::testing::VocabularyCommandsTest {
protected:
  CommandResult save(const char* terms_json) {
    return call("db_set_global_vocabulary", Json{{"terms", Json::parse(terms_json)}},
                db_set_global_vocabulary_command);
  }
};

// Four terms go in and two come out: the text is trimmed, "K8S" repeats "k8s" and "kubernetes"
// repeats the first term when case is ignored, and the two-character "ab" is dropped. The last
// term uses the array form.
TEST_F(VocabularyCommands, ASaveAnswersTheStoredListAndTellsTheEngine) {
  auto answer = save(R"([{"text":" Kubernetes ","aliases":["k8s","K8S"],"tokenIds":[5]},)"
                     R"({"text":"kubernetes"},{"text":"ab"},["Zanzibar",null,null,null,null]])");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(), R"([{"text":"Kubernetes","aliases":["k8s"]},{"text":"Zanzibar"}])");
  ASSERT_EQ(engine_->given().size(), 1u);
  EXPECT_EQ(source_->asked(), std::vector<std::string>{"none+names"});

  auto listed =
      call("db_list_global_vocabulary", Json::object(), db_list_global_vocabulary_command);
  ASSERT_TRUE(listed) << listed.error().message;
  // Listing must give the very text the save answered, so both show the same terms in the same
  // order.
  EXPECT_EQ(listed->dump(), answer->dump());
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(VocabularyCommands, AnEmptySaveEmptiesTheListAndStillTellsTheEngine) {
  ASSERT_TRUE(save(R"([{"text":"Kubernetes"}])"));
  auto answer = save("[]");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(), "[]");
  // One call for each save, the empty one included.
  EXPECT_EQ(engine_->given().size(), 2u);
}

// In both texts "Zanzibar" is itself a readable term, yet it must not reach the store when
// something else in the list is refused.
TEST_F(VocabularyCommands, ATermThatDoesNotReadStoresNothing) {
  ASSERT_TRUE(save(R"([{"text":"Kubernetes"}])"));
  for (const char* bad : {R"([{"text":"Zanzibar"},{"aliases":["x"]}])",
                          R"([{"text":"Zanzibar","tokenIds":[1.5]}])"}) {
    auto answer = save(bad);
    ASSERT_FALSE(answer) << bad;
    // Finding the text at position 0 makes this a prefix check; the rest of the message differs
    // between the two cases.
    EXPECT_EQ(answer.error().message.rfind(
                  "invalid args `terms` for command `db_set_global_vocabulary`: term ", 0),
              0u)
        << answer.error().message;
  }
  EXPECT_EQ(rows("SELECT text FROM vocabulary_term"), "Kubernetes");
  EXPECT_EQ(engine_->given().size(), 1u);
}

} // namespace
} // namespace vorma::app::transcript
