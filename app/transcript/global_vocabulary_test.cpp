/*
 * Checks the global vocabulary from text cleaning up to the database. The cleaning and normalising
 * tests call pure functions, and a parameterised suite compares whole request and result lists.
 * The store tests run on a library database whose term table is emptied first. They save through
 * `set_global_vocabulary` and then look both at the list it answers and at the raw rows, because
 * row ids, creation times and alias writes do not show in the answer.
 */
#include "app/transcript/global_vocabulary.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::transcript {
namespace {

using Terms = std::vector<VocabularyTerm>;
using Aliases = std::vector<std::string>;

// Leaves `aliases` unset, which is how a term without aliases is expected back from both the
// normaliser and the store.
VocabularyTerm term(std::string text) { return {.text = std::move(text)}; }
VocabularyTerm term(std::string text, Aliases aliases) {
  return {.text = std::move(text), .aliases = std::move(aliases)};
}

TEST(CleanTermText, TrimsCutsAndEmptiesToNone) {
  EXPECT_EQ(clean_term_text(" \u3000Kubernetes\t\n"), "Kubernetes");
  EXPECT_EQ(clean_term_text(" \n\u00a0 "), std::nullopt);
  EXPECT_EQ(clean_term_text(""), std::nullopt);
  // 200 characters kept, counted in scalar values rather than bytes.
  std::string long_text;
  // U+00E9 takes two bytes in UTF-8, so 201 of them are 402 bytes; the cut keeps 200 characters,
  // which is 400 bytes.
  for (int i = 0; i < 201; ++i)
    long_text += "\u00e9";
  EXPECT_EQ(clean_term_text(long_text)->size(), 400u);
}

struct NormalizeCase {
  const char* name;
  Terms request;
  Terms expected;
};

class NormalizesRequest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizesRequest, AsStored) {
  EXPECT_EQ(normalize_global_vocabulary(GetParam().request), GetParam().expected);
}

// In `alias_rules`, "ALFA" repeats "alfa", "al" is too short, "beta" is the text of the second
// term and "ALPHA" that of its own term, so only "alfa" stays. The second term then loses "Alfa"
// to the first one and "Gamma" to "gamma", while "bet" just reaches three characters. In
// `first_eight_valid_aliases`, "a1" is dropped before counting, so it uses up none of the eight
// places.
INSTANTIATE_TEST_SUITE_P(
    GlobalVocabulary, NormalizesRequest,
    ::testing::Values(
        NormalizeCase{"trims_and_drops_short_or_blank",
                      {term(" Kubernetes "), term("ab"), term("   "), term(" abc ")},
                      {term("Kubernetes"), term("abc")}},
        NormalizeCase{
            "first_of_case_variants", {term("Kubectl"), term("KUBECTL")}, {term("Kubectl")}},
        NormalizeCase{"case_beyond_ascii", {term("Ärger"), term("äRGER")}, {term("Ärger")}},
        NormalizeCase{"only_text_and_aliases_kept",
                      {{.text = "Zanzibar",
                        .weight = 2.5F,
                        .aliases = Aliases{},
                        .token_ids = std::vector<std::uint32_t>{1, 2},
                        .ctc_token_ids = std::vector<std::uint32_t>{3}}},
                      {term("Zanzibar")}},
        NormalizeCase{"alias_rules",
                      {term("Alpha", {" alfa ", "ALFA", "al", "beta", "ALPHA"}),
                       term("Beta", {"Alfa", "gamma", "Gamma", "bet"})},
                      {term("Alpha", {"alfa"}), term("Beta", {"gamma", "bet"})}},
        NormalizeCase{"a_later_term_beats_an_earlier_alias",
                      {term("Alpha", {"Bravo"}), term("bravo")},
                      {term("Alpha"), term("bravo")}},
        NormalizeCase{
            "first_eight_valid_aliases",
            {term("Term", {"a1", "aaa1", "aaa2", "aaa3", "aaa4", "aaa5", "aaa6", "aaa7", "aaa8",
                           "aaa9", "aaa10"})},
            {term("Term", {"aaa1", "aaa2", "aaa3", "aaa4", "aaa5", "aaa6", "aaa7", "aaa8"})}}),
    [](const auto& info) { return std::string(info.param.name); });

Terms numbered_terms(int count) {
  Terms terms;
  for (int i = 0; i < count; ++i)
    terms.push_back(term("term" + std::to_string(i)));
  return terms;
}

TEST(NormalizeGlobalVocabulary, KeepsTheFirst200Terms) {
  const Terms kept = normalize_global_vocabulary(numbered_terms(250));
  ASSERT_EQ(kept.size(), 200u);
  // Numbering starts at 0, so the 200th term is "term199".
  EXPECT_EQ(kept.back().text, "term199");
}

class GlobalVocabularyStore : public database::testing::LibraryTest {
protected:
  // The base set-up has to run first, since `exec` needs its database. The delete makes row counts
  // and list comparisons independent of terms the fixture may hold.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("DELETE FROM vocabulary_term");
  }

  // A failed save is recorded as a test failure and gives an empty list, so the calling test runs
  // on.
  Terms save(const Terms& request) {
    auto stored = set_global_vocabulary(pool(), request);
    EXPECT_TRUE(stored) << stored.error().message;
    return stored.value_or(Terms{});
  }

  // Ordered by alias id, so the text shows the order in which the aliases were written; `rows`
  // joins the rows with semicolons.
  std::string aliases() {
    return rows("SELECT t.text || ':' || a.text FROM vocabulary_term_alias a "
                "JOIN vocabulary_term t ON t.id = a.termId ORDER BY a.id");
  }
};

TEST_F(GlobalVocabularyStore, SavesAndListsTermsWithTheirAliases) {
  const Terms stored = save({term(" Kubernetes ", {"k8s", "kube"}), term("Zanzibar")});
  const Terms expected{term("Kubernetes", {"k8s", "kube"}), term("Zanzibar")};
  EXPECT_EQ(stored, expected);
  EXPECT_FALSE(stored[1].aliases.has_value()); // absent, not an empty list
  EXPECT_EQ(list_global_vocabulary(pool()).value(), expected);
}

TEST_F(GlobalVocabularyStore, ACaseChangeKeepsTheRowAndItsPlace) {
  save({term("kubectl"), term("Zanzibar")});
  // Id and creation time together identify the row: a delete followed by an insert would give the
  // term a new creation time and move it in the list.
  const std::string row = rows("SELECT id, createdAt FROM vocabulary_term WHERE text = 'kubectl'");

  // Storage order, not request order: known terms keep their place, new ones follow.
  const Terms stored = save({term("Newcomer"), term("Zanzibar"), term("Kubectl")});
  EXPECT_EQ(stored, (Terms{term("Kubectl"), term("Zanzibar"), term("Newcomer")}));
  EXPECT_EQ(rows("SELECT id, createdAt FROM vocabulary_term WHERE text = 'Kubectl'"), row);
}

TEST_F(GlobalVocabularyStore, RewritesAliasesOnlyWhenTheyChange) {
  save({term("Kubernetes", {"k8s", "kube"})});
  // SQLite keeps temporary tables and triggers private to the connection that made them, so the
  // count depends on the saves using the same connection as `exec`.
  exec("CREATE TEMP TABLE alias_writes (n INTEGER);"
       "CREATE TEMP TRIGGER count_alias_writes AFTER INSERT ON vocabulary_term_alias "
       "BEGIN INSERT INTO alias_writes VALUES (1); END");
  save({term("Kubernetes", {"k8s", "kube"})});
  EXPECT_EQ(rows("SELECT count(*) FROM alias_writes"), "0");

  // The same two aliases in another order count as a change, and both are inserted again.
  save({term("Kubernetes", {"kube", "k8s"})});
  EXPECT_EQ(rows("SELECT count(*) FROM alias_writes"), "2");
  EXPECT_EQ(aliases(), "Kubernetes:kube;Kubernetes:k8s");
}

TEST_F(GlobalVocabularyStore, AnEmptyRequestDeletesEverything) {
  save({term("Kubernetes", {"k8s"}), term("Zanzibar")});
  EXPECT_TRUE(save({}).empty());
  EXPECT_EQ(rows("SELECT count(*) FROM vocabulary_term"), "0");
  EXPECT_EQ(rows("SELECT count(*) FROM vocabulary_term_alias"), "0");
}

TEST_F(GlobalVocabularyStore, StoresAtMost200Terms) {
  EXPECT_EQ(save(numbered_terms(250)).size(), 200u);
  // A span of 199 over 200 rows means that the ids are consecutive.
  EXPECT_EQ(rows("SELECT count(*), max(id) - min(id) FROM vocabulary_term"), "200|199");
}

TEST_F(GlobalVocabularyStore, StoredCaseTwinsBeyondAsciiBecomeOne) {
  // The table's own index only folds ASCII case, so both rows can exist.
  exec("INSERT INTO vocabulary_term (text, createdAt) VALUES ('Ärger', 1), ('ärger', 2)");
  // Both stored rows have the key "ärger", the same as the request; one remains and takes the
  // requested spelling.
  EXPECT_EQ(save({term("ÄRGER")}), (Terms{term("ÄRGER")}));
}

TEST_F(GlobalVocabularyStore, AFailedSaveChangesNothing) {
  save({term("Kubernetes", {"k8s"}), term("Zanzibar")});
  const std::string before = rows("SELECT id, text FROM vocabulary_term ORDER BY id");
  // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the
  // unchanged rows below show that the save itself rolls back its other writes.
  exec("CREATE TEMP TRIGGER refuse_alias BEFORE INSERT ON vocabulary_term_alias "
       "BEGIN SELECT RAISE(ABORT, 'alias refused'); END");

  auto stored = set_global_vocabulary(pool(), {term("Newcomer"), term("Kubernetes", {"kube"})});
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message, "Failed to insert vocab alias: alias refused");
  EXPECT_EQ(rows("SELECT id, text FROM vocabulary_term ORDER BY id"), before);
  EXPECT_EQ(aliases(), "Kubernetes:k8s");
}

} // namespace
} // namespace vorma::app::transcript
