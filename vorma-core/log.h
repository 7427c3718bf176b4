// The logging facility every module logs through.
//
// An event has a level, a target (the module path of the code that logs, such as
// "vorma_app::logging") and a message. The application installs one sink at start;
// events below the sink's most verbose level cost one comparison.
//
//   vorma::log::info("vorma_app::boot", "[BOOT] vorma v{}", version);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace vorma::log {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
  std::chrono::system_clock::time_point time;
};

// Receives every event that passes the global maximum level.
class Sink {
public:
  virtual ~Sink() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void write(const Record& record) = 0;
};

// Replaces the process's sink. `max_level` is the most verbose level the sink
// can keep; more verbose events are skipped at the call site.
void install_sink(std::shared_ptr<Sink> sink, Level max_level);

// The sink currently installed (null before the first install).
std::shared_ptr<Sink> current_sink();

namespace internal {
extern std::atomic<Level> g_max_level;
}

inline bool level_enabled(Level level) {
  return level <= internal::g_max_level.load(std::memory_order_relaxed) && level != Level::Off;
}

// Whether an event of this level and target would be kept by the sink.
bool enabled(Level level, std::string_view target);

// Hands one finished message to the sink.
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!level_enabled(level)) return;
  if (!enabled(level, target)) return;
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Trace, target, format, std::forward<Args>(args)...);
}

} // namespace vorma::log
