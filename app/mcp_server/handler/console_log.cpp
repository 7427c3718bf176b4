#include "app/mcp_server/handler/console_log.h"

#include <ctime>
#include <memory>
#include <mutex>

#include <fmt/core.h>

#include "vorma-core/fd_io.h"

namespace vorma::app::mcp_server {
namespace {

std::string_view level_colour(log::Level level) {
  switch (level) {
  case log::Level::Error: return "\x1b[31m";
  case log::Level::Warn: return "\x1b[33m";
  case log::Level::Info: return "\x1b[32m";
  case log::Level::Debug: return "\x1b[34m";
  case log::Level::Trace: return "\x1b[35m";
  case log::Level::Off: break;
  }
  return "";
}

std::string utc_stamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto micros = duration_cast<microseconds>(time - seconds).count();
  const std::time_t t = system_clock::to_time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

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
  const std::string level = fmt::format("{:>5}", log::level_name(record.level));
  if (!colour)
    return fmt::format("{} {} {}: {}", utc_stamp(record.time), level, record.target,
                       record.message);
  return fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m \x1b[2m{}:\x1b[0m {}", utc_stamp(record.time),
                     level_colour(record.level), level, record.target, record.message);
}

void install_console_log(bool colour, int fd) {
  log::install_sink(std::make_shared<ConsoleSink>(colour, fd), log::Level::Info);
}

} // namespace vorma::app::mcp_server
