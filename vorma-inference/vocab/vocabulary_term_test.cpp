/*
 * Checks the exact JSON text of a bare and a full term, the way back, and the handling of null and
 * missing fields.
 */
#include "vorma-inference/vocab/vocabulary_term.h"

#include <gtest/gtest.h>

namespace vorma::inference::vocab {
namespace {

TEST(VocabularyTermJson, OmitsAbsentFieldsAndRoundTrips) {
  VocabularyTerm bare{.text = "Zanzibar"};
  EXPECT_EQ(Json(bare).dump(), R"({"text":"Zanzibar"})");

  // 1.5 is exact in binary, so the float prints and compares without rounding.
  VocabularyTerm full{.text = "Ada",
                      .weight = 1.5f,
                      .aliases = std::vector<std::string>{"Ader"},
                      .token_ids = std::vector<std::uint32_t>{1, 2},
                      .ctc_token_ids = std::vector<std::uint32_t>{3}};
  const Json j = full;
  // The expected keys stand in alphabetical order, not in the order they were written.
  EXPECT_EQ(j.dump(),
            R"({"aliases":["Ader"],"ctcTokenIds":[3],"text":"Ada","tokenIds":[1,2],"weight":1.5})");
  EXPECT_EQ(j.get<VocabularyTerm>(), full);
  EXPECT_EQ(Json::parse(R"({"text":"x","weight":null})").get<VocabularyTerm>(),
            VocabularyTerm{.text = "x"});
  EXPECT_THROW(Json::parse(R"({"weight":1})").get<VocabularyTerm>(), Json::exception);
}

} // namespace
} // namespace vorma::inference::vocab
