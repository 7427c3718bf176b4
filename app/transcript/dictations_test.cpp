/*
 * Runs the dictation functions against a library of five rows, a to e, and checks order, origins,
 * search filters and the handling of unknown ids. Several tests add a sixth row that cannot be
 * mapped, to show where such a row is skipped and where it is an error.
 */
#include "app/transcript/dictations.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::transcript {
namespace {

// Keeps the ids it was asked about so that a test can check them; `asked` is mutable because
// origins() is const. The entry for ghost matches no stored row and must be ignored.
class FixedOrigins final : public DictationOrigins {
public:
  std::map<std::string, std::string> origins(std::span<const std::string> ids) const override {
    asked.assign(ids.begin(), ids.end());
    return {{"b", "Work laptop"}, {"ghost", "Phone"}};
  }
  mutable std::vector<std::string> asked;
};

class Dictations : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    // The times 10, 20, 20, 5 and 30 list as e, c, b, a, d; b and c tie, so the descending id puts
    // c first. Only d's clean-up holds "deploy" and only e's text holds a percent sign, which the
    // search cases rely on.
    exec("INSERT INTO dictation (id, text, cleanedText, createdAt, durationMs, wordCount, "
         "targetApp, refinedWith) VALUES "
         "('a', 'ship it', NULL, 10, 900, 2, NULL, NULL),"
         "('b', 'same time b', 'Same time B.', 20, 1000, 3, 'editor', 'profile-1'),"
         "('c', 'same time c', NULL, 20, 1100, 3, NULL, NULL),"
         "('d', 'we push on friday', 'We Deploy on Friday.', 5, 1200, 4, NULL, NULL),"
         "('e', 'ship 100% today', 'ready to go', 30, 800, 3, NULL, NULL)");
  }

  static std::vector<std::string> ids(const std::vector<DictationRecord>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
      out.push_back(row.id);
    return out;
  }

  // Uses EXPECT because ASSERT needs a function that returns void. A failed search is reported and
  // then compared as an empty list.
  std::vector<std::string> search(DictationSearchFilters filters) {
    auto found = search_dictations(pool(), filters);
    EXPECT_TRUE(found) << found.error().message;
    return found ? ids(*found) : std::vector<std::string>{};
  }
};

TEST_F(Dictations, ListsNewestFirstWithOriginsAndSkipsRowsThatDoNotMap) {
  // The text 'long' cannot be read as an integer duration, so the mapping fails. At time 15 the
  // row would stand between b and a if it were not skipped.
  exec("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
       "('bad', 'x', 15, 'long', 1)");
  FixedOrigins origins;
  auto listed = list_dictations(pool(), origins);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(ids(*listed), (std::vector<std::string>{"e", "c", "b", "a", "d"}));
  // The lookup gets only the rows that mapped, in list order, so the bad row's id is not asked
  // about.
  EXPECT_EQ(origins.asked, ids(*listed));
  EXPECT_EQ((*listed)[2].synced_from, "Work laptop");
  EXPECT_EQ((*listed)[1].synced_from, std::nullopt);
  EXPECT_EQ(write_dictation_json((*listed)[2]).dump(),
            R"({"id":"b","text":"same time b","cleanedText":"Same time B.","createdAt":20.0,)"
            R"("durationMs":1000,"wordCount":3,"targetApp":"editor","refinedWith":"profile-1",)"
            R"("syncedFrom":"Work laptop"})");
}

TEST_F(Dictations, DeleteAndClear) {
  ASSERT_TRUE(delete_dictation(pool(), "b"));
  ASSERT_TRUE(delete_dictation(pool(), "no-such-id"));
  EXPECT_EQ(rows("SELECT group_concat(id) FROM (SELECT id FROM dictation ORDER BY id)"), "a,c,d,e");
  ASSERT_TRUE(clear_dictations(pool()));
  auto listed = list_dictations(pool(), *null_dictation_origins());
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_TRUE(listed->empty());
}

TEST_F(Dictations, GetsOneByIdOrNothing) {
  auto found = get_dictation(pool(), "b");
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->cleaned_text, "Same time B.");
  EXPECT_EQ((*found)->target_app, "editor");
  auto missing = get_dictation(pool(), "zz");
  ASSERT_TRUE(missing) << missing.error().message;
  // The outer result is a success and the inner optional is empty.
  EXPECT_FALSE(*missing);
  exec("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
       "('bad', 'x', 15, 'long', 1)");
  // The same kind of row that the list skips is an error when it is asked for by id.
  auto bad = get_dictation(pool(), "bad");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("Failed to fetch dictation bad: "))
      << bad.error().message;
}

TEST_F(Dictations, SearchMatchesWordsInTextOrCleanupAndTime) {
  // More than a signed 64-bit value can hold, so the "absent" case goes through the clamp of the
  // limit.
  constexpr auto kHuge = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    std::optional<std::string> query;
    std::optional<double> since;
    std::optional<double> until;
    std::uint64_t limit;
    std::vector<std::string> ids;
  };
  // A `since` of 20 keeps b and c, which stand at exactly 20, and an `until` of 20 drops them, so
  // adjoining ranges split the five rows without overlap. "ship today" leaves out a, which has
  // only the first word.
  const Case cases[] = {
      {"blank lists newest", "  ", {}, {}, 3, {"e", "c", "b"}},
      {"absent", {}, {}, {}, kHuge, {"e", "c", "b", "a", "d"}},
      {"cleanup, any case", "deploy", {}, {}, 10, {"d"}},
      {"clean-up only", "READY", {}, {}, 10, {"e"}},
      {"percent is literal", "100%", {}, {}, 10, {"e"}},
      {"every word", "ship today", {}, {}, 10, {"e"}},
      {"quotes only", "\"\"", {}, {}, 10, {}},
      {"since", {}, 20, {}, 10, {"e", "c", "b"}},
      {"until", {}, {}, 20, 10, {"a", "d"}},
  };
  for (const auto& c : cases) {
    DictationSearchFilters filters;
    filters.query = c.query;
    filters.since = c.since;
    filters.until = c.until;
    filters.limit = c.limit;
    EXPECT_EQ(search(filters), c.ids) << c.name;
  }
}

TEST_F(Dictations, SearchFailsOnARowThatDoesNotMap) {
  exec("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
       "('bad', 'x', 15, 'long', 1)");
  DictationSearchFilters filters;
  // The default limit is 0, which would return no rows, and the bad one would then never be read.
  filters.limit = 10;
  auto found = search_dictations(pool(), filters);
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().message.starts_with("Failed to read dictations: "))
      << found.error().message;
}

TEST_F(Dictations, UpdatesTheCleanupOfOneRow) {
  ASSERT_TRUE(update_dictation_cleanup(pool(), "a", "Ship it.", "profile-2"));
  // Succeeds without adding a row, as the query below shows.
  ASSERT_TRUE(update_dictation_cleanup(pool(), "missing", "x", "y"));
  EXPECT_EQ(rows("SELECT id, cleanedText, refinedWith FROM dictation WHERE cleanedText IS NOT "
                 "NULL ORDER BY id"),
            "a|Ship it.|profile-2;b|Same time B.|profile-1;d|We Deploy on Friday.|NULL;"
            "e|ready to go|NULL");
}

} // namespace
} // namespace vorma::app::transcript
