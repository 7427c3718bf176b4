#include "app/frame/logging.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "app/frame/crash_hook.h"
#include "vorma-core/error.h"
#include "vorma-core/fd_io.h"
#include "vorma-core/thread.h"

namespace vorma::app {

namespace {
constexpr std::string_view kTarget = "vorma_app::logging";

// Set once by the first `init_logging` and never freed: the crash hook reads
// it from any thread, even while the process is going down.
std::atomic<const std::filesystem::path*> g_logs_dir{nullptr};

void set_logs_dir_once(std::filesystem::path dir) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(dir, ec);
  auto* cell = new std::filesystem::path(ec ? std::move(dir) : std::move(absolute));
  const std::filesystem::path* expected = nullptr;
  if (!g_logs_dir.compare_exchange_strong(expected, cell)) delete cell;
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c < 0x80)
      extra = 0;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
      extra = 1;
    else if ((c & 0xF0) == 0xE0)
      extra = 2;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
      extra = 3;
    else
      return false;
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// The file output: the queue its writer drains and the counters a flush waits on.
struct FileOutput {
  explicit FileOutput(int descriptor) : fd(descriptor), queue(kLogQueueCapacity) {}
  ~FileOutput() { ::close(fd); }

  void note_written(std::size_t lines) {
    {
      std::lock_guard lock(mutex);
      written += lines;
    }
    progress.notify_all();
  }

  int fd;
  BoundedLineQueue queue;
  std::mutex mutex;
  std::condition_variable progress;
  std::size_t written = 0;
  bool finished = false;
};

std::mutex g_file_output_mutex;
std::weak_ptr<FileOutput> g_file_output;

// Console first, file second; each keeps what its own filter passes.
class AppSink final : public log::Sink {
public:
  AppSink(log::Filter console, log::Filter file, std::shared_ptr<FileOutput> file_output,
          std::chrono::steady_clock::time_point console_start)
      : console_(std::move(console)), file_(std::move(file)), file_output_(std::move(file_output)),
        console_start_(console_start) {}

  bool enabled(log::Level level, std::string_view target) const override {
    return console_.enabled(level, target) || (file_output_ && file_.enabled(level, target));
  }

  void write(const log::Record& record) override {
    if (console_.enabled(record.level, record.target)) {
      const auto elapsed = std::chrono::steady_clock::now() - console_start_;
      std::string line = format_console_line(
          record, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
      line += '\n';
      std::lock_guard lock(console_mutex_);
      write_all(STDERR_FILENO, line);
    }
    if (file_output_ && file_.enabled(record.level, record.target)) {
      std::string line = format_file_line(record);
      line += '\n';
      file_output_->queue.try_push(std::move(line));
    }
  }

private:
  log::Filter console_;
  log::Filter file_;
  std::shared_ptr<FileOutput> file_output_;
  std::chrono::steady_clock::time_point console_start_;
  std::mutex console_mutex_;
};

void writer_loop(FileOutput& output) {
  std::vector<std::string> batch;
  std::string buffer;
  while (output.queue.pop_all(batch)) {
    buffer.clear();
    for (const auto& line : batch)
      buffer += line;
    // A failed write loses these lines; there is nowhere better to report it.
    write_all(output.fd, buffer);
    output.note_written(batch.size());
    batch.clear();
  }
  {
    std::lock_guard lock(output.mutex);
    output.finished = true;
  }
  output.progress.notify_all();
}

Result<int> open_log_file(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("{}", ec.message());

  const auto current = dir / kLogFileName;
  if (std::filesystem::exists(current, ec)) {
    std::filesystem::rename(current, dir / kPrevLogFileName, ec);
    if (ec) {
      // A file that cannot be moved is dropped; one that cannot be dropped is appended to.
      std::error_code ignored;
      std::filesystem::remove(current, ignored);
    }
  }

  const int fd = open_for_append(current.c_str());
  if (fd < 0) return fail("{}", std::strerror(errno));
  return fd;
}
} // namespace

// ---- BoundedLineQueue ----

BoundedLineQueue::BoundedLineQueue(std::size_t capacity) : capacity_(capacity) {}

bool BoundedLineQueue::try_push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || lines_.size() >= capacity_) {
      ++dropped_;
      return false;
    }
    lines_.push_back(std::move(line));
    ++accepted_;
  }
  ready_.notify_one();
  return true;
}

bool BoundedLineQueue::pop_all(std::vector<std::string>& out) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !lines_.empty(); });
  if (lines_.empty()) return false;
  out.reserve(out.size() + lines_.size());
  for (auto& line : lines_)
    out.push_back(std::move(line));
  lines_.clear();
  return true;
}

void BoundedLineQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::size_t BoundedLineQueue::size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::size_t BoundedLineQueue::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

std::size_t BoundedLineQueue::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

// ---- LogGuard ----

struct LogGuard::Writer {
  std::shared_ptr<FileOutput> output;
  NamedThread thread;

  ~Writer() {
    output->queue.close();
    thread.join();
  }
};

LogGuard::LogGuard() = default;
LogGuard::LogGuard(std::unique_ptr<Writer> writer) : writer_(std::move(writer)) {}
LogGuard::LogGuard(LogGuard&&) noexcept = default;
LogGuard& LogGuard::operator=(LogGuard&&) noexcept = default;
LogGuard::~LogGuard() = default;

// ---- formats ----

std::string format_elapsed_stamp(std::chrono::nanoseconds elapsed) {
  const long long ns = elapsed.count() < 0 ? 0 : elapsed.count();
  return fmt::format("{:>4}.{:09}s", ns / 1'000'000'000, ns % 1'000'000'000);
}

std::string format_console_line(const log::Record& record, std::chrono::nanoseconds elapsed) {
  return fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m \x1b[2m{}:\x1b[0m {}",
                     format_elapsed_stamp(elapsed), log::level_colour(record.level),
                     format_level(record.level), record.target, record.message);
}

std::string format_file_line(const log::Record& record) {
  return fmt::format("{} {} {}: {}", format_utc_stamp(record.time), format_level(record.level),
                     record.target, record.message);
}

// ---- filters ----

log::Filter console_filter(const char* env_value) {
  if (env_value != nullptr && valid_utf8(env_value)) {
    if (auto parsed = log::Filter::parse(env_value)) return *std::move(parsed);
  }
  return log::Filter({{"", log::Level::Info}, {"vorma_inference::onnx", log::Level::Warn}});
}

log::Filter file_filter() {
  // The program's own debug events, but only the network stack's info ones.
  return log::Filter({{"", log::Level::Debug},
                      {"vorma_platform::http", log::Level::Info},
                      {"vorma_app::http_client", log::Level::Info},
                      {"curl", log::Level::Info},
                      {"tls", log::Level::Info},
                      {"vorma_inference::onnx", log::Level::Warn}});
}

// ---- process-wide set-up ----

std::optional<std::filesystem::path> logs_dir() {
  const auto* dir = g_logs_dir.load();
  if (dir == nullptr) return std::nullopt;
  return *dir;
}

std::optional<std::filesystem::path> log_file_path() {
  const auto* dir = g_logs_dir.load();
  if (dir == nullptr) return std::nullopt;
  return *dir / kLogFileName;
}

void flush_file_log(std::chrono::milliseconds timeout) {
  std::shared_ptr<FileOutput> output;
  {
    std::lock_guard lock(g_file_output_mutex);
    output = g_file_output.lock();
  }
  if (!output) return;
  // Lines are written in the order they were accepted, so once as many lines
  // as were accepted by now are written, everything logged so far is in the file.
  const std::size_t target = output->queue.accepted();
  std::unique_lock lock(output->mutex);
  output->progress.wait_for(lock, timeout,
                            [&] { return output->finished || output->written >= target; });
}

LogGuard init_logging(std::filesystem::path dir) {
  set_logs_dir_once(dir);
  const auto console_start = std::chrono::steady_clock::now();
  log::Filter console = console_filter(std::getenv(std::string(kLogFilterEnv).c_str()));

  std::shared_ptr<FileOutput> output;
  std::unique_ptr<LogGuard::Writer> writer;
  std::string failure;
  if (auto fd = open_log_file(dir); !fd) {
    failure = fd.error().message;
  } else {
    output = std::make_shared<FileOutput>(*fd);
    auto thread = NamedThread::spawn("log-writer", [output] { writer_loop(*output); });
    if (!thread) {
      failure = thread.error().message;
      output.reset();
    } else {
      writer = std::make_unique<LogGuard::Writer>();
      writer->output = output;
      writer->thread = std::move(*thread);
    }
  }
  if (!output) {
    const std::string line =
        fmt::format("File logging unavailable: {} — falling back to stderr only\n", failure);
    write_all(STDERR_FILENO, line);
  }

  log::Filter file = file_filter();
  log::Level max_level = console.max_level();
  if (output && file.max_level() > max_level) max_level = file.max_level();
  {
    std::lock_guard lock(g_file_output_mutex);
    g_file_output = output;
  }
  log::install_sink(
      std::make_shared<AppSink>(std::move(console), std::move(file), output, console_start),
      max_level);

  if (!output) log::warn(kTarget, "File logging unavailable — logs are only going to stderr");

  install_panic_log_hook();
  return LogGuard(std::move(writer));
}

} // namespace vorma::app
