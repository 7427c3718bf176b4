// Ollama's own chat interface: POST {base without "/v1"}/api/chat, answered
// with one JSON object per line. Here are its address, the context window and
// answer budget asked for, the request body and the read of its stream.
//
//   OllamaOptions o = ollama_options(model, system.size(), user.size(), material, format);
//   // o.num_ctx: the prompt's estimate plus headroom, a multiple of 4096 in 8192..32768
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/llm/provider.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::http {
class HttpClient;
}

namespace vorma::app::llm {

class TokenSink;
struct ChatRequest;
struct ChatReply;

// "http://localhost:11434/v1" -> "http://localhost:11434/api/chat".
std::string ollama_chat_url(std::string_view base_url);

struct OllamaOptions {
  std::uint64_t num_ctx = 0;
  std::uint64_t num_predict = 0;
  std::optional<Json> format; // a JSON schema, or the string "json"
  bool operator==(const OllamaOptions&) const = default;
};

// From the byte sizes of the two texts (and of the meeting material at the
// start of the user text, 0 for none) and the requested response format.
OllamaOptions ollama_options(std::string_view model, std::uint64_t system_bytes,
                             std::uint64_t user_bytes, std::uint64_t material_bytes,
                             const std::optional<Json>& response_format);

// The compact body: model, messages, "stream": true, "think": false, the
// format when one applies, then options {num_ctx, num_predict}.
std::string ollama_request_body(std::string_view model, const FlatPrompt& prompt,
                                const OllamaOptions& options);

// The Ollama leg of the streaming routine, once the model is known and the
// activity row is open.
Result<ChatReply> ollama_stream(const http::HttpClient& client, const Endpoint& endpoint,
                                const FlatPrompt& prompt, const ChatRequest& request,
                                TokenSink& sink);

} // namespace vorma::app::llm
