// A library for the enrolment tests: one ended meeting, people, their lines
// with synthetic voice embeddings, stored references, and a fake audio source
// that cuts a clip as long as the window asked (or what a test says).
//
//   class Planner : public speaker::testing::enrol::EnrolLibrary {};
//   meeting(false, true);
//   participant(kAnn, "system");
//   line({.speaker = kAnn, .source = "system", .start = 0, .end = 8, .voice = voice(0)});
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"
#include "app/speaker/clip_extractor.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker::testing::enrol {

inline constexpr std::string_view kMeeting = "5b6c7d8e-9f0a-4b1c-8d2e-3f4a5b6c7d8e";
inline constexpr std::string_view kAnn = "a1a1a1a1-0000-4000-8000-000000000001";
inline constexpr std::string_view kBob = "b2b2b2b2-0000-4000-8000-000000000002";
inline constexpr std::string_view kCid = "c3c3c3c3-0000-4000-8000-000000000003";

inline constexpr int kVoiceDimensions = 8;

// One person's voice: a unit vector in the plane of axes 2v and 2v+1, turned
// by `degrees` inside it. Two lines of one voice lie 1 - cos(difference)
// apart; lines of different voices lie 1 apart.
inline std::vector<float> voice(int v, double degrees = 0) {
  std::vector<float> e(kVoiceDimensions, 0.0f);
  const double radians = degrees * 3.14159265358979323846 / 180.0;
  e[static_cast<std::size_t>(2 * v)] = static_cast<float>(std::cos(radians));
  e[static_cast<std::size_t>(2 * v + 1)] = static_cast<float>(std::sin(radians));
  return e;
}

// A clip of `seconds` of audio (16 kHz float samples).
inline Clip clip_of(double seconds) {
  return Clip(static_cast<std::size_t>(std::llround(seconds * 16000.0)) * 4, 0);
}

inline std::string blob_literal(std::span<const std::uint8_t> blob) {
  std::string hex = "X'";
  for (std::uint8_t byte : blob)
    hex += fmt::format("{:02X}", byte);
  return hex + "'";
}

inline std::string sql_text(const std::optional<std::string_view>& text) {
  return text ? fmt::format("'{}'", *text) : "NULL";
}

struct LineSpec {
  std::optional<std::string_view> speaker = std::nullopt;
  std::string_view source = "system";
  double start = 0;
  double end = 8;
  std::optional<std::vector<float>> voice = std::nullopt;
  bool redacted = false;
  bool ambiguous = false;
  bool copied = false;
  std::optional<std::int64_t> window_start = std::nullopt;
  std::optional<std::int64_t> window_length = std::nullopt;
};

// The audio of the meeting: a clip as long as each window, except where a
// test sets another length (0: no audio) for a window starting at a time.
// Extractors taken earlier see later settings.
class FakeAudio {
public:
  struct Call {
    std::string source;
    double start;
    double end;
  };

  void set_clip_seconds(double window_start, double seconds) {
    (*lengths_)[window_start] = seconds;
  }
  const std::vector<Call>& calls() const { return *calls_; }

  ClipExtractor extractor() {
    return [lengths = lengths_, calls = calls_](std::string_view source, double start,
                                                double end) -> std::optional<Clip> {
      calls->push_back({std::string(source), start, end});
      const auto set = lengths->find(start);
      const double seconds = set == lengths->end() ? end - start : set->second;
      if (seconds <= 0) return std::nullopt;
      return clip_of(seconds);
    };
  }

private:
  std::shared_ptr<std::map<double, double>> lengths_ = std::make_shared<std::map<double, double>>();
  std::shared_ptr<std::vector<Call>> calls_ = std::make_shared<std::vector<Call>>();
};

// Helpers are public so that tables of cases can set a library up.
class EnrolLibrary : public database::testing::LibraryTest {
public:
  void SetUp() override {
    LibraryTest::SetUp();
    exec(fmt::format("INSERT INTO speaker (id, label) VALUES ('{}', 'Ann'), ('{}', 'Bob'), "
                     "('{}', NULL)",
                     kAnn, kBob, kCid));
  }

  void meeting(bool mic_locked, bool system_locked, std::string_view id = kMeeting) {
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state, micLocked, systemLocked) "
                     "VALUES ('{}', 'Weekly', 100, 'ended', {}, {})",
                     id, mic_locked ? 1 : 0, system_locked ? 1 : 0));
  }

  void participant(std::string_view speaker, std::string_view channel,
                   std::string_view meeting_id = kMeeting) {
    exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
                     "VALUES ('{}', '{}', 1, '{}')",
                     meeting_id, speaker, channel));
  }

  std::string user_id() { return rows("SELECT id FROM speaker WHERE isUser = 1"); }

  // Inserts a line of the meeting and gives its id ("l1", "l2", ...).
  std::string line(const LineSpec& spec, std::string_view meeting_id = kMeeting) {
    const std::string id = fmt::format("l{}", ++lines_);
    const std::string embedding =
        spec.voice ? blob_literal(inference::embedding_to_blob(*spec.voice)) : "NULL";
    exec(fmt::format(
        "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
        "embedding, createdAt, redacted, embeddingAmbiguous, copied, embeddingWindowStartSec, "
        "embeddingWindowLenSec) VALUES ('{}', '{}', {}, '{}', 'words', {}, {}, {}, 1, {}, {}, "
        "{}, {}, {})",
        id, meeting_id, sql_text(spec.speaker), spec.source, spec.start, spec.end, embedding,
        spec.redacted ? 1 : 0, spec.ambiguous ? 1 : 0, spec.copied ? 1 : 0,
        spec.window_start ? fmt::format("{}", *spec.window_start) : "NULL",
        spec.window_length ? fmt::format("{}", *spec.window_length) : "NULL"));
    return id;
  }

  // A stored reference (a 1 s clip) of an earlier meeting or of `segment`.
  void voice_ref(std::string_view speaker, int slot, std::span<const float> embedding,
                 std::optional<std::string_view> segment = std::nullopt) {
    exec(fmt::format(
        "INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, duration, "
        "createdAt, segmentId) VALUES ('{}', {}, {}, X'00000000', 1, 5, {})",
        speaker, slot, blob_literal(inference::embedding_to_blob(embedding)), sql_text(segment)));
  }

  // The stored `createdAt` of a reference, exactly.
  double created_at_of(std::string_view speaker, int slot) {
    auto writer = pool().lock_writer();
    EXPECT_TRUE(writer);
    auto stmt = (*writer)->prepare(
        fmt::format("SELECT createdAt FROM voice_reference WHERE speakerId = '{}' AND slot = {}",
                    speaker, slot));
    EXPECT_TRUE(stmt && stmt->step().value_or(false));
    return stmt ? stmt->column_double(0) : 0;
  }

  std::string refs() {
    return rows("SELECT speakerId, slot, segmentId, source, duration, meetingId FROM "
                "voice_reference ORDER BY speakerId, slot");
  }

  int lines_ = 0;
};

} // namespace vorma::app::speaker::testing::enrol
