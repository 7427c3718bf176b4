// A library of recent meetings for the review lists' tests: meetings that
// started some days ago (optionally landed later from the phone), lines with
// the columns the lists filter on, and a fake meeting audio that records every
// cut and answers a clip of the window's length (or less, or nothing).
// `ReviewLibraryOn<commands::testing::LibraryCommandTest>` puts the same
// library under an application, for the review commands.
//
//   class Queue : public speaker::testing::review::ReviewLibrary {};
//   meeting("m1", {.days_ago = 2});
//   line({.id = "l1", .meeting = "m1", .end = 9});
//   audio.short_meetings["m1"] = 5.0;   // every clip of m1 lasts 5 s
//   auto clips = fetch_unassigned_eligible_segments(pool(), audio.opener(), {}, 3);
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"
#include "app/speaker/clip_extractor.h"
#include "app/speaker/testing/vrs_fixture.h"
#include "app/speaker/voice_refs/from_history.h"
#include "vorma-core/clock.h"

namespace vorma::app::speaker::testing::review {

inline constexpr double kDay = 86400.0;

// One cut the walk asked for.
struct Cut {
  std::string meeting_id;
  std::string source;
  double start = 0;
  double end = 0;
  bool operator==(const Cut&) const = default;
};

// Meeting audio that answers every window with silence of its length.
struct FakeMeetingAudio {
  std::set<std::string, std::less<>> silent_meetings;        // no audio at all
  std::map<std::string, double, std::less<>> short_meetings; // clips last at most this
  std::vector<Cut> cuts;
  std::vector<std::string> opened;

  MeetingClipOpener opener() {
    return [this](std::string_view meeting_id) -> ClipExtractor {
      opened.emplace_back(meeting_id);
      std::string id(meeting_id);
      return [this, id](std::string_view source, double start, double end) -> std::optional<Clip> {
        cuts.push_back({id, std::string(source), start, end});
        if (silent_meetings.contains(id)) return std::nullopt;
        double seconds = end - start;
        if (auto it = short_meetings.find(id); it != short_meetings.end())
          seconds = std::min(seconds, it->second);
        return Clip(static_cast<std::size_t>(seconds * kClipBytesPerSecond + 0.5), 0);
      };
    };
  }
};

struct MeetingRow {
  std::optional<std::string> title = std::nullopt;
  double days_ago = 1;
  // When set, the meeting came from the phone and landed here this many days ago.
  std::optional<double> landed_days_ago = std::nullopt;
};

struct Line {
  std::string id;
  std::string meeting;
  std::optional<std::string> speaker = std::nullopt;
  std::string source = "microphone";
  double start = 0;
  double end = 9;
  std::optional<std::vector<std::uint8_t>> embedding = vrs::blob_of(1);
  std::optional<double> window_start = std::nullopt;
  std::optional<double> window_len = std::nullopt;
  std::optional<std::string> word_timings = std::nullopt;
  std::optional<std::string> runner_up = std::nullopt;
  std::optional<double> runner_up_margin = std::nullopt;
  bool ambiguous = false;
  bool redacted = false;
  bool copied = false;
  bool dismissed = false;
  std::string text = "words";
};

template <class Base> class ReviewLibraryOn : public Base {
protected:
  void speaker(std::string_view id, std::optional<std::string> label = std::nullopt,
               int color = 1) {
    this->exec(fmt::format("INSERT INTO speaker (id, label, color) VALUES ('{}', {}, {})", id,
                           vrs::sql_text(label), color));
  }

  // Returns the meeting's startedAt.
  double meeting(std::string_view id, const MeetingRow& m = {}) {
    const double started = now_ - m.days_ago * kDay;
    this->exec(
        fmt::format("INSERT INTO meeting (id, title, startedAt, state) VALUES ('{}', {}, {}, "
                    "'ended')",
                    id, vrs::sql_text(m.title), started));
    if (m.landed_days_ago)
      this->exec(fmt::format("INSERT INTO sync_state (k, v) VALUES ('phone_ended_here:{}', '{}')",
                             id, now_ - *m.landed_days_ago * kDay));
    return started;
  }

  void line(const Line& l) {
    this->exec(fmt::format(
        "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
        "embedding, createdAt, embeddingWindowStartSec, embeddingWindowLenSec, wordTimings, "
        "runnerUpSpeakerId, runnerUpMargin, embeddingAmbiguous, redacted, copied, "
        "identifyDismissedAt, assignmentKind) VALUES ('{}', '{}', {}, '{}', '{}', {}, {}, {}, 1, "
        "{}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
        l.id, l.meeting, vrs::sql_text(l.speaker), l.source, l.text, l.start, l.end,
        vrs::sql_blob(l.embedding), vrs::sql_number(l.window_start), vrs::sql_number(l.window_len),
        vrs::sql_text(l.word_timings), vrs::sql_text(l.runner_up),
        vrs::sql_number(l.runner_up_margin), int(l.ambiguous), int(l.redacted), int(l.copied),
        l.dismissed ? "1" : "NULL", l.speaker ? "'matched'" : "NULL"));
  }

  // Ids in order as "a,b,c".
  template <class T> static std::string ids_of(const std::vector<T>& entries) {
    std::string out;
    for (const auto& entry : entries)
      out += (out.empty() ? "" : ",") + entry.segment_id;
    return out;
  }

  const double now_ = now_seconds();
  FakeMeetingAudio audio;
};

class ReviewLibrary : public ReviewLibraryOn<database::testing::LibraryTest> {};

} // namespace vorma::app::speaker::testing::review
