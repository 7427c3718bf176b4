// A library for the reassignment, channel-lock and unclaimed-line tests: one
// ended meeting, speakers, lines with synthetic voice embeddings, stored voice
// references and participants on a channel, all inserted as plain rows.
//
// Voices are unit vectors: `voice(a)` is axis a, `voice(a, 0.2)` lies at
// cosine distance 0.2 from it (bent towards the last axis, which no speaker
// uses), so distances to every other axis stay 1.0.
//
//   ReassignLibrary lib(pool());
//   lib.speaker("ann", "Ann");
//   lib.voice_ref("ann", 0, voice(0));
//   lib.line({.id = "s1", .end = 9, .embedding = voice(0, 0.1)});
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/testing/library_fixture.h"
#include "app/speaker/clip_extractor.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker::testing::reassign {

inline constexpr std::string_view kMeeting = "5b0e7c4a-2f1d-4e8a-9c3b-6d5e4f3a2b1c";
inline constexpr int kDims = 16;

// The unit vector at cosine distance `distance` from axis `axis`.
inline std::vector<float> voice(int axis, float distance = 0) {
  std::vector<float> v(kDims, 0.0f);
  const double cos = 1.0 - distance;
  v[axis] = static_cast<float>(cos);
  v[kDims - 1] += static_cast<float>(std::sqrt(std::max(0.0, 1.0 - cos * cos)));
  return v;
}

inline std::vector<std::uint8_t> blob(const std::vector<float>& v) {
  return inference::embedding_to_blob(v);
}

// A clip of `seconds` of silence.
inline Clip clip_of(double seconds) {
  return Clip(static_cast<std::size_t>(seconds * kClipBytesPerSecond), 0);
}

struct Line {
  std::string id{};
  std::string source = "system";
  double start = 0;
  double end = 8;
  std::optional<std::string> speaker = std::nullopt;
  std::optional<std::vector<float>> embedding = std::nullopt;
  bool manual = false;
  std::optional<std::string> kind =
      std::nullopt; // assignmentKind; "matched" when a speaker is given
  std::optional<double> confidence = std::nullopt;
  std::optional<std::string> rule = std::nullopt;
  bool ambiguous = false;
  bool copied = false;
  bool redacted = false;
  std::optional<std::int64_t> window_start = std::nullopt;
  std::optional<std::int64_t> window_len = std::nullopt;
};

class ReassignLibrary {
public:
  explicit ReassignLibrary(database::DbPool& pool) : pool_(pool) {}

  void meeting(std::string_view id = kMeeting, bool mic_locked = false,
               bool system_locked = false) {
    run("INSERT INTO meeting (id, startedAt, state, micLocked, systemLocked) "
        "VALUES (?1, 100, 'ended', ?2, ?3)",
        id, mic_locked, system_locked);
  }
  void speaker(std::string_view id, std::optional<std::string> label = std::nullopt) {
    run("INSERT INTO speaker (id, label) VALUES (?1, ?2)", id, label);
  }
  void participant(std::string_view speaker, std::optional<std::string> channel,
                   std::string_view meeting = kMeeting) {
    run("INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
        "VALUES (?1, ?2, 1, ?3)",
        meeting, speaker, channel);
  }
  void voice_ref(std::string_view speaker, int slot, const std::vector<float>& embedding) {
    voice_ref_bytes(speaker, slot, blob(embedding));
  }
  void voice_ref_bytes(std::string_view speaker, int slot, const std::vector<std::uint8_t>& bytes) {
    run("INSERT INTO voice_reference (speakerId, slot, embedding, duration, createdAt) "
        "VALUES (?1, ?2, ?3, 8.0, 1)",
        speaker, slot, bytes);
  }
  void line(const Line& l, std::string_view meeting = kMeeting) {
    std::optional<std::vector<std::uint8_t>> bytes;
    if (l.embedding) bytes = blob(*l.embedding);
    const std::optional<std::string> kind =
        l.kind ? l.kind : (l.speaker ? std::optional<std::string>("matched") : std::nullopt);
    run("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
        "embedding, createdAt, manualAssignment, assignmentKind, confidence, matchRule, "
        "embeddingAmbiguous, copied, redacted, embeddingWindowStartSec, embeddingWindowLenSec) "
        "VALUES (?1, ?2, ?3, ?4, 'words', ?5, ?6, ?7, 1, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
        "?16)",
        l.id, meeting, l.speaker, l.source, l.start, l.end, bytes, l.manual, kind, l.confidence,
        l.rule, l.ambiguous, l.copied, l.redacted, l.window_start, l.window_len);
  }

  // Every row of `sql` as "a|b;c|d" (NULL as "NULL").
  std::string rows(std::string_view sql) {
    auto writer = pool_.lock_writer();
    if (!writer) return "error: " + writer.error().message;
    return database::testing::rows_text(writer->connection(), sql);
  }
  void exec(std::string_view sql) {
    auto writer = pool_.lock_writer();
    ASSERT_TRUE(writer) << writer.error().message;
    EXPECT_EQ(database::testing::try_exec(writer->connection(), sql), "") << sql;
  }

private:
  template <class... Args> void run(std::string_view sql, const Args&... values) {
    auto writer = pool_.lock_writer();
    ASSERT_TRUE(writer) << writer.error().message;
    auto done = database::run_statement(writer->connection(), sql, values...);
    ASSERT_TRUE(done) << done.error().message << " while running: " << sql;
  }

  database::DbPool& pool_;
};

} // namespace vorma::app::speaker::testing::reassign
