/*
 * Runs serve_jsonrpc over an in-memory line source and sink with a scripted handler, and compares
 * the lines that come out with the ones expected. Session queues its lines, closes the input and
 * serves on the calling thread, so its results are read after serving returned; LiveSession serves
 * on a second thread for tests that must react while requests are still running. The method name
 * in a request picks how the handler behaves, and the handler's gate and atomic counters are where
 * test threads and serving threads meet. Requests after the handshake may overlap, so tests that
 * send several mostly look answers up by id instead of by position.
 */
#include "app/mcp_server/protocol/jsonrpc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/mcp_server/protocol/testing/memory_lines.h"

namespace vorma::app::mcp_server {
namespace {

using testing::MemoryLineSink;
using testing::MemoryLineSource;

// Id 0 is set aside for this request: Session::answers() leaves out the answer with that id, so
// other requests in these tests need a different one.
constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";

// A gate the test opens; handlers that reach it wait until then.
class Gate {
public:
  // Opening is for good: nothing resets the flag, so a handler that arrives later passes without
  // waiting.
  void open() {
    {
      // The flag changes under the mutex, so a thread in pass() can't read it as false and then go
      // to sleep after the notify has already gone out.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    // The predicate covers a gate opened before the wait begins as well as spurious wakeups.
    changed_.wait(lock, [&] { return open_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Echoes its method and params; "wait" passes the gate first, "boom" throws,
// "tell" notifies before answering. Records how many ran at once.
class RecordingHandler final : public RpcHandler {
public:
  // May run on several threads at once, which is why the counters are atomic. A method without a
  // branch of its own, such as "ping", falls through to the echo at the end.
  RpcResult handle_request(std::string_view method, const Json& params, RpcPeer& peer) override {
    // The incremented value is this call's own view of how many are running: two overlapping calls
    // get 1 and 2, whatever happens to the counter afterwards.
    const int now = ++running_;
    int seen = most_at_once_.load();
    // Raises the maximum without a lock. A failed exchange reloads `seen`: with now = 2 and seen =
    // 1, if another thread stores 3 first, `seen` becomes 3 and the loop ends with the higher
    // value kept.
    while (now > seen && !most_at_once_.compare_exchange_weak(seen, now)) {
    }
    // Counts the call out on each way of leaving, the throw of "boom" included; a plain decrement
    // at the end would be skipped by the early returns.
    struct Leave {
      std::atomic<int>& running;
      ~Leave() { --running; }
    } leave{running_};
    if (method == "wait") gate.pass();
    if (method == "hold") return hold(peer.cancellation());
    if (method == "boom") throw std::runtime_error("kaput");
    // Doesn't return: the echo below still answers, so the notification is handed to the peer
    // before the result exists.
    if (method == "tell") peer.notify("notifications/tools/list_changed", nullptr);
    if (method == "refuse") return std::unexpected(RpcError{-32601, "refuse"});
    return Json{{"method", method}, {"params", params}};
  }
  void handle_notification(std::string_view method, const Json&) override {
    // Guards the list while serving is under way. Tests read it directly, without this lock, once
    // serving has ended.
    std::lock_guard lock(mutex_);
    notifications.emplace_back(method);
  }

  // Runs until the client cancels it (or a long while passes, so that a
  // cancel that never arrives fails the test instead of hanging it).
  RpcResult hold(std::stop_token cancelled) {
    std::mutex mutex;
    // Nobody notifies this variable. The `_any` kind is used because its wait accepts a stop
    // token, which leaves two ways to wake: the cancel or the timeout.
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // Raised before the wait, so a test can see that the request has reached its handler and send
    // the cancel only then.
    ++holding;
    // The predicate stays false, so a spurious wakeup goes back to waiting and can't pass for a
    // cancel.
    woken.wait_for(lock, cancelled, std::chrono::seconds(20), [] { return false; });
    // Asks the token itself, since the wait's result is false after a stop and after a timeout
    // alike.
    const bool stopped = cancelled.stop_requested();
    if (stopped) ++cancelled_holds;
    --holding;
    return Json{{"method", "hold"}, {"cancelled", stopped}};
  }

  Gate gate;
  std::atomic<int> holding{0};
  std::atomic<int> cancelled_holds{0};
  std::atomic<int> running_{0};
  std::atomic<int> most_at_once_{0};
  std::mutex mutex_;
  std::vector<std::string> notifications;
};

// Holds the three parts by shared_ptr because serve_jsonrpc takes them that way; a request still
// running after serving has returned needs its handler alive.
struct Session {
  std::shared_ptr<MemoryLineSource> input = std::make_shared<MemoryLineSource>();
  std::shared_ptr<MemoryLineSink> output = std::make_shared<MemoryLineSink>();
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();

  // Closes the input before serving starts, so this returns once the queued lines are dealt with.
  // Lines a test pushed into `input` earlier are read ahead of `lines`, which may be empty.
  Status serve(std::vector<std::string> lines, ServeOptions options = {}) {
    for (auto& line : lines)
      input->push(std::move(line));
    input->close();
    return serve_jsonrpc(input, output, handler, std::move(options));
  }

  // The answers after initialize's, keyed by their id's JSON text.
  std::map<std::string, Json> answers() const {
    // Keys are JSON text, so the number 4 is found under `4`, the string "h" under `"h"` with its
    // quotes, and a null id under `null`. Two answers with one id collapse into the later one;
    // tests that care about duplicates also count the lines.
    std::map<std::string, Json> by_id;
    // `contains` has to come first: reading a missing key through a const Json is undefined, and
    // notifications have no id.
    for (const auto& message : output->messages())
      if (message.contains("id") && message["id"] != 0) by_id[message["id"].dump()] = message;
    return by_id;
  }
};

TEST(JsonRpcHandshake, InitializeIsAnsweredFirstThenRequestsUntilTheInputEnds) {
  Session session;
  auto served = session.serve({kInitialize, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"});
  ASSERT_TRUE(served) << served.error().message;
  auto messages = session.output->messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["id"], 0);
  EXPECT_EQ(messages[0]["result"]["method"], "initialize");
  EXPECT_EQ(messages[0]["result"]["params"]["protocolVersion"], "2025-06-18");
  // Compares the whole object, so an extra member would fail too. The ping was sent without
  // params, and the echo shows that the handler is given an empty object in that case.
  EXPECT_EQ(messages[1], Json::parse(R"({"jsonrpc":"2.0","id":1,"result":{"method":"ping",
                                        "params":{}}})"));
}

// `error_part` is looked for anywhere in the error that serving returns, while `answers` must
// match the written lines exactly, member order included.
TEST(JsonRpcHandshake, FailsUnlessTheFirstMessageIsInitialize) {
  struct Case {
    std::vector<std::string> lines;
    std::string error_part;
    std::vector<std::string> answers; // raw lines expected on the output
  };
  // Blank lines count as no message at all. In the third case the initialize that follows goes
  // unanswered, because a request other than ping ends the session; a ping is answered, and the
  // handshake fails only when the input ends.
  const std::vector<Case> cases = {
      {{}, "input ended before an initialize request", {}},
      {{"", "  "}, "input ended before an initialize request", {}},
      {{R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})", kInitialize},
       "got `tools/list`",
       {R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"Invalid Request: the session begins with initialize"}})"}},
      {{R"({"jsonrpc":"2.0","id":7,"method":"ping"})"},
       "input ended before an initialize request",
       {R"({"jsonrpc":"2.0","id":7,"result":{"method":"ping","params":{}}})"}},
      // A notification neither opens nor ends the session.
      {{R"({"jsonrpc":"2.0","method":"notifications/initialized"})"},
       "input ended before an initialize request",
       {}},
      {{"hello"}, "Parse error", {}},
  };
  for (const auto& c : cases) {
    Session session;
    auto served = session.serve(c.lines);
    ASSERT_FALSE(served) << c.error_part;
    EXPECT_NE(served.error().message.find(c.error_part), std::string::npos)
        << served.error().message;
    // The wording of a parse error isn't pinned down, so this case checks the code and the null id
    // where the others compare raw lines.
    if (c.lines.size() == 1 && c.lines[0] == "hello") {
      auto messages = session.output->messages();
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0]["error"]["code"], -32700);
      EXPECT_TRUE(messages[0]["id"].is_null());
    } else {
      EXPECT_EQ(session.output->lines(), c.answers);
    }
  }
}

TEST(JsonRpcHandshake, PingsBeforeInitializeAreAnsweredAndTheHandshakeGoesOn) {
  Session session;
  auto served = session.serve({R"({"jsonrpc":"2.0","id":"p1","method":"ping"})",
                               R"({"jsonrpc":"2.0","id":"p2","method":"ping"})", kInitialize,
                               R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"});
  ASSERT_TRUE(served) << served.error().message;
  auto messages = session.output->messages();
  // Positions can be checked here: the handshake answers in the order of arrival, and a single
  // request follows it.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0]["id"], "p1");
  EXPECT_EQ(messages[0]["result"]["method"], "ping");
  EXPECT_EQ(messages[1]["id"], "p2");
  EXPECT_EQ(messages[2]["id"], 0);
  EXPECT_EQ(messages[2]["result"]["method"], "initialize");
  EXPECT_EQ(messages[3]["id"], 1);
  EXPECT_EQ(messages[3]["result"]["method"], "tools/list");
}

// A client may cancel its own early ping, or send `initialized` too soon.
TEST(JsonRpcHandshake, NotificationsBeforeInitializeAreIgnoredAndTheHandshakeGoesOn) {
  Session session;
  auto served = session.serve(
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
       R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})", kInitialize,
       R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"});
  ASSERT_TRUE(served) << served.error().message;
  auto messages = session.output->messages();
  // Three requests give three answers: the cancel that names id 1 doesn't take back the ping's
  // answer, and neither notification gets a reply.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["id"], 1);
  EXPECT_EQ(messages[0]["result"]["method"], "ping");
  EXPECT_EQ(messages[1]["id"], 0);
  EXPECT_EQ(messages[1]["result"]["method"], "initialize");
  EXPECT_EQ(messages[2]["id"], 2);
  EXPECT_EQ(messages[2]["result"]["method"], "tools/list");
  // The handler meets its client's notifications only once the session is open.
  EXPECT_TRUE(session.handler->notifications.empty());
}

TEST(JsonRpcMessages, UnreadableLinesAreAnsweredWithTheirError) {
  // `id` is what the answer must carry: the id of the request where one could be read, null where
  // it couldn't.
  struct Case {
    std::string line;
    int code;
    Json id;
  };
  // Text that doesn't parse gives -32700 with a null id, even when an id is visible in it, as in
  // the second case. Valid JSON of the wrong shape gives -32600 and keeps an id that is a string
  // or a number; true, null and an object aren't ids. Params that are a string are an invalid
  // request, but an array is refused as invalid params, -32602.
  const std::vector<Case> cases = {
      {"not json", -32700, nullptr},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping")", -32700, nullptr},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", -32600, nullptr},
      {"[]", -32600, nullptr},
      {"42", -32600, nullptr},
      {R"("ping")", -32600, nullptr},
      {R"({"id":3,"method":"ping"})", -32600, 3},
      {R"({"jsonrpc":"1.0","id":"a","method":"ping"})", -32600, "a"},
      {R"({"jsonrpc":"2.0","id":4})", -32600, 4},
      {R"({"jsonrpc":"2.0","id":5,"method":17})", -32600, 5},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":6,"method":"ping","params":"x"})", -32600, 6},
      {R"({"jsonrpc":"2.0","id":8,"method":"ping","params":[1]})", -32602, 8},
  };
  for (const auto& c : cases) {
    // Each case gets its own session, so the answer in question is the second message, right after
    // initialize's.
    Session session;
    ASSERT_TRUE(session.serve({kInitialize, c.line}));
    auto messages = session.output->messages();
    ASSERT_EQ(messages.size(), 2u) << c.line;
    EXPECT_EQ(messages[1]["jsonrpc"], "2.0") << c.line;
    EXPECT_EQ(messages[1]["id"], c.id) << c.line;
    EXPECT_EQ(messages[1]["error"]["code"], c.code) << c.line;
    EXPECT_TRUE(messages[1]["error"]["message"].is_string()) << c.line;
  }
}

TEST(JsonRpcMessages, ALineOverTheCapIsAnsweredAsAnInvalidRequest) {
  Session session;
  session.input->push(kInitialize);
  // Queues a line that carries no text, just the mark that it was too long, as a source that gave
  // up reading would report it.
  session.input->push_too_long();
  session.input->push(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  // One byte over the cap, and a full-length line this time, so the length is checked for text
  // that the source did hand over. Being over the cap wins over being blank: the line is answered,
  // not skipped.
  session.input->push(std::string(kMaxMessageBytes + 1, ' '));
  // Adds no lines; the call closes the input and serves what was pushed above.
  ASSERT_TRUE(session.serve({}));
  auto messages = session.output->messages();
  ASSERT_EQ(messages.size(), 4u);
  // Counted instead of checked by position, as the ping between the two long lines may be answered
  // before or after the second refusal.
  int refused = 0;
  for (const auto& message : messages)
    if (message["id"].is_null() && message["error"]["code"] == -32600) ++refused;
  EXPECT_EQ(refused, 2);
  EXPECT_TRUE(session.answers()["2"].contains("result"));
}

TEST(JsonRpcMessages, StrictReadingRefusesRepeatedKeysAndDeepNesting) {
  // With the two objects around them in `nested_params`, the 129 arrays make 131 levels.
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  const std::string nested_params =
      R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)" + deep + "}}";
  // Never closed, so it is invalid in any case; the point is that the reader gives up in good
  // order, where one that recursed for each bracket could run out of stack.
  const std::string huge_nesting = std::string(100000, '[');
  Session session;
  ASSERT_TRUE(session.serve({kInitialize, R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})",
                             nested_params, huge_nesting}));
  auto messages = session.output->messages();
  ASSERT_EQ(messages.size(), 4u);
  // Each of the three counts as a parse error, so no id is taken from it: the line with `id` given
  // twice is answered with null, not with 1 or 2.
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(messages[i]["error"]["code"], -32700) << i;
    EXPECT_TRUE(messages[i]["id"].is_null()) << i;
  }
}

TEST(JsonRpcMessages, IdsComeBackExactlyAsSentOncePerRequest) {
  Session session;
  // 9007199254740993 is 2^53 + 1, which a double can't hold: an id that went through one would
  // come back ending in 992. An empty string is an id like any other.
  ASSERT_TRUE(session.serve({kInitialize, R"({"jsonrpc":"2.0","id":"abc","method":"ping"})",
                             R"({"jsonrpc":"2.0","id":-12,"method":"ping"})",
                             R"({"jsonrpc":"2.0","id":9007199254740993,"method":"ping"})",
                             R"({"jsonrpc":"2.0","id":"","method":"refuse"})"}));
  const auto lines = session.output->lines();
  // Initialize's answer and four more. The map below would hide a second answer to the same id, so
  // the lines are counted first.
  ASSERT_EQ(lines.size(), 5u);
  auto answers = session.answers();
  EXPECT_EQ(answers.count(R"("abc")"), 1u);
  EXPECT_EQ(answers.count("-12"), 1u);
  EXPECT_EQ(answers.count("9007199254740993"), 1u);
  // The whole error object is compared, so the handler's code and message go out unchanged and
  // without further members.
  EXPECT_EQ(answers[R"("")"]["error"], Json::parse(R"({"code":-32601,"message":"refuse"})"));
}

TEST(JsonRpcMessages, NotificationsAndTheClientsAnswersGetNoReply) {
  Session session;
  ASSERT_TRUE(
      session.serve({kInitialize, R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                     R"({"jsonrpc":"2.0","method":"notifications/cancelled",
                                 "params":{"requestId":1}})",
                     R"({"jsonrpc":"2.0","id":5,"result":{}})",
                     R"({"jsonrpc":"2.0","id":6,"error":{"code":1,"message":"x"}})",
                     R"({"jsonrpc":"2.0","id":1,"method":"ping"})"}));
  // The two lines answer initialize and the ping. A message with an id and a result or error is an
  // answer from the client and is passed over, unlike one with nothing but an id. The cancel of
  // request 1 comes before that request and isn't held against it.
  EXPECT_EQ(session.output->lines().size(), 2u);
  // The handler is told of a cancel as well, in the order sent, although the session acts on
  // cancels itself.
  EXPECT_EQ(session.handler->notifications,
            (std::vector<std::string>{"notifications/initialized", "notifications/cancelled"}));
}

TEST(JsonRpcMessages, AHandlerThatThrowsAnswersAnInternalError) {
  Session session;
  ASSERT_TRUE(session.serve({kInitialize, R"({"jsonrpc":"2.0","id":1,"method":"boom"})",
                             R"({"jsonrpc":"2.0","id":2,"method":"ping"})"}));
  auto answers = session.answers();
  EXPECT_EQ(answers["1"]["error"]["code"], -32603);
  // The exception's own text is part of the message, and the next request is still served.
  EXPECT_NE(answers["1"]["error"]["message"].get<std::string>().find("kaput"), std::string::npos);
  EXPECT_TRUE(answers["2"].contains("result"));
}

TEST(JsonRpcMessages, ANotificationOfTheHandlerGoesOutBeforeItsAnswer) {
  Session session;
  ASSERT_TRUE(session.serve({kInitialize, R"({"jsonrpc":"2.0","id":1,"method":"tell"})"}));
  const auto lines = session.output->lines();
  ASSERT_EQ(lines.size(), 3u);
  // Compared as raw text to show that null params leave the member out altogether instead of
  // sending `"params":null`.
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
  EXPECT_EQ(Json::parse(lines[2])["id"], 1);
}

TEST(JsonRpcConcurrency, RequestsRunAtOnceUpToTheLimit) {
  for (std::size_t limit : {std::size_t{1}, std::size_t{3}}) {
    Session session;
    session.input->push(kInitialize);
    for (int id = 1; id <= 3; ++id)
      session.input->push(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                          R"(,"method":"wait"})");
    session.input->push(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    session.input->close();
    // Opening needs a thread of its own because serve_jsonrpc keeps the calling thread until the
    // input is used up. With a limit of 1 the count could never reach 3, so in that round the gate
    // opens straight away.
    std::thread opener([&] {
      // With room for all three, they must all be waiting before any is let go.
      if (limit == 3)
        while (session.handler->running_.load() < 3)
          std::this_thread::yield();
      session.handler->gate.open();
    });
    ASSERT_TRUE(serve_jsonrpc(session.input, session.output, session.handler,
                              {.max_in_flight = limit, .stop = {}}));
    opener.join();
    EXPECT_EQ(session.answers().size(), 4u);
    // Exact in both rounds: at 3 the waiting requests fill every place until the gate opens, and
    // the ping can't become a fourth.
    EXPECT_EQ(session.handler->most_at_once_.load(), static_cast<int>(limit));
  }
}

// Whether `holds` comes true within a while; a fault fails the test instead
// of hanging it.
template <class Predicate> bool eventually(Predicate holds) {
  // A steady clock, so that a change of the system time can't cut the wait short or stretch it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tried before the deadline is looked at, so one that already holds returns
  // without sleeping.
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The client's side of a session served on a thread of its own.
class LiveSession {
public:
  // Initialize is queued before the thread starts, so whatever a test sends comes after it.
  LiveSession() {
    session_.input->push(kInitialize);
    server_ = std::thread(
        [this] { served_ = serve_jsonrpc(session_.input, session_.output, session_.handler); });
  }
  // A failed ASSERT returns from the test early, and destroying a std::thread that is still
  // joinable would terminate the program. After finish() the thread isn't joinable and nothing is
  // left to do.
  ~LiveSession() {
    if (server_.joinable()) (void)finish();
  }

  void send(std::string line) { session_.input->push(std::move(line)); }
  // Waits until `count` lines in all are written.
  bool written(std::size_t count) { return session_.output->wait_for(count); }
  std::map<std::string, Json> answers() const { return session_.answers(); }
  RecordingHandler& handler() { return *session_.handler; }
  // Ends the input and waits for serving to end.
  Status finish() {
    // Closing has to come before the join: the server would otherwise go on waiting for a next
    // line.
    session_.input->close();
    server_.join();
    // Read after the join, which makes the serving thread's write to it visible here. The thread
    // can be joined once, so a test calls this once.
    return served_;
  }

private:
  Session session_;
  Status served_;
  std::thread server_;
};

TEST(JsonRpcCancellation, ACancelStopsItsRequestAndDropsItsAnswer) {
  LiveSession session;
  session.send(R"({"jsonrpc":"2.0","id":4,"method":"hold"})");
  session.send(R"({"jsonrpc":"2.0","id":"h","method":"hold"})");
  // Both requests must be in the handler before the cancels go out, or the test would say nothing
  // about cancelling a running one.
  ASSERT_TRUE(eventually([&] { return session.handler().holding.load() == 2; }));
  // By JSON value: the string "4" is not the request 4; unknown ids, ids of
  // other types and cancels without a request id are ignored.
  for (const char* cancel :
       {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"4"}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":[4]}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})"})
    session.send(cancel);
  session.send(R"({"jsonrpc":"2.0","id":5,"method":"ping"})");
  // Initialize's answer and the ping's. The ping was queued behind the four cancels, so its answer
  // shows that those have been read, and the zero below means they were ignored.
  ASSERT_TRUE(session.written(2));
  EXPECT_EQ(session.handler().cancelled_holds.load(), 0);

  session.send(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":4,"reason":"x"}})");
  ASSERT_TRUE(eventually([&] { return session.handler().cancelled_holds.load() == 1; }));
  // A cancel of an answered request changes nothing; later requests answer.
  session.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})");
  session.send(R"({"jsonrpc":"2.0","id":6,"method":"ping"})");
  // Three lines answer initialize, 5 and 6; request 4 adds none, although its handler did return a
  // result.
  ASSERT_TRUE(session.written(3));
  session.send(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"h"}})");
  // The input ends with the last cancel queued, so "h" is stopped by that cancel and not by its
  // 20-second limit.
  ASSERT_TRUE(session.finish());

  const auto answers = session.answers();
  // The text after << is evaluated only when the check fails; on success `at("4")` would throw, as
  // there is no such key.
  EXPECT_EQ(answers.count("4"), 0u) << answers.at("4").dump();
  EXPECT_EQ(answers.count(R"("h")"), 0u);
  EXPECT_EQ(answers.count("5"), 1u);
  EXPECT_EQ(answers.count("6"), 1u);
  EXPECT_EQ(session.handler().cancelled_holds.load(), 2);
}

TEST(JsonRpcConcurrency, StopEndsServingWithoutWaitingForRunningRequests) {
  Session session;
  session.input->push(kInitialize);
  session.input->push(R"({"jsonrpc":"2.0","id":1,"method":"wait"})");
  std::stop_source stop;
  std::thread stopper([&] {
    // Waits until the request is inside the handler, so the stop meets a running request and not
    // the handshake. The input stays open, which leaves the stop as the way for serving to end.
    while (session.handler->running_.load() < 1)
      std::this_thread::yield();
    stop.request_stop();
  });
  auto served = serve_jsonrpc(session.input, session.output, session.handler,
                              {.max_in_flight = 4, .stop = stop.get_token()});
  stopper.join();
  EXPECT_TRUE(served);
  // Opened only after serving has returned: the request was still blocked at the gate until here,
  // so serving can't have waited for it.
  session.handler->gate.open();
  // Lets the handler's call run to its end before the output is looked at and the session goes
  // away.
  while (session.handler->running_.load() > 0)
    std::this_thread::yield();
  EXPECT_EQ(session.output->lines().size(), 1u); // the answer to come was dropped
}

TEST(JsonRpcConcurrency, StopDuringTheHandshakeFailsIt) {
  Session session;
  std::stop_source stop;
  // Requested before serving starts, with an open and empty input, so the source gives up because
  // of the stop and not because the lines ran out.
  stop.request_stop();
  auto served = serve_jsonrpc(session.input, session.output, session.handler,
                              {.max_in_flight = 4, .stop = stop.get_token()});
  // Before initialize a stop is an error, with a message of its own; after it, serving ends with
  // success.
  ASSERT_FALSE(served);
  EXPECT_NE(served.error().message.find("before the client initialized"), std::string::npos);
}

TEST(JsonRpcConcurrency, AFailedWriteEndsTheSession) {
  Session session;
  // The sink accepts initialize's answer and refuses the ping's.
  session.output->fail_after(1);
  session.input->push(kInitialize);
  session.input->push(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  // The input never ends: only the failed write can end serving.
  EXPECT_TRUE(serve_jsonrpc(session.input, session.output, session.handler));
  EXPECT_EQ(session.output->lines().size(), 1u);
}

} // namespace
} // namespace vorma::app::mcp_server
