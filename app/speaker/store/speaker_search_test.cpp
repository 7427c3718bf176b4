/*
 * Checks the search condition first as exact text and then by running it, with the patterns made
 * from a typed query, against stored speakers and addresses.
 */
#include "app/speaker/store/speaker_search.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/connection.h"
#include "app/database/row_helpers.h"
#include "app/speaker/testing/store_fixture.h"
#include "app/transcript/transcript_search.h"

namespace vorma::app::speaker::store {
namespace {

TEST(SpeakerSearchCondition, OneTermPerPatternInsideOneGroup) {
  EXPECT_EQ(speaker_search_condition(0), "0");
  const std::string term = "(COALESCE(s.label, '') LIKE ?1 ESCAPE '\\'\n"
                           "OR EXISTS (\n"
                           "SELECT 1 FROM speaker_email se\n"
                           "WHERE se.speakerId = s.id AND se.email LIKE ?1 ESCAPE '\\'\n"
                           "))";
  EXPECT_EQ(speaker_search_condition(1), "(" + term + ")");
  std::string second = term;
  // Each round searches from the start again; the loop ends because a replaced "?2" no longer
  // matches "?1".
  for (std::size_t at; (at = second.find("?1")) != std::string::npos;)
    second.replace(at, 2, "?2");
  EXPECT_EQ(speaker_search_condition(2), "(" + term + " AND " + second + ")");
}

TEST(SpeakerSearchPatterns, QuotedWordsStaySeparateWords) {
  EXPECT_TRUE(transcript::like_patterns_for_query(" \t ").empty());
  // Dropping the quotes must not join the words into one pattern, which would demand them side by
  // side.
  EXPECT_EQ(transcript::like_patterns_for_query("\"north\" \"east\""),
            (std::vector<std::string>{"%north%", "%east%"}));
}

class SpeakerSearchMatch : public testing::store::StoreLibraryTest {};

TEST_F(SpeakerSearchMatch, EveryWordInTheLabelOrAnAddress) {
  // "north" is found in this label and "east" in the address bound below. The next speaker has the
  // label alone and fails on "east"; the third has no label and both words in one address.
  speaker("with", "North");
  speaker("without", "North");
  speaker("nameless");
  email_binding("with", "desk@east.example");
  email_binding("nameless", "north-east@example.com");
  const auto patterns = transcript::like_patterns_for_query("north east");
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto stmt =
      writer->connection().prepare("SELECT s.id FROM speaker s WHERE " +
                                   speaker_search_condition(patterns.size()) + " ORDER BY s.id");
  ASSERT_TRUE(stmt) << stmt.error().message;
  // The query has two words, so exactly two patterns are bound, in the order of ?1 and ?2.
  ASSERT_TRUE(stmt->bind_all(patterns[0], patterns[1]));
  auto ids = database::collect_first_texts(*stmt);
  ASSERT_TRUE(ids) << ids.error().message;
  EXPECT_EQ(*ids, (std::vector<std::string>{"nameless", "with"}));
}

} // namespace
} // namespace vorma::app::speaker::store
