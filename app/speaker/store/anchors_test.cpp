/*
 * Stores lines in one meeting and checks which of them come back as anchors, in what order and
 * with which flags. The fixture's default line passes the query, so a test names just the fields
 * it is about. A second meeting is there to show that neither its lines nor its removals leak into
 * the answer. The last tests check the carried columns and that one unreadable row fails the whole
 * read.
 */
#include "app/speaker/store/anchors.h"

#include <gtest/gtest.h>

#include "app/speaker/testing/vrs_fixture.h"

namespace vorma::app::speaker::store {
namespace {

using testing::vrs::blob_of;
using testing::vrs::kMeeting;
using testing::vrs::Line;

class SessionAnchors : public testing::vrs::VoiceRefLibrary {
protected:
  void SetUp() override {
    VoiceRefLibrary::SetUp();
    // One speaker has a label and the other has none, so the joined label is tested both present
    // and absent.
    speaker("a", "Ann");
    speaker("b");
    meeting("m2");
  }

  // Ids of the anchors, newest first, as "id,id".
  std::string anchor_ids(std::string_view source = "microphone", double before = kNoAnchorBound) {
    auto anchors = fetch_session_anchors(pool(), kMeeting, source, before);
    // The error comes back as text, so a failed read shows its message in the failed comparison.
    if (!anchors) return "error: " + anchors.error().message;
    std::string ids;
    for (const auto& anchor : *anchors)
      ids += (ids.empty() ? "" : ",") + anchor.segment_id;
    return ids;
  }
};

TEST_F(SessionAnchors, OnlyLongCleanEmbeddedLinesOfTheSourceBeforeTheBound) {
  // Exactly 7 s is enough because the minimum is inclusive; the next line, from 10 to 16.9, lasts
  // 6.9 s and is dropped.
  line({.id = "ok", .start = 0, .end = 7});
  line({.id = "short", .start = 10, .end = 16.9});
  // The line lasts 12 s but its embedding covers only 6 s; the window has to meet the same minimum
  // as the line.
  line({.id = "narrow-window", .start = 20, .end = 32, .window_len = 6});
  line({.id = "window-7", .start = 40, .end = 52, .window_len = 7});
  // A missing window length is NULL in SQL, and a comparison with NULL does not satisfy the WHERE
  // clause.
  line({.id = "no-window",
        .start = 60,
        .end = 72,
        .window_start = std::nullopt,
        .window_len = std::nullopt});
  line({.id = "no-embedding", .start = 80, .end = 90, .embedding = std::nullopt});
  line({.id = "ambiguous", .start = 100, .end = 110, .ambiguous = true});
  line({.id = "redacted", .start = 120, .end = 130, .redacted = true});
  line({.id = "system", .source = "system", .start = 140, .end = 150});
  line({.id = "other-meeting", .meeting = "m2", .start = 160, .end = 170});
  line({.id = "latest", .start = 180, .end = 190});

  EXPECT_EQ(anchor_ids(), "latest,window-7,ok");
  EXPECT_EQ(anchor_ids("system"), "system");
  // Strictly earlier than the bound.
  EXPECT_EQ(anchor_ids("microphone", 180), "window-7,ok");
  // `latest` starts at 180: 180 < 180 is false and drops it above, while 180 < 180.001 keeps it
  // here.
  EXPECT_EQ(anchor_ids("microphone", 180.001), "latest,window-7,ok");
}

TEST_F(SessionAnchors, FlagsTellHowFarALineVouches) {
  // The two flags are independent: a removal clears `strong` but leaves `anchor_matched`, as in
  // "anchor-removed". For "matched-no-rule" the SQL gives false OR NULL, which is NULL and reads
  // as false. For "unassigned-flat" it gives NULL OR true, which is true, and no removal row can
  // equal a NULL speaker, so the line is strong without having a speaker.
  const struct {
    const char* id;
    std::optional<std::string> speaker;
    std::optional<std::string> kind;
    std::optional<std::string> rule;
    bool removed;
    bool strong;
    bool anchor_matched;
  } cases[] = {
      {"manual", "a", "manual", std::nullopt, false, true, false},
      {"flat", "a", "matched", "flat", false, true, false},
      {"anchor", "a", "matched", "anchor", false, true, true},
      {"margin", "a", "matched", "margin", false, false, false},
      {"matched-no-rule", "a", "matched", std::nullopt, false, false, false},
      {"locked", "a", "locked", std::nullopt, false, false, false},
      {"nothing", "a", std::nullopt, std::nullopt, false, false, false},
      {"unassigned", std::nullopt, std::nullopt, std::nullopt, false, false, false},
      {"unassigned-flat", std::nullopt, std::nullopt, "flat", false, true, false},
      {"manual-removed", "b", "manual", std::nullopt, true, false, false},
      {"anchor-removed", "b", "matched", "anchor", true, false, true},
  };
  for (const auto& c : cases) {
    // Each case starts from empty tables, so the single anchor found below is its own and no
    // earlier removal affects it.
    exec("DELETE FROM segment; DELETE FROM meeting_removed_speaker");
    line({.id = c.id, .speaker = c.speaker, .kind = c.kind, .rule = c.rule});
    // A case with `removed` set must name a speaker, because the optional is dereferenced here.
    if (c.removed) removed(*c.speaker);
    removed("a", "m2"); // a removal from another meeting changes nothing here

    auto anchors = fetch_session_anchors(pool(), kMeeting, "microphone", kNoAnchorBound);
    ASSERT_TRUE(anchors) << anchors.error().message;
    ASSERT_EQ(anchors->size(), 1u) << c.id;
    const auto& anchor = anchors->front();
    EXPECT_EQ(anchor.strong, c.strong) << c.id;
    EXPECT_EQ(anchor.anchor_matched, c.anchor_matched) << c.id;
    EXPECT_EQ(anchor.speaker_id, c.speaker) << c.id;
  }
}

TEST_F(SessionAnchors, RowCarriesSpeakerLabelEmbeddingAndStart) {
  line({.id = "g1",
        .speaker = "a",
        .start = 3.5,
        .end = 12,
        .embedding = blob_of(4),
        .kind = "manual"});
  line({.id = "g2", .speaker = "b", .start = 20, .end = 30, .embedding = blob_of(5)});
  auto anchors = fetch_session_anchors(pool(), kMeeting, "microphone", kNoAnchorBound);
  ASSERT_TRUE(anchors) << anchors.error().message;
  // The line starting at 20 precedes the one at 3.5. Its speaker has no label, and without a
  // manual kind or a rule it is not strong.
  EXPECT_EQ(*anchors, (std::vector<SessionAnchor>{
                          {"g2", "b", std::nullopt, blob_of(5), 20, false, false},
                          {"g1", "a", "Ann", blob_of(4), 3.5, true, false},
                      }));
}

TEST_F(SessionAnchors, UnreadableRowFailsTheWholeRead) {
  line({.id = "good", .start = 0});
  line({.id = "bad", .start = 20, .end = 30});
  // SQLite keeps the text value in the column, and reading it as bytes then fails. The good line
  // must not come back alone.
  exec("UPDATE segment SET embedding = 'text' WHERE id = 'bad'");
  auto anchors = fetch_session_anchors(pool(), kMeeting, "microphone", kNoAnchorBound);
  ASSERT_FALSE(anchors);
  EXPECT_TRUE(anchors.error().message.starts_with(
      fmt::format("Failed to read session anchors for {}: ", kMeeting)))
      << anchors.error().message;
}

} // namespace
} // namespace vorma::app::speaker::store
