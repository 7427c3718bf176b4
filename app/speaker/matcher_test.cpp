/*
 * Tests the cache of speakers and voice references that matching reads: bulk loads from rows,
 * edits of one slot or speaker, and loads from a real database. A load groups rows by speaker and
 * replaces the whole cache, while edits change one entry and leave the order of the rest alone.
 * Most checks compare whole snapshots, so order, slot numbers and labels are covered together. The
 * database tests write their tables through SQL before they call the loaders with pool(). When a
 * read fails, the cache has to stay as it was.
 */
#include "app/speaker/matcher.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/store/voice_refs.h"
#include "app/speaker/testing/core_fixture.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {
namespace {

using testing::core::cached;
using testing::core::fill;

using Embedding = std::vector<float>;

// Takes plain floats and stores them as a blob, the form that the loader has to decode. Fields not
// set here keep their defaults.
store::VoiceReferenceEmbedding row(std::string speaker, std::int32_t slot, const Embedding& values,
                                   std::optional<std::string> label) {
  store::VoiceReferenceEmbedding r;
  r.speaker_id = std::move(speaker);
  r.slot = slot;
  r.embedding = inference::embedding_to_blob(values);
  r.label = std::move(label);
  return r;
}

// Ids come in cache order, so comparing the result also checks where the entries stand.
std::vector<std::string> ids_of(SpeakerMatcher& matcher) {
  std::vector<std::string> ids;
  for (const auto& entry : matcher.snapshot())
    ids.push_back(entry.speaker_id);
  return ids;
}

TEST(ShortId, FirstEightBytesOnACharacterBoundary) {
  struct Case {
    std::string id, expected;
  };
  // The cut is at eight bytes, not eight characters. In the last row the two-byte character would
  // fill bytes eight and nine, so the cut moves back to seven instead of leaving half a character.
  const std::vector<Case> cases = {
      {"7f3c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6", "7f3c2a10"},
      {"abcde", "abcde"},
      {"abcdefgh", "abcdefgh"},
      {"", ""},
      {"abcdefg\xc3\xa9xyz", "abcdefg"}, // a two-byte character across the cut
  };
  for (const auto& c : cases)
    EXPECT_EQ(short_id(c.id), c.expected) << c.id;
}

TEST(LoadSpeakerCache, GroupsRowsPerSpeakerAndReplacesTheCache) {
  SpeakerMatcher matcher;
  // This entry has to be gone afterwards, which shows that a load replaces the cache and does not
  // merge into it.
  fill(matcher, {cached("old", "Old", {{1, 0}})});
  const std::vector<store::VoiceReferenceEmbedding> rows{
      row("a", 0, {1, 0}, "Ann"),
      row("a", 2, {0, 1}, "Renamed"), // the label of a speaker's first row counts
      row("b", 1, {0.5f, 0.5f}, std::nullopt),
  };
  vorma::testing::LogCapture logs(log::Level::Info);
  // The 3 and the 7 serve only the log line. Two of the three requested speakers had rows, and the
  // three refs are the rows themselves.
  load_speaker_cache(matcher, rows, 3, 7);
  // Slots keep their stored numbers, so Ann has 0 and 2 with no renumbering to close the gap.
  EXPECT_EQ(matcher.snapshot(), (std::vector<CachedSpeaker>{
                                    CachedSpeaker{"a", {{0, {1, 0}}, {2, {0, 1}}}, "Ann"},
                                    CachedSpeaker{"b", {{1, {0.5f, 0.5f}}}, std::nullopt},
                                }));
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].message,
            "Speaker cache loaded: 2/3 requested speakers (3 refs, 7 total in DB)");
  EXPECT_EQ(logs.lines()[0].target, "vorma_app::speaker::matcher");
}

TEST(LoadSpeakerCache, SummaryLine) {
  struct Case {
    std::vector<store::VoiceReferenceEmbedding> rows;
    std::size_t requested;
    std::optional<std::uint64_t> total;
    std::string line;
  };
  // Without a total the log line drops that part altogether and does not print a zero.
  const std::vector<Case> cases = {
      {{}, 0, 4, "Speaker cache loaded: 0/0 requested speakers (0 refs, 4 total in DB)"},
      {{}, 0, std::nullopt, "Speaker cache loaded: 0/0 requested speakers (0 refs)"},
      {{row("a", 0, {1, 0}, "A")},
       2,
       std::nullopt,
       "Speaker cache loaded: 1/2 requested speakers (1 refs)"},
  };
  for (const auto& c : cases) {
    SpeakerMatcher matcher;
    fill(matcher, {cached("old", std::nullopt, {{1, 0}})});
    vorma::testing::LogCapture logs(log::Level::Info);
    load_speaker_cache(matcher, c.rows, c.requested, c.total);
    EXPECT_TRUE(logs.contains(c.line)) << c.line;
    // A load without rows still clears the old entry, so the cache ends up empty rather than
    // unchanged.
    EXPECT_EQ(matcher.snapshot().size(), c.rows.empty() ? 0u : 1u) << c.line;
  }
}

TEST(LoadSpeakerCache, DecodesTheBlobOnce) {
  SpeakerMatcher matcher;
  auto odd = row("a", 0, {}, std::nullopt);
  // The first eight bytes hold the two floats expected below; the last two are too few for another
  // float and are ignored.
  odd.embedding = {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40, 0x01, 0x02}; // 10 bytes
  load_speaker_cache(matcher, std::vector{odd}, 1, std::nullopt);
  EXPECT_EQ(matcher.snapshot().at(0).references.at(0).embedding, (Embedding{1.0f, 2.0f}));
}

// The framework builds a new fixture object for each test, so edits made in one never reach the
// next.
class MatcherMutations : public ::testing::Test {
protected:
  void SetUp() override {
    // The references get slots by position, starting at 0: a holds slots 0 and 1, while b and c
    // hold slot 0 only.
    fill(matcher, {cached("a", "Ann", {{1, 0}, {0, 1}}), cached("b", std::nullopt, {{1, 1}}),
                   cached("c", "Cay", {{0, 1}})});
  }
  SpeakerMatcher matcher;
};

TEST_F(MatcherMutations, UpsertReplacesASlotOrAppends) {
  // Speaker a has slot 1 but no slot 2, so the first two calls cover replacing and appending
  // within an entry. Neither d nor e is cached, so each becomes a new entry at the end, and d
  // keeps the slot number it was given.
  matcher_upsert_reference(matcher, "a", 1, Embedding{0.5f, 0.5f}, "New label");
  matcher_upsert_reference(matcher, "a", 2, Embedding{0, -1}, std::nullopt);
  matcher_upsert_reference(matcher, "b", 0, Embedding{2, 2}, "Bob");
  matcher_upsert_reference(matcher, "d", 1, Embedding{3, 3}, "Dee");
  matcher_upsert_reference(matcher, "e", 0, Embedding{4, 4}, std::nullopt);
  EXPECT_EQ(matcher.snapshot(),
            (std::vector<CachedSpeaker>{
                // The slot is replaced in place and the cached label stays.
                CachedSpeaker{"a", {{0, {1, 0}}, {1, {0.5f, 0.5f}}, {2, {0, -1}}}, "Ann"},
                // An unlabelled entry takes the first label given.
                CachedSpeaker{"b", {{0, {2, 2}}}, "Bob"},
                CachedSpeaker{"c", {{0, {0, 1}}}, "Cay"},
                CachedSpeaker{"d", {{1, {3, 3}}}, "Dee"},
                CachedSpeaker{"e", {{0, {4, 4}}}, std::nullopt},
            }));
}

TEST_F(MatcherMutations, DropSlot) {
  matcher_drop_slot(matcher, "a", 2);      // a slot it lacks
  matcher_drop_slot(matcher, "nobody", 0); // a speaker it lacks
  EXPECT_EQ(matcher.snapshot().at(0), cached("a", "Ann", {{1, 0}, {0, 1}}));
  // Removing slot 0 does not shift the rest: the remaining reference is still slot 1.
  matcher_drop_slot(matcher, "a", 0);
  EXPECT_EQ(matcher.snapshot().at(0), (CachedSpeaker{"a", {{1, {0, 1}}}, "Ann"}));
  matcher_drop_slot(matcher, "b", 0); // its only slot: the entry goes
  EXPECT_EQ(ids_of(matcher), (std::vector<std::string>{"a", "c"}));
}

TEST_F(MatcherMutations, EvictRenameAndLookups) {
  evict_speaker_from_matcher(matcher, "nobody");
  EXPECT_EQ(ids_of(matcher), (std::vector<std::string>{"a", "b", "c"}));
  evict_speaker_from_matcher(matcher, "b");
  EXPECT_EQ(ids_of(matcher), (std::vector<std::string>{"a", "c"}));

  matcher_rename_speaker(matcher, "a", "Anna");
  // An empty label clears the cached one. Afterwards cached_speaker_label gives the same empty
  // answer for c as for an unknown speaker, and only matcher_has_speaker can tell the two apart.
  matcher_rename_speaker(matcher, "c", std::nullopt);
  matcher_rename_speaker(matcher, "nobody", "X");
  EXPECT_EQ(cached_speaker_label(matcher, "a"), "Anna");
  EXPECT_EQ(cached_speaker_label(matcher, "c"), std::nullopt);
  EXPECT_EQ(cached_speaker_label(matcher, "nobody"), std::nullopt);
  // Renaming an unknown speaker must not create an entry for it.
  EXPECT_EQ(ids_of(matcher), (std::vector<std::string>{"a", "c"}));

  EXPECT_TRUE(matcher_has_speaker(matcher, "a"));
  EXPECT_FALSE(matcher_has_speaker(matcher, "b"));
}

// The load paths against a real library.
constexpr std::string_view kAnn = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr std::string_view kBob = "bbbbbbbb-0000-4000-8000-000000000002";
constexpr std::string_view kCay = "cccccccc-0000-4000-8000-000000000003";
constexpr std::string_view kMeeting = "7f3c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";

// Builds an SQL blob literal with two hex digits per byte. The zero padding matters: a byte below
// 16 printed as a single digit would shift all the digits after it.
std::string blob_literal(const Embedding& values) {
  std::string hex = "X'";
  for (auto byte : inference::embedding_to_blob(values))
    hex += fmt::format("{:02x}", byte);
  return hex + "'";
}

class MatcherLoads : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    // The base class has to be set up first, because the inserts below already run against its
    // library.
    LibraryTest::SetUp();
    exec(fmt::format("INSERT INTO speaker (id, label) VALUES ('{}', 'Ann'), ('{}', NULL), "
                     "('{}', 'Cay')",
                     kAnn, kBob, kCay));
    // Ann gets two references and Cay one, while Bob stays without any. That makes three rows but
    // only two speakers with references, which is the total in the log lines below.
    reference(kAnn, 0, {1, 0});
    reference(kAnn, 1, {0, 1});
    reference(kCay, 2, {0.5f, 0.5f});
  }
  void reference(std::string_view speaker, int slot, const Embedding& values) {
    exec(fmt::format("INSERT INTO voice_reference (speakerId, slot, embedding, duration, "
                     "createdAt) VALUES ('{}', {}, {}, 8.0, 1)",
                     speaker, slot, blob_literal(values)));
  }
  std::vector<std::string> load(std::vector<std::string> ids) {
    load_matcher_references(matcher, pool(), ids);
    return ids_of(matcher);
  }
  SpeakerMatcher matcher;
};

TEST_F(MatcherLoads, LoadsTheListedSpeakersWithTheStoredTotal) {
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::string> entries;
    std::string line;
  };
  // The last row asks for Cay before Ann and still expects Ann first, so the order of the cache
  // does not follow the order of the request. Bob is requested but has no references, hence 1/2 in
  // the row before it.
  const std::vector<Case> cases = {
      {{}, {}, "Speaker cache loaded: 0/0 requested speakers (0 refs, 2 total in DB)"},
      {{std::string(kAnn), std::string(kBob)},
       {std::string(kAnn)},
       "Speaker cache loaded: 1/2 requested speakers (2 refs, 2 total in DB)"},
      {{std::string(kCay), std::string(kAnn)},
       {std::string(kAnn), std::string(kCay)},
       "Speaker cache loaded: 2/2 requested speakers (3 refs, 2 total in DB)"},
  };
  for (const auto& c : cases) {
    // Put in again for every row, so that each load, even one for an empty list, has something to
    // replace.
    fill(matcher, {cached("stale", "Old", {{1, 0}})});
    vorma::testing::LogCapture logs(log::Level::Info);
    EXPECT_EQ(load(c.ids), c.entries) << c.line;
    EXPECT_TRUE(logs.contains(c.line)) << c.line;
  }
  EXPECT_EQ(matcher.snapshot().at(0),
            (CachedSpeaker{std::string(kAnn), {{0, {1, 0}}, {1, {0, 1}}}, "Ann"}));
}

TEST_F(MatcherLoads, AFailedReadKeepsTheEarlierBank) {
  load({std::string(kAnn)});
  // Without the table the query itself fails. That differs from a query that finds no rows, which
  // would empty the cache.
  exec("DROP TABLE voice_reference");
  vorma::testing::LogCapture logs(log::Level::Info);
  // Cay was asked for, yet Ann is still the one cached: the earlier bank is given up only once a
  // read has succeeded.
  EXPECT_EQ(load({std::string(kCay)}), std::vector<std::string>{std::string(kAnn)});
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, log::Level::Error);
  EXPECT_TRUE(
      logs.lines()[0].message.starts_with("Failed to load voice references from database: "))
      << logs.lines()[0].message;
}

TEST_F(MatcherLoads, PromoteAddsOrRefreshesOneSpeaker) {
  // Ann is cached with slot 1 changed and a slot 2 the library lacks.
  fill(matcher, {cached(std::string(kAnn), std::nullopt, {{9, 9}, {8, 8}, {7, 7}})});
  vorma::testing::LogCapture logs(log::Level::Info);
  promote_speaker(matcher, pool(), kBob); // no references: nothing, not even a line
  EXPECT_TRUE(logs.lines().empty());
  promote_speaker(matcher, pool(), kAnn);
  promote_speaker(matcher, pool(), kCay);
  // Promotion merges slot by slot into a cached entry: {9, 9} becomes {1, 0}, {8, 8} becomes {0,
  // 1}, slot 2 keeps {7, 7}, and the missing label is filled in. Cay was not cached and is
  // appended.
  EXPECT_EQ(matcher.snapshot(),
            (std::vector<CachedSpeaker>{
                CachedSpeaker{std::string(kAnn), {{0, {1, 0}}, {1, {0, 1}}, {2, {7, 7}}}, "Ann"},
                CachedSpeaker{std::string(kCay), {{2, {0.5f, 0.5f}}}, "Cay"},
            }));
  // The refs=2 counts what was read from the library, not the three slots Ann holds afterwards.
  EXPECT_TRUE(logs.contains("Promoted speaker into matcher cache: id=aaaaaaaa, refs=2"));
  EXPECT_TRUE(logs.contains("Promoted speaker into matcher cache: id=cccccccc, refs=1"));
}

TEST_F(MatcherLoads, AFailedPromotionChangesNothing) {
  fill(matcher, {cached(std::string(kAnn), "Ann", {{9, 9}})});
  exec("DROP TABLE voice_reference");
  vorma::testing::LogCapture logs(log::Level::Info);
  promote_speaker(matcher, pool(), kAnn);
  EXPECT_EQ(matcher.snapshot(),
            (std::vector<CachedSpeaker>{cached(std::string(kAnn), "Ann", {{9, 9}})}));
  ASSERT_EQ(logs.lines().size(), 1u);
  // A failed promotion is only a warning, while a failed load of the whole list is logged as an
  // error.
  EXPECT_EQ(logs.lines()[0].level, log::Level::Warn);
  EXPECT_TRUE(logs.lines()[0].message.starts_with(
      fmt::format("Failed to load voice refs for speaker {}: ", kAnn)))
      << logs.lines()[0].message;
}

TEST_F(MatcherLoads, MeetingMatcherHoldsTheMeetingsVoices) {
  // Three voices speak in the meeting, but Bob has no references and Cay has been removed from it,
  // so only Ann is left. The numbered placeholders let the meeting and speaker ids be used more
  // than once.
  exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{0}', 10, 'ended'); "
                   "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                   "endTime, createdAt) VALUES ('s1', '{0}', '{1}', 'system', 'x', 0, 9, 1), "
                   "('s2', '{0}', '{2}', 'system', 'y', 9, 12, 1), "
                   "('s3', '{0}', '{3}', 'system', 'z', 12, 20, 1); "
                   "INSERT INTO meeting_removed_speaker (meetingId, speakerId, removedAt) VALUES "
                   "('{0}', '{3}', 1)",
                   kMeeting, kAnn, kBob, kCay));
  auto working = build_meeting_matcher(pool(), kMeeting);
  ASSERT_TRUE(working);
  // The result is a matcher of its own, so work on one meeting does not touch the shared cache.
  EXPECT_NE(working.get(), &matcher);
  EXPECT_EQ(ids_of(*working), std::vector<std::string>{std::string(kAnn)});
}

} // namespace
} // namespace vorma::app::speaker
