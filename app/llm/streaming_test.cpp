#include "app/llm/streaming.h"

#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "app/llm/testing/stream_fixture.h"
#include "platform/credentials/credentials.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::llm {
namespace {

using namespace std::chrono_literals;
using testing::End;
using testing::Piece;
using testing::Script;
using testing::sse_content;
using testing::sse_data;

class StreamChat : public testing::StreamTest {
protected:
  // One scripted answer, from an empty activity log and sink.
  Result<ChatReply> run_script(const Script& script) {
    exec("DELETE FROM activity");
    sink_.pieces.clear();
    server_.answer(script);
    return run(custom());
  }
};

TEST_F(StreamChat, StreamsReasoningThenContentAndRecordsTheCall) {
  server_.answer({.pieces = {{sse_data(R"({"choices":[{"delta":{"reasoning_content":"hmm"}}]})")},
                             {sse_content("Hel"), 20ms},
                             {sse_content("lo")},
                             {sse_data(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})")},
                             {"data: [DONE]\n\n"}},
                  .end = End::Hang});
  auto reply = run(custom());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, (ChatReply{"<think>hmm</think>Hello", false}));
  EXPECT_EQ(sink_.pieces, (std::vector<std::string>{"<think>", "hmm", "</think>", "Hel", "lo"}));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_EQ(requests[0].body, R"({"messages":[{"role":"system","content":"Be brief."},)"
                              R"({"role":"user","content":"Hello"}],"stream":true,"model":"m"})");
  EXPECT_EQ(rows("SELECT reason, label, meetingId, inputChars FROM activity"),
            "summary-manual|Work|m1|14");
  EXPECT_EQ(activity_rows(), "ok|NULL|Custom|m|unclassified|23");
}

TEST_F(StreamChat, LinesAndCharactersSplitAcrossReads) {
  const std::string line = sse_content("caf\xc3\xa9 ok");
  const auto cut = line.find('\xa9');
  server_.answer({.pieces = {{line.substr(0, 9)},
                             {line.substr(9, cut - 9), 50ms},
                             {line.substr(cut), 50ms},
                             {sse_content(" \xc3\xa9"), 50ms},
                             {"data: [DONE]\n\n"}}});
  auto reply = run(custom());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->text, "caf\xc3\xa9 ok \xc3\xa9");
}

TEST_F(StreamChat, AFinishWithoutDoneEndsAfterTheDrainGrace) {
  vorma::testing::LogCapture logs;
  server_.answer(
      {.pieces = {{sse_content("kept")},
                  {sse_data(
                      R"({"choices":[{"delta":{"content":" last"},"finish_reason":"length"}]})")},
                  {sse_content(" dropped"), 20ms},
                  {sse_data(R"({"error":"dropped too"})")},
                  {sse_data(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})")}},
       .end = End::Hang});
  auto reply = run(custom());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, (ChatReply{"kept last", true}));
  EXPECT_TRUE(logs.contains("sse: no [DONE] within the drain grace, closing"));
}

TEST_F(StreamChat, DoneEndsTheReplyAtOnceEvenWithoutAFinishReason) {
  server_.answer({.pieces = {{sse_content("a")}, {"data: [DONE]\r\n"}, {sse_content("never")}},
                  .end = End::Hang});
  auto reply = run(custom());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, (ChatReply{"a", false}));
}

TEST_F(StreamChat, ReasoningOnlyReplyEndsClosed) {
  server_.answer({.pieces = {{sse_data(R"({"choices":[{"delta":{"reasoning":"just thinking"}}]})")},
                             {"data: [DONE]\n\n"}}});
  auto reply = run(custom());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->text, "<think>just thinking</think>");
  EXPECT_EQ(sink_.pieces.back(), "</think>");
}

TEST_F(StreamChat, TheLocalServerGetsItsTemplateArgumentsAndItsTimingsAreStored) {
  server_.answer(
      {.pieces = {{sse_content("hi")},
                  {sse_data(R"({"choices":[{"delta":{},"finish_reason":"stop"}],)"
                            R"("timings":{"prompt_n":2100,"prompt_per_second":500.5,)"
                            R"("predicted_n":70,"predicted_per_second":25,"cache_n":3}})")},
                  {"data: [DONE]\n\n"}}});
  auto reply = run(settings::builtin_llm_profile());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(server_.requests().at(0).body,
            R"({"messages":[{"role":"system","content":"Be brief."},)"
            R"({"role":"user","content":"Hello"}],"stream":true,)"
            R"("chat_template_kwargs":{"enable_thinking":false}})");
  EXPECT_EQ(activity_rows(), "ok|NULL|Built-in|Qwen3.5-4B|local|2");
  EXPECT_EQ(rows("SELECT details FROM activity"),
            R"({"timings":{"cache_n":3,"predicted_n":70,"predicted_per_second":25.0,)"
            R"("prompt_n":2100,"prompt_per_second":500.5}})");
}

TEST_F(StreamChat, FailuresBecomeSentencesAndErrorRows) {
  struct Case {
    const char* what;
    Script script;
    std::string error;
  };
  const Case cases[] = {
      {"in-stream error",
       {.pieces = {{sse_content("part")}, {sse_data(R"({"error":{"message":"overloaded"}})")}},
        .end = End::Hang},
       "The provider reported an error: overloaded"},
      {"401 with a JSON message",
       {.status = 401,
        .headers = {"Content-Type: application/json"},
        .pieces = {{R"({"error":{"message":"Incorrect API key provided."}})"}}},
       "Incorrect API key provided. (401)"},
      {"500 with an HTML page",
       {.status = 500, .headers = {"Content-Type: text/html"}, .pieces = {{"<h1>oops</h1>"}}},
       "The provider's server returned an error (500). Try again later."},
      {"429 empty", {.status = 429}, "Rate limit exceeded. Please wait a moment and try again."},
      {"404 repeating its phrase",
       {.status = 404, .pieces = {{R"({"error":{"message":"Not Found"}})"}}},
       "Model or endpoint not found. Check the model name and base URL in Settings \u2192 LLMs."},
      {"cut short", {.pieces = {{sse_content("part")}}, .end = End::Cut}, "Stream read error: "},
  };
  for (const Case& c : cases) {
    auto reply = run_script(c.script);
    ASSERT_FALSE(reply) << c.what;
    EXPECT_TRUE(reply.error().message.starts_with(c.error))
        << c.what << ": " << reply.error().message;
    EXPECT_TRUE(activity_rows().starts_with("error|")) << c.what << ": " << activity_rows();
  }
}

TEST_F(StreamChat, APlainJsonBodyIsReadWholeAsTheReply) {
  vorma::testing::LogCapture logs;
  server_.answer({.headers = {"Content-Type: application/json"},
                  .pieces = {{R"({"choices":[{"message":{"content":"whole"}}]})"
                              "\n"}}});
  auto reply = run(custom());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, (ChatReply{"whole", false}));
  EXPECT_EQ(sink_.pieces, (std::vector<std::string>{"whole"}));
  EXPECT_TRUE(logs.contains("sse: stream ended, 5 chars (done_reason=none)"));
}

TEST_F(StreamChat, AnUnstreamedAnswerInItsForms) {
  struct Case {
    const char* what;
    Script script;
    std::optional<ChatReply> reply; // none: fails with `error`
    std::vector<std::string> pushed;
    std::string error = {};
  };
  const std::string message = R"({"choices":[{"message":{"content":"Notes"},)"
                              R"("finish_reason":"stop"}]})";
  const Case cases[] = {
      {"a media type with parameters, in capitals",
       {.headers = {"Content-Type: Application/JSON ; charset=utf-8"}, .pieces = {{message}}},
       ChatReply{"Notes", false},
       {"Notes"}},
      {"a chunked body, cut in two",
       {.headers = {"content-type: application/json"},
        .pieces = {{message.substr(0, 20)}, {message.substr(20), 20ms}},
        .end = End::Chunked},
       ChatReply{"Notes", false},
       {"Notes"}},
      {"reasoning, then the answer cut off at its length",
       {.headers = {"Content-Type: application/json"},
        .pieces = {{R"({"choices":[{"message":{"reasoning_content":"hm","content":"Not"},)"
                    R"("finish_reason":"length"}]})"}}},
       ChatReply{"<think>hm</think>Not", true},
       {"<think>", "hm", "</think>", "Not"}},
      {"a message without text content",
       {.headers = {"Content-Type: application/json"},
        .pieces = {{R"({"choices":[{"message":{"role":"assistant","content":null}}]})"}}},
       ChatReply{"", false},
       {}},
      {"the provider's error",
       {.headers = {"Content-Type: application/json"},
        .pieces = {{R"({"error":{"message":"model overloaded"}})"}}},
       std::nullopt,
       {},
       "The provider reported an error: model overloaded"},
  };
  for (const Case& c : cases) {
    auto reply = run_script(c.script);
    if (c.reply) {
      ASSERT_TRUE(reply) << c.what << ": " << reply.error().message;
      EXPECT_EQ(*reply, *c.reply) << c.what;
    } else {
      ASSERT_FALSE(reply) << c.what;
      EXPECT_EQ(reply.error().message, c.error) << c.what;
    }
    EXPECT_EQ(sink_.pieces, c.pushed) << c.what;
    EXPECT_TRUE(activity_rows().starts_with(c.reply ? "ok|" : "error|")) << c.what;
  }
}

TEST_F(StreamChat, ABodyThatEndsBeforeTheServersEndMarkIsAnInterruptedReply) {
  struct Case {
    const char* what;
    Script script;
    std::optional<ChatReply> reply; // none: the interrupted reply
  };
  const std::string notes = sse_content("## Notes\\n\\n");
  const std::string stop = sse_data(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})");
  const Case cases[] = {
      {"closed after one chunk", {.pieces = {{notes}}}, std::nullopt},
      {"a chunked body ended after one chunk",
       {.pieces = {{notes}}, .end = End::Chunked},
       std::nullopt},
      {"a finish reason in an event that never ends",
       {.pieces = {{notes},
                   {"data: {\"choices\":[{\"delta\":{},\n"},
                   {"data: \"finish_reason\":\"stop\"}]}\n"}}},
       std::nullopt},
      {"done without a finish reason",
       {.pieces = {{notes}, {"data: [DONE]\n\n"}}},
       ChatReply{"## Notes\n\n", false}},
      {"done without its line end, closed",
       {.pieces = {{notes}, {"data: [DONE]"}}},
       ChatReply{"## Notes\n\n", false}},
      {"done without its line end, chunked",
       {.pieces = {{notes}, {"data: [DONE]"}}, .end = End::Chunked},
       ChatReply{"## Notes\n\n", false}},
      {"a finish reason, then the body closes",
       {.pieces = {{notes}, {stop}}},
       ChatReply{"## Notes\n\n", false}},
      {"a finish reason, then a chunked end",
       {.pieces = {{notes}, {stop}}, .end = End::Chunked},
       ChatReply{"## Notes\n\n", false}},
      {"a finish reason without its line end",
       {.pieces = {{notes}, {stop.substr(0, stop.size() - 2)}}},
       ChatReply{"## Notes\n\n", false}},
      {"a finish reason in a record otherwise not read",
       {.pieces = {{notes}, {sse_data(R"({"choices":[{"finish_reason":"length"}]})")}}},
       ChatReply{"## Notes\n\n", true}},
  };
  for (const Case& c : cases) {
    auto reply = run_script(c.script);
    if (c.reply) {
      ASSERT_TRUE(reply) << c.what << ": " << reply.error().message;
      EXPECT_EQ(*reply, *c.reply) << c.what;
      EXPECT_TRUE(activity_rows().starts_with("ok|")) << c.what;
    } else {
      ASSERT_FALSE(reply) << c.what;
      EXPECT_EQ(reply.error().message, "The model's server closed the answer before it finished.")
          << c.what;
      EXPECT_EQ(activity_rows(), "error|provider-error|Custom|m|unclassified|NULL") << c.what;
    }
    EXPECT_EQ(sink_.pieces, (std::vector<std::string>{"## Notes\n\n"})) << c.what;
  }
}

TEST_F(StreamChat, EveryFormOfEventIsRead) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
  };
  const std::string a = R"(data: {"choices":[{"delta":{"content":"A"}}]})";
  const std::string b = R"(data: {"choices":[{"delta":{"content":"B"}}]})";
  const std::string done = "data: [DONE]";
  const Case cases[] = {
      {"bare carriage returns", {{a + "\r\r" + b + "\r\r" + done + "\r\r"}}},
      {"carriage returns and line feeds split between reads",
       {{a + "\r"}, {"\n\r", 20ms}, {"\n" + b + "\r\n\r\n" + done + "\r\n\r\n", 20ms}}},
      {"one event over several data lines",
       {{"data: {\"choices\":[{\"delta\":\n"},
        {"data: {\"content\":\"A\"}}]}\n\n", 20ms},
        {"data:\rdata:" + b.substr(5) + "\r\r" + done + "\n\n"}}},
      {"a byte-order mark", {{"\xEF\xBB\xBF" + a + "\n\n" + b + "\n\n" + done + "\n\n"}}},
      {"a byte-order mark split between reads",
       {{"\xEF\xBB"}, {"\xBF" + a + "\n\n" + b + "\n\n" + done, 20ms}}},
  };
  for (const Case& c : cases) {
    sink_.pieces.clear();
    server_.answer({.pieces = c.pieces});
    auto reply = run(custom());
    ASSERT_TRUE(reply) << c.what << ": " << reply.error().message;
    EXPECT_EQ(*reply, (ChatReply{"AB", false})) << c.what;
    EXPECT_EQ(sink_.pieces, (std::vector<std::string>{"A", "B"})) << c.what;
  }
}

// Some local servers label their event streams application/json: the first
// bytes past a byte-order mark and white space tell a stream from a value.
TEST_F(StreamChat, AnEventStreamLabelledJsonIsReadAsOne) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    std::string reply;
  };
  const std::string events = sse_content("A") + sse_content("B") + "data: [DONE]\n\n";
  const std::string whole = R"({"choices":[{"message":{"content":"Notes"}}]})";
  const Case cases[] = {
      {"data first", {{events}}, "AB"},
      {"a byte-order mark and blank lines first", {{"\xEF\xBB\xBF\r\n \n" + events}}, "AB"},
      {"an event name first", {{"event: message\n" + events}}, "AB"},
      {"an id first", {{"id: 7\n" + events}}, "AB"},
      {"a retry time first", {{"retry: 3000\n" + events}}, "AB"},
      {"a comment first", {{": ping\n\n" + events}}, "AB"},
      {"the first field cut between reads",
       {{"\xEF\xBB"}, {"\xBF\n d", 20ms}, {"a", 20ms}, {events.substr(2), 20ms}},
       "AB"},
      {"a JSON value after a byte-order mark and white space",
       {{"\xEF\xBB\xBF \n"}, {whole, 20ms}},
       "Notes"},
      {"a JSON value cut after its first byte",
       {{whole.substr(0, 1)}, {whole.substr(1), 20ms}},
       "Notes"},
  };
  for (const Case& c : cases) {
    auto reply = run_script({.headers = {"Content-Type: application/json"}, .pieces = c.pieces});
    ASSERT_TRUE(reply) << c.what << ": " << reply.error().message;
    EXPECT_EQ(*reply, (ChatReply{c.reply, false})) << c.what;
    EXPECT_EQ(activity_rows().substr(0, 3), "ok|") << c.what;
  }
}

// A server that ends each event with a single line feed: one data line that
// never reads as JSON is dropped when the next whole line comes, and the
// answer goes on to its end mark.
TEST_F(StreamChat, ABrokenLineInAStreamOfSingleLineFeedsCostsOnlyItself) {
  struct Case {
    const char* what;
    std::string broken;
  };
  const Case cases[] = {
      {"a line that is not JSON", "data: keep-alive\n"},
      {"an empty data line", "data:\n"},
      {"a record cut short", R"(data: {"choices":[{"delta":{"content":"lo)"
                             "\n"},
      {"a value no line can finish", R"(data: {"choices":[{"delta"}]})"
                                     "\n"},
  };
  const auto line = [](std::string_view json) { return "data: " + std::string(json) + "\n"; };
  for (const Case& c : cases) {
    sink_.pieces.clear();
    auto reply =
        run_script({.pieces = {{line(R"({"choices":[{"delta":{"content":"A"}}]})")},
                               {c.broken, 20ms},
                               {line(R"({"choices":[{"delta":{"content":"B"}}]})"), 20ms},
                               {line(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})") +
                                c.broken + "data: [DONE]\n"}}});
    ASSERT_TRUE(reply) << c.what << ": " << reply.error().message;
    EXPECT_EQ(*reply, (ChatReply{"AB", false})) << c.what;
    EXPECT_EQ(sink_.pieces, (std::vector<std::string>{"A", "B"})) << c.what;
  }
}

TEST_F(StreamChat, ALineAnEventOrAWholeAnswerPastTheLimitFailsTheAnswer) {
  struct Case {
    const char* what;
    Script script;
    std::string error;
  };
  const std::string mebibyte(std::size_t{1} << 20, 'x');
  std::string five_mebibytes, five_lines_of_one_event;
  for (int i = 0; i < 5; ++i) {
    five_mebibytes += mebibyte;
    five_lines_of_one_event += "data: \"" + mebibyte + "\n";
  }
  const Case cases[] = {
      {"a line",
       {.pieces = {{sse_content("A")}, {"data: " + five_mebibytes}}, .end = End::Close},
       "Stream read error: the server sent a line longer than 4 MiB."},
      {"an event",
       {.pieces = {{sse_content("A")}, {five_lines_of_one_event}}, .end = End::Close},
       "Stream read error: the server sent an event longer than 4 MiB."},
      {"a whole answer",
       {.headers = {"Content-Type: application/json"},
        .pieces = {{R"({"choices":[{"message":{"content":")" + five_mebibytes}},
        .end = End::Close},
       "Stream read error: the server sent an answer longer than 4 MiB."},
  };
  for (const Case& c : cases) {
    auto reply = run_script(c.script);
    ASSERT_FALSE(reply) << c.what;
    EXPECT_EQ(reply.error().message, c.error) << c.what;
    EXPECT_TRUE(activity_rows().starts_with("error|")) << c.what << ": " << activity_rows();
  }
}

TEST_F(StreamChat, ASlowStreamHasNoReadLimit) {
  server_.answer(
      {.pieces = {{sse_content("a")}, {sse_content("b"), 1200ms}, {"data: [DONE]\n\n"}}});
  auto reply = run(custom());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->text, "ab");
}

TEST_F(StreamChat, CancelStopsTheReadAndIsRecordedAsCancelled) {
  vorma::testing::LogCapture logs;
  server_.answer({.pieces = {{sse_content("a")}, {sse_content("b"), 50ms}}, .end = End::Hang});
  CancelSource source;
  ChatRequest r = request(custom());
  r.cancel = source.watch();
  sink_.on_push = [&](std::string_view piece) {
    // A change back to false does not stop the call; true does.
    source.set(piece == "a" ? false : true);
  };
  auto reply = run(r);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Cancelled");
  EXPECT_EQ(sink_.pieces, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(logs.contains("Streaming cancelled by user"));
  EXPECT_EQ(activity_rows(), "cancelled|NULL|Custom|m|unclassified|NULL");
}

TEST_F(StreamChat, AWatchWhoseSenderIsGoneIsIgnored) {
  server_.answer({.pieces = {{sse_content("a")}, {"data: [DONE]\n\n"}}});
  ChatRequest r = request(custom());
  {
    CancelSource source;
    r.cancel = source.watch();
    source.set(true);
  }
  auto reply = run(r);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->text, "a");
}

TEST_F(StreamChat, RefusedConnectionsNameTheServerThatIsDown) {
  int closed_port;
  {
    testing::PieceServer gone;
    closed_port = std::stoi(gone.base().substr(gone.base().rfind(':') + 1));
  }
  const auto address = [&](std::string host) {
    return fmt::format("http://{}:{}/v1", host, closed_port);
  };
  const auto custom_at = [&](std::string url) {
    return LlmProfile{"p1", "Work", LlmProviderKind::Custom, "m", std::move(url)};
  };
  struct Case {
    const char* name;
    LlmProfile profile;
    std::string local_address;
    std::string text;
  };
  const Case cases[] = {
      {"the built-in server",
       LlmProfile{"local", "Built-in", LlmProviderKind::Local, std::nullopt, std::nullopt},
       address("127.0.0.1"),
       "Could not connect to the local LLM server. It may still be starting; try again in a "
       "moment."},
      {"a custom server on this machine", custom_at(address("127.0.0.1")), "",
       fmt::format("Could not connect to \u201cWork\u201d at {}. Make sure its server is "
                   "running and try again.",
                   address("127.0.0.1"))},
      {"a custom server named localhost", custom_at(address("localhost")), "",
       fmt::format("Could not connect to \u201cWork\u201d at {}. Make sure its server is "
                   "running and try again.",
                   address("localhost"))},
      {"credentials in the address stay out of the text",
       custom_at(fmt::format("http://me:secret@127.0.0.1:{}/v1", closed_port)), "",
       fmt::format("Could not connect to \u201cWork\u201d at {}. Make sure its server is "
                   "running and try again.",
                   address("127.0.0.1"))},
      // Another loopback address, but not one the wording knows as this machine.
      {"a server elsewhere", custom_at(address("127.0.0.2")), "",
       "Could not connect to the provider. Check your internet connection."},
  };
  for (const Case& c : cases) {
    if (!c.local_address.empty()) options_.addresses.local = c.local_address;
    auto reply = run(c.profile);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error().message, c.text) << c.name;
  }
  EXPECT_EQ(activity_rows(), "error|network|Built-in|Qwen3.5-4B|local|NULL;"
                             "error|network|Custom|m|unclassified|NULL;"
                             "error|network|Custom|m|unclassified|NULL;"
                             "error|network|Custom|m|unclassified|NULL;"
                             "error|network|Custom|m|unclassified|NULL");
}

TEST_F(StreamChat, AStoredKeyArrivesAsBearer) {
  store_->put("Vorma", "vorma-llm-p1", "sk-memory");
  server_.answer({.pieces = {{sse_content("ok")}, {"data: [DONE]\n\n"}}});
  LlmProfile openai{"p1", "Cloud", LlmProviderKind::OpenAi, std::nullopt, std::nullopt};
  auto reply = run(openai);
  ASSERT_TRUE(reply) << reply.error().message;
  const auto sent = server_.requests().at(0);
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-memory");
  EXPECT_NE(sent.body.find(R"("model":"gpt-5.4")"), std::string::npos);
  EXPECT_EQ(activity_rows(), "ok|NULL|OpenAI|gpt-5.4|external|2");
}

TEST_F(StreamChat, AKeyInTheSecretServiceArrivesAsBearer) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') VORMA_SKIP_MISSING("no session bus for a Secret Service");
  settings::SecretStore keyring(credentials::make_secret_service_store());
  const std::string id = "test-" + std::to_string(std::random_device()());
  if (!keyring.write_llm_api_key(id, "sk-keyring")) VORMA_SKIP_MISSING("no Secret Service running");
  server_.answer({.pieces = {{sse_content("ok")}, {"data: [DONE]\n\n"}}});
  ChatRequest r = request(LlmProfile{id, "Claude", LlmProviderKind::Anthropic, "c", std::nullopt});
  r.secrets = &keyring;
  auto reply = run(r);
  (void)keyring.write_llm_api_key(id, "");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(server_.requests().at(0).header("authorization"), "Bearer sk-keyring");
}

TEST_F(StreamChat, CallsThatEndBeforeSendingLeaveNoRow) {
  store_->put("Vorma", "vorma-llm-p1", "sk-secret");
  struct Case {
    LlmProfile profile;
    std::string error;
  };
  const Case cases[] = {
      {LlmProfile{"p1", "Box", LlmProviderKind::Custom, "m", "http://203.0.113.9/v1"},
       "\u201cBox\u201d has an http address, which would send its API key unencrypted. Use an "
       "https address in Settings \u2192 LLMs."},
      {LlmProfile{"p1", "Box", LlmProviderKind::Custom, std::nullopt, server_.base()},
       "No model specified for \u201cBox\u201d. Enter a model name in Settings \u2192 LLMs."},
      {LlmProfile{"p2", "Keyless", LlmProviderKind::OpenAi, std::nullopt, std::nullopt},
       "No API key configured for \u201cKeyless\u201d. Add your key in Settings \u2192 LLMs."},
  };
  for (const Case& c : cases) {
    auto reply = run(c.profile);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, c.error);
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(activity_rows(), "");
}

} // namespace
} // namespace vorma::app::llm
