// The live transcript lines the assistant keeps while a meeting records: at
// most 600, numbered as they arrive, so that a hold-to-talk press can ask
// for "the lines after number n" and tell when some were dropped meanwhile.
// Beside the lines the buffer keeps the mark up to which presses consumed
// microphone lines, a mark up to which lines were dropped, and the
// conversation context (a remembered text, a carried text and a generation
// that moves whenever the context starts afresh).
//
//   auto kept = buffer.note_heard_line(line, meeting_id, keep_every_line);
//   LiveRead read = live_lines_since(buffer, LiveReadMode::Since, press_start);
//   std::string question = join_microphone_texts(read.lines);
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::agent_window {

inline constexpr std::string_view kMicrophoneSource = "microphone";
inline constexpr std::size_t kLiveLinesKept = 600;

struct LiveLine {
  std::string source{}; // "microphone" for the user's own microphone
  std::string text{};
  std::optional<std::string> speaker_id{};
  std::optional<std::string> speaker_label{};
  std::int32_t speaker_color = 0;
  double start = 0; // meeting seconds
  double end = 0;
  // Given by the buffer: the key text it came with (the meeting's id), its number.
  std::string key{};
  std::uint64_t sequence = 0;
  bool operator==(const LiveLine&) const = default;
};

// What a caller's check says of an offered line.
enum class LineVerdict : std::uint8_t { Keep, Reset, Skip };

// A change of the conversation's context.
enum class ContextChange : std::uint8_t {
  Started = 0, // a new context: carried over only when it is the remembered text
  Carried = 1, // a new context whose text is carried over
  Dropped = 2, // the carried text goes
  Cleared = 3, // the lines and the carried text go
};

class LiveLineBuffer {
public:
  using Check = std::function<LineVerdict(const LiveLine&)>;

  // Offers a committed line. Blank lines are ignored. While not collecting,
  // the buffer starts afresh and skips the line. Otherwise `check` decides:
  // Keep stores it (numbered; a line whose key differs from the newest kept
  // line's drops every kept line first; the oldest go beyond 600) and gives
  // the stored copy; Reset starts afresh and skips it; Skip skips it.
  std::optional<LiveLine> note_heard_line(LiveLine line, std::string_view key, const Check& check);

  // Collecting is on from the start; switching it off starts afresh.
  void set_collecting(bool on);
  void context_event(std::string text, ContextChange change, bool remember);
  // A different text than before starts afresh.
  void set_context_text(std::string text);

  // Every kept line goes, the context pair too, and the drop mark rises to
  // the last number given.
  void drop_live_lines();
  // The carried text goes and the generation moves on.
  void reset_context_pair();
  void remember_context_text(std::string text);
  // The carried text goes; the context is stamped with the next generation.
  void reset_conversation();

  // A snapshot of the lines (all, or those after `since`) and the last number.
  struct Read {
    std::vector<LiveLine> lines{};
    std::uint64_t last_sequence = 0;
    std::uint64_t drop_mark = 0;
  };
  Read read(std::optional<std::uint64_t> since) const;
  std::uint64_t last_sequence() const;

  // The highest number a press consumed; it never goes down.
  std::uint64_t consumed() const { return consumed_.load(); }
  void raise_consumed(std::uint64_t mark);

  std::uint64_t generation() const { return generation_.load(); }
  std::optional<std::string> carried_text() const;
  std::optional<std::uint64_t> context_stamp() const;

private:
  void drop_locked();
  void start_afresh_locked();

  mutable std::mutex mutex_;
  std::deque<LiveLine> lines_;
  bool collecting_ = true;
  std::uint64_t last_sequence_ = 0;
  std::uint64_t drop_mark_ = 0;
  std::optional<std::string> remembered_;
  std::optional<std::string> current_;
  std::atomic<std::uint64_t> consumed_{0};

  mutable std::mutex pair_mutex_;
  std::optional<std::string> carried_;
  std::optional<std::uint64_t> stamp_;
  std::atomic<std::uint64_t> generation_{0};
};

enum class LiveReadMode : std::uint8_t { All, Since };

struct LiveRead {
  std::vector<LiveLine> lines{};
  std::uint64_t last_sequence = 0;
  // Lines after the position may be missing: it lies at or below the drop
  // mark, or the first line read is more than one number past it.
  bool gap = false;
};

// All lines (the flag is set), or those numbered above `since`.
LiveRead live_lines_since(const LiveLineBuffer& buffer, LiveReadMode mode, std::uint64_t since = 0);

// The texts of the microphone's lines, in order, empty texts left out.
std::vector<std::string> microphone_texts(const std::vector<LiveLine>& lines);
// Those texts joined with single spaces.
std::string join_microphone_texts(const std::vector<LiveLine>& lines);

} // namespace vorma::app::agent_window
