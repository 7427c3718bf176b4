#include "app/frame/crash_hook.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include <fmt/format.h>

#include "app/frame/logging.h"
#include "vorma-core/fd_io.h"
#include "vorma-core/thread.h"

namespace vorma::app {

namespace {
constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kSignalStackBytes = 256 * 1024;
constexpr int kMaxFrames = 128;

PanicThrottle g_throttle;
std::terminate_handler g_previous_terminate = nullptr;
struct sigaction g_previous_actions[kFatalSignals.size()];
std::atomic<bool> g_installed{false};

// Set once this thread has written its crash record, so that the abort that
// follows an uncaught exception does not write a second one.
thread_local bool t_crash_recorded = false;

void append_to_log_file(std::string_view record) {
  const auto path = log_file_path();
  if (!path) return;
  // A handle of our own, apart from the writer's: the queue may be stuck or gone.
  const int fd = open_for_append(path->c_str());
  if (fd < 0) return;
  write_all(fd, record);
  ::close(fd);
}

std::int64_t epoch_ms(std::chrono::system_clock::time_point now) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return ms < 0 ? 0 : ms;
}

std::string describe_current_exception() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return fmt::format("uncaught exception of type {}: {}", demangle(typeid(e).name()), e.what());
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return fmt::format("uncaught exception of type {}",
                       type != nullptr ? demangle(type->name()) : "<unknown>");
  }
}

void on_terminate() {
  if (!t_crash_recorded) {
    t_crash_recorded = true;
    record_crash(current_thread_name(), describe_current_exception());
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void on_thread_crash(std::string_view thread_name, std::string_view description) {
  record_crash(thread_name, description);
  write_all(STDERR_FILENO, fmt::format("thread '{}' crashed: {}\n", thread_name, description));
}

std::string describe_signal(int sig, const siginfo_t* info) {
  const char* abbrev = sigabbrev_np(sig);
  const char* text = sigdescr_np(sig);
  std::string description =
      fmt::format("fatal signal SIG{} ({})", abbrev ? abbrev : "?", text ? text : "unknown signal");
  // Only a fault the kernel raised has an address; a signal sent by a process has none.
  if (info != nullptr && info->si_code > 0 && sig != SIGABRT)
    description +=
        fmt::format(" at address {:#x}", reinterpret_cast<std::uintptr_t>(info->si_addr));
  return description;
}

std::size_t signal_index(int sig) {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
    if (kFatalSignals[i] == sig) return i;
  return 0;
}

void reraise(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (!t_crash_recorded) {
    t_crash_recorded = true;
    const std::string thread_name = current_thread_name();
    const std::string description = describe_signal(sig, info);
    record_crash(thread_name, description);
    write_all(STDERR_FILENO, fmt::format("thread '{}' {}\n", thread_name, description));
  }
  // Chain: the previous disposition first; should it return, the default one.
  sigaction(sig, &g_previous_actions[signal_index(sig)], nullptr);
  reraise(sig);
  signal(sig, SIG_DFL);
  reraise(sig);
  errno = saved_errno;
}

struct SignalStack {
  void* memory = nullptr;
  ~SignalStack() {
    if (memory == nullptr) return;
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    sigaltstack(&disable, nullptr);
    munmap(memory, kSignalStackBytes);
  }
};
thread_local SignalStack t_signal_stack;
} // namespace

bool PanicThrottle::take_frames(std::int64_t now_ms) {
  const std::int64_t previous = last_ms_.exchange(now_ms);
  const std::int64_t distance = now_ms > previous ? now_ms - previous : 0;
  if (distance >= 1000) {
    rapid_.store(0);
    return true;
  }
  if (rapid_.fetch_add(1) >= 39) {
    rapid_.store(0);
    return true;
  }
  return false;
}

std::string demangle(const char* name) {
  if (name == nullptr) return {};
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || readable == nullptr) return name;
  std::string out(readable);
  std::free(readable);
  return out;
}

std::vector<BacktraceFrame> capture_backtrace(int skip) {
  void* addresses[kMaxFrames];
  const int count = ::backtrace(addresses, kMaxFrames);
  std::vector<BacktraceFrame> frames;
  for (int i = 1 + skip; i < count; ++i) {
    BacktraceFrame frame;
    frame.address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    Dl_info info{};
    if (dladdr(addresses[i], &info) != 0 && info.dli_sname != nullptr)
      frame.symbol = demangle(info.dli_sname);
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::string format_backtrace(std::span<const BacktraceFrame> frames) {
  std::string out;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& frame = frames[i];
    out += fmt::format("{:4}: {:#x} {}", i, frame.address,
                       frame.symbol.empty() ? "<unknown>" : frame.symbol);
    if (!frame.file.empty()) out += fmt::format(" ({}:{})", frame.file, frame.line);
    out += '\n';
  }
  return out;
}

std::string compose_crash_record(std::string_view time_text, std::string_view thread_name,
                                 std::string_view description, std::uintptr_t rebase_anchor,
                                 std::string_view backtrace_text) {
  return fmt::format("{} ERROR vorma_app::logging::panic_hook: Panic on thread '{}': {}\n"
                     "rebase anchor install_panic_log_hook={:#x}\n{}",
                     time_text, thread_name, description, rebase_anchor, backtrace_text);
}

std::string record_crash(std::string_view thread_name, std::string_view description) {
  const auto now = std::chrono::system_clock::now();
  const std::string backtrace_text = g_throttle.take_frames(epoch_ms(now))
                                         ? format_backtrace(capture_backtrace(1))
                                         : std::string(kFramesOmitted);
  // The hook's own address lets a reader map frame addresses onto the
  // executable, which is loaded at a different address on every run.
  const auto anchor = reinterpret_cast<std::uintptr_t>(&install_panic_log_hook);
  std::string record =
      compose_crash_record(format_utc_stamp(now), thread_name, description, anchor, backtrace_text);
  append_to_log_file(record);
  return record;
}

void ensure_crash_signal_stack() {
  if (t_signal_stack.memory != nullptr) return;
  void* memory = mmap(nullptr, kSignalStackBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kSignalStackBytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, kSignalStackBytes);
    return;
  }
  t_signal_stack.memory = memory;
}

void install_panic_log_hook() {
  if (g_installed.exchange(true)) return;
  // The first capture loads the unwinder; do it now rather than inside a crash.
  void* warm_up[1];
  ::backtrace(warm_up, 1);

  ensure_crash_signal_stack();
  g_previous_terminate = std::set_terminate(on_terminate);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(kFatalSignals[i], &action, &g_previous_actions[i]);
  }
  set_thread_crash_reporter(on_thread_crash);
  set_thread_start_hook(ensure_crash_signal_stack);
}

void fatal_start(std::string_view message) {
  t_crash_recorded = true;
  const std::string thread_name = current_thread_name();
  record_crash(thread_name, message);
  write_all(STDERR_FILENO, fmt::format("thread '{}' failed: {}\n", thread_name, message));
  // The lines logged just before the failure explain it; give them a moment.
  flush_file_log(std::chrono::seconds(2));
  std::_Exit(101);
}

} // namespace vorma::app
