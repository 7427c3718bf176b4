// The wire forms of an OpenAI-compatible streamed chat: the request body, the
// lines of its server-sent events and what each one means, the wording of a
// provider's errors, and the log line that ends a stream. Also the splitting
// of a streamed body into trimmed lines, which the Ollama stream shares.
//
//   LineBuffer lines;
//   lines.feed(chunk, [&](std::string_view line) { handle(parse_sse_line(line)); });
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/activity/stream_timings.h"
#include "app/llm/provider.h"
#include "vorma-core/json.h"

namespace vorma::app::llm {

// The log target of the language-model back ends.
inline constexpr std::string_view kLlmLogTarget = "vorma_app::llm";

// Collects a streamed body and hands over each complete line, trimmed of
// white space, empty ones skipped. Invalid bytes become U+FFFD; a character
// split across chunks is decoded whole.
class LineBuffer {
public:
  void feed(std::string_view chunk, const std::function<void(std::string_view line)>& on_line);
  // The text after the last line feed, never parsed.
  const std::string& rest() const { return buffer_; }

private:
  std::string buffer_;
  std::string pending_; // the start of a character the next chunk completes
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

// What one trimmed, non-empty line of the event stream means. A data line's
// value follows "data:" with or without one space.
SseEvent parse_sse_line(std::string_view line);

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
