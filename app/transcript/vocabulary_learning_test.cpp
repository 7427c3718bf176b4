/*
 * Runs corrections against a real library database and compares the verdict, the created flag and
 * what one query finds in the store afterwards. Each case starts from the same two terms and three
 * aliases, adds its own setup, and then goes the way a caller must: look the term up, pass on its
 * id if there is one, and learn. Most of the table concerns the order of the checks and the exact
 * edges of the limits. A last test pins the text of each status.
 */
#include "app/transcript/vocabulary_learning.h"

#include <string>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::transcript {
namespace {

using Status = CorrectionLearningStatus;

// Terms 1 Kubectl (aliases cube cuddle, kube control) and 2 Zanzibar (alias Sansibar).
constexpr const char* kTwoTerms =
    "INSERT INTO vocabulary_term (id, text, createdAt) VALUES (1, 'Kubectl', 1), (2, 'Zanzibar', "
    "2);"
    "INSERT INTO vocabulary_term_alias (termId, text, createdAt) VALUES "
    "(1, 'cube cuddle', 1), (1, 'kube control', 1), (2, 'Sansibar', 2)";

// `count` more terms "filler1".."fillerN".
std::string fillers(int count) {
  // The query counts from 1 up to `count` and inserts a row for each number, so 3 gives "filler1",
  // "filler2" and "filler3". The first row does not depend on the condition, so `count` must be at
  // least 1: 0 would still insert one term.
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(count) +
         ") INSERT INTO vocabulary_term (text, createdAt) SELECT 'filler' || i, 5 FROM n";
}

// `count` aliases "alias1".."aliasN" of term 1.
std::string aliases_of_kubectl(int count) {
  // Counts in the same way and also needs at least 1. The rows come on top of the two aliases term
  // 1 already has, so 5 here makes 7 in all. Term 1 must have been inserted before this runs.
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(count) +
         ") INSERT INTO vocabulary_term_alias (termId, text, createdAt) SELECT 1, 'alias' || i, 5 "
         "FROM n";
}

// One correction and its expected effect. `check_sql` must yield text that can be compared with
// `check_expected`, so counts are written as strings such as "200".
struct LearnCase {
  const char* name;
  // A string and not a literal like its neighbours, because `fillers` and `aliases_of_kubectl`
  // build theirs from a number. Empty means that nothing is added.
  std::string setup; // beyond the two terms
  const char* term;  // the spelling written into the transcript
  const char* misheard;
  LearningOutcome expected;
  const char* check_sql; // what the store holds afterwards
  const char* check_expected;
};

// The inner query sorts by id, so the joined text lists the terms in the order they were inserted.
constexpr const char* kTerms =
    "SELECT group_concat(text, ',') FROM (SELECT text FROM vocabulary_term ORDER BY id)";
// Each alias is shown behind the term that owns it, as in "Zanzibar:Sansibar", so an alias stored
// under the wrong term shows up as well as a missing one.
constexpr const char* kAliases =
    "SELECT group_concat(x, ',') FROM (SELECT t.text || ':' || a.text AS x FROM "
    "vocabulary_term_alias a JOIN vocabulary_term t ON t.id = a.termId ORDER BY a.id)";

// The parameter comes in through the interface class because the fixture already has a base of its
// own.
class LearnsFromCorrection : public database::testing::LibraryTest,
                             public ::testing::WithParamInterface<LearnCase> {};

TEST_P(LearnsFromCorrection, AsTheLimitsSay) {
  const LearnCase& c = GetParam();
  // Clears whatever terms are there, so that ids 1 and 2 are free for the rows below and the
  // expected counts start from a known state.
  exec("DELETE FROM vocabulary_term");
  exec(kTwoTerms);
  // Runs after the two terms are in, since some setups add aliases to ids 1 or 2.
  if (!c.setup.empty()) exec(c.setup);

  // The writer stays locked to the end of the test, and the final query goes through its
  // connection, so it sees what learning has just written.
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  database::Connection& conn = writer->connection();
  // The lookup ignores case, so "KUBECTL" leads to term 1 and creates nothing, while "SANSIBAR" is
  // only an alias and gives no id.
  auto known = find_term_by_text(conn, c.term);
  ASSERT_TRUE(known) << known.error().message;
  std::optional<std::int64_t> term_id;
  // Left empty when the term is unknown, which is what makes learning create it.
  if (*known) term_id = (*known)->id;

  auto learned = learn_correction_term(conn, c.term, c.misheard, term_id);
  ASSERT_TRUE(learned) << learned.error().message;
  // Compared by name so that a failure prints a readable word instead of the bytes of an enum
  // value.
  EXPECT_EQ(learning_status_name(learned->status), learning_status_name(c.expected.status));
  EXPECT_EQ(learned->term_created, c.expected.term_created);
  EXPECT_EQ(database::testing::rows_text(conn, c.check_sql), c.check_expected);
}

// The limit cases add to the two terms and to the two aliases of "Kubectl". 197 fillers make 199
// terms, so "Grafana" becomes the 200th; 198 make 200 and it is refused. 5 more aliases make 7, so
// the eighth is stored; 6 make 8 and the next is refused. In the takeover case "Sansibar" is
// removed from "Zanzibar" before "SANSIBAR" becomes a term, so the list ends with "SANSIBAR:sansi
// bar". The last case differs only in the case of a letter outside ASCII and must still be a
// conflict.
INSTANTIATE_TEST_SUITE_P(
    VocabularyLearning, LearnsFromCorrection,
    ::testing::Values(LearnCase{"alias_for_known_term",
                                "",
                                "Kubectl",
                                "cube cattle",
                                {false, Status::Learned},
                                kAliases,
                                "Kubectl:cube cuddle,Kubectl:kube control,Zanzibar:Sansibar,"
                                "Kubectl:cube cattle"},
                      LearnCase{"known_term_found_ignoring_case",
                                "",
                                "KUBECTL",
                                "cube cattle",
                                {false, Status::Learned},
                                kTerms,
                                "Kubectl,Zanzibar"},
                      LearnCase{"new_term_too_short",
                                "",
                                "Qt",
                                "cute",
                                {false, Status::TooShort},
                                kTerms,
                                "Kubectl,Zanzibar"},
                      LearnCase{"new_term_with_short_misheard",
                                "",
                                "Grafana",
                                "gr",
                                {true, Status::TooShort},
                                kTerms,
                                "Kubectl,Zanzibar,Grafana"},
                      LearnCase{"new_term_and_alias",
                                "",
                                "Grafana",
                                "graph ana",
                                {true, Status::Learned},
                                kAliases,
                                "Kubectl:cube cuddle,Kubectl:kube control,Zanzibar:Sansibar,"
                                "Grafana:graph ana"},
                      LearnCase{"term_200_created",
                                fillers(197),
                                "Grafana",
                                "graph ana",
                                {true, Status::Learned},
                                "SELECT count(*) FROM vocabulary_term",
                                "200"},
                      LearnCase{"vocabulary_full",
                                fillers(198),
                                "Grafana",
                                "graph ana",
                                {false, Status::VocabularyFull},
                                "SELECT count(*) FROM vocabulary_term WHERE text = 'Grafana'",
                                "0"},
                      LearnCase{"new_term_takes_over_an_alias",
                                "",
                                "SANSIBAR",
                                "sansi bar",
                                {true, Status::Learned},
                                kAliases,
                                "Kubectl:cube cuddle,Kubectl:kube control,SANSIBAR:sansi bar"},
                      LearnCase{"case_only_correction",
                                "",
                                "Kubectl",
                                "kubectl",
                                {false, Status::AlreadyLearned},
                                kAliases,
                                "Kubectl:cube cuddle,Kubectl:kube control,Zanzibar:Sansibar"},
                      LearnCase{"misheard_is_another_term",
                                "",
                                "Kubectl",
                                "zanzibar",
                                {false, Status::Conflict},
                                "SELECT count(*) FROM vocabulary_term_alias",
                                "3"},
                      LearnCase{"misheard_is_another_terms_alias",
                                "",
                                "Kubectl",
                                "SANSIBAR",
                                {false, Status::Conflict},
                                "SELECT count(*) FROM vocabulary_term_alias",
                                "3"},
                      LearnCase{"repeat_is_already_learned",
                                "",
                                "Kubectl",
                                "Cube Cuddle",
                                {false, Status::AlreadyLearned},
                                "SELECT count(*) FROM vocabulary_term_alias",
                                "3"},
                      LearnCase{"eighth_alias_stored",
                                aliases_of_kubectl(5),
                                "Kubectl",
                                "cube cattle",
                                {false, Status::Learned},
                                "SELECT count(*) FROM vocabulary_term_alias WHERE termId = 1",
                                "8"},
                      LearnCase{"ninth_alias_refused",
                                aliases_of_kubectl(6),
                                "Kubectl",
                                "cube cattle",
                                {false, Status::AliasLimit},
                                "SELECT count(*) FROM vocabulary_term_alias WHERE termId = 1",
                                "8"},
                      LearnCase{
                          "same_text_creates_the_term_only",
                          "",
                          "Grafana",
                          "Grafana",
                          {true, Status::AlreadyLearned},
                          "SELECT count(*) FROM vocabulary_term_alias a JOIN vocabulary_term t ON "
                          "t.id = a.termId WHERE t.text = 'Grafana'",
                          "0"},
                      LearnCase{"case_beyond_ascii",
                                "INSERT INTO vocabulary_term_alias (termId, text, "
                                "createdAt) VALUES (2, 'Ärger', 3)",
                                "Kubectl",
                                "ärger",
                                {false, Status::Conflict},
                                "SELECT count(*) FROM vocabulary_term_alias",
                                "4"}),
    [](const auto& info) { return std::string(info.param.name); });

// The table above passes both statuses through the same function, so a changed spelling would go
// unnoticed there. Only these literals fix the text.
TEST(LearningStatusName, IsTheFrontEndsText) {
  EXPECT_EQ(learning_status_name(Status::Learned), "learned");
  EXPECT_EQ(learning_status_name(Status::AlreadyLearned), "alreadyLearned");
  EXPECT_EQ(learning_status_name(Status::TooShort), "tooShort");
  EXPECT_EQ(learning_status_name(Status::VocabularyFull), "vocabularyFull");
  EXPECT_EQ(learning_status_name(Status::AliasLimit), "aliasLimit");
  EXPECT_EQ(learning_status_name(Status::Conflict), "conflict");
}

} // namespace
} // namespace vorma::app::transcript
