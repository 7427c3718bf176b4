// Lines over file descriptors, for a session on standard input and output.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "app/mcp_server/protocol/jsonrpc.h"
#include "vorma-core/fd_io.h"
#include "vorma-core/log.h"

namespace vorma::app::mcp_server {
namespace {

constexpr std::string_view kTarget = "vorma_app::mcp_server";
constexpr std::size_t kReadChunk = 64 * 1024;

// A pipe whose read end becomes readable once a stop is requested, so that a
// wait on the input can also wait for the stop.
class StopPipe {
public:
  StopPipe() {
    if (::pipe2(fds_.data(), O_CLOEXEC | O_NONBLOCK) != 0) fds_ = {-1, -1};
  }
  ~StopPipe() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  StopPipe(const StopPipe&) = delete;
  StopPipe& operator=(const StopPipe&) = delete;

  int read_end() const { return fds_[0]; }
  void ring() const {
    if (fds_[1] >= 0) (void)write_all(fds_[1], "x");
  }
  void drain() const {
    char bytes[64];
    while (fds_[0] >= 0 && ::read(fds_[0], bytes, sizeof bytes) > 0) {
    }
  }

private:
  std::array<int, 2> fds_{-1, -1};
};

class FdLineSource final : public LineSource {
public:
  FdLineSource(int fd, std::size_t max_line) : fd_(fd), max_line_(max_line) {}

  std::optional<InboundLine> next(std::stop_token stop) override {
    for (;;) {
      if (stop.stop_requested()) return std::nullopt;
      if (auto line = take_line()) return line;
      if (at_end_) return take_rest();
      if (!fill(stop)) return std::nullopt;
    }
  }

private:
  // A whole line from the buffer, or nothing until more arrives.
  std::optional<InboundLine> take_line() {
    const std::size_t feed = buffer_.find('\n', scanned_);
    if (feed == std::string::npos) {
      scanned_ = buffer_.size();
      if (!skipping_ && buffer_.size() - start_ > max_line_) skipping_ = true;
      if (skipping_) discard_buffer();
      return std::nullopt;
    }
    InboundLine line;
    if (skipping_ || feed - start_ > max_line_) {
      line.too_long = true;
      skipping_ = false;
    } else {
      line.text.assign(buffer_, start_, feed - start_);
    }
    start_ = scanned_ = feed + 1;
    return line;
  }

  // What is left at the end of input, read as a last line without its feed.
  std::optional<InboundLine> take_rest() {
    if (skipping_) {
      skipping_ = false;
      return InboundLine{.text = {}, .too_long = true};
    }
    if (start_ >= buffer_.size()) return std::nullopt;
    InboundLine line{.text = buffer_.substr(start_), .too_long = false};
    discard_buffer();
    return line;
  }

  void discard_buffer() {
    buffer_.clear();
    start_ = scanned_ = 0;
  }

  // Reads what is there, waiting for input or the stop; false on a stop.
  bool fill(std::stop_token stop) {
    const std::stop_callback wake(stop, [this] { stop_pipe_.ring(); });
    std::array<pollfd, 2> watched{pollfd{fd_, POLLIN, 0}, pollfd{stop_pipe_.read_end(), POLLIN, 0}};
    for (;;) {
      if (stop.stop_requested()) return false;
      const nfds_t count = stop_pipe_.read_end() >= 0 ? 2 : 1;
      if (::poll(watched.data(), count, -1) < 0) {
        if (errno == EINTR) continue;
        return end_input("poll");
      }
      if (stop.stop_requested()) return false;
      if (watched[0].revents != 0) break;
      stop_pipe_.drain(); // rung for an earlier wait's stop
    }
    compact();
    const std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + kReadChunk);
    ssize_t n;
    do {
      n = ::read(fd_, buffer_.data() + old_size, kReadChunk);
    } while (n < 0 && errno == EINTR);
    buffer_.resize(old_size + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n == 0) at_end_ = true;
    if (n < 0 && errno != EAGAIN) return end_input("read");
    return true;
  }

  bool end_input(const char* call) {
    log::warn(kTarget, "[mcp] input {} failed: {}", call, std::strerror(errno));
    at_end_ = true;
    return true;
  }

  // Drops the lines already taken so the buffer does not grow without end.
  void compact() {
    if (start_ == 0) return;
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }

  const int fd_;
  const std::size_t max_line_;
  StopPipe stop_pipe_;
  std::string buffer_;
  std::size_t start_ = 0;   // where the next line begins
  std::size_t scanned_ = 0; // no line feed before this
  bool skipping_ = false;   // inside a line over the cap
  bool at_end_ = false;
};

class FdLineSink final : public LineSink {
public:
  explicit FdLineSink(int fd) : fd_(fd) {}

  bool write(std::string_view line) override {
    buffer_.assign(line);
    buffer_ += '\n';
    return write_all(fd_, buffer_);
  }

private:
  const int fd_;
  std::string buffer_;
};

} // namespace

std::shared_ptr<LineSource> fd_line_source(int fd, std::size_t max_line) {
  return std::make_shared<FdLineSource>(fd, max_line);
}

std::shared_ptr<LineSink> fd_line_sink(int fd) { return std::make_shared<FdLineSink>(fd); }

} // namespace vorma::app::mcp_server
