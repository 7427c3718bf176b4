#include "app/frame/crash_hook.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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
constexpr std::string_view kRecordTarget = "vorma_app::logging::panic_hook";

PanicThrottle g_throttle;
std::terminate_handler g_previous_terminate = nullptr;
struct sigaction g_previous_actions[kFatalSignals.size()];
std::atomic<bool> g_installed{false};
// "vorma.log", opened with a handle of our own when the hook is installed: the
// writer's queue may be stuck, and a signal handler can build no path.
std::atomic<int> g_log_fd{-1};

// Everything a fatal signal's record is built in, made before any crash. One
// crashing thread at a time holds it (`owner`, its thread id).
struct SignalScratch {
  std::atomic<pid_t> owner{0};
  void* frames[kMaxFrames];
  char stamp[40];
  char description[256];
  char text[64 * 1024];
};
SignalScratch g_scratch;

// Set once this thread has written its crash record, so that the abort that
// follows an uncaught exception does not write a second one.
thread_local bool t_crash_recorded = false;
// The thread's name as the signal handler reads it: copied when a named
// thread starts, since reading the name itself may allocate.
thread_local char t_thread_name[64] = "";

void append_to_log_file(std::string_view record) {
  const int fd = g_log_fd.load();
  if (fd >= 0) write_all(fd, record);
}

std::int64_t epoch_ms(std::chrono::system_clock::time_point now) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return ms < 0 ? 0 : ms;
}

// ---- record text, shared by both paths; none of it allocates ----

void add_record_head(CrashText& out, std::string_view time_text, std::string_view thread_name,
                     std::string_view description, std::uintptr_t rebase_anchor) {
  out.add(time_text)
      .add(" ERROR ")
      .add(kRecordTarget)
      .add(": Panic on thread '")
      .add(thread_name)
      .add("': ")
      .add(description)
      .add("\nrebase anchor install_panic_log_hook=")
      .add_hex(rebase_anchor)
      .add("\n");
}

void add_frame_line(CrashText& out, std::size_t index, std::uintptr_t address,
                    std::string_view symbol, std::string_view file, int line) {
  out.add_number(index, 4).add(": ").add_hex(address).add(" ");
  out.add(symbol.empty() ? "<unknown>" : symbol);
  if (!file.empty())
    out.add(" (").add(file).add(":").add_number(static_cast<std::uint64_t>(line)).add(")");
  out.add("\n");
}

// The hook's own address lets a reader map frame addresses onto the
// executable, which is loaded at a different address on every run.
std::uintptr_t rebase_anchor() { return reinterpret_cast<std::uintptr_t>(&install_panic_log_hook); }

// ---- ordinary crashes (terminate, a thread's escaping exception, fatal start) ----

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

// ---- fatal signals: async-signal-safe from here to the re-raise ----

std::string_view signal_thread_name() {
  if (on_main_thread()) return "main";
  if (t_thread_name[0] != '\0') return t_thread_name;
  return "unnamed";
}

void add_signal_description(CrashText& out, int sig, const siginfo_t* info) {
  const char* abbrev = sigabbrev_np(sig);
  const char* text = sigdescr_np(sig);
  out.add("fatal signal SIG").add(abbrev ? abbrev : "?");
  out.add(" (").add(text ? text : "unknown signal").add(")");
  // Only a fault the kernel raised has an address; a signal sent by a process has none.
  if (info != nullptr && info->si_code > 0 && sig != SIGABRT)
    out.add(" at address ").add_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
}

// Takes the scratch for the calling thread. A crash on another thread waits a
// while (that thread is about to end the process); false when the scratch
// stays taken or this very thread holds it already.
bool take_scratch() {
  const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
  for (int tries = 0; tries < 2000; ++tries) {
    pid_t free_owner = 0;
    if (g_scratch.owner.compare_exchange_strong(free_owner, self)) return true;
    if (free_owner == self) return false;
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

// Builds the record in the scratch, appends it to the log in one write and
// says so on standard error. Frames carry their mangled names: demangling
// needs the heap. dladdr is the loader's own lookup (backtrace_symbols_fd
// makes the same one) and takes no memory; backtrace() was warmed up at
// install, so it loads nothing now.
[[gnu::noinline]] void record_signal_crash(int sig, const siginfo_t* info) {
  if (!take_scratch()) return;
  const std::string_view thread_name = signal_thread_name();
  CrashText description(g_scratch.description);
  add_signal_description(description, sig, info);
  const auto now = std::chrono::system_clock::now();
  CrashText stamp(g_scratch.stamp);
  stamp.add_utc_stamp(now);

  CrashText record(g_scratch.text);
  add_record_head(record, stamp.view(), thread_name, description.view(), rebase_anchor());
  if (g_throttle.take_frames(epoch_ms(now))) {
    const int count = ::backtrace(g_scratch.frames, kMaxFrames);
    // The first frame is this function.
    for (int i = 1; i < count; ++i) {
      Dl_info found{};
      const char* symbol = dladdr(g_scratch.frames[i], &found) != 0 ? found.dli_sname : nullptr;
      add_frame_line(record, static_cast<std::size_t>(i - 1),
                     reinterpret_cast<std::uintptr_t>(g_scratch.frames[i]),
                     symbol != nullptr ? symbol : "", "", 0);
    }
  } else {
    record.add(kFramesOmitted);
  }
  append_to_log_file(record.view());

  CrashText line(g_scratch.text);
  line.add("thread '").add(thread_name).add("' ").add(description.view()).add("\n");
  write_all(STDERR_FILENO, line.view());
  g_scratch.owner.store(0);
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
    record_signal_crash(sig, info);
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

void remember_thread_name() {
  const std::string name = current_thread_name();
  const std::size_t n = std::min(name.size(), sizeof t_thread_name - 1);
  std::memcpy(t_thread_name, name.data(), n);
  t_thread_name[n] = '\0';
}

void on_thread_start() {
  ensure_crash_signal_stack();
  remember_thread_name();
}
} // namespace

// ---- CrashText ----

CrashText& CrashText::add(std::string_view text) {
  const std::size_t n = std::min(text.size(), storage_.size() - size_);
  std::memcpy(storage_.data() + size_, text.data(), n);
  size_ += n;
  return *this;
}

CrashText& CrashText::add_hex(std::uintptr_t value) {
  char digits[2 + 2 * sizeof value];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0);
  digits[--at] = 'x';
  digits[--at] = '0';
  return add({digits + at, sizeof digits - at});
}

CrashText& CrashText::add_number(std::uint64_t value, int width, char fill) {
  char digits[20];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = width - static_cast<int>(sizeof digits - at); pad > 0; --pad)
    add({&fill, 1});
  return add({digits + at, sizeof digits - at});
}

CrashText& CrashText::add_utc_stamp(std::chrono::system_clock::time_point time) {
  // Calendar arithmetic only: gmtime_r may take a lock.
  using namespace std::chrono;
  const auto whole = floor<seconds>(time);
  const auto day = floor<days>(whole);
  const year_month_day date{day};
  const hh_mm_ss time_of_day{whole - day};
  const auto micros = duration_cast<microseconds>(time - whole).count();
  add_number(static_cast<std::uint64_t>(static_cast<int>(date.year())), 4, '0').add("-");
  add_number(static_cast<unsigned>(date.month()), 2, '0').add("-");
  add_number(static_cast<unsigned>(date.day()), 2, '0').add("T");
  add_number(static_cast<std::uint64_t>(time_of_day.hours().count()), 2, '0').add(":");
  add_number(static_cast<std::uint64_t>(time_of_day.minutes().count()), 2, '0').add(":");
  add_number(static_cast<std::uint64_t>(time_of_day.seconds().count()), 2, '0').add(".");
  return add_number(static_cast<std::uint64_t>(micros), 6, '0').add("Z");
}

// ---- PanicThrottle ----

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

// ---- ordinary records ----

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
    std::string line(64 + frame.symbol.size() + frame.file.size(), '\0');
    CrashText text(line);
    add_frame_line(text, i, frame.address, frame.symbol, frame.file, frame.line);
    out += text.view();
  }
  return out;
}

std::string compose_crash_record(std::string_view time_text, std::string_view thread_name,
                                 std::string_view description, std::uintptr_t rebase_anchor,
                                 std::string_view backtrace_text) {
  std::string out(128 + time_text.size() + thread_name.size() + description.size() +
                      backtrace_text.size(),
                  '\0');
  CrashText text(out);
  add_record_head(text, time_text, thread_name, description, rebase_anchor);
  text.add(backtrace_text);
  out.resize(text.view().size());
  return out;
}

std::string record_crash(std::string_view thread_name, std::string_view description) {
  const auto now = std::chrono::system_clock::now();
  const std::string backtrace_text = g_throttle.take_frames(epoch_ms(now))
                                         ? format_backtrace(capture_backtrace(1))
                                         : std::string(kFramesOmitted);
  std::string record = compose_crash_record(format_utc_stamp(now), thread_name, description,
                                            rebase_anchor(), backtrace_text);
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
  // Unopenable: crashes reach only standard error.
  if (const auto path = log_file_path()) g_log_fd.store(open_for_append(path->c_str()));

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
  set_thread_start_hook(on_thread_start);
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
