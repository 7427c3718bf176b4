#include "app/sync/apply/apply_changeset.h"

#include <span>

#include <gtest/gtest.h>

#include "app/sync/apply/stored_row.h"
#include "app/sync/apply/testing/apply_fixture.h"
#include "app/sync/store/sync_rows.h"
#include "app/sync/store/sync_state.h"
#include "vorma-core/base64.h"

namespace vorma::app::sync {
namespace {

using namespace testing;
using vorma::sync::Changeset;
using vorma::sync::RowChange;

constexpr std::string_view kSeg1 = "seg-1";

class ApplyChangesetTest : public ApplyTest {
protected:
  RowChange meeting(std::string_view id, const std::string& clock = at(1000)) {
    return full_row("meeting", id, clock);
  }
  RowChange segment(std::string_view id, std::string_view meeting_id,
                    const std::string& clock = at(1000)) {
    return full_row("segment", id, clock, {{"meetingId", std::string(meeting_id)}});
  }
};

TEST_F(ApplyChangesetTest, RefusesOutsideATransaction) {
  auto writer = pool().lock_writer();
  auto outcome = apply_changeset(writer->connection(), clock, changeset_of({meeting(kMeeting1)}),
                                 {.sender = device(0xaa), .now_ms = kApplyNowMs});
  EXPECT_EQ(outcome_text(outcome), "sync: apply needs an open transaction");
}

TEST_F(ApplyChangesetTest, SchemaFiveAppliesAndNewerIsHeldBeforeAnyCheck) {
  auto newer = changeset_of({some_fields("nowhere", "x", "bad clock", {{"a", 1}})});
  newer.schema = 6;
  const auto before = snapshot();
  EXPECT_EQ(applied(newer), "newer_schema:6");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(applied(changeset_of({meeting(kMeeting1)})), "applied");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "1");
}

TEST_F(ApplyChangesetTest, RefusalsRefuseTheWholeChangesetAndWriteNothing) {
  struct Case {
    std::string name;
    Changeset changeset;
    std::string text;
  };
  std::vector<RowChange> good;
  for (int i = 0; i < 1000; ++i)
    good.push_back(
        full_row("tag", "tag-" + std::to_string(i), at(1000), {{"name", "T" + std::to_string(i)}}));
  auto with_unknown = good;
  with_unknown.insert(with_unknown.begin() + 500,
                      some_fields("speaker", "s1", at(1000), {{"label", "x"}}));

  Changeset refs_only = changeset_of({}, {meeting(kMeeting1)});
  Changeset refs_with_origin = refs_only;
  refs_with_origin.origins[std::string(kMeeting1)] = device_hex(0xaa);
  Changeset bad_origin = changeset_of({meeting(kMeeting1)});
  bad_origin.origins[std::string(kMeeting1)] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  Changeset no_origin = changeset_of({meeting(kMeeting1)});
  no_origin.origins.clear();
  Changeset stray_dictation_origin = changeset_of({meeting(kMeeting1)});
  stray_dictation_origin.dictation_origins["d-9"] = device_hex(0xaa);
  Changeset no_dictation_origin = changeset_of({full_row("dictation", "d-1", at(1000))});
  no_dictation_origin.dictation_origins.clear();
  Changeset origin_not_v4 = changeset_of({meeting(kMeeting1)});
  origin_not_v4.origins["../../etc"] = device_hex(0xaa);
  Changeset bad_clock = changeset_of({meeting(kMeeting1), segment(kSeg1, kMeeting1, "2026-01-01")});

  const std::vector<Case> cases = {
      {"unknown table among good rows", changeset_of(with_unknown),
       "sync: refused an unknown table"},
      {"meeting only in refs, with origin", refs_with_origin,
       "sync: refused an origin for a meeting it doesn't carry"},
      {"meeting only in refs, no origin", refs_only, "sync: refused a meeting without its origin"},
      {"meeting without origin", no_origin, "sync: refused a meeting without its origin"},
      {"origin not a device id", bad_origin, "sync: refused a bad origin"},
      {"dictation origin for nothing", stray_dictation_origin,
       "sync: refused an origin for a dictation it doesn't carry"},
      {"dictation without origin", no_dictation_origin,
       "sync: refused a dictation without its origin"},
      {"origin key that is no uuid", origin_not_v4, "sync: refused a bad id"},
      {"bad clock", bad_clock, "sync: refused a bad clock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = snapshot();
    EXPECT_EQ(applied(c.changeset), c.text);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(ApplyChangesetTest, TwoHundredThousandRowsInAllAreTheLimit) {
  // Lines of a meeting deleted here: accepted, and cheap to leave out.
  exec("INSERT INTO sync_sent VALUES ('" + std::string(kMeeting1) + "', 'x', 1)");
  auto line = [](int i) {
    return some_fields("segment", "s" + std::to_string(i), at(1000),
                       {{"meetingId", std::string(kMeeting1)}});
  };
  Changeset changeset;
  changeset.schema = 5;
  for (int i = 0; i < 150000; ++i)
    changeset.rows.push_back(line(i));
  for (int i = 150000; i < 200000; ++i)
    changeset.refs.push_back(line(i));
  EXPECT_EQ(applied(changeset), "applied");
  changeset.refs.push_back(line(200000));
  const auto before = snapshot();
  EXPECT_EQ(applied(changeset), "sync: refused too many rows");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ApplyChangesetTest, ALiveMeetingHoldsWithTheSmallestIdAndAMissingOneDoesNot) {
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('" + std::string(kMeeting3) +
       "', 1, 'recording'), ('" + std::string(kMeeting2) + "', 1, 'recording'), ('" +
       std::string(kMeeting1) + "', 1, 'ended')");
  const auto before = snapshot();
  EXPECT_EQ(applied(changeset_of(
                {segment("s3", kMeeting3), segment("s2", kMeeting2), segment("s1", kMeeting1)})),
            "live_meeting:" + std::string(kMeeting2));
  EXPECT_EQ(snapshot(), before);

  // A line stored under a live meeting holds even when the change does not name it.
  exec("INSERT INTO segment (id, meetingId, source, startTime, endTime, createdAt) VALUES "
       "('s3', '" +
       std::string(kMeeting3) + "', 'mic', 0, 1, 1)");
  EXPECT_EQ(applied(changeset_of({some_fields("segment", "s3", at(2000), {{"text", "x"}})})),
            "live_meeting:" + std::string(kMeeting3));

  const std::string absent = "44444444-4444-4444-8444-444444444444";
  EXPECT_EQ(applied(changeset_of({segment("s4", absent)})), "applied");
  EXPECT_EQ(rows("SELECT tbl, pk FROM sync_pending_row"), "segment|s4");
}

TEST_F(ApplyChangesetTest, AReceivedClockIsCappedTenMinutesAhead) {
  auto changeset = changeset_of({full_row("tag", "t1", at(kApplyNowMs + 20 * 60 * 1000, 7, 0xbb))});
  EXPECT_EQ(applied(changeset), "applied");
  EXPECT_EQ(clock.wall_ms, kApplyNowMs + 600000);
  EXPECT_EQ(clock.counter, 7u);
  EXPECT_EQ(clock.node, device(0x11));
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'hlc'"), vorma::sync::format_hlc(clock));
  // The field's recorded clock is capped the same way, node kept.
  EXPECT_NE(
      rows("SELECT clocks FROM sync_row WHERE tbl = 'tag'").find(at(kApplyNowMs + 600000, 7, 0xbb)),
      std::string::npos);
}

TEST_F(ApplyChangesetTest, ARefusedChangesetLeavesTheClockAlone) {
  const auto before = clock;
  auto changeset = changeset_of(
      {full_row("tag", "t1", at(kApplyNowMs)), some_fields("speaker", "s", at(1), {})});
  EXPECT_EQ(applied(changeset), "sync: refused an unknown table");
  EXPECT_EQ(clock, before);
}

TEST_F(ApplyChangesetTest, TablesApplyInOrderRefsFirst) {
  // The link names a tag carried in refs and a meeting carried later in rows.
  auto link = full_row("meeting_tag", std::string(kMeeting1) + "|t1", at(1000));
  auto changeset = changeset_of({link, meeting(kMeeting1), segment(kSeg1, kMeeting1)},
                                {full_row("tag", "t1", at(1000))});
  EXPECT_EQ(applied(changeset), "applied");
  EXPECT_EQ(rows("SELECT meetingId, tagId FROM meeting_tag"), std::string(kMeeting1) + "|t1");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_pending_row"), "0");
  EXPECT_EQ(rows("SELECT meetingId, origin FROM sync_sent"),
            std::string(kMeeting1) + "|" + device_hex(0xaa));
}

TEST_F(ApplyChangesetTest, ApplyingTheSameChangesetTwiceChangesNothing) {
  const std::string m(kMeeting1);
  auto changeset = changeset_of(
      {meeting(kMeeting1), segment(kSeg1, kMeeting1), segment("seg-2", kMeeting1),
       full_row("summary", "sum-1", at(1000), {{"meetingId", m}}),
       full_row("note", "note-1", at(1000), {{"meetingId", m}, {"segmentId", std::string(kSeg1)}}),
       full_row("action_point", "ap-1", at(1000), {{"sourceMeetingId", m}}),
       full_row("action_point_meeting", "ap-1|" + m, at(1000)),
       full_row("meeting_tag", m + "|t1", at(1000)), full_row("tag", "t1", at(1000)),
       full_row("dictation", "d-1", at(1000))});
  ASSERT_EQ(applied(changeset), "applied");
  EXPECT_EQ(
      rows("SELECT (SELECT count(*) FROM segment WHERE copied = 1), (SELECT count(*) FROM note),"
           " (SELECT count(*) FROM action_point_meeting), (SELECT count(*) FROM meeting_tag),"
           " (SELECT count(*) FROM sync_dictation_sent), (SELECT count(*) FROM meeting_copied)"),
      "2|1|1|1|1|1");
  const auto once = snapshot();
  ASSERT_EQ(applied(changeset), "applied");
  EXPECT_EQ(snapshot(), once);
}

class NewLineBatchTest : public ApplyTest {
protected:
  static RowChange line(int n, const std::string& clock, std::string text) {
    return full_row("segment", "line-" + std::to_string(n), clock,
                    {{"meetingId", std::string(kMeeting1)}, {"text", std::move(text)}});
  }

  // Each line's recorded digests are those of its stored values, as a read
  // of the stored line gives them.
  void expect_digests_of_stored_lines(const std::vector<std::string>& ids) {
    auto writer = pool().lock_writer();
    auto& conn = writer->connection();
    const auto* table = vorma::sync::find_sync_table("segment");
    for (const auto& id : ids) {
      SCOPED_TRACE(id);
      auto values = read_stored_row(conn, *table, id);
      ASSERT_TRUE(values && *values);
      auto state = read_sync_row(conn, "segment", id);
      ASSERT_TRUE(state && *state);
      ASSERT_EQ((*state)->hashes.size(), (*values)->size());
      for (std::size_t i = 0; i < (*values)->size(); ++i)
        EXPECT_EQ((*state)->hashes[i], field_digest((**values)[i])) << table->synced_columns[i];
    }
  }
};

// Lines whose values take every form a peer sends: whole seconds that the
// table keeps as reals, nulls, an embedding, texts beyond ASCII. What is
// recorded of each is what its stored values give.
TEST_F(NewLineBatchTest, EveryFormOfValueRecordsTheDigestsOfWhatIsStored) {
  std::string embedding_bytes(1024, '\0');
  for (std::size_t i = 0; i < embedding_bytes.size(); i += 4)
    embedding_bytes[i + 1] = static_cast<char>(i % 100); // small finite floats
  const std::string embedding = base64_encode(std::span(
      reinterpret_cast<const std::uint8_t*>(embedding_bytes.data()), embedding_bytes.size()));
  const std::vector<std::map<std::string, nlohmann::json>> forms = {
      {{"startTime", 5}, {"endTime", 6}, {"createdAt", 1767000000}},
      {{"startTime", 5.25}, {"language", nullptr}, {"wordTimings", nullptr}},
      {{"embedding", embedding}, {"embeddingWindowLenSec", 3}, {"embeddingAmbiguous", 1}},
      {{"embedding", nullptr}, {"text", "Grüße – 你好"}, {"important", 1}, {"redacted", 1}},
      {{"wordTimings", R"([{"w":"hi","s":0,"e":0.5}])"}, {"endTime", -1}},
  };
  std::vector<RowChange> changes = {full_row("meeting", kMeeting1, at(1000))};
  std::vector<std::string> ids;
  for (int n = 0; n < 200; ++n) {
    auto values = forms[static_cast<std::size_t>(n) % forms.size()];
    values["meetingId"] = std::string(kMeeting1);
    ids.push_back("line-" + std::to_string(n));
    changes.push_back(full_row("segment", ids.back(), at(1000, 0, 0xa0), values));
  }
  ASSERT_EQ(applied(changeset_of(changes)), "applied");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_row WHERE tbl = 'segment'"), "200");
  expect_digests_of_stored_lines(ids);

  const auto before = snapshot();
  ASSERT_EQ(applied(changeset_of(changes)), "applied");
  EXPECT_EQ(snapshot(), before);
}

// More lines than one insert takes, a line's later edit among them and a note
// on one of them after them: each line is stored once with the later value,
// searchable, marked as a copy's line, and the note finds its line.
TEST_F(NewLineBatchTest, ManyNewLinesMatchWhatLineByLineWritesGave) {
  std::vector<RowChange> changes = {full_row("meeting", kMeeting1, at(1000))};
  for (int n = 0; n < 300; ++n)
    changes.push_back(line(n, at(1000), "word" + std::to_string(n)));
  // Only its text: merged into the stored line, which a held-back line would not be.
  changes.insert(changes.begin() + 200,
                 some_fields("segment", "line-150", at(2000), {{"text", "later"}}));
  changes.push_back(full_row("note", "note-1", at(1000),
                             {{"meetingId", std::string(kMeeting1)}, {"segmentId", "line-299"}}));
  ASSERT_EQ(applied(changeset_of(changes)), "applied");

  EXPECT_EQ(rows("SELECT count(*), sum(copied) FROM segment"), "300|300");
  EXPECT_EQ(rows("SELECT text FROM segment WHERE id = 'line-150'"), "later");
  EXPECT_EQ(rows("SELECT s.id FROM segment_fts f JOIN segment s ON s.rowid = f.rowid "
                 "WHERE segment_fts MATCH 'later OR word150 OR word299' ORDER BY s.id"),
            "line-150;line-299");
  EXPECT_EQ(rows("SELECT count(*) FROM segment_stem_fts WHERE segment_stem_fts MATCH 'word7'"),
            "1");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_row WHERE tbl = 'segment'"), "300");
  EXPECT_EQ(rows("SELECT clocks LIKE '%\"text\":\"" + at(2000) +
                 "\"%' FROM sync_row WHERE tbl = 'segment' AND pk = 'line-150'"),
            "1");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_pending_row"), "0");
  EXPECT_EQ(rows("SELECT count(*) FROM note"), "1");
  EXPECT_EQ(rows("SELECT attributionDue, attributionGen > 0 FROM meeting_copied"), "1|1");

  expect_digests_of_stored_lines({"line-0", "line-150", "line-200", "line-299"});

  // The digests recorded for a batch are those of the stored lines: applied
  // again, nothing differs and nothing is written.
  const auto before = snapshot();
  ASSERT_EQ(applied(changeset_of(changes)), "applied");
  EXPECT_EQ(snapshot(), before);
}

// A line the table refuses in the middle of a batch fails the change set
// like a line written alone, and the rollback leaves nothing of the others.
TEST_F(NewLineBatchTest, ALineRefusedMidBatchFailsTheWholeChangeset) {
  std::vector<RowChange> changes = {full_row("meeting", kMeeting1, at(1000))};
  for (int n = 0; n < 200; ++n)
    changes.push_back(line(n, at(1000), "word" + std::to_string(n)));
  exec("CREATE TRIGGER refuse_word150 BEFORE INSERT ON segment WHEN NEW.text = 'word150' "
       "BEGIN SELECT RAISE(ABORT, 'refused here'); END");
  const auto before = snapshot();
  const auto text = applied(changeset_of(changes));
  EXPECT_TRUE(text.starts_with("sync: write segment failed: ")) << text;
  EXPECT_EQ(snapshot(), before);
}

// Large change sets are checked on several threads; the answer is still the
// first refusal in row order, wherever the others stand.
TEST_F(ApplyTest, TheFirstRefusalInRowOrderIsTheAnswerOfALargeChangeset) {
  std::vector<RowChange> tags;
  for (int i = 0; i < 20000; ++i)
    tags.push_back(
        full_row("tag", "tag-" + std::to_string(i), at(1000), {{"name", "T" + std::to_string(i)}}));
  const RowChange bad_hue = some_fields("tag", "tag-x", at(1000), {{"hue", 999}});
  const RowChange unknown = some_fields("speaker", "s1", at(1000), {{"label", "x"}});
  struct Case {
    std::string name;
    std::vector<std::pair<std::size_t, RowChange>> bad;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"early and late", {{3000, bad_hue}, {17000, unknown}}, "sync: refused a bad tag.hue"},
      {"late and early", {{3000, unknown}, {17000, bad_hue}}, "sync: refused an unknown table"},
      {"only the last", {{19999, bad_hue}}, "sync: refused a bad tag.hue"},
      {"the first and the last",
       {{0, unknown}, {19999, bad_hue}},
       "sync: refused an unknown table"},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = tags;
    for (const auto& [at_index, row] : c.bad)
      rows[at_index] = row;
    EXPECT_EQ(applied(changeset_of(rows)), c.text);
    EXPECT_EQ(snapshot(), before);
  }
}

} // namespace
} // namespace vorma::app::sync
