/*
 * Keeps the process's one sink and its maximum level, and passes finished messages to that sink.
 * The level is a separate atomic so that a call site can reject an event without touching the
 * shared pointer.
 */
#include "vorma-core/log.h"

namespace vorma::log {

namespace internal {
// Off until the first install, so level_enabled rejects every event before then.
std::atomic<Level> g_max_level{Level::Off};
}

namespace {
// A function-local static is built on first use, so logging from another file's static initialiser
// finds it ready.
std::atomic<std::shared_ptr<Sink>>& sink_cell() {
  static std::atomic<std::shared_ptr<Sink>> cell;
  return cell;
}
} // namespace

std::string_view level_name(Level level) {
  switch (level) {
  case Level::Error: return "ERROR";
  case Level::Warn: return "WARN";
  case Level::Info: return "INFO";
  case Level::Debug: return "DEBUG";
  case Level::Trace: return "TRACE";
  case Level::Off: break;
  }
  return "OFF";
}

void install_sink(std::shared_ptr<Sink> sink, Level max_level) {
  // The sink goes in before the level, though a writer may still briefly see the new sink with the
  // old level.
  sink_cell().store(std::move(sink));
  internal::g_max_level.store(max_level, std::memory_order_relaxed);
}

std::shared_ptr<Sink> current_sink() { return sink_cell().load(); }

bool enabled(Level level, std::string_view target) {
  if (!level_enabled(level)) return false;
  const auto sink = sink_cell().load();
  return sink && sink->enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  // This copy keeps the sink alive through the write even if another thread installs a new one
  // meanwhile.
  const auto sink = sink_cell().load();
  if (!sink) return;
  sink->write(Record{level, target, message, std::chrono::system_clock::now()});
}

} // namespace vorma::log
