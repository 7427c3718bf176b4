/*
 * Sends one chat request to Ollama's native endpoint and turns the JSON lines that come back into
 * a reply. ollama_stream sizes the window from byte counts, builds address and body, then gives
 * read_body a line callback that passes text to the sink and gathers it in ReplyState. The
 * callback shares its findings through captured locals, which are read once read_body has
 * returned. How the body ended then decides between a reply and a worded error.
 */
#include "app/llm/ollama_native.h"

#include <algorithm>

#include "app/http/http_client.h"
#include "app/llm/stream_lines.h"
#include "app/llm/streaming.h"
#include "app/llm/streaming_body.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {

namespace {

// The context sizes and kMinAnswer are in tokens, kMinTaskBytes and kWarnBytes in bytes.
// kContextStep is both the headroom added to a prompt and the step the window is rounded to.
constexpr std::uint64_t kContextCap = 32768;
constexpr std::uint64_t kContextFloor = 8192;
constexpr std::uint64_t kContextStep = 4096;
constexpr std::uint64_t kMinAnswer = 4096;
constexpr std::uint64_t kMinTaskBytes = 3072;
// Four bytes a token: a prompt this long leaves no room for headroom under the cap.
constexpr std::uint64_t kWarnBytes = 114692;

// Translates a response format of the "json_object" or "json_schema" type into Ollama's `format`
// value. A malformed or different one gives nothing, so the request goes out unconstrained instead
// of failing.
std::optional<Json> ollama_format(const std::optional<Json>& requested) {
  if (!requested || !requested->is_object()) return std::nullopt;
  const auto type = requested->find("type");
  if (type == requested->end() || !type->is_string()) return std::nullopt;
  const auto& name = type->get_ref<const std::string&>();
  if (name == "json_object") return Json("json");
  if (name == "json_schema") {
    const auto schema_holder = requested->find("json_schema");
    if (schema_holder == requested->end() || !schema_holder->is_object()) return std::nullopt;
    const auto schema = schema_holder->find("schema");
    if (schema == schema_holder->end()) return std::nullopt;
    // The bare schema is passed on, without its wrapper and name.
    return *schema;
  }
  return std::nullopt;
}

} // namespace

std::string ollama_chat_url(std::string_view base) {
  if (base.ends_with("/v1")) base.remove_suffix(3);
  while (base.ends_with('/'))
    base.remove_suffix(1);
  return std::string(base) + "/api/chat";
}

OllamaOptions ollama_options(std::string_view model, std::uint64_t system_bytes,
                             std::uint64_t user_bytes, std::uint64_t material_bytes,
                             const std::optional<Json>& response_format) {
  const std::uint64_t total = system_bytes + user_bytes;
  // Four bytes count as one token. A user text of 30000 bytes with 10000 of material is 7500
  // tokens; with headroom 11596, rounded up to 12288, which leaves 12288 - 7500 = 4788 for the
  // answer.
  const std::uint64_t estimate = total / 4;
  std::uint64_t n = total;
  if (material_bytes != 0) {
    // The comparison keeps the unsigned subtraction from wrapping when the material is given as
    // longer than the text.
    const std::uint64_t task = user_bytes > material_bytes ? user_bytes - material_bytes : 0;
    // Only the window is sized from the padded task. 40000 bytes that are all material count as
    // 43072: 10768 + 4096 = 14864, so 16384.
    n = total - task + std::max(task, kMinTaskBytes);
  }
  // 114692 / 4 = 28673, and with 4096 of headroom that is 32769, one over the cap.
  if (total >= kWarnBytes)
    log::warn(kLlmLogTarget,
              "ollama: prompt estimate {} tok + headroom exceeds num_ctx cap {}; transcript tail "
              "may be truncated by the model",
              estimate, kContextCap);
  std::uint64_t num_ctx = n / 4 + kContextStep;
  // Adding one less than the step rounds up and leaves exact multiples alone: 12288 stays 12288.
  num_ctx = (num_ctx + kContextStep - 1) / kContextStep * kContextStep;
  // Both bounds are multiples of the step, so the result is still one.
  num_ctx = std::clamp(num_ctx, kContextFloor, kContextCap);
  // A prompt larger than the window leaves 0 instead of wrapping; the answer then still gets
  // kMinAnswer.
  const std::uint64_t left = num_ctx > estimate ? num_ctx - estimate : 0;
  OllamaOptions options{num_ctx, std::max(left, kMinAnswer), ollama_format(response_format)};
  log::info(kLlmLogTarget,
            "ollama: native /api/chat model={} num_ctx={} num_predict={} structured={}", model,
            options.num_ctx, options.num_predict, options.format.has_value());
  return options;
}

std::string ollama_request_body(std::string_view model, const FlatPrompt& prompt,
                                const OllamaOptions& options) {
  // Keeps the members in the order they are assigned.
  OrderedJson body;
  body["model"] = std::string(model);
  body["messages"] = OrderedJson::array();
  if (!prompt.system.empty())
    body["messages"].push_back(chat_message_json({"system", prompt.system}));
  body["messages"].push_back(chat_message_json({"user", prompt.user}));
  body["stream"] = true;
  body["think"] = false;
  if (options.format) body["format"] = *options.format;
  body["options"] = OrderedJson{{"num_ctx", options.num_ctx}, {"num_predict", options.num_predict}};
  // Invalid UTF-8 in a prompt is replaced; with the default handler dump would throw.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<ChatReply> ollama_stream(const http::HttpClient& client, const Endpoint& endpoint,
                                const FlatPrompt& prompt, const ChatRequest& request,
                                TokenSink& sink) {
  // Address and model must be set before the call, as both are dereferenced unchecked.
  const std::string& base = *endpoint.base_url;
  const std::string& model = *endpoint.model;
  const OllamaOptions options = ollama_options(model, prompt.system.size(), prompt.user.size(),
                                               request.material_length, request.response_format);
  http::Request post;
  post.method = "POST";
  post.url = ollama_chat_url(base);
  post.headers.push_back({"Content-Type", "application/json"});
  post.body = ollama_request_body(model, prompt, options);

  ReplyState reply;
  std::optional<std::string> finish_reason;
  std::optional<std::string> record_error;
  BodyReader reader;
  // Returning false stops the read; true asks for the next line.
  reader.on_line = [&](std::string_view line) {
    if (line.empty()) return true;
    const Json record = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    // A line that isn't JSON is skipped, so it doesn't end the stream.
    if (record.is_discarded()) return true;
    if (auto error = sse_error_message(record)) {
      // Kept for after the read. It fails the whole call, even when content has already reached
      // the sink.
      record_error = "Ollama returned an error: " + *error;
      return false;
    }
    if (!record.is_object()) return true;
    if (const auto message = record.find("message");
        message != record.end() && message->is_object()) {
      // Null for a missing, non-string or empty member. The pointer leads into `record` and holds
      // only for this line.
      const auto text_of = [&](const char* name) -> const std::string* {
        const auto it = message->find(name);
        if (it == message->end() || !it->is_string() || it->get_ref<const std::string&>().empty())
          return nullptr;
        return &it->get_ref<const std::string&>();
      };
      // Before the content, so a record with both puts its reasoning ahead of the answer.
      if (const auto* thinking = text_of("thinking")) append_reasoning(reply, *thinking, sink);
      if (const auto* content = text_of("content")) {
        append_content(reply, *content, sink);
        reply.got_content = true;
      }
    }
    // Comes after the message, so text in the closing record is kept. Only a boolean true counts.
    if (const auto done = record.find("done");
        done != record.end() && done->is_boolean() && done->get<bool>()) {
      if (const auto reason = record.find("done_reason");
          reason != record.end() && reason->is_string())
        finish_reason = reason->get<std::string>();
      return false;
    }
    return true;
  };

  const CancelWatch* cancel = request.cancel ? &*request.cancel : nullptr;
  BodyEnd end = read_body(client, post, cancel, reader);
  switch (end.kind) {
  case BodyEnd::Kind::SendFailed:
    // The advice to start Ollama is given only when the address is on this computer and the
    // connection itself failed.
    if (end.failure == http::TransferFailure::Connect && is_loopback_url(base))
      return fail("Couldn't reach Ollama. Make sure it's running (ollama serve) and try again.");
    if (end.failure == http::TransferFailure::TimedOut) return fail("Ollama request timed out.");
    return fail("Ollama request failed: " + end.message);
  case BodyEnd::Kind::FailedStatus:
    return fail("Ollama returned an error ({}): {}", end.status, end.body);
  case BodyEnd::Kind::ReadError: return fail("Stream read error: " + end.message);
  case BodyEnd::Kind::Cancelled:
    log::info(kLlmLogTarget, "Ollama streaming cancelled by user");
    return fail(std::string(kCancelled));
  // The callback ended the read, either on an error record or on "done".
  case BodyEnd::Kind::Stopped:
    if (record_error) return fail(std::move(*record_error));
    break;
  // The body ended before a record said "done": the server was cut off.
  case BodyEnd::Kind::Complete: return fail(std::string(kInterruptedReply));
  case BodyEnd::Kind::WholeJson:
  case BodyEnd::Kind::DeadlinePassed: break;
  }
  // Can still push to the sink, such as the closing tag after a reply made of reasoning alone.
  std::string text = finish_reasoning_text(reply, finish_reason, sink);
  log_stream_end("ollama", text, finish_reason);
  // True when the token limit cut the answer; an absent reason compares unequal.
  return ChatReply{std::move(text), finish_reason == "length"};
}

} // namespace vorma::app::llm
