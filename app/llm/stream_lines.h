// The wire forms of an OpenAI-compatible streamed chat: the request body, the
// lines of its server-sent events and what each one means, the wording of a
// provider's errors, and the log line that ends a stream. Also the splitting
// of a streamed body into trimmed lines, which the Ollama stream shares.
//
//   LineBuffer lines;
//   SseEventReader events;
//   lines.feed(chunk, [&](std::string_view line) { handle(events.line(line)); });
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/activity/stream_timings.h"
#include "app/llm/json_prefix.h"
#include "app/llm/provider.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::llm {

// The log target of the language-model back ends.
inline constexpr std::string_view kLlmLogTarget = "vorma_app::llm";

// The longest line, event or whole answer a stream may send: far above any
// real piece of an answer, so that a broken or hostile server cannot make the
// reader grow without bound.
inline constexpr std::size_t kLongestStreamPart = std::size_t{4} << 20;
// "the server sent a {what} longer than 4 MiB."
std::string stream_part_too_long(std::string_view what);

// Collects a streamed body and hands over each complete line, trimmed of
// white space; a blank line comes as an empty one. A line ends at a line
// feed, a carriage return or both (a line feed right after a carriage return,
// in the same chunk or the next, ends nothing more). A byte-order mark at the
// very start of the body goes. Invalid bytes become U+FFFD; a character split
// across chunks is decoded whole. Each byte is searched once, however many
// chunks a line comes in.
class LineBuffer {
public:
  using OnLine = std::function<void(std::string_view line)>;
  // Fails, handing over nothing more, once a line is longer than
  // `kLongestStreamPart`.
  Status feed(std::string_view chunk, const OnLine& on_line);
  // At the end of the body: the text after the last line end is a line too
  // (handed over unless blank).
  void finish(const OnLine& on_line);
  // The text after the last line end.
  const std::string& rest() const { return buffer_; }

private:
  Status split(const OnLine& on_line);
  std::string buffer_;
  std::size_t searched_ = 0; // `buffer_` holds no line end before this
  std::string pending_;      // the start of a character the next chunk completes
  bool started_ = false;     // the body's first character has been seen
  bool after_cr_ = false;    // the last byte ended a line with a carriage return
};

// {"role": ..., "content": ...}, "content" only when present.
OrderedJson chat_message_json(const ChatMessage& message);

// The compact JSON body: messages, "stream": true, then "model",
// "chat_template_kwargs" and "response_format" when given.
std::string openai_request_body(const std::vector<ChatMessage>& messages,
                                const std::optional<std::string>& model,
                                const std::optional<Json>& template_args,
                                const std::optional<Json>& response_format);

namespace sse {
struct Ignore {
  bool operator==(const Ignore&) const = default;
};
struct Content {
  std::string text;
  bool operator==(const Content&) const = default;
};
struct Reasoning {
  std::string text;
  bool operator==(const Reasoning&) const = default;
};
struct Finish {
  std::optional<activity::StreamTimings> timings;
  std::string reason;
  std::optional<std::string> content; // only when non-empty
  bool operator==(const Finish&) const = default;
};
struct Done {
  bool operator==(const Done&) const = default;
};
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};
} // namespace sse

using SseEvent =
    std::variant<sse::Ignore, sse::Content, sse::Reasoning, sse::Finish, sse::Done, sse::Error>;

// What one trimmed, non-empty line of the event stream means on its own. A
// data line's value follows "data:" with or without one space. A record whose
// first choice carries a finish reason is a `Finish`, even when the rest of
// it is not read.
SseEvent parse_sse_line(std::string_view line);

// Reads the trimmed lines of an event stream, blank ones included, into
// events. A data line whose value is whole on its own (a JSON value or
// "[DONE]") is read at once, so pieces stream as their lines arrive; data
// lines that are not wait, joined with "\n", for the blank line that ends
// their event. Every other line gives `Ignore`.
// A whole line is joined to waiting data while they may still become JSON
// with it (and read at once when they do: the waiting data were blank). When
// they no longer can, the waiting data are dropped as a broken event and the
// whole line is read alone, so a server that ends its events with a single
// line feed loses only its broken line. An event longer than
// `kLongestStreamPart` gives an `Error`.
class SseEventReader {
public:
  SseEvent line(std::string_view line);

private:
  std::optional<std::string> data_; // the event's data lines not read yet
  JsonPrefix data_json_;            // how far `data_` reads as JSON
  bool dropped_ = false;            // a broken event has been logged
};

// A chat completion answered whole (a server that does not stream): the first
// choice's message. A body that holds none reads as an empty message.
struct WholeCompletion {
  std::optional<std::string> reasoning; // non-empty when present
  std::optional<std::string> content;   // non-empty when present
  std::optional<std::string> finish_reason;
  bool operator==(const WholeCompletion&) const = default;
};
// The provider's error in the body fails with the in-stream error's sentence.
Result<WholeCompletion> read_whole_completion(std::string_view body);

// The provider's error in a record: its "error" string or "error"."message",
// trimmed, or else the compact JSON of a non-blank "error"; none otherwise.
std::optional<std::string> sse_error_message(const Json& value);

// Null, false, zero, blank strings, and arrays and objects of blank values.
bool is_blank_json(const Json& value);

// The sentence for a response whose status is not a success: the body's own
// error message with the status, or a fixed text by status.
std::string http_error_text(long status, std::string_view body);

// Debug "{label}: stream ended, {n} chars (done_reason={reason})", or a
// warning when the answer without its reasoning is blank.
void log_stream_end(std::string_view label, std::string_view text,
                    const std::optional<std::string>& done_reason);

} // namespace vorma::app::llm
