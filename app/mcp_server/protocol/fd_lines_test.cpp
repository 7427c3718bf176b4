/*
 * Exercises the line source and sink over real pipes; for the source, a second thread writes or
 * requests the stop while the test's own thread reads. Input ends only once the write end is
 * closed, so writers close it where the reader must reach the end. Threads are joined before the
 * test thread's fatal assertions, since returning past a joinable thread would terminate the
 * process.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <unistd.h>

#include "app/mcp_server/protocol/jsonrpc.h"
#include "vorma-core/fd_io.h"

namespace vorma::app::mcp_server {
namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  // Resetting to -1 lets a test close an end early without the destructor closing that number
  // again.
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

std::vector<InboundLine> read_all(LineSource& source) {
  std::vector<InboundLine> lines;
  // An empty token is never requested, so only the end of input stops this loop.
  while (auto line = source.next({}))
    lines.push_back(*line);
  return lines;
}

TEST(FdLineSource, SplitsLinesAcrossWritesAndKeepsALastLineWithoutItsFeed) {
  Pipe pipe;
  auto source = fd_line_source(pipe.read_end);
  std::thread writer([&] {
    ASSERT_TRUE(write_all(pipe.write_end, "{\"a\":"));
    ASSERT_TRUE(write_all(pipe.write_end, "1}\n\n{\"b\":2}\r\n"));
    ASSERT_TRUE(write_all(pipe.write_end, "tail"));
    pipe.close_write();
  });
  const auto lines = read_all(*source);
  writer.join();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "{\"a\":1}");
  EXPECT_EQ(lines[1].text, "");
  EXPECT_EQ(lines[2].text, "{\"b\":2}\r");
  EXPECT_EQ(lines[3].text, "tail");
}

TEST(FdLineSource, ALineOverTheCapIsSkippedToItsEnd) {
  struct Case {
    std::string input;
    std::vector<std::pair<std::string, bool>> lines; // text, too long
  };
  // With a cap of 8, a line of 8 bytes passes and one of 10 does not. The 100000-byte lines
  // outgrow one 64 KiB read, so skipping starts before any feed is seen; the last has none and is
  // reported at the end of input.
  const std::vector<Case> cases = {
      {"12345678\n1234567890\nok\n", {{"12345678", false}, {"", true}, {"ok", false}}},
      {std::string(100000, 'x') + "\nok", {{"", true}, {"ok", false}}},
      {"ok\n" + std::string(100000, 'x'), {{"ok", false}, {"", true}}},
  };
  for (const auto& c : cases) {
    Pipe pipe;
    auto source = fd_line_source(pipe.read_end, 8);
    std::thread writer([&] {
      EXPECT_TRUE(write_all(pipe.write_end, c.input));
      pipe.close_write();
    });
    const auto lines = read_all(*source);
    writer.join();
    ASSERT_EQ(lines.size(), c.lines.size()) << c.input.substr(0, 20);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].text, c.lines[i].first);
      EXPECT_EQ(lines[i].too_long, c.lines[i].second);
    }
  }
}

TEST(FdLineSource, AStopEndsAWaitForInputAndALaterWaitStillReads) {
  Pipe pipe;
  auto source = fd_line_source(pipe.read_end);
  std::stop_source stop;
  std::thread stopper([&] { stop.request_stop(); });
  // The write end stays open and silent, so only the stop can end this wait. A byte it leaves in
  // the stop pipe must not end the later one.
  EXPECT_FALSE(source->next(stop.get_token()));
  stopper.join();
  std::thread writer([&] { EXPECT_TRUE(write_all(pipe.write_end, "after\n")); });
  const auto line = source->next({});
  writer.join();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "after");
}

TEST(FdLineSink, WritesOneLineEachAndFailsOnceTheReaderIsGone) {
  // Unless ignored, SIGPIPE would kill the process before the write could report failure.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  auto sink = fd_line_sink(pipe.write_end);
  ASSERT_TRUE(sink->write("{\"a\":1}"));
  char buffer[16] = {};
  ASSERT_EQ(::read(pipe.read_end, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "{\"a\":1}\n");
  pipe.close_read();
  EXPECT_FALSE(sink->write("{}"));
  std::signal(SIGPIPE, previous);
}

} // namespace
} // namespace vorma::app::mcp_server
