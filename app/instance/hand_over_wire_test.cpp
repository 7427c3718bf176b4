#include "app/instance/hand_over_wire.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "vorma-core/owned_fd.h"

namespace vorma::app::instance {
namespace {

TEST(HandOverWire, ALaunchAndAnAnswerReadBackAsWritten) {
  const SecondLaunch launch{{"/usr/bin/vorma", "--flag", "a \"quoted\" word"}, "/home/ada/work"};
  const std::string line = write_second_launch(launch);
  ASSERT_TRUE(line.ends_with("\n"));
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  auto read = read_second_launch(line);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, launch);

  for (const HandOverReply& reply :
       {HandOverReply{"http://127.0.0.1:4000/?token=abc"}, HandOverReply{std::nullopt},
        HandOverReply{.page = std::nullopt, .exiting = true}}) {
    auto back = read_hand_over_reply(write_hand_over_reply(reply));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, reply);
  }
}

TEST(HandOverWire, BytesThatAreNotUtf8DoNotStopTheLaunch) {
  auto read = read_second_launch(write_second_launch({{"vorma", "caf\xe9"}, "/tmp/\xff"}));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->arguments.size(), 2u);
  EXPECT_EQ(read->arguments[0], "vorma");
}

TEST(HandOverWire, MalformedLinesAreRefused) {
  for (const std::string_view line : {
           "",
           "not json",
           "[]",
           R"({"workingFolder":"/"})",
           R"({"arguments":"vorma","workingFolder":"/"})",
           R"({"arguments":["vorma",1],"workingFolder":"/"})",
           R"({"arguments":[]})",
           R"({"arguments":[],"workingFolder":null})",
           R"({"arguments":[],"workingFolder":"/","arguments":[]})",
       })
    EXPECT_FALSE(read_second_launch(line)) << line;
  for (const std::string_view line :
       {"", "{}", R"({"page":1})", R"(["page"])", R"({"page":null,"exiting":"yes"})"})
    EXPECT_FALSE(read_hand_over_reply(line)) << line;
}

TEST(HandOverWire, AnAnswerWithoutExitingIsARunningInstance) {
  // What an instance that does not know of ending answers.
  auto reply = read_hand_over_reply(R"({"page":null})");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_FALSE(reply->exiting);
  EXPECT_EQ(write_hand_over_reply({}), "{\"page\":null}\n") << "the field only when ending";
}

class SocketPair : public ::testing::Test {
protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    near_ = OwnedFd(fds[0]);
    far_ = OwnedFd(fds[1]);
  }
  OwnedFd near_, far_;
};

TEST_F(SocketPair, ALineArrivesWithoutItsLineFeedAndWhatFollowsIsLeft) {
  ASSERT_TRUE(send_line(far_.get(), "first\nsecond\n"));
  auto line = receive_line(near_.get());
  ASSERT_TRUE(line) << line.error().message;
  EXPECT_EQ(*line, "first");
}

TEST_F(SocketPair, APeerThatEndsEarlyOrSaysTooMuchIsAnError) {
  ASSERT_TRUE(send_line(far_.get(), "half a line"));
  far_.reset();
  auto ended = receive_line(near_.get());
  ASSERT_FALSE(ended);
  EXPECT_FALSE(send_line(near_.get(), "to nobody\n")) << "and no SIGPIPE ends the test";

  SetUp();
  std::string flood(kMaxHandOverLine + 10, 'x');
  ASSERT_TRUE(limit_socket_waits(far_.get(), std::chrono::milliseconds(5'000)));
  ASSERT_TRUE(send_line(far_.get(), flood + "\n"));
  EXPECT_FALSE(receive_line(near_.get()));
}

TEST_F(SocketPair, AnAnswerThatNeverComesEndsTheWait) {
  ASSERT_TRUE(limit_socket_waits(near_.get(), std::chrono::milliseconds(1)));
  auto line = receive_line(near_.get());
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message, "No answer in time");
}

} // namespace
} // namespace vorma::app::instance
