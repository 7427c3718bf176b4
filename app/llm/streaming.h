// The one way to ask a language model for an answer: the profile names the
// back end, every piece of the answer goes to the caller's token sink as it
// arrives, and the whole reply (reasoning kept in "<think>" spans) or a
// sentence for the user comes back. Blocks until the answer is complete:
// run it on the blocking pool. Every call that passes the profile checks
// leaves one activity row.
//
//   CancelSource stop;
//   ChatRequest request{.activity = {&app, ActivityReason::SummaryManual, meeting_id},
//                       .messages = messages, .profile = profile, .secrets = &secrets,
//                       .cancel = stop.watch(), .cli_tools = state.cli_tools.get()};
//   Result<ChatReply> reply = stream_chat(request, sink);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/llm/provider.h"
#include "app/llm/provider/activity.h"
#include "app/llm/streaming_tokens.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class CliToolFinder;
}

namespace vorma::app::settings {
class SecretStore;
}

namespace vorma::app::llm {

// The error text of a cancelled call; the activity log records it as cancelled.
inline constexpr std::string_view kCancelled = "Cancelled";
// The error text of an answer whose body ended before the server's own end mark.
inline constexpr std::string_view kInterruptedReply =
    "The model's server closed the answer before it finished.";

// The receiving side of a caller's stop flag. Once the sending side is gone
// the call goes on as if it had none.
class CancelWatch {
public:
  CancelWatch() = default;
  bool cancelled() const {
    const auto flag = flag_.lock();
    return flag && flag->load(std::memory_order_acquire);
  }

private:
  friend class CancelSource;
  explicit CancelWatch(std::weak_ptr<const std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  std::weak_ptr<const std::atomic<bool>> flag_;
};

// The sending side, owned by the caller (the summary run keeps it).
class CancelSource {
public:
  CancelSource() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void set(bool value) { flag_->store(value, std::memory_order_release); }
  CancelWatch watch() const { return CancelWatch(flag_); }

private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

struct ChatRequest {
  ActivityContext activity;
  std::vector<ChatMessage> messages;
  // Structured output, sent as `response_format` (Ollama: `format`).
  std::optional<Json> response_format;
  LlmProfile profile;
  const settings::SecretStore* secrets = nullptr; // the profile's key; outlives the call
  std::optional<CancelWatch> cancel;
  // Bytes of meeting material at the start of the user text (Ollama's window).
  std::uint64_t material_length = 0;
  bool thinking = false;              // for the command-line agents only
  CliToolFinder* cli_tools = nullptr; // locates the command-line agents; outlives the call
};

struct ChatReply {
  std::string text;
  bool truncated = false; // the model stopped at its length limit
  bool operator==(const ChatReply&) const = default;
};

// What the program fixes and tests change.
struct StreamOptions {
  ProviderAddresses addresses = program_addresses();
  // How long a stream may go on after its finish reason without "[DONE]".
  std::chrono::milliseconds drain_grace{std::chrono::seconds(5)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
};

// Never retries; no time limit but the drain grace and the connect time-out.
// A stored key goes only where `key_may_travel_to` allows: to any other
// address the call ends unsent, leaving no activity row.
Result<ChatReply> stream_chat(const ChatRequest& request, TokenSink& sink,
                              const StreamOptions& options = {});

} // namespace vorma::app::llm
