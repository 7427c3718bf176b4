/*
 * Checks the voice reference store by seeding rows through fixture helpers, calling the store,
 * then comparing its return values with what SQL reads back from the table. The fixture's pool
 * gives both sides the same database, so a refusal is judged by its error text and by the
 * unchanged rows. Later tests add speaker matchers, filled by hand, to show that the cache follows
 * the database after a delete or a load and stays as it was when the delete fails. Tests that
 * expect a warning start a log capture before the call that logs it.
 */
#include "app/speaker/store/voice_refs.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/speaker/matcher.h"
#include "app/speaker/testing/vrs_fixture.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::speaker::store {
namespace {

using testing::vrs::blob_of;
using testing::vrs::kMeeting;
using testing::vrs::Line;
using testing::vrs::Ref;
using Ids = std::vector<std::string>;

// Seeds three speakers on top of the base library. s3 gets no label, so the matcher reads can show
// that a missing label comes back as nullopt instead of an empty string.
class VoiceRefs : public testing::vrs::VoiceRefLibrary {
protected:
  void SetUp() override {
    VoiceRefLibrary::SetUp();
    speaker("s1", "Ann");
    speaker("s2", "Bob");
    speaker("s3");
  }

  // The slot search works on a connection, not on the pool, so this helper holds the writer until
  // the search has returned. A failure to get the writer comes back as the helper's own error.
  Result<std::optional<std::int32_t>> next_slot(std::string_view speaker_id) {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool().lock_writer());
    return next_free_voice_ref_slot(writer.connection(), speaker_id);
  }

  // A failed lock and a failed query both end as nullopt, so comparing the result with a real time
  // fails the expectation instead of dereferencing an error.
  std::optional<double> stored_created_at(std::string_view speaker_id, int slot) {
    auto writer = pool().lock_writer();
    if (!writer) return std::nullopt;
    auto value = database::query_value<double>(
        writer->connection(),
        "SELECT createdAt FROM voice_reference WHERE speakerId = ?1 AND slot = ?2", speaker_id,
        slot);
    return value ? *value : std::nullopt;
  }

  // Uses fixed values for what the tests don't vary: blob_of(3), no clip, 7.5 seconds, created at
  // 200 and ambiguous. InsertStoresEveryColumnAndLeavesReviewedAtEmpty spells the same values out
  // in its expected row, so change them together.
  Status insert(std::string_view speaker_id, std::int32_t slot,
                const VoiceReferenceProvenance& provenance) {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool().lock_writer());
    const auto embedding = blob_of(3);
    return insert_voice_ref_from_segment(writer.connection(), speaker_id, slot, embedding,
                                         std::nullopt, 7.5, 200, true, provenance);
  }
};

TEST_F(VoiceRefs, NextFreeSlotIsTheLowestUnused) {
  // {0, 2} expects 1 and {1, 2} expects 0, so a gap must be filled first; counting the rows or
  // taking the highest slot plus one would give 2 or 3 there. The full set expects nullopt, which
  // is a successful result and not an error.
  const struct {
    std::vector<int> used;
    std::optional<std::int32_t> next;
  } cases[] = {
      {{}, 0}, {{0}, 1}, {{0, 2}, 1}, {{1, 2}, 0}, {{0, 1, 2}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The cases share one database, so the rows of the previous case have to go before the next
    // one is set up.
    exec("DELETE FROM voice_reference");
    for (int slot : c.used)
      voice_ref("s1", slot);
    voice_ref("s2", 0); // another speaker's slots do not count
    auto next = next_slot("s1");
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(*next, c.next) << "used " << c.used.size();
  }
}

TEST_F(VoiceRefs, InsertStoresEveryColumnAndLeavesReviewedAtEmpty) {
  // The line must exist before the insert names it as its segment, because a missing line is
  // refused just like a copied one.
  line({.id = "g1", .speaker = "s1"});
  ASSERT_TRUE(insert("s1", 1, {std::string(kMeeting), "g1", "microphone"}));
  // hex() prints bare digits, so substr(2, 32) drops the first two characters of the SQL literal
  // and keeps 32 digits, which are 16 bytes. The final NULL is reviewedAt, which a plain insert
  // leaves unset.
  EXPECT_EQ(rows("SELECT speakerId, slot, hex(embedding), audioClip, duration, createdAt, "
                 "ambiguous, meetingId, segmentId, source, reviewedAt FROM voice_reference"),
            fmt::format("s1|1|{}|NULL|7.5|200.0|1|{}|g1|microphone|NULL",
                        testing::vrs::sql_blob(blob_of(3)).substr(2, 32), kMeeting));

  // A taken slot fails through the key, naming the speaker and the slot.
  auto taken = insert("s1", 1, {});
  // The empty provenance names no segment, so the copied check is not involved and the error has
  // to come from the INSERT itself.
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().message.starts_with("Failed to insert voice reference (s1, slot 1): "))
      << taken.error().message;
}

TEST_F(VoiceRefs, InsertFromACopiedOrUnknownLineIsRefused) {
  line({.id = "own", .speaker = "s1"});
  line({.id = "copy", .speaker = "s1", .copied = true});
  const struct {
    const char* name;
    std::optional<std::string> segment;
    bool stored;
  } cases[] = {
      {"own line", "own", true},
      {"no line named", std::nullopt, true},
      {"copied line", "copy", false},
      {"missing line", "gone", false},
  };
  // Own line and no line at all are stored; copied and missing lines are refused with one and the
  // same text, so a caller can't tell the two apart by the message.
  for (const auto& c : cases) {
    exec("DELETE FROM voice_reference");
    auto done = insert("s1", 0, {std::nullopt, c.segment, std::nullopt});
    EXPECT_EQ(done.has_value(), c.stored) << c.name;
    // Both conditions are needed: error() may be read only on a failed result, and c.segment is
    // dereferenced below, which is valid because the case without a segment is one that expects
    // storing.
    if (!c.stored && !done) {
      EXPECT_EQ(done.error().message,
                fmt::format("A copied line can't make a voice reference ({})", *c.segment))
          << c.name;
    }
    // Counting the rows as well shows that a refusal happened before anything was written, not
    // after.
    EXPECT_EQ(rows("SELECT count(*) FROM voice_reference"), c.stored ? "1" : "0") << c.name;
  }
}

TEST_F(VoiceRefs, InsertIsRefusedWhenTheCopiedCheckCannotRun) {
  // A connection without a segment table: the check fails, and must not let
  // the reference through although the insert itself would succeed.
  vorma::testing::TempFolder dir{"vorma-vrs"};
  // Opens a separate database outside the fixture's pool, because the pool's schema has the
  // segment table that must be absent here.
  auto conn = database::Connection::open((dir.path() / "bare.sqlite").string(),
                                         database::Connection::Mode::ReadWrite);
  ASSERT_TRUE(conn);
  // The table has no keys or constraints, so nothing in it can reject the row and a refusal can
  // come only from the copied check.
  ASSERT_TRUE(conn->execute(
      "CREATE TABLE voice_reference (speakerId TEXT, slot INTEGER, embedding BLOB, audioClip "
      "BLOB, duration REAL, createdAt REAL, ambiguous INTEGER, meetingId TEXT, segmentId TEXT, "
      "source TEXT, reviewedAt REAL)"));
  const auto embedding = blob_of(1);
  // The returned error carries the ordinary refusal text, so the database's real reason can be
  // seen only in the log. The capture has to be in place before the call.
  vorma::testing::LogCapture logs;
  auto refused = insert_voice_ref_from_segment(*conn, "s1", 0, embedding, std::nullopt, 8, 1, false,
                                               {std::nullopt, "g1", std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "A copied line can't make a voice reference (g1)");
  EXPECT_TRUE(logs.contains("no such table: segment"));
  EXPECT_EQ(database::testing::rows_text(*conn, "SELECT count(*) FROM voice_reference"), "0");

  // The counterpart: the same arguments without a segment id skip the check and are stored, which
  // proves that the table would have taken the refused row.
  ASSERT_TRUE(
      insert_voice_ref_from_segment(*conn, "s1", 0, embedding, std::nullopt, 8, 1, false, {}));
  EXPECT_EQ(database::testing::rows_text(*conn, "SELECT count(*) FROM voice_reference"), "1");
}

TEST_F(VoiceRefs, FrontEndListJoinsProvenanceInSlotOrder) {
  meeting("m2", "Retro");
  line({.id = "g1", .speaker = "s1", .text = "hello there"});
  // Slot 2 is written before slot 0, so the expected order below can't come from insertion order.
  voice_ref("s1", 2,
            {.clip = std::vector<std::uint8_t>(64, 0),
             .duration = 7.5,
             .created_at = 300,
             .ambiguous = true,
             .meeting = std::string(kMeeting),
             .segment = "g1",
             .source = "microphone"});
  voice_ref("s1", 0, {.created_at = 50, .meeting = "m2"}); // carried over: no clip, duration 0
  // Must stay out of the result; the size check of 2 would fail if the read were not limited to
  // s1.
  voice_ref("s2", 1);

  auto refs = fetch_voice_references(pool(), "s1");
  ASSERT_TRUE(refs) << refs.error().message;
  ASSERT_EQ(refs->size(), 2u);
  // Slot 0 has a meeting but no segment, so the title is filled while the segment's id and text
  // stay null: each join may miss without dropping the row.
  EXPECT_EQ((*refs)[0], (VoiceReferenceInfo{"s1", 0, false, 0.0, 50, false, "m2", "Retro",
                                            std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ((*refs)[1], (VoiceReferenceInfo{"s1", 2, true, 7.5, 300, true, std::string(kMeeting),
                                            "Weekly", "g1", "hello there", "microphone"}));

  // The provenance meeting deleted: its id and title read as null.
  exec("DELETE FROM meeting WHERE id = 'm2'");
  // The reference itself outlives its meeting, which is why index 0 is still the slot 0 row here.
  refs = fetch_voice_references(pool(), "s1");
  ASSERT_TRUE(refs);
  EXPECT_EQ((*refs)[0].meeting_id, std::nullopt);
  EXPECT_EQ((*refs)[0].meeting_title, std::nullopt);
}

TEST_F(VoiceRefs, InfoJsonKeepsKeyOrderAndWritesNulls) {
  // JSON has no NaN, so the duration must be written as null and not break the document. The title
  // and the text are left empty to show that a null field keeps its key.
  const VoiceReferenceInfo info{"s1",    1,
                                true,    std::numeric_limits<double>::quiet_NaN(),
                                12.5,    false,
                                "m",     std::nullopt,
                                "g",     std::nullopt,
                                "system"};
  // Compares the dumped text and not parsed objects, since a comparison by key could miss a change
  // in key order.
  EXPECT_EQ(voice_reference_info_json(info).dump(),
            R"({"speakerId":"s1","slot":1,"hasAudio":true,"duration":null,"createdAt":12.5,)"
            R"("ambiguous":false,"meetingId":"m","meetingTitle":null,"segmentId":"g",)"
            R"("segmentText":null,"source":"system"})");
}

TEST_F(VoiceRefs, CompleteRowReadsEveryColumnForAMerge) {
  line({.id = "g1", .speaker = "s1"});
  voice_ref("s1", 0, {.embedding = blob_of(4)});
  voice_ref("s1", 1,
            {.embedding = blob_of(6),
             .clip = std::vector<std::uint8_t>{1, 2, 3, 4},
             .duration = 9.5,
             .created_at = 300,
             .ambiguous = true,
             .meeting = std::string(kMeeting),
             .segment = "g1",
             .source = "system"});
  // Stamps slot 1 alone, so the two rows cover both an empty and a set reviewedAt.
  exec("UPDATE voice_reference SET reviewedAt = 301 WHERE slot = 1");

  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  // The columns must stay in this order, because the row reader goes by position. The literal
  // SELECT further down works for the same reason, although its columns have no matching names.
  auto stmt = (*writer)->prepare("SELECT embedding, audioClip, duration, createdAt, ambiguous, "
                                 "meetingId, segmentId, source, reviewedAt FROM voice_reference "
                                 "WHERE speakerId = 's1' ORDER BY slot");
  ASSERT_TRUE(stmt);
  std::vector<StoredVoiceReference> read;
  // A failed step ends the loop just like the last row does. The comparison of the whole list
  // below would then catch the missing rows.
  while (stmt->step().value_or(false)) {
    auto ref = stored_voice_reference_from_row(*stmt);
    ASSERT_TRUE(ref) << ref.error().message;
    read.push_back(std::move(*ref));
  }
  // ambiguous is compared as the integer 1, since a carried row keeps the stored number and not a
  // bool.
  EXPECT_EQ(read, (std::vector<StoredVoiceReference>{
                      {blob_of(4), std::nullopt, 0, 100, 0, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt},
                      {blob_of(6), std::vector<std::uint8_t>{1, 2, 3, 4}, 9.5, 300, 1,
                       std::string(kMeeting), "g1", "system", 301},
                  }));

  // A value of the wrong type ends the read with its error.
  auto bad = (*writer)->prepare("SELECT 'text', NULL, 1, 1, 0, NULL, NULL, NULL, NULL");
  // Text stands where the embedding blob belongs, so the reader has to report an error instead of
  // taking the characters as bytes.
  ASSERT_TRUE(bad && bad->step().value_or(false));
  EXPECT_FALSE(stored_voice_reference_from_row(*bad));
}

TEST_F(VoiceRefs, MatcherReadsOrderBySpeakerAndSlotAndSkipUnreadableRows) {
  // Rows go in out of order, s2 before s1 and slot 2 before slot 0, so the expected lists prove
  // the sorting by speaker and then slot.
  voice_ref("s2", 1, {.embedding = blob_of(21), .created_at = 5});
  voice_ref("s1", 2,
            {.embedding = blob_of(12), .clip = std::vector<std::uint8_t>(4, 1), .duration = 8});
  voice_ref("s1", 0, {.embedding = blob_of(10)});
  voice_ref("s3", 0, {.embedding = blob_of(30)});
  const VoiceReferenceEmbedding s1_0{"s1", 0, blob_of(10), "Ann", false, 0, 100};
  const VoiceReferenceEmbedding s1_2{"s1", 2, blob_of(12), "Ann", true, 8, 100};
  const VoiceReferenceEmbedding s2_1{"s2", 1, blob_of(21), "Bob", false, 0, 5};
  const VoiceReferenceEmbedding s3_0{"s3", 0, blob_of(30), std::nullopt, false, 0, 100};
  using Rows = std::vector<VoiceReferenceEmbedding>;

  auto one = fetch_speaker_voice_references(pool(), "s1");
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(*one, (Rows{s1_0, s1_2}));

  auto all = fetch_all_voice_references(pool());
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(*all, (Rows{s1_0, s1_2, s2_1, s3_0}));

  // s3 is listed twice and nobody has no rows: a repeated id must not repeat its references, an
  // unknown id is no error, and the result follows speaker order, not the order of the list.
  const Ids listed{"s3", "s1", "nobody", "s3"};
  auto some = fetch_voice_references_for_speakers(pool(), listed);
  ASSERT_TRUE(some) << some.error().message;
  EXPECT_EQ(*some, (Rows{s1_0, s1_2, s3_0}));

  auto none = fetch_voice_references_for_speakers(pool(), {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // A row that does not map is left out with a warning; the rest still reads.
  exec("UPDATE voice_reference SET duration = 'long' WHERE speakerId = 's1' AND slot = 2");
  // SQLite has kept the word 'long' in the duration column as text, so the row still exists but
  // can't be read as a number.
  vorma::testing::LogCapture logs;
  all = fetch_all_voice_references(pool());
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (Rows{s1_0, s2_1, s3_0}));
  EXPECT_TRUE(logs.contains("Skipping malformed voice reference row: "));
  // The front end's list skips the broken row too: of s1's slots 0 and 2 only slot 0 is left.
  auto info = fetch_voice_references(pool(), "s1");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size(), 1u);
}

TEST_F(VoiceRefs, CountAndMembership) {
  auto count = count_speakers_with_voice_refs(pool());
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0u);

  voice_ref("s1", 0);
  voice_ref("s1", 1);
  voice_ref("s3", 2);
  count = count_speakers_with_voice_refs(pool());
  ASSERT_TRUE(count);
  // Three rows but two speakers, so the count must be over distinct speakers.
  EXPECT_EQ(*count, 2u);

  // s2 has no reference and drops out, and s1, although asked for twice, comes back once.
  const Ids asked{"s2", "s1", "s3", "s1"};
  auto with = speaker_ids_with_voice_refs(pool(), asked);
  ASSERT_TRUE(with) << with.error().message;
  // The query promises no order, so the ids are sorted before the comparison.
  std::sort(with->begin(), with->end());
  EXPECT_EQ(*with, (Ids{"s1", "s3"}));

  auto empty = speaker_ids_with_voice_refs(pool(), {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(VoiceRefs, LearnedInMeetingLooksAtEachSpeakersEarliestReference) {
  meeting("m2");
  speaker("s4");
  // s1: earliest from this meeting. s2: earliest from another meeting, a later
  // one from this one. s3: earliest from no meeting, inside the window (at its
  // end). s4: from no meeting, before the window.
  voice_ref("s1", 0, {.created_at = 10, .meeting = std::string(kMeeting)});
  voice_ref("s1", 1, {.created_at = 20, .meeting = "m2"});
  voice_ref("s2", 0, {.created_at = 10, .meeting = "m2"});
  voice_ref("s2", 1, {.created_at = 20, .meeting = std::string(kMeeting)});
  voice_ref("s3", 0, {.created_at = 600});
  voice_ref("s4", 0, {.created_at = 99});

  const Ids asked{"s1", "s2", "s3", "s4"};
  // With the window 100 to 600, s1 counts although its time of 10 lies outside, because its
  // earliest reference names the meeting. s2 fails on its earliest, from m2, whatever came later.
  // s3 at 600 shows that the end is included, and s4 at 99 just misses the start.
  auto learned = speaker_ids_learned_in_meeting(pool(), asked, kMeeting, 100, 600);
  ASSERT_TRUE(learned) << learned.error().message;
  std::sort(learned->begin(), learned->end());
  EXPECT_EQ(*learned, (Ids{"s1", "s3"}));

  // The window would take in s3 and s4, so the empty answer comes from the empty list.
  auto empty = speaker_ids_learned_in_meeting(pool(), {}, kMeeting, 0, 1e9);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(VoiceRefs, ReviewedStoreTakesTheNextSlotStampedReviewed) {
  line({.id = "g1", .speaker = "s1"});
  voice_ref("s1", 0);
  voice_ref("s1", 1);
  const auto embedding = blob_of(5);
  const std::vector<std::uint8_t> clip(640, 7);
  // The store takes the time itself, so the test can only set a lower bound, read before the call.
  const double before = now_seconds();
  auto stored = store_reviewed_voice_ref(pool(), "s1", embedding, std::span(clip), 7.25,
                                         {std::string(kMeeting), "g1", "microphone"});
  ASSERT_TRUE(stored) << stored.error().message;
  ASSERT_TRUE(*stored);
  EXPECT_EQ((*stored)->slot, 2);
  EXPECT_GE((*stored)->created_at, before);
  // The comparison inside SQL yields 1 only when both columns hold the same moment, so one clock
  // value must serve for both. A reference the user chose is stored as not ambiguous.
  EXPECT_EQ(rows("SELECT createdAt = reviewedAt, duration, ambiguous, length(audioClip), "
                 "segmentId, source FROM voice_reference WHERE slot = 2"),
            "1|7.25|0|640|g1|microphone");
  // The caller gets the exact stored time back, not a second reading of the clock.
  EXPECT_EQ(stored_created_at("s1", 2), (*stored)->created_at);

  // Full: nothing, and the table as it was.
  const std::string before_full = rows("SELECT * FROM voice_reference ORDER BY slot");
  // A full speaker is a success holding an empty optional, so callers must check both layers: the
  // result for errors, then the optional for a slot.
  auto full = store_reviewed_voice_ref(pool(), "s1", embedding, std::nullopt, 0, {});
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_FALSE(*full);
  EXPECT_EQ(rows("SELECT * FROM voice_reference ORDER BY slot"), before_full);
}

TEST_F(VoiceRefs, ReviewedStoreOfACopiedLineStoresNothing) {
  line({.id = "copy", .speaker = "s1", .copied = true});
  const auto embedding = blob_of(5);
  auto refused = store_reviewed_voice_ref(pool(), "s1", embedding, std::nullopt, 8,
                                          {std::string(kMeeting), "copy", "microphone"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "A copied line can't make a voice reference (copy)");
  // "NULL" is how the helper shows that no slot is in use; the refusal inside the transaction left
  // no row behind.
  EXPECT_EQ(slots_of("s1"), "NULL");
}

// Two speakers cached with slots 0 and 1 of s1 and slot 0 of s2.
void fill(SpeakerMatcher& matcher) {
  *matcher.lock() = {{"s1", {{0, {1, 0}}, {1, {0, 1}}}, "Ann"}, {"s2", {{0, {1, 1}}}, "Bob"}};
}

TEST_F(VoiceRefs, DeleteRemovesTheRowThenTheSlotFromBothMatchers) {
  voice_ref("s1", 0);
  voice_ref("s1", 1);
  SpeakerMatcher active, candidate;
  fill(active);
  fill(candidate);

  ASSERT_TRUE(delete_voice_reference(pool(), active, candidate, "s1", 0));
  EXPECT_EQ(slots_of("s1"), "1");
  // Slot 1 keeps its number after slot 0 is gone; references are not moved down, so cache and
  // table go on naming the same slot.
  const std::vector<CachedSpeaker> after{{"s1", {{1, {0, 1}}}, "Ann"},
                                         {"s2", {{0, {1, 1}}}, "Bob"}};
  EXPECT_EQ(active.snapshot(), after);
  EXPECT_EQ(candidate.snapshot(), after);

  // An empty slot deletes fine and still brings the matchers in step.
  fill(active);
  // The row is already gone and the candidate no longer has slot 0 either, so neither a delete
  // that matches nothing nor a matcher without the slot may fail.
  ASSERT_TRUE(delete_voice_reference(pool(), active, candidate, "s1", 0));
  EXPECT_EQ(active.snapshot(), after);
}

TEST_F(VoiceRefs, FailedDeleteLeavesTheMatchers) {
  voice_ref("s1", 0);
  // The trigger aborts the delete with the text 'kept', which comes back as the last part of the
  // error message.
  exec("CREATE TRIGGER keep_refs BEFORE DELETE ON voice_reference "
       "BEGIN SELECT RAISE(ABORT, 'kept'); END");
  SpeakerMatcher active, candidate;
  fill(active);
  fill(candidate);
  const auto before = active.snapshot();

  auto failed = delete_voice_reference(pool(), active, candidate, "s1", 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to delete voice reference (s1, slot 0): kept");
  // The matchers are touched only after the database has succeeded. Dropping the slot first would
  // leave them without a reference that the table still holds.
  EXPECT_EQ(active.snapshot(), before);
  EXPECT_EQ(candidate.snapshot(), before);
  EXPECT_EQ(slots_of("s1"), "0");
}

TEST_F(VoiceRefs, LoadMatcherCachesTheListedSpeakers) {
  const float a[] = {1, 0};
  const float b[] = {0, 1};
  // Real float vectors are packed here because loading unpacks them again: the snapshot below
  // expects {1, 0} and {0, 1}.
  voice_ref("s1", 1, {.embedding = inference::embedding_to_blob(a)});
  voice_ref("s2", 0, {.embedding = inference::embedding_to_blob(b)});
  voice_ref("s3", 0);
  SpeakerMatcher matcher;
  // Old entries are put in first, so the snapshot shows that loading replaces the cache: s1 had
  // slots 0 and 1 and ends with slot 1 alone, holding the new vector.
  fill(matcher);

  vorma::testing::LogCapture logs;
  const Ids listed{"s1", "s2", "nobody"};
  ASSERT_TRUE(load_matcher_for_speakers(matcher, pool(), listed));
  EXPECT_EQ(matcher.snapshot(), (std::vector<CachedSpeaker>{{"s1", {{1, {1, 0}}}, "Ann"},
                                                            {"s2", {{0, {0, 1}}}, "Bob"}}));
  // Two of the three listed ids have references, one each, which gives 2/3 and 2 refs. The total
  // of 3 also takes in s3, which was not asked for.
  EXPECT_TRUE(
      logs.contains("Speaker cache loaded: 2/3 requested speakers (2 refs, 3 total in DB)"));
}

} // namespace
} // namespace vorma::app::speaker::store
