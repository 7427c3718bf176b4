/*
 * Turns the body of a streamed chat into typed events, and also writes the request and words the
 * errors. Chunks go into `LineBuffer::feed`, which holds back a cut character, decodes the rest
 * and lets `split` hand over trimmed lines. `SseEventReader::line` takes those lines, blank ones
 * included because they end an event, and has `read_data_value` read the data; `parse_sse_line`
 * does the same without any memory between lines. An error in the data is looked for first, then a
 * well-formed record, then at least a finish reason.
 */
#include "app/llm/stream_lines.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <utility>

#include "app/http/http_client.h"
#include "app/llm/think_tags.h"
#include "app/text/unicode.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::llm {

namespace {

// The members of the event records that are read; one of them given twice
// in an object makes the record invalid.
bool is_record_member(std::string_view key) {
  static constexpr std::array<std::string_view, 12> kNames = {
      "choices",     "timings",           "delta",     "finish_reason",
      "content",     "reasoning_content", "reasoning", "prompt_n",
      "predicted_n", "prompt_per_second", "cache_n",   "predicted_per_second"};
  return std::find(kNames.begin(), kNames.end(), key) != kNames.end();
}

// Parses `text` and notes whether a record member appears twice in one object.
Json parse_noting_duplicates(std::string_view text, bool& duplicated) {
  // One set of names per open object, innermost last, so "content" in two different deltas is no
  // duplicate while "content" twice in one delta is.
  std::vector<std::set<std::string>> open;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
    case Json::parse_event_t::object_start: open.emplace_back(); break;
    case Json::parse_event_t::object_end:
      if (!open.empty()) open.pop_back();
      break;
    case Json::parse_event_t::key: {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!open.empty() && is_record_member(key) && !open.back().insert(key).second)
        duplicated = true;
      break;
    }
    default: break;
    }
    return true;
  };
  return Json::parse(text, watch, /*allow_exceptions=*/false);
}

// An absent or null member is fine and leaves `out` as it was; only another type, such as a number
// for "content", gives false and so rejects the whole record.
bool string_or_null(const Json& object, const char* name, std::optional<std::string>& out) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// The first choice of a well-formed record; none for an empty `choices`.
struct FirstChoice {
  std::optional<std::string> finish_reason, content, reasoning_content, reasoning;
};

// False for a record that does not match the event record's form.
bool read_record(const Json& value, std::optional<FirstChoice>& first,
                 std::optional<activity::StreamTimings>& timings) {
  if (!value.is_object()) return false;
  const auto choices = value.find("choices");
  if (choices == value.end() || !choices->is_array()) return false;
  if (const auto t = value.find("timings"); t != value.end() && !t->is_null()) {
    auto parsed = activity::parse_stream_timings(*t);
    if (!parsed) return false;
    timings = *parsed;
  }
  // Every choice is checked although only the first is kept, so a malformed second choice makes
  // the record invalid too.
  for (const Json& choice : *choices) {
    if (!choice.is_object()) return false;
    const auto delta = choice.find("delta");
    if (delta == choice.end() || !delta->is_object()) return false;
    FirstChoice read;
    if (!string_or_null(choice, "finish_reason", read.finish_reason) ||
        !string_or_null(*delta, "content", read.content) ||
        !string_or_null(*delta, "reasoning_content", read.reasoning_content) ||
        !string_or_null(*delta, "reasoning", read.reasoning))
      return false;
    if (!first) first = std::move(read);
  }
  return true;
}

// The casts are needed because `std::tolower` is undefined for negative values other than EOF,
// which a plain `char` holding a non-ASCII byte can be.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// How many bytes at the end of `bytes` begin a character that the next
// chunk may complete: a lead byte and fewer continuation bytes than it needs.
std::size_t incomplete_tail(std::string_view bytes) {
  // Three bytes back is enough, since the longest character has four. For a tail of E2 82 the
  // first step sees a continuation byte and the second sees E2, which needs 3 bytes but has 2, so
  // 2 are held. With E2 82 AC complete, 3 is not more than 3 and nothing is held.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue; // a continuation byte: look further back
    // Bytes that cannot begin a character, such as C0 or F5, need 0 and are not held, so they are
    // replaced at once instead of waiting.
    const std::size_t needs = byte >= 0xC2 && byte <= 0xDF   ? 2
                              : byte >= 0xE0 && byte <= 0xEF ? 3
                              : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                             : 0;
    return needs > back ? back : 0;
  }
  return 0;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

std::string stream_part_too_long(std::string_view what) {
  return fmt::format("the server sent {} longer than {} MiB.", what, kLongestStreamPart >> 20);
}

Status LineBuffer::feed(std::string_view chunk, const OnLine& on_line) {
  // A character cut by a chunk boundary waits for the rest of its bytes, so
  // only bytes that are wrong in themselves become U+FFFD.
  std::string bytes = std::move(pending_);
  bytes.append(chunk);
  const std::size_t held = incomplete_tail(bytes);
  pending_.assign(bytes, bytes.size() - held, held);
  bytes.resize(bytes.size() - held);
  std::string text = to_valid_utf8(bytes);
  // Waits for decoded text rather than for the first chunk: with EF BB in one chunk and BF in the
  // next, the first gives no text and the mark is still recognised once it is complete. A later
  // mark stays in the text.
  if (!started_ && !text.empty()) {
    started_ = true;
    if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  }
  buffer_ += text;
  return split(on_line);
}

void LineBuffer::finish(const OnLine& on_line) {
  // No more bytes are coming, so a character still cut short is decoded as it stands and becomes
  // U+FFFD.
  if (!pending_.empty()) {
    buffer_ += to_valid_utf8(pending_);
    pending_.clear();
  }
  const std::string_view line = text::unicode_trim(buffer_);
  if (!line.empty()) on_line(line);
  // Must follow the callback, whose line is a view into `buffer_`. `searched_` and `started_` are
  // not reset, so one `LineBuffer` reads one body.
  buffer_.clear();
}

Status LineBuffer::split(const OnLine& on_line) {
  std::size_t start = 0;
  // For "a\r" and then "\nb", the first chunk hands over "a" and sets `after_cr_`; here the line
  // feed is skipped, so no extra blank line arises, which would end an event too early. An empty
  // buffer leaves the flag waiting.
  if (after_cr_ && !buffer_.empty()) {
    if (buffer_.front() == '\n') start = 1;
    after_cr_ = false;
  }
  // The bytes searched before for a line end are not searched again.
  for (std::size_t end;
       (end = buffer_.find_first_of("\r\n", std::max(start, searched_))) != std::string::npos;) {
    // Leaves before the erase below, so lines already handed over are still in `buffer_` and
    // another `feed` would give them again; a failure must end the reading.
    if (end - start > kLongestStreamPart) return fail(stream_part_too_long("a line"));
    on_line(text::unicode_trim(std::string_view(buffer_).substr(start, end - start)));
    start = end + 1;
    if (buffer_[end] != '\r') continue;
    if (start == buffer_.size())
      after_cr_ = true; // the next chunk may open with this line's line feed
    else if (buffer_[start] == '\n')
      ++start;
  }
  buffer_.erase(0, start);
  searched_ = buffer_.size();
  // Also limits a line that has not ended yet, which would otherwise grow with each chunk.
  if (buffer_.size() > kLongestStreamPart) return fail(stream_part_too_long("a line"));
  return {};
}

OrderedJson chat_message_json(const ChatMessage& message) {
  OrderedJson out;
  out["role"] = message.role;
  if (message.content) out["content"] = *message.content;
  return out;
}

std::string openai_request_body(const std::vector<ChatMessage>& messages,
                                const std::optional<std::string>& model,
                                const std::optional<Json>& template_args,
                                const std::optional<Json>& response_format) {
  OrderedJson body;
  // Set as an array up front, so that no messages give [] and not null.
  body["messages"] = OrderedJson::array();
  for (const auto& message : messages)
    body["messages"].push_back(chat_message_json(message));
  body["stream"] = true;
  if (model) body["model"] = *model;
  if (template_args) body["chat_template_kwargs"] = *template_args;
  if (response_format) body["response_format"] = *response_format;
  // The replace handler writes U+FFFD for invalid UTF-8 in a message, where the default one would
  // throw.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_blank_json(const Json& value) {
  switch (value.type()) {
  case Json::value_t::null: return true;
  case Json::value_t::boolean: return !value.get<bool>();
  case Json::value_t::number_integer: return value.get<std::int64_t>() == 0;
  case Json::value_t::number_unsigned: return value.get<std::uint64_t>() == 0;
  case Json::value_t::number_float: return value.get<double>() == 0.0;
  case Json::value_t::string:
    return text::unicode_trim(value.get_ref<const std::string&>()).empty();
  case Json::value_t::array:
    return std::all_of(value.begin(), value.end(), [](const Json& v) { return is_blank_json(v); });
  case Json::value_t::object:
    return std::all_of(value.begin(), value.end(), [](const Json& v) { return is_blank_json(v); });
  default: return false;
  }
}

std::optional<std::string> sse_error_message(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto error = value.find("error");
  if (error == value.end()) return std::nullopt;
  const Json* text = nullptr;
  if (error->is_string()) text = &*error;
  if (error->is_object())
    if (const auto message = error->find("message");
        message != error->end() && message->is_string())
      text = &*message;
  // A blank or missing message falls through to the whole object: {"message":"","code":500} is
  // reported as that JSON, while {"message":""} is blank and gives none.
  if (text != nullptr) {
    const auto trimmed = text::unicode_trim(text->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (!is_blank_json(*error)) return error->dump(-1, ' ', false, Json::error_handler_t::replace);
  return std::nullopt;
}

namespace {

// The value of a data field: the name, a colon and the value, with one space
// after the colon left out by some servers; only that one space is not the
// value's. None for any other line.
std::optional<std::string_view> data_field_value(std::string_view line) {
  constexpr std::string_view kField = "data:";
  if (!line.starts_with(kField)) return std::nullopt;
  std::string_view value = line.substr(kField.size());
  if (value.starts_with(' ')) value.remove_prefix(1);
  return value;
}

// The finish reason of a record's first choice, however the rest of the
// record reads: a server that says it has finished has finished.
std::optional<std::string> first_finish_reason(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto choices = value.find("choices");
  if (choices == value.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  const Json& first = choices->front();
  if (!first.is_object()) return std::nullopt;
  const auto reason = first.find("finish_reason");
  if (reason == first.end() || !reason->is_string()) return std::nullopt;
  return reason->get<std::string>();
}

// The event of a data value, or none when the value is not whole: neither
// "[DONE]" nor JSON.
std::optional<SseEvent> read_data_value(std::string_view payload) {
  if (payload == "[DONE]") return sse::Done{};
  bool duplicated = false;
  const Json value = parse_noting_duplicates(payload, duplicated);
  if (value.is_discarded()) return std::nullopt;
  if (auto error = sse_error_message(value))
    return sse::Error{"The provider reported an error: " + *error};
  std::optional<FirstChoice> first;
  std::optional<activity::StreamTimings> timings;
  // An empty `choices` ends up here too, as do records with a wrong type or a repeated member.
  // Only their finish reason is used, not the `timings` that `read_record` may have set before it
  // failed.
  if (duplicated || !read_record(value, first, timings) || !first) {
    if (auto reason = first_finish_reason(value))
      return sse::Finish{std::nullopt, std::move(*reason), std::nullopt};
    return sse::Ignore{};
  }
  if (first->finish_reason) {
    sse::Finish finish{timings, *first->finish_reason, std::nullopt};
    if (first->content && !first->content->empty()) finish.content = first->content;
    return finish;
  }
  // One record gives one event, and the first member present in this order decides which.
  if (first->reasoning_content) return sse::Reasoning{*first->reasoning_content};
  if (first->reasoning) return sse::Reasoning{*first->reasoning};
  if (first->content) return sse::Content{*first->content};
  return sse::Ignore{};
}

std::optional<std::string> non_empty_string(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  return it->get<std::string>();
}

} // namespace

SseEvent parse_sse_line(std::string_view line) {
  const auto value = data_field_value(line);
  if (!value) return sse::Ignore{};
  // Data that are not whole are ignored here, while `SseEventReader` keeps them for the lines that
  // follow.
  return read_data_value(*value).value_or(sse::Ignore{});
}

SseEvent SseEventReader::line(std::string_view line) {
  if (line.empty()) {
    if (!data_) return sse::Ignore{};
    const std::string data = std::move(*data_);
    // A moved-from optional still holds a value, so without the reset the next event would be
    // joined to this one.
    data_.reset();
    return read_data_value(data).value_or(sse::Ignore{});
  }
  const auto value = data_field_value(line);
  if (!value) return sse::Ignore{};
  std::optional<SseEvent> alone = read_data_value(*value);
  if (!data_) {
    if (alone) return std::move(*alone);
    data_.emplace(*value);
    data_json_ = JsonPrefix();
    data_json_.feed(*value);
  } else {
    *data_ += '\n';
    data_->append(*value);
    data_json_.feed("\n");
    const JsonPrefix::State joined = data_json_.feed(*value);
    // Only blank data can wait in front of a line that is whole on its own
    // and make one value with it.
    if (alone && joined == JsonPrefix::State::Whole) {
      const std::string data = std::move(*data_);
      data_.reset();
      return read_data_value(data).value_or(sse::Ignore{});
    }
    // With {"a" waiting, the line {"b":1} cannot continue it, so the 4 waiting bytes are dropped.
    // The logged count takes the line and the "\n" before it off the joined length: 12 - 7 - 1 =
    // 4.
    if (alone && joined == JsonPrefix::State::Broken) {
      if (!std::exchange(dropped_, true))
        log::debug(kLlmLogTarget,
                   "sse: dropped {} bytes of event data that never read as JSON (logged once)",
                   data_->size() - value->size() - 1);
      data_.reset();
      return std::move(*alone);
    }
  }
  // Reached only with data still waiting, since a line read at once has returned above. Clearing
  // them lets the next data line start afresh.
  if (data_->size() > kLongestStreamPart) {
    data_.reset();
    return sse::Error{"Stream read error: " + stream_part_too_long("an event")};
  }
  return sse::Ignore{};
}

Result<WholeCompletion> read_whole_completion(std::string_view body) {
  const Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  // A body that is not JSON parses to a discarded value, which is no object, so it gives an empty
  // completion and not a failure.
  if (auto error = sse_error_message(value))
    return fail("The provider reported an error: " + *error);
  WholeCompletion whole;
  if (!value.is_object()) return whole;
  const auto choices = value.find("choices");
  if (choices == value.end() || !choices->is_array() || choices->empty() ||
      !choices->front().is_object())
    return whole;
  const Json& first = choices->front();
  whole.finish_reason = first_finish_reason(value);
  const auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return whole;
  // As in a streamed delta: "reasoning" only stands in for an absent "reasoning_content".
  const auto reasoning_content = message->find("reasoning_content");
  // A "reasoning_content" that is an empty string still counts as present, so "reasoning" is then
  // not consulted.
  whole.reasoning = reasoning_content != message->end() && reasoning_content->is_string()
                        ? non_empty_string(*message, "reasoning_content")
                        : non_empty_string(*message, "reasoning");
  whole.content = non_empty_string(*message, "content");
  return whole;
}

std::string http_error_text(long status, std::string_view body) {
  const Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_object()) {
    const auto error = value.find("error");
    if (error != value.end() && error->is_object()) {
      const auto message = error->find("message");
      if (message != error->end() && message->is_string()) {
        const auto trimmed = text::unicode_trim(message->get_ref<const std::string&>());
        const std::string_view phrase =
            status >= 100 && status <= 999 ? http::reason_phrase(status) : std::string_view();
        // A message that only repeats the status phrase, such as "not found" for 404, says less
        // than the fixed text below and is passed over. Any other is kept with its status, as in
        // "No such model (404)".
        if (!trimmed.empty() && !(!phrase.empty() && equal_ignoring_ascii_case(trimmed, phrase)))
          return fmt::format("{} ({})", trimmed, status);
      }
    }
  }
  switch (status) {
  case 401: return "Invalid API key. Check your key in Settings \u2192 LLMs.";
  case 403: return "Access denied. Your API key may lack the required permissions.";
  case 404:
    return "Model or endpoint not found. Check the model name and base URL in Settings \u2192 "
           "LLMs.";
  case 429: return "Rate limit exceeded. Please wait a moment and try again.";
  default: break;
  }
  if (status >= 500 && status <= 599)
    return fmt::format("The provider's server returned an error ({}). Try again later.", status);
  return fmt::format("Request failed with status {}.", status);
}

void log_stream_end(std::string_view label, std::string_view text,
                    const std::optional<std::string>& done_reason) {
  const std::string_view reason = done_reason ? std::string_view(*done_reason) : "none";
  // Kept in a named string because the trimmed text is a view into it. Text that holds only
  // reasoning comes out empty here and is logged as a warning.
  const std::string answer = strip_think_tags(text);
  const std::size_t length = text::unicode_trim(answer).size();
  if (length != 0)
    log::debug(kLlmLogTarget, "{}: stream ended, {} chars (done_reason={})", label, length, reason);
  else
    log::warn(kLlmLogTarget, "{}: stream ended with no content (done_reason={})", label, reason);
}

} // namespace vorma::app::llm
