#include "app/mcp_server/handler/console_log.h"

#include <memory>
#include <mutex>

#include <fmt/core.h>

#include "vorma-core/fd_io.h"
#include "vorma-core/log_format.h"

namespace vorma::app::mcp_server {
namespace {

class ConsoleSink final : public log::Sink {
public:
  ConsoleSink(bool colour, int fd) : colour_(colour), fd_(fd) {}

  bool enabled(log::Level level, std::string_view) const override {
    return level != log::Level::Off && level <= log::Level::Info;
  }

  void write(const log::Record& record) override {
    std::string line = console_log_line(record, colour_);
    line += '\n';
    std::lock_guard lock(mutex_);
    (void)write_all(fd_, line); // a closed standard error loses the line, nothing more
  }

private:
  const bool colour_;
  const int fd_;
  std::mutex mutex_;
};

} // namespace

bool colour_wanted(const char* no_color) { return no_color == nullptr || *no_color == '\0'; }

std::string console_log_line(const log::Record& record, bool colour) {
  const std::string stamp = log::format_utc_stamp(record.time);
  const std::string level = log::format_level(record.level);
  if (!colour) return fmt::format("{} {} {}: {}", stamp, level, record.target, record.message);
  return fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m \x1b[2m{}:\x1b[0m {}", stamp,
                     log::level_colour(record.level), level, record.target, record.message);
}

void install_console_log(bool colour, int fd) {
  log::install_sink(std::make_shared<ConsoleSink>(colour, fd), log::Level::Info);
}

} // namespace vorma::app::mcp_server
