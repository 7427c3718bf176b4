/*
 * Checks the address, the window sizes and the body as plain functions, then the whole stream
 * against a scripted server. A script lists the pieces the server writes, with optional delays,
 * and how the connection ends, so records can be split between reads or cut off. Each stream test
 * then compares the reply or error with what reached the sink, the log and the activity row. Rows
 * and sink pieces pile up over runs, so tests with several runs clear what they compare.
 */
#include "app/llm/ollama_native.h"

#include <gtest/gtest.h>

#include "app/llm/testing/stream_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm {
namespace {

using namespace std::chrono_literals;
using testing::End;

TEST(OllamaChatUrl, DropsOneV1ThenTrailingSlashes) {
  // The slash in "/v1/" hides the suffix, so that "/v1" stays and only the slash goes. Of "/v1/v1"
  // just the last one is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"http://localhost:11434/v1", "http://localhost:11434/api/chat"},
      {"http://localhost:11434/v1/", "http://localhost:11434/v1/api/chat"},
      {"http://h:1//", "http://h:1/api/chat"},
      {"http://h:1/x/v1", "http://h:1/x/api/chat"},
      {"http://h:1/v1/v1", "http://h:1/v1/api/chat"},
  };
  for (const auto& [base, url] : cases)
    EXPECT_EQ(ollama_chat_url(base), url) << base;
}

TEST(OllamaOptions, WindowAndBudgetFollowThePromptSize) {
  struct Case {
    std::uint64_t system, user, material;
    std::uint64_t num_ctx, num_predict;
  };
  // First row: 40000 / 4 = 10000 tokens, plus 4096 is 14096, rounded up to 16384, which leaves
  // 6384. In the second, 250 + 4096 falls under the floor of 8192, leaving 7942. The third needs
  // 50000 tokens: the window stops at the cap and the answer gets its minimum. For 30000 bytes
  // that are all material, the padded 33072 gives 8268 + 4096 = 12364, just enough to step up from
  // 12288 to 16384.
  const Case cases[] = {
      {0, 40000, 0, 16384, 6384},
      {400, 600, 0, 8192, 7942},
      {0, 200000, 0, 32768, 4096},
      // The task after the material counts as at least 3,072 bytes.
      {0, 40000, 40000, 16384, 6384},
      {0, 30000, 30000, 16384, 8884},
      {0, 30000, 10000, 12288, 4788},
      {0, 0, 0, 8192, 8192},
      // 8,192 tokens plus headroom is an exact multiple of 4096 and stays; the budget is raised.
      {0, 32768, 0, 12288, 4096},
  };
  for (const Case& c : cases) {
    const auto o = ollama_options("m", c.system, c.user, c.material, std::nullopt);
    EXPECT_EQ(o.num_ctx, c.num_ctx) << c.system << "+" << c.user << " material " << c.material;
    EXPECT_EQ(o.num_predict, c.num_predict) << c.system << "+" << c.user;
  }
}

TEST(OllamaOptions, FormatsAndLogs) {
  // Has to exist before the calls whose lines it is asked for.
  vorma::testing::LogCapture logs;
  const Json schema = {{"type", "object"}};
  struct Case {
    std::optional<Json> requested;
    std::optional<Json> format;
  };
  // A schema request without a usable "schema" member, an unknown type and a bare string all end
  // up with no format.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {Json{{"type", "json_object"}}, Json("json")},
      {Json{{"type", "json_schema"}, {"json_schema", {{"name", "x"}, {"schema", schema}}}}, schema},
      {Json{{"type", "json_schema"}, {"json_schema", {{"name", "x"}}}}, std::nullopt},
      {Json{{"type", "json_schema"}, {"json_schema", "schema"}}, std::nullopt},
      {Json{{"type", "text"}}, std::nullopt},
      {Json("json_object"), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ollama_options("m", 1, 1, 0, c.requested).format, c.format);
  // Two bytes are 0 tokens in whole division, so window and budget are both the full 8192.
  EXPECT_TRUE(logs.contains("ollama: native /api/chat model=m num_ctx=8192 num_predict=8192 "
                            "structured=true"));
  // Must be checked before the long prompt below, which logs this very text. 14692 + 100000 =
  // 114692 bytes is the smallest total that warns.
  EXPECT_FALSE(logs.contains("exceeds num_ctx cap"));
  (void)ollama_options("m", 14692, 100000, 0, std::nullopt);
  EXPECT_TRUE(logs.contains("ollama: prompt estimate 28673 tok + headroom exceeds num_ctx cap "
                            "32768; transcript tail may be truncated by the model"));
}

TEST(OllamaRequestBody, MembersInOrder) {
  const OllamaOptions options{8192, 7942, Json("json")};
  // Compared as text and not as parsed JSON, because the order of the members and the compact form
  // are part of the check.
  EXPECT_EQ(ollama_request_body("llama3", {"S", "U"}, options),
            R"({"model":"llama3","messages":[{"role":"system","content":"S"},)"
            R"({"role":"user","content":"U"}],"stream":true,"think":false,"format":"json",)"
            R"("options":{"num_ctx":8192,"num_predict":7942}})");
  // An empty system text and an absent format leave their members out altogether, not empty or
  // null.
  EXPECT_EQ(ollama_request_body("m", {"", "U"}, {8192, 8192, std::nullopt}),
            R"({"model":"m","messages":[{"role":"user","content":"U"}],"stream":true,)"
            R"("think":false,"options":{"num_ctx":8192,"num_predict":8192}})");
}

class OllamaStream : public testing::StreamTest {
protected:
  LlmProfile ollama() const {
    // The profile's own address leads elsewhere, so a request that followed it would miss the test
    // server.
    return LlmProfile{"p1", "Home", LlmProviderKind::Ollama, "llama3", "http://elsewhere/v1"};
  }
};

TEST_F(OllamaStream, ReadsNdjsonThinkingFirstAndSendsNoKey) {
  // A key is stored for this very profile, so the missing header below shows that it was not sent,
  // not that there was none.
  store_->put("Vorma", "vorma-llm-p1", "sk-never-sent");
  // The pieces mix what must be read with what must be ignored: a line that isn't JSON, an empty
  // content, a number as thinking and a blank error. One record is split in the middle of a member
  // name. The connection stays open at the end, so the reply has to finish on "done", and the text
  // after that must not appear.
  server_.answer({.headers = {"Content-Type: application/x-ndjson"},
                  .pieces = {{R"({"message":{"thinking":"hm","content":"Hi"}})"
                              "\n"},
                             {"not json\n", 20ms},
                             {R"({"message":{"content":"","thinking":5}})"
                              "\n{\"message\":{\"con"},
                             {"tent\":\" there\"}}\n", 20ms},
                             {R"({"error":"  "})"
                              "\n"},
                             {R"({"done":true,"done_reason":"length"})"
                              "\n"},
                             {R"({"message":{"content":"after done"}})"
                              "\n"}},
                  .end = End::Hang});
  auto reply = run(ollama());
  ASSERT_TRUE(reply) << reply.error().message;
  // True because the reason was "length".
  EXPECT_EQ(*reply, (ChatReply{"<think>hm</think>Hi there", true}));
  const auto sent = server_.requests().at(0);
  EXPECT_EQ(sent.target, "/api/chat");
  EXPECT_FALSE(sent.has_header("authorization"));
  // 8189 is 8192 less the 3 tokens estimated for the short prompt.
  EXPECT_NE(sent.body.find(R"("options":{"num_ctx":8192,"num_predict":8189})"), std::string::npos);
  // The 25 is the length of the reply with its tags: 7 + 2 + 8 + 8.
  EXPECT_EQ(activity_rows(), "ok|NULL|Ollama|llama3|local|25");
}

TEST_F(OllamaStream, AReasoningOnlyReplyThatStopsBecomesTheReasoning) {
  vorma::testing::LogCapture logs;
  // This "done" gives no reason, so the reasoning stays in its tags and is not taken for the
  // answer.
  server_.answer({.pieces = {{R"({"message":{"thinking":" all I have "}})"
                              "\n"},
                             {R"({"done":true})"
                              "\n"}}});
  auto reply = run(ollama());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->text, "<think> all I have </think>");
  EXPECT_TRUE(logs.contains("ollama: stream ended with no content (done_reason=none)"));

  // The sink still holds the first run's pieces, which would spoil the comparison below.
  sink_.pieces.clear();
  server_.answer({.pieces = {{R"({"message":{"thinking":" all I have "}})"
                              "\n"},
                             {R"({"done":true,"done_reason":"stop"})"
                              "\n"}}});
  reply = run(ollama());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, (ChatReply{"all I have", false}));
  // What was streamed can't be taken back: the sink gets the trimmed reasoning as one more piece,
  // while the reply holds only that piece.
  EXPECT_EQ(sink_.pieces,
            (std::vector<std::string>{"<think>", " all I have ", "</think>", "all I have"}));
}

TEST_F(OllamaStream, FailuresAreWordedForOllama) {
  struct Case {
    const char* what;
    testing::Script script;
    std::string error;
  };
  // The error record comes after content, so text already received doesn't turn the failure into a
  // reply. For a failed status the body is quoted as it came, without parsing.
  const Case cases[] = {
      {"error record",
       {.pieces = {{R"({"message":{"content":"a"}})"
                    "\n"},
                   {R"({"error":{"message":"model not loaded"}})"
                    "\n"}},
        .end = End::Hang},
       "Ollama returned an error: model not loaded"},
      {"failed status",
       {.status = 404, .pieces = {{R"({"error":"model \"x\" not found"})"}}},
       R"(Ollama returned an error (404): {"error":"model \"x\" not found"})"},
      {"cut short",
       {.pieces = {{R"({"message":{"content":"a"}})"
                    "\n"}},
        .end = End::Cut},
       "Stream read error: "},
  };
  for (const Case& c : cases) {
    // Leaves only this case's row for the check at the end.
    exec("DELETE FROM activity");
    server_.answer(c.script);
    auto reply = run(ollama());
    ASSERT_FALSE(reply) << c.what;
    // Compares the beginning only, as a read error goes on with the transport's own words.
    EXPECT_TRUE(reply.error().message.starts_with(c.error))
        << c.what << ": " << reply.error().message;
    EXPECT_TRUE(activity_rows().starts_with("error|")) << c.what;
  }
}

TEST_F(OllamaStream, ABodyThatEndsBeforeDoneIsAnInterruptedReply) {
  struct Case {
    const char* what;
    testing::Script script;
    bool completes;
  };
  // In a raw string the \n stay JSON escapes, so the record is one line and its decoded content
  // has the two line breaks.
  const std::string notes = R"({"message":{"content":"## Notes\n\n"}})";
  const std::string done = R"({"done":true,"done_reason":"stop"})";
  // A last line without its line end still counts once the body ends, so "done" is seen there. A
  // bare carriage return ends a line too, and one whose line feed comes in the next read must not
  // disturb the records around it.
  const Case cases[] = {
      {"closed after one record", {.pieces = {{notes + "\n"}}}, false},
      {"a chunked body ended after one record",
       {.pieces = {{notes + "\n"}}, .end = End::Chunked},
       false},
      {"done without its line end, closed", {.pieces = {{notes + "\n"}, {done}}}, true},
      {"done without its line end, chunked",
       {.pieces = {{notes + "\n"}, {done}}, .end = End::Chunked},
       true},
      {"bare carriage returns", {.pieces = {{notes + "\r" + done + "\r"}}}, true},
      {"a carriage return and its line feed split between reads",
       {.pieces = {{notes + "\r"}, {"\n" + done + "\r\n", 20ms}}},
       true},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM activity");
    sink_.pieces.clear();
    server_.answer(c.script);
    auto reply = run(ollama());
    if (c.completes) {
      ASSERT_TRUE(reply) << c.what << ": " << reply.error().message;
      EXPECT_EQ(*reply, (ChatReply{"## Notes\n\n", false})) << c.what;
      EXPECT_TRUE(activity_rows().starts_with("ok|")) << c.what;
    } else {
      ASSERT_FALSE(reply) << c.what;
      EXPECT_EQ(reply.error().message, "The model's server closed the answer before it finished.")
          << c.what;
      EXPECT_TRUE(activity_rows().starts_with("error|")) << c.what;
    }
    // Holds for the interrupted cases as well: their text reached the sink before the failure was
    // known.
    EXPECT_EQ(sink_.pieces, (std::vector<std::string>{"## Notes\n\n"})) << c.what;
  }
}

TEST_F(OllamaStream, CancelAndAnUnreachableServer) {
  vorma::testing::LogCapture logs;
  // The connection hangs after one record, so nothing but the cancel can end this run.
  server_.answer({.pieces = {{R"({"message":{"content":"a"}})"
                              "\n"}},
                  .end = End::Hang});
  CancelSource source;
  ChatRequest r = request(ollama());
  r.cancel = source.watch();
  // Cancels from inside the first push, while the stream is being read.
  sink_.on_push = [&](std::string_view) { source.set(true); };
  auto cancelled = run(r);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "Cancelled");
  EXPECT_TRUE(logs.contains("Ollama streaming cancelled by user"));
  EXPECT_EQ(activity_rows(), "cancelled|NULL|Ollama|llama3|local|NULL");

  int closed_port;
  {
    // Lives only for this block: it yields a port number that was free a moment ago and, once
    // closed, has no listener. The digits after the last colon of its address are the port.
    testing::PieceServer gone;
    closed_port = std::stoi(gone.base().substr(gone.base().rfind(':') + 1));
  }
  options_.addresses.ollama = fmt::format("http://localhost:{}/v1", closed_port);
  // The callback would set the cancel source again on a push; the runs below are about the
  // connection alone.
  sink_.on_push = nullptr;
  auto local = run(ollama());
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error().message,
            "Couldn't reach Ollama. Make sure it's running (ollama serve) and try again.");
  // Nothing is expected to answer here either, but this address doesn't get the advice about
  // starting Ollama, only the general wording.
  options_.addresses.ollama = fmt::format("http://127.0.0.2:{}/v1", closed_port);
  auto other = run(ollama());
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().message.starts_with("Ollama request failed: "))
      << other.error().message;
}

} // namespace
} // namespace vorma::app::llm
