// Reading lines from a file descriptor without a C++ stream, so that nothing
// is read ahead of the line asked for (the rest stays in the pipe for later).
//
//   LineReader input(STDIN_FILENO);
//   while (auto line = input.next()) handle(*line);
#pragma once

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

namespace vorma::stand_in {

class LineReader {
public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line with its line feed; a last piece without one; none at the end.
  std::optional<std::string> next() {
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end + 1);
        pending_.erase(0, end + 1);
        return line;
      }
      if (ended_) {
        if (pending_.empty()) return std::nullopt;
        return std::exchange(pending_, {});
      }
      char buffer[4096];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0)
        ended_ = true;
      else
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }

private:
  int fd_;
  std::string pending_;
  bool ended_ = false;
};

} // namespace vorma::stand_in
