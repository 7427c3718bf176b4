// The user prompt of a turn: the meeting's last 200 transcript lines and the
// previous exchange as fenced data blocks, the local time and the question.
//
//   UserPrompt prompt = compose_user_prompt(request, clock_reading);
//   sink.set_heard(prompt.heard_lines);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorma::app::agent_window {

struct TranscriptLine {
  std::optional<std::string> speaker; // the speaker's name
  std::string source;                 // "microphone", "system", …
  std::string text;
  double start = 0; // seconds from the meeting's start
};

// Which preamble a spoken question gets: 0 held to talk, 1 said in the
// meeting, 2 said just after it.
enum class SpokenPreamble : std::uint8_t { HoldToTalk = 0, InMeeting = 1, AfterMeeting = 2 };

struct UserPromptInput {
  std::string question;
  std::optional<std::string> speaker_label; // present: the question was spoken
  SpokenPreamble preamble = SpokenPreamble::HoldToTalk;
  std::vector<TranscriptLine> transcript;                      // oldest first
  std::optional<std::pair<std::string, std::string>> previous; // question, answer
  // The spoken question came from a voice other than the user's microphone
  // (the far side of a call): its labelled line goes in as a data block too.
  bool far_side = false;
};

// The clock as the time line needs it.
struct ClockReading {
  double now = 0;                       // seconds since the epoch
  std::optional<std::string> zone_name; // the system's time zone, when known
};

// The reading of this computer's clock and zone.
ClockReading read_clock();

struct UserPrompt {
  std::string text;
  std::size_t heard_lines = 0; // at most 200
};

// Backslash, line breaks and the other line separators written as escapes,
// so the text holds no line break.
std::string escape_one_line(std::string_view text);

// How many of the meeting's last lines a question turn reads.
inline constexpr std::size_t kHeardLines = 200;

// The last `limit` lines (all of them by default), one "[00:14:03] Label:
// text" line each, fenced as the "data" block with its preamble; ends in a
// line feed.
std::string transcript_block(const std::vector<TranscriptLine>& transcript,
                             std::size_t limit = static_cast<std::size_t>(-1));

// "It is " and the local date and time, with a full stop; no line feed.
std::string current_time_line(const ClockReading& clock);

UserPrompt compose_user_prompt(const UserPromptInput& input, const ClockReading& clock);

} // namespace vorma::app::agent_window
