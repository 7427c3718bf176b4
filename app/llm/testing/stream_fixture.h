// The fixture of the streaming routine's tests: a library database for the
// activity rows, an in-memory credential store, a stand-in model server and
// a sink that keeps every piece.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/activity/testing/activity_fixture.h"
#include "app/llm/streaming.h"
#include "app/llm/testing/piece_server.h"
#include "app/settings/secret_store.h"
#include "platform/credentials/testing/memory_store.h"

namespace vorma::app::llm {
inline void PrintTo(const ChatReply& reply, std::ostream* out) {
  *out << "{\"" << reply.text << "\", truncated " << reply.truncated << "}";
}
} // namespace vorma::app::llm

namespace vorma::app::llm::testing {

struct RecordingSink final : TokenSink {
  std::vector<std::string> pieces;
  std::function<void(std::string_view)> on_push;
  void push(std::string_view piece) override {
    pieces.emplace_back(piece);
    if (on_push) on_push(piece);
  }
};

class StreamTest : public activity::testing::ActivityTest {
protected:
  LlmProfile custom(std::string base_path = "/v1") const {
    return LlmProfile{"p1", "Work", LlmProviderKind::Custom, "m", server_.base() + base_path};
  }
  ChatRequest request(LlmProfile profile) {
    ChatRequest r;
    r.activity = {&app_, activity::ActivityReason::SummaryManual, "m1"};
    r.messages = {{"system", "Be brief."}, {"user", "Hello"}};
    r.profile = std::move(profile);
    r.secrets = &secrets_;
    return r;
  }
  Result<ChatReply> run(const ChatRequest& r) { return stream_chat(r, sink_, options_); }
  Result<ChatReply> run(LlmProfile profile) { return run(request(std::move(profile))); }

  // outcome|errorCode|provider|model|dataFlow|outputChars of each row.
  std::string activity_rows() {
    return rows("SELECT outcome, errorCode, provider, model, dataFlow, outputChars FROM activity");
  }

  PieceServer server_;
  std::shared_ptr<credentials::testing::MemoryCredentialStore> store_ =
      std::make_shared<credentials::testing::MemoryCredentialStore>();
  settings::SecretStore secrets_{store_};
  StreamOptions options_{.addresses = {.openai = server_.base() + "/v1",
                                       .anthropic = server_.base() + "/v1",
                                       .ollama = server_.base() + "/v1",
                                       .local = server_.base() + "/v1"},
                         .drain_grace = std::chrono::milliseconds(200)};
  RecordingSink sink_;
};

// One event line as a server sends it.
inline std::string sse_data(std::string_view json) { return "data: " + std::string(json) + "\n\n"; }
inline std::string sse_content(std::string_view text) {
  return sse_data(R"({"choices":[{"delta":{"content":")" + std::string(text) + R"("}}]})");
}

} // namespace vorma::app::llm::testing
