/*
 * Tests pulling from the inside out: reading one line, thinning progress and cutting chunks into
 * lines need no server, then comes the controller with its single slot, then pulls and deletions
 * over HTTP against a fake Ollama, and last the application's commands. In the stream and HTTP
 * tests a callback gathers the passed progress in an `events` vector; the command tests read it
 * from what the shell emitted. Tests that cancel run the pull on a second thread and wait for the
 * fake to have sent its chunks before they ask it to stop.
 */
#include "app/settings/ollama_pull.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "app/settings/testing/command_fixture.h"
#include "app/settings/testing/fake_ollama.h"

namespace vorma::app::settings {
namespace {

using testing::ClosedPort;
using testing::FakeOllama;
using testing::PullScript;

constexpr std::uint64_t MiB = 1024 * 1024;

// The doubled braces are fmt's escape for a literal brace, so ("x", 1, 2) gives
// {"status":"x","completed":1,"total":2} and a line feed. The status goes in without JSON escaping
// and so must hold no quote or backslash. The line feed matters: without it the stream would keep
// the text waiting.
std::string progress_line(std::string_view status, std::uint64_t completed, std::uint64_t total) {
  return fmt::format(R"({{"status":"{}","completed":{},"total":{}}})", status, completed, total) +
         "\n";
}

TEST(PullLineReader, TellsFailuresProgressAndLinesToSkipApart) {
  // A null member counts as absent, but a member of the wrong type, such as a `completed` of -1 or
  // 1.5, discards the whole line and not just that value. A textual `error` wins before the
  // numbers are looked at: the line with "disk full" is a failure although its `completed` is
  // "lots".
  const struct {
    std::string_view line;
    PullLine read;
  } cases[] = {
      {"{\"status\":\"pulling manifest\"}\n", PullProgress{"pulling manifest", {}, {}}},
      {R"({"status":"pulling 6a0746a1ec1a","digest":"sha256:6a07","total":10,"completed":5})",
       PullProgress{"pulling 6a0746a1ec1a", 5, 10}},
      {R"({"status":"x","completed":null,"total":null,"error":null})", PullProgress{"x", {}, {}}},
      {R"({"error":"pull model manifest: file does not exist"})",
       PullFailure{"pull model manifest: file does not exist"}},
      {R"({"status":"downloading","error":"disk full","completed":"lots"})",
       PullFailure{"disk full"}},
      {R"({"completed":5,"total":10})", std::monostate{}},
      {"", std::monostate{}},
      {"  \r\n", std::monostate{}},
      {"not json\n", std::monostate{}},
      {"[{\"status\":\"a\"}]", std::monostate{}},
      {R"({"status":5})", std::monostate{}},
      {R"({"status":"a","completed":-1})", std::monostate{}},
      {R"({"status":"a","completed":1.5})", std::monostate{}},
      {R"({"status":"a","total":"10"})", std::monostate{}},
      {R"({"error":42})", std::monostate{}},
  };
  // The line is printed on a mismatch because the cases have no names of their own.
  for (const auto& c : cases)
    EXPECT_EQ(read_pull_line(c.line), c.read) << c.line;
}

// A pull stream whose passed progress is kept.
struct Collected {
  std::vector<PullProgress> events;
  // The callback holds `this`, so a Collected has to stay where it was made: a copy's stream would
  // still push into the events of the first one.
  PullStream stream{[this](const PullProgress& p) { events.push_back(p); }};
};

// Of eleven lines five pass. Each new status passes at once, even with 0 completed; then 1, 2 and
// 3 MiB are dropped, 4 passes, 5 to 7 are dropped, and 8 passes because it is 4 past the last
// passed value.
TEST(PullProgressThinning, PassesStatusChangesAndEveryFourMebibytes) {
  Collected pull;
  std::string body = "{\"status\":\"pulling manifest\"}\n";
  for (std::uint64_t i = 0; i <= 8; ++i)
    body += progress_line("pulling 6a07", i * MiB, 8 * MiB);
  body += "{\"status\":\"success\"}\n";
  // The whole body goes in as one chunk, so the thinning is seen to work per line and not per
  // chunk.
  EXPECT_EQ(pull.stream.feed(body), std::nullopt);
  EXPECT_EQ(pull.stream.finish(), std::nullopt);
  EXPECT_EQ(pull.events, (std::vector<PullProgress>{{"pulling manifest", {}, {}},
                                                    {"pulling 6a07", 0, 8 * MiB},
                                                    {"pulling 6a07", 4 * MiB, 8 * MiB},
                                                    {"pulling 6a07", 8 * MiB, 8 * MiB},
                                                    {"success", {}, {}}}));
}

// Calls `passes` directly, without a stream. Each expectation depends on the state the earlier
// calls left behind, so the order of the lines is part of the test.
TEST(PullProgressThinning, CountsFromTheLastPassedValue) {
  ProgressThinning thinning;
  EXPECT_FALSE(thinning.passes({"", {}, {}}));          // the same (empty) status as at first
  EXPECT_FALSE(thinning.passes({"", 4 * MiB - 1, {}})); // not yet 4 MiB
  EXPECT_TRUE(thinning.passes({"", 4 * MiB, {}}));
  // The values are unsigned, so a plain 1 MiB minus 4 MiB would wrap to a huge advance and pass.
  EXPECT_FALSE(thinning.passes({"", 1 * MiB, {}})); // going back is no advance
  // Still one byte short of 4 MiB past the last passed 4 MiB. The dropped 1 MiB did not become the
  // new starting point, or this value would have passed.
  EXPECT_FALSE(thinning.passes({"", 8 * MiB - 1, {}}));
  EXPECT_TRUE(thinning.passes({"verifying", {}, {}}));      // a new status without completed...
  // Had the earlier 4 MiB still counted, this would be no advance at all and would be dropped.
  EXPECT_TRUE(thinning.passes({"verifying", 4 * MiB, {}})); // ...counts again from 0
  EXPECT_FALSE(thinning.passes({"verifying", {}, {}}));
}

TEST(PullStreamLines, ALineSplitOverChunksIsReadOnceWhenItsLineFeedArrives) {
  Collected pull;
  EXPECT_EQ(pull.stream.feed("{\"status\":\"pulling"), std::nullopt);
  EXPECT_TRUE(pull.events.empty());
  // One chunk can both complete a line and begin the next. Only the finished one is reported here;
  // the start of the second waits in the stream.
  EXPECT_EQ(pull.stream.feed(" manifest\"}\n{\"status\":\"verifying"), std::nullopt);
  EXPECT_EQ(pull.events, (std::vector<PullProgress>{{"pulling manifest", {}, {}}}));
  // The second line feed ends an empty line, which is skipped without an event or a failure.
  EXPECT_EQ(pull.stream.feed(" digest\"}\n\n"), std::nullopt);
  EXPECT_EQ(pull.events.size(), 2u);
  EXPECT_EQ(pull.events[1].status, "verifying digest");
}

// Pins down that chunks are decoded separately: a character cut in two is not put together again,
// while the line around it still is.
TEST(PullStreamLines, ACharacterSplitOverChunksBecomesReplacementCharacters) {
  Collected pull;
  const std::string status = "t\xC3\xA9l\xC3\xA9"; // "télé"
  const std::string line = "{\"status\":\"" + status + "\"}\n";
  // `find` gives the place of the lead byte C3; adding 1 ends the first chunk right after it, so
  // the second chunk starts with the lone A9.
  const std::size_t inside = line.find('\xC3') + 1; // between the two bytes of the first "é"
  EXPECT_EQ(pull.stream.feed(line.substr(0, inside)), std::nullopt);
  EXPECT_EQ(pull.stream.feed(line.substr(inside)), std::nullopt);
  ASSERT_EQ(pull.events.size(), 1u);
  // C3 and A9 are each invalid alone, so each becomes its own U+FFFD. The second "é" lies whole in
  // the second chunk and survives.
  EXPECT_EQ(pull.events[0].status, "t\uFFFD\uFFFDl\xC3\xA9");
}

TEST(PullStreamLines, AnErrorLineEndsThePullWithItsText) {
  Collected pull;
  EXPECT_EQ(pull.stream.feed("{\"status\":\"pulling manifest\"}\n{\"error\":\"pull model manifest: "
                             "file does not exist\"}\n{\"status\":\"success\"}\n"),
            "pull model manifest: file does not exist");
  // Only the manifest line was passed on. The "success" line came in the same chunk but after the
  // error, and is not read.
  EXPECT_EQ(pull.events.size(), 1u);
}

TEST(PullStreamLines, TheTextAfterTheLastLineFeedCountsOnlyForItsError) {
  {
    Collected pull;
    EXPECT_EQ(pull.stream.feed("{\"status\":\"a\"}\n{\"status\":\"b\"}"), std::nullopt);
    EXPECT_EQ(pull.stream.finish(), std::nullopt);
    EXPECT_EQ(pull.events, (std::vector<PullProgress>{{"a", {}, {}}})); // "b" is dropped
  }
  {
    Collected pull;
    // `feed` reports nothing here, because the error has no line feed yet. Only `finish` finds it,
    // so a caller that left out `finish` would take this failed pull for a completed one.
    EXPECT_EQ(pull.stream.feed("{\"status\":\"a\"}\n{\"error\":\"out of space\"}"), std::nullopt);
    EXPECT_EQ(pull.stream.finish(), "out of space");
  }
}

// The limit is on text still waiting for its line feed, not on the size of a chunk or of the whole
// body. The three feeds bring the waiting text to one byte under 1 MiB, to exactly 1 MiB, and to
// one byte over, which fails.
TEST(PullStreamLines, AnEndlessLineEndsThePullPastOneMebibyte) {
  Collected pull;
  EXPECT_EQ(pull.stream.feed(std::string(PullStream::kMaxPendingBytes - 1, ' ')), std::nullopt);
  EXPECT_EQ(pull.stream.feed(" "), std::nullopt); // exactly 1 MiB waits for its line feed
  EXPECT_EQ(pull.stream.feed(" "), "stream error: a progress line is longer than 1 MiB");
  // A long run of complete lines is no such line.
  Collected lines;
  std::string many;
  // More than 2 MiB in a single chunk, twice what a waiting line may hold, yet every line in it is
  // complete.
  while (many.size() <= 2 * MiB)
    many += "{\"status\":\"same\"}\n";
  EXPECT_EQ(lines.stream.feed(many), std::nullopt);
  // All lines carry the same status and no `completed`, so just the first passes the thinning.
  EXPECT_EQ(lines.events.size(), 1u);
}

// The inner block stands for the life of one pull: leaving it destroys `first`, and that empties
// the controller. Cancelling alone does not, so no second pull can start while the first is still
// winding down.
TEST(PullController, HandsOutOneSlotAtATimeAndCancelsOnlyTheRunningPull) {
  OllamaPullController controller;
  controller.cancel(); // nothing runs: nothing happens
  EXPECT_FALSE(controller.running());
  {
    auto first = controller.claim();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->token().stop_requested());
    EXPECT_FALSE(controller.claim().has_value());
    controller.cancel();
    controller.cancel(); // twice is harmless
    EXPECT_TRUE(first->token().stop_requested());
    EXPECT_TRUE(controller.running()); // the pull itself gives the slot up
  }
  EXPECT_FALSE(controller.running());
  auto next = controller.claim();
  ASSERT_TRUE(next.has_value());
  // The cancellation belongs to one claim. If the stop request outlived its slot, the next pull
  // would end as soon as it began.
  EXPECT_FALSE(next->token().stop_requested());
}

class PullOverHttp : public ::testing::Test {
protected:
  // The default token has no stop source behind it, so a pull started without one can't be
  // cancelled.
  Result<PullEnd> pull(std::string_view base, std::stop_token cancel = {}) {
    return pull_ollama_model(base, "llama3:8b", std::move(cancel),
                             [this](const PullProgress& p) { events.push_back(p); });
  }
  FakeOllama ollama;
  std::vector<PullProgress> events;
};

// The first line feed of the second line arrives in a later chunk than its start: the split falls
// inside the word "status". The last chunk has no line feed at all, and the pull still counts as
// completed.
TEST_F(PullOverHttp, StreamsProgressUntilTheAnswerEnds) {
  ollama.script_pull({.chunks = {"{\"status\":\"pulling manifest\"}\n{\"sta",
                                 "tus\":\"pulling 6a07\",\"completed\":0,\"total\":9}\n",
                                 progress_line("pulling 6a07", 9, 9), "{\"status\":\"success\"}"}});
  const auto end = pull(ollama.base());
  ASSERT_TRUE(end) << end.error().message;
  EXPECT_EQ(*end, PullEnd::Completed);
  // Two events from four lines: 9 of 9 bytes is the same status and far less than 4 MiB further
  // on, and the unterminated "success" is dropped at the end of the body.
  EXPECT_EQ(events,
            (std::vector<PullProgress>{{"pulling manifest", {}, {}}, {"pulling 6a07", 0, 9}}));
  const auto request = ollama.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/pull");
  EXPECT_EQ(request.header("content-type"), "application/json");
  // Compared as parsed JSON, so the order of the members and the spacing don't matter.
  EXPECT_EQ(Json::parse(request.body), (Json{{"model", "llama3:8b"}, {"stream", true}}));
  EXPECT_FALSE(request.has_header("authorization"));
}

TEST_F(PullOverHttp, FailsWithTheSentenceOfEachWayItCanGoWrong) {
  struct Case {
    std::string_view name;
    PullScript script;
    std::string failure;
  };
  // Failures the server puts in the body are shown in its own words; a bad HTTP status gets a
  // sentence built from the number and its standard phrase. 599 has no such phrase and shows what
  // stands in its place. The error in the last fragment lacks a line feed and so depends on
  // `finish`.
  const Case cases[] = {
      {"error line",
       {.chunks = {"{\"status\":\"pulling manifest\"}\n",
                   "{\"error\":\"pull model manifest: file does not exist\"}\n"}},
       "pull model manifest: file does not exist"},
      {"error in the last fragment",
       {.chunks = {"{\"error\":\"max retries exceeded\"}"}},
       "max retries exceeded"},
      {"server error", {.status = 500}, "Ollama returned 500 Internal Server Error"},
      {"not found", {.status = 404}, "Ollama returned 404 Not Found"},
      {"status without a phrase", {.status = 599}, "Ollama returned 599 <unknown status code>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ollama.script_pull(c.script);
    const auto end = pull(ollama.base());
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().message, c.failure);
  }
}

// A connection that breaks off must not look like the normal end of an answer, or a half-loaded
// model would be reported as completed. Only the prefix is compared; the rest of the text is left
// open. Progress that arrived before the break has already been passed on.
TEST_F(PullOverHttp, ABodyCutShortIsAStreamError) {
  ollama.script_pull({.chunks = {"{\"status\":\"pulling manifest\"}\n"}, .cut_short = true});
  const auto end = pull(ollama.base());
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().message.starts_with("stream error: ")) << end.error().message;
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(PullOverHttp, NothingListeningMeansOllamaIsNotRunning) {
  ClosedPort nothing;
  const auto end = pull(nothing.base());
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().message, "Couldn't reach Ollama. Make sure it's running.");
}

TEST_F(PullOverHttp, CancellingEndsAHeldOpenPullAndClosesItsConnection) {
  ollama.script_pull({.chunks = {"{\"status\":\"pulling manifest\"}\n"}, .hold = true});
  std::stop_source cancel;
  auto running =
      std::async(std::launch::async, [&] { return pull(ollama.base(), cancel.get_token()); });
  // Cancelling before this point could stop the pull before its answer is under way, and the case
  // of a connection that is open but silent would go untested.
  ASSERT_TRUE(ollama.wait_until_pull_sent());
  cancel.request_stop();
  const auto end = running.get();
  // Being cancelled is a successful result with its own value, not an error.
  ASSERT_TRUE(end) << end.error().message;
  EXPECT_EQ(*end, PullEnd::Cancelled);
  // The server must see the connection go; returning early while the download went on would not be
  // enough.
  EXPECT_TRUE(ollama.wait_until_pull_dropped());
}

// The steps build on each other: the first deletion removes the model from the fake, so the same
// call then finds it missing.
TEST(DeleteOverHttp, AnswersEachStatusWithItsSentence) {
  FakeOllama ollama;
  ollama.set_installed({"llama3:8b"});
  EXPECT_TRUE(delete_ollama_model(ollama.base(), "llama3:8b"));
  const auto request = ollama.requests().at(0);
  EXPECT_EQ(request.method, "DELETE");
  EXPECT_EQ(request.target, "/api/delete");
  // Deletion names the model under "name", whereas a pull sends it under "model".
  EXPECT_EQ(Json::parse(request.body), (Json{{"name", "llama3:8b"}}));

  const auto again = delete_ollama_model(ollama.base(), "llama3:8b");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "llama3:8b isn't installed.");

  ollama.set_delete_status(500);
  const auto broken = delete_ollama_model(ollama.base(), "llama3:8b");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "Ollama returned 500 Internal Server Error");

  ClosedPort nothing;
  const auto unreachable = delete_ollama_model(nothing.base(), "llama3:8b");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message, "Couldn't reach Ollama. Make sure it's running.");
}

// The commands through the application handle, against a fake server that
// VORMA_OLLAMA_BASE names.
class OllamaPullCommandTest : public testing::SettingsCommandTest {
protected:
  OllamaPullCommandTest() {
    // Gives the application the same controller the test keeps, so that `running()` here tells of
    // the slot the commands claim.
    app.manage(controller);
    ::setenv("VORMA_OLLAMA_BASE", ollama.base().c_str(), 1);
  }
  // The body runs before `ollama` is destroyed, so the variable never names a server that is gone.
  // It is removed and not put back to an earlier value.
  ~OllamaPullCommandTest() override { ::unsetenv("VORMA_OLLAMA_BASE"); }

  CommandResult pull(std::string model = "llama3:8b") {
    return run(settings_pull_ollama_model_command, "settings_pull_ollama_model",
               Json{{"model", model}});
  }

  FakeOllama ollama;
  std::shared_ptr<OllamaPullController> controller = std::make_shared<OllamaPullController>();
};

// Of the block lines only 0 and 4 MiB are told; 5 MiB is just 1 past the last. Values a line lacks
// go out as null instead of being left out, so the payload has the same members each time.
TEST_F(OllamaPullCommandTest, APullTellsEveryWindowItsThinnedProgress) {
  std::string body = "{\"status\":\"pulling manifest\"}\n";
  for (std::uint64_t i = 0; i <= 5; ++i)
    body += progress_line("pulling 6a07", i * MiB, 5 * MiB);
  body += "{\"status\":\"success\"}\n";
  ollama.script_pull({.chunks = {body}});
  EXPECT_EQ(pull(), OrderedJson("completed"));
  EXPECT_EQ(
      shell.emitted_text(),
      (std::vector<std::string>{
          R"(ollama:pull-progress {"model":"llama3:8b","progress":{"status":"pulling manifest","completed":null,"total":null}})",
          R"(ollama:pull-progress {"model":"llama3:8b","progress":{"status":"pulling 6a07","completed":0,"total":5242880}})",
          R"(ollama:pull-progress {"model":"llama3:8b","progress":{"status":"pulling 6a07","completed":4194304,"total":5242880}})",
          R"(ollama:pull-progress {"model":"llama3:8b","progress":{"status":"success","completed":null,"total":null}})"}));
  EXPECT_FALSE(controller->running());
}

TEST_F(OllamaPullCommandTest, ASecondPullIsRefusedWhileOneRunsAndCancellingEndsTheFirst) {
  EXPECT_EQ(run(settings_cancel_ollama_pull_command, "settings_cancel_ollama_pull"),
            OrderedJson(nullptr)); // nothing runs yet
  ollama.script_pull({.chunks = {"{\"status\":\"pulling manifest\"}\n"}, .hold = true});
  // The command blocks until its pull ends, so it needs its own thread for the second command to
  // meet it running.
  auto first = std::async(std::launch::async, [&] { return pull(); });
  ASSERT_TRUE(ollama.wait_until_pull_sent());

  // Another model is refused as well: the slot is one for the application, not one per model.
  const auto second = pull("phi3");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "A model pull is already in progress.");
  EXPECT_EQ(ollama.requests().size(), 1u); // the refused pull sent nothing

  EXPECT_EQ(run(settings_cancel_ollama_pull_command, "settings_cancel_ollama_pull"),
            OrderedJson(nullptr));
  // `get` waits until the first command has returned and its slot is given up. Without that wait
  // the pull below could still be refused.
  EXPECT_EQ(first.get(), OrderedJson("cancelled"));

  ollama.script_pull({.chunks = {"{\"status\":\"success\"}\n"}});
  EXPECT_EQ(pull("phi3"), OrderedJson("completed")); // the slot is free again
}

TEST_F(OllamaPullCommandTest, AFailedPullFreesTheSlot) {
  ollama.script_pull({.status = 500});
  const auto failed = pull();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Ollama returned 500 Internal Server Error");
  // Holds because the slot is freed by its destructor, whichever way the command is left.
  EXPECT_FALSE(controller->running());
  EXPECT_EQ(count_events("ollama:pull-progress"), 0u);
}

TEST_F(OllamaPullCommandTest, DeleteAnswersNullOrNamesTheMissingModel) {
  ollama.set_installed({"llama3:8b"});
  EXPECT_EQ(run(settings_delete_ollama_model_command, "settings_delete_ollama_model",
                Json{{"model", "llama3:8b"}}),
            OrderedJson(nullptr));
  const auto missing = run(settings_delete_ollama_model_command, "settings_delete_ollama_model",
                           Json{{"model", "mistral"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "mistral isn't installed.");
}

// Both commands run under the pull's name, since only the missing argument matters here. It has to
// be noticed before a request goes out, and the slot must not stay taken afterwards.
TEST_F(OllamaPullCommandTest, AMissingModelArgumentSendsNothing) {
  for (auto body : {settings_pull_ollama_model_command, settings_delete_ollama_model_command}) {
    const auto answer = run(body, "settings_pull_ollama_model", Json::object());
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().message.find("model"), std::string::npos) << answer.error().message;
  }
  EXPECT_TRUE(ollama.requests().empty());
  EXPECT_FALSE(controller->running());
}

} // namespace
} // namespace vorma::app::settings
