/*
 * Exercises the session's input queue and its output, the latter against an upstream that records
 * messages in memory. The input tests cover order, capacity and waking; the output tests cover
 * what is forwarded, what is skipped and what ends the output for good.
 */
#include "app/remote_mcp/session_io.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/remote_mcp/testing/recording_upstream.h"

namespace vorma::app::remote_mcp {
namespace {

using testing::RecordingUpstream;

TEST(SessionInput, HandsOutLinesInOrderThenEndsAfterClose) {
  SessionInput input;
  EXPECT_EQ(input.push("one"), SessionInput::Push::Queued);
  EXPECT_EQ(input.push("two"), SessionInput::Push::Queued);
  input.close();
  // Closing refuses new lines at once, yet the two already queued are still read before the end
  // shows.
  EXPECT_EQ(input.push("late"), SessionInput::Push::Closed);
  std::stop_source never;
  EXPECT_EQ(input.next(never.get_token())->text, "one");
  EXPECT_EQ(input.next(never.get_token())->text, "two");
  EXPECT_FALSE(input.next(never.get_token()));
}

TEST(SessionInput, RefusesALineThatWouldOverflowAndTakesOnceDrained) {
  SessionInput input(10);
  EXPECT_EQ(input.push("12345678"), SessionInput::Push::Queued); // 9 bytes with its line feed
  EXPECT_EQ(input.push(""), SessionInput::Push::Queued);         // exactly full
  // The queue holds 9 + 1 = 10 bytes, so even an empty line, which costs 1, is refused.
  EXPECT_EQ(input.push(""), SessionInput::Push::Overflow);
  std::stop_source never;
  (void)input.next(never.get_token());
  // Reading the first line frees 9 of the 10 bytes; this one needs 7 + 1 = 8.
  EXPECT_EQ(input.push("1234567"), SessionInput::Push::Queued);
  // Exactly the default capacity in text, so the counted line feed puts it one byte over.
  EXPECT_EQ(SessionInput().push(std::string(kSessionInputBytes, 'a')),
            SessionInput::Push::Overflow);
}

TEST(SessionInput, AWaitingReaderWakesOnALineOrOnStop) {
  SessionInput input;
  std::stop_source stop;
  std::optional<mcp_server::InboundLine> got;
  std::thread reader([&] { got = input.next(stop.get_token()); });
  // May run before or after the reader starts to wait; the wait checks the queue first, so neither
  // order loses the line.
  input.push("hello");
  reader.join();
  EXPECT_EQ(got->text, "hello");

  std::thread stopped([&] { got = input.next(stop.get_token()); });
  stop.request_stop();
  stopped.join();
  // `got` held "hello" until now, so an empty value shows that the stopped read returned none.
  EXPECT_FALSE(got);
}

TEST(SessionOutput, SendsJsonLinesUpstreamUnderTheSessionId) {
  auto upstream = std::make_shared<RecordingUpstream>();
  SessionOutput output("s-7", upstream);
  EXPECT_TRUE(output.write(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
  EXPECT_TRUE(output.write("{\"id\":2}\r\n"));
  EXPECT_TRUE(output.write("{\"id\":3}\r"));
  // Skipped but still reported as true, which is why five writes leave four messages.
  EXPECT_TRUE(output.write("not json"));
  EXPECT_TRUE(output.write(R"("a string")"));
  const auto sent = upstream->messages();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].session, "s-7");
  EXPECT_EQ(sent[0].message, R"({"jsonrpc":"2.0","id":1,"result":{}})");
  EXPECT_EQ(sent[1].message, R"({"id":2})");
  EXPECT_EQ(sent[2].message, R"({"id":3})");
  EXPECT_EQ(sent[3].message, R"("a string")");
}

TEST(SessionOutput, EndsForGoodOnBadUtf8OrAClosedConnection) {
  auto upstream = std::make_shared<RecordingUpstream>();
  SessionOutput broken("s", upstream);
  // The byte 0xFF never occurs in valid UTF-8.
  EXPECT_FALSE(broken.write("\"\xff\""));
  // Valid JSON, refused only because the previous write ended the output.
  EXPECT_FALSE(broken.write(R"({"id":1})"));
  EXPECT_TRUE(upstream->messages().empty());

  SessionOutput closed("s", upstream);
  upstream->close();
  EXPECT_FALSE(closed.write(R"({"id":1})"));
  EXPECT_FALSE(closed.write(R"({"id":2})"));
}

} // namespace
} // namespace vorma::app::remote_mcp
