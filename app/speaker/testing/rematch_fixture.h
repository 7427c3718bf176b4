// Fixtures for the anchor and re-match tests: a voice space in which every
// distance a test needs is exact, line and anchor-row builders, and a library
// with an application around it whose lines carry those voices.
//
//   VoiceSpace space;
//   auto ann = space.axis("ann");                  // Ann's reference
//   auto probe = space.voice({{"ann", 6}});        // exactly 6/16 from it, 1.0 from the rest
//   Segment s = line("s1", "ann", probe, 0);
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/commands/testing/command_fixture.h"
#include "app/database/pool.h"
#include "app/speaker/matcher.h"
#include "app/speaker/store/anchors.h"
#include "app/transcript/segments.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker::testing::rematch {

// Named unit axes plus padding: a voice has integer components and norm 16,
// so its cosine distance to an axis is exactly (16 - component) / 16. Each
// voice pads on dimensions of its own, so two voices share only named axes.
class VoiceSpace {
public:
  static constexpr std::size_t kAxes = 16;
  static constexpr std::size_t kDims = kAxes + 96;

  std::vector<float> axis(std::string_view name) {
    std::vector<float> v(kDims, 0.0f);
    v[index(name)] = 1.0f;
    return v;
  }

  // Exactly k/16 from each named axis, 1.0 from every other axis and voice.
  std::vector<float> voice(const std::vector<std::pair<std::string, int>>& sixteenths) {
    std::vector<float> v(kDims, 0.0f);
    int left = 256;
    for (const auto& [name, k] : sixteenths) {
      v[index(name)] = static_cast<float>(16 - k);
      left -= (16 - k) * (16 - k);
    }
    if (left < 0) throw std::logic_error("voice: the distances do not fit one unit vector");
    for (int root = 15; left > 0;) {
      if (root * root > left) {
        --root;
        continue;
      }
      if (next_pad_ == kDims) throw std::logic_error("voice: out of padding");
      v[next_pad_++] = static_cast<float>(root);
      left -= root * root;
    }
    return v;
  }

private:
  std::size_t index(std::string_view name) {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return i;
    if (names_.size() == kAxes) throw std::logic_error("voice: out of axes");
    names_.emplace_back(name);
    return names_.size() - 1;
  }
  std::vector<std::string> names_;
  std::size_t next_pad_ = kAxes;
};

inline std::vector<std::uint8_t> blob(const std::vector<float>& embedding) {
  return inference::embedding_to_blob(embedding);
}

// A matched line of `seconds` on the system channel.
inline transcript::Segment line(std::string id, std::optional<std::string> speaker,
                                std::optional<std::vector<float>> voice, double start,
                                double seconds = 10.0, std::string source = "system") {
  transcript::Segment s;
  s.id = std::move(id);
  s.meeting_id = "meeting";
  s.speaker_id = std::move(speaker);
  s.source = std::move(source);
  s.start_time = start;
  s.end_time = start + seconds;
  if (voice) s.embedding = blob(*voice);
  if (s.speaker_id) s.assignment_kind = "matched";
  return s;
}

inline store::SessionAnchor anchor_row(std::string segment_id, std::optional<std::string> speaker,
                                       const std::vector<float>& voice, double start,
                                       bool strong = true, bool anchor_matched = false) {
  store::SessionAnchor row;
  row.segment_id = std::move(segment_id);
  row.speaker_id = speaker;
  if (speaker) row.label = "L-" + *speaker;
  row.embedding = blob(voice);
  row.start_time = start;
  row.strong = strong;
  row.anchor_matched = anchor_matched;
  return row;
}

// Entries with one reference each, in the order given: (id, reference).
inline void fill_bank(SpeakerMatcher& matcher,
                      std::vector<std::pair<std::string, std::vector<float>>> speakers) {
  auto entries = matcher.lock();
  entries->clear();
  for (auto& [id, reference] : speakers)
    entries->push_back(CachedSpeaker{id, {CachedReference{0, std::move(reference)}}, "L-" + id});
}

// One stored line; long enough, with a long enough window, to be an anchor.
struct StoredLine {
  std::string id{};
  std::optional<std::string> speaker{};
  std::optional<std::vector<float>> voice{};
  double start = 0;
  double seconds = 10;
  std::string source = "system";
  bool manual = false;
  bool redacted = false;
  std::optional<std::string> kind{}; // assignmentKind; "matched" when a speaker is given
  std::optional<std::string> rule{}; // matchRule
};

inline constexpr std::string_view kMeeting = "5d1f7c2e-8a4b-4c3d-9e6f-0a1b2c3d4e5f";

// A library registered as the state of an application over a fake shell,
// with one ended meeting.
class RematchLibrary : public app::commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    app::commands::testing::LibraryCommandTest::SetUp();
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 10, 'ended')",
                     kMeeting));
  }

  void speaker(std::string_view id, int color) {
    exec(fmt::format("INSERT INTO speaker (id, label, color) VALUES ('{}', 'L-{}', {})", id, id,
                     color));
  }

  void store_line(const StoredLine& l) {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer) << writer.error().message;
    auto stmt = writer->connection().prepare(
        "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
        "embedding, createdAt, manualAssignment, redacted, assignmentKind, matchRule, "
        "embeddingWindowStartSec, embeddingWindowLenSec) "
        "VALUES (?1, ?2, ?3, ?4, 'x', ?5, ?6, ?7, 1, ?8, ?9, ?10, ?11, 0, ?12)");
    ASSERT_TRUE(stmt) << stmt.error().message;
    std::optional<std::vector<std::uint8_t>> embedding;
    if (l.voice) embedding = blob(*l.voice);
    std::optional<std::string> kind = l.kind;
    if (!kind && l.speaker) kind = l.manual ? "manual" : "matched";
    auto bound =
        stmt->bind_all(l.id, kMeeting, l.speaker, l.source, l.start, l.start + l.seconds, embedding,
                       l.manual, l.redacted, kind, l.rule, static_cast<std::int64_t>(l.seconds));
    ASSERT_TRUE(bound) << bound.error().message;
    auto ran = stmt->run();
    ASSERT_TRUE(ran) << ran.error().message;
  }

  void lock_channel(std::string_view column) {
    exec(fmt::format("UPDATE meeting SET {} = 1 WHERE id = '{}'", column, kMeeting));
  }

  // Runs `sql` right after `line` is written: a change by another writer
  // that lands between a sweep's read and its transaction's later moves.
  void on_write(std::string_view line, std::string_view sql) {
    exec(fmt::format("CREATE TRIGGER after_write_{0} AFTER UPDATE ON segment WHEN NEW.id = '{0}' "
                     "BEGIN {1}; END",
                     line, sql));
  }

  // "speaker|manual|kind|rule" of one line.
  std::string stored(std::string_view id) {
    return rows(fmt::format("SELECT speakerId, manualAssignment, assignmentKind, matchRule "
                            "FROM segment WHERE id = '{}'",
                            id));
  }

  std::vector<std::string> events(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      if (e.event == name) out.push_back(e.payload.dump());
    return out;
  }

  VoiceSpace space_;
};

} // namespace vorma::app::speaker::testing::rematch
